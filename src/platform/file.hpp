#pragma once
// Files opened by path. This is the one place that turns a path into an open
// file: on Windows a narrow fopen reads the path in the ANSI code page, so a
// name in another script would not open; the wide calls take it as it is.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "util/result.hpp"

namespace tarnis::platform {

// The whole file's bytes, or an error whose message is the operating
// system's description of why it could not be read.
//
// With `max_bytes`, only a regular file of at most that many bytes is read:
// the file is opened without waiting (a FIFO with no writer, a device or a
// folder is refused at once, never read), and one larger than the bound is
// refused before anything is allocated, also when it grows while it is read.
// A path chosen by the user in a dialog goes through the bound, since it may
// name anything. Without a bound the file is read as it is, whatever it is.
util::Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                        std::optional<std::uint64_t> max_bytes = std::nullopt);
// The same, held as text (no check that it is UTF-8).
util::Result<std::string> read_file_text(const std::filesystem::path& path,
                                         std::optional<std::uint64_t> max_bytes = std::nullopt);

// fopen for a path in any script: `mode` as fopen takes it ("rb", "wb").
// Null with errno set when the file cannot be opened.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// ftell and fseek with 64-bit positions (files past 2 GiB).
std::int64_t file_tell(std::FILE* file);
int file_seek(std::FILE* file, std::int64_t offset, int whence);

// Up to `max_bytes` from the start of the file when it is a regular file,
// in one read; empty when it is not one or cannot be read. Opening never
// waits: a FIFO without a writer is refused, not waited on.
std::string read_file_head(const std::filesystem::path& path, std::size_t max_bytes);

// True when the path names a regular file this process may run.
bool is_executable_file(const std::filesystem::path& path);

// Writes `bytes` as the whole file: created or truncated, written, flushed
// to stable storage, closed. The error carries the system's message and
// code, or "failed to write whole buffer".
util::Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// After a rename the directory entry itself must reach the disk too: flushes
// the folder where the system can (a no-op on Windows, where the rename is
// written through).
void sync_directory(const std::filesystem::path& dir);

// Renames `from` over `to`, replacing it when it exists.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// A file descriptor opened for reading, for readers that read, seek and ask
// the size themselves (a container reader fed through callbacks).
// Opening never waits: a named pipe cannot stall it.
// Each call returns what the system call does: -1 with errno set on failure.
int open_read_fd(const std::filesystem::path& path);
long long read_fd(int fd, std::uint8_t* buffer, int size);
long long seek_fd(int fd, std::int64_t offset, int whence);
void close_fd(int fd);

// What fstat says of an open descriptor.
struct FdStatus {
  bool directory = false;
  bool regular = false;
  std::int64_t size = 0;  // bytes
};
int stat_fd(int fd, FdStatus& out);

}  // namespace tarnis::platform
