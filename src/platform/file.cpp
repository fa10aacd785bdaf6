/*
 * Gives the rest of the program one set of file operations over the Windows and POSIX calls. Thin
 * wrappers cover opening, seeking, descriptors and status. Durable writing goes through
 * SyncedFile, with replace_file and sync_directory as separate steps for the caller to combine.
 * Whole-file reads share one template for bytes and text: with a bound they go through
 * read_bounded, which takes regular files only and checks the size before and during the read, and
 * without one through read_whole, which reads whatever opens. Failures come back as values: an
 * error, an error code, an empty string or a negative number.
 */
#include "platform/file.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "util/read_error.hpp"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#include <fcntl.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis::platform {

// Windows paths are wide, so the mode has to be widened too; going character by character is
// enough because modes are plain ASCII. Returns null on failure, and the caller closes the file.
std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
#if defined(_WIN32)
  std::wstring wide_mode;
  for (const char* c = mode; *c != '\0'; ++c) wide_mode.push_back(static_cast<wchar_t>(*c));
  return _wfopen(path.c_str(), wide_mode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

// `long` has 32 bits on Windows, so std::ftell could not report positions past 2 GiB there. A
// failure gives -1.
std::int64_t file_tell(std::FILE* file) {
#if defined(_WIN32)
  return _ftelli64(file);
#else
  return static_cast<std::int64_t>(ftello(file));
#endif
}

// Returns 0 on success, as fseek does.
int file_seek(std::FILE* file, std::int64_t offset, int whence) {
#if defined(_WIN32)
  return _fseeki64(file, static_cast<__int64>(offset), whence);
#else
  return fseeko(file, static_cast<off_t>(offset), whence);
#endif
}

// An empty result stands for an empty file, a missing one, one that is not regular and a failed
// read alike; callers cannot tell them apart.
std::string read_file_head(const std::filesystem::path& path, std::size_t max_bytes) {
  std::string head(max_bytes, '\0');
  std::size_t got = 0;
#if defined(_WIN32)
  std::error_code ec;
  // Checked before opening, as a stdio open has no non-blocking mode to fall back on.
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::FILE* file = open_file(path, "rb");
  if (file == nullptr) return {};
  got = std::fread(head.data(), 1, head.size(), file);
  if (std::ferror(file)) got = 0;
  std::fclose(file);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    ssize_t n = -1;
    // One successful read is enough here; only an interrupted one is repeated.
    do {
      n = ::read(fd, head.data(), head.size());
    } while (n < 0 && errno == EINTR);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ::close(fd);
#endif
  // Cuts off the zero bytes that `head` was filled with beyond what was read.
  head.resize(got);
  return head;
}

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
#if defined(_WIN32)
  // Windows has no execute permission bit to ask for, so any regular file passes.
  return true;
#else
  return ::access(path.c_str(), X_OK) == 0;
#endif
}

#if defined(_WIN32)
// Binary mode stops the runtime from turning CR LF into LF and from taking Ctrl-Z as the end of
// the file.
int open_read_fd(const std::filesystem::path& path) { return _wopen(path.c_str(), _O_RDONLY | _O_BINARY); }
long long read_fd(int fd, std::uint8_t* buffer, int size) { return _read(fd, buffer, static_cast<unsigned>(size)); }
long long seek_fd(int fd, std::int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }
void close_fd(int fd) { _close(fd); }
int stat_fd(int fd, FdStatus& out) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) return -1;
  // The type is a field of several bits, so it is masked and compared whole rather than tested bit
  // by bit.
  out = {(st.st_mode & _S_IFMT) == _S_IFDIR, (st.st_mode & _S_IFMT) == _S_IFREG, static_cast<std::int64_t>(st.st_size)};
  return 0;
}
#else
// Non-blocking so that a named pipe cannot stall the open; the caller
// refuses it right after as not a regular file.
int open_read_fd(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
// Returns the byte count, 0 at the end and -1 on failure. An interrupted read is not repeated
// here, so it reaches the caller as -1 with errno set to EINTR.
long long read_fd(int fd, std::uint8_t* buffer, int size) { return ::read(fd, buffer, static_cast<std::size_t>(size)); }
long long seek_fd(int fd, std::int64_t offset, int whence) { return ::lseek(fd, offset, whence); }
void close_fd(int fd) { ::close(fd); }
// Returns 0, or -1 with `out` left untouched.
int stat_fd(int fd, FdStatus& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  out = {S_ISDIR(st.st_mode), S_ISREG(st.st_mode), static_cast<std::int64_t>(st.st_size)};
  return 0;
}
#endif


namespace {

using util::os_error;

// For a write that the system calls successful though it took no bytes, so there is no error code
// to pass on.
util::Error short_write() { return util::Error("failed to write whole buffer"); }

// One open file, written and flushed through the system's own calls.
class SyncedFile {
 public:
  SyncedFile() = default;
  // A copy would close the same descriptor a second time, by when it may belong to another file.
  SyncedFile(const SyncedFile&) = delete;
  SyncedFile& operator=(const SyncedFile&) = delete;
  ~SyncedFile() { close(); }

  // Creates the file, or truncates it when it exists.
  util::Result<void> create(const std::filesystem::path& path) {
#ifdef _WIN32
    // Share mode 0 keeps others from opening the file until it is closed.
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return os_error(static_cast<int>(GetLastError()));
#else
    // The process's umask takes its bits off 0666, typically leaving 0644.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return os_error(errno);
#endif
    return {};
  }

  // Writes every byte, resuming after partial and interrupted writes.
  util::Result<void> write_all(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
#ifdef _WIN32
      DWORD written = 0;
      // WriteFile takes a 32-bit count, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
      // becomes writes of 1, 1 and 0.5 GiB.
      const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      if (!WriteFile(handle_, p, chunk, &written, nullptr)) return os_error(static_cast<int>(GetLastError()));
      const std::size_t n = written;
#else
      const ssize_t r = ::write(fd_, p, left);
      if (r < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      const auto n = static_cast<std::size_t>(r);
#endif
      // Without this a write that makes no progress would loop forever.
      if (n == 0) return short_write();
      p += n;
      left -= n;
    }
    return {};
  }

  // Returns once the system reports the data flushed to the device; before that, written bytes may
  // exist only in its cache.
  util::Result<void> sync() {
#ifdef _WIN32
    if (!FlushFileBuffers(handle_)) return os_error(static_cast<int>(GetLastError()));
#else
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return os_error(errno);
    }
#endif
    return {};
  }

  void close() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    // Resetting the handle lets the destructor run after an explicit close without closing twice.
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

}  // namespace

// Writes to `path` in place, so a failure midway leaves a truncated or partial file behind. To
// keep the old contents until the new ones are complete, write under another name in the same
// folder and then call replace_file. Early returns rely on the destructor to close the file.
util::Result<void> write_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  SyncedFile file;
  if (auto r = file.create(path); !r) return r;
  if (auto r = file.write_all(bytes); !r) return r;
  if (auto r = file.sync(); !r) return r;
  file.close();
  return {};
}

// Flushing a file does not flush its entry in the folder, so after a create or rename this makes
// the name itself durable. It is best effort, errors are dropped, and on Windows it does nothing.
void sync_directory([[maybe_unused]] const std::filesystem::path& dir) {
#ifndef _WIN32
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#endif
}

// On POSIX the rename is atomic: a reader opening `to` gets the old file or the new one, never a
// mix. Both paths must be on the same file system, or the call fails. The code stays clear on
// success.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
#ifdef _WIN32
  // WRITE_THROUGH holds the call until the move has reached the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ec.assign(static_cast<int>(GetLastError()), std::system_category());
  }
#else
  if (::rename(from.c_str(), to.c_str()) != 0) ec.assign(errno, std::system_category());
#endif
  return ec;
}

// ---- whole-file reads

using util::Error;
using util::os_error;
using util::Result;

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

template <typename Buffer>
Result<Buffer> read_whole(const std::filesystem::path& path) {
  // Cleared so that a failure which sets no errno is reported as EIO and not as some earlier
  // error.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(platform::open_file(path, "rb"));
  if (!file) return os_error(errno != 0 ? errno : EIO);
  Buffer bytes;
  // The size is only a hint: the file may change while it is read.
  std::error_code ec;
  const auto hint = std::filesystem::file_size(path, ec);
  // Sizes of 1 TiB and above are not reserved, so an absurd hint cannot cause a huge allocation up
  // front. Without a hint the buffer just grows.
  if (!ec && hint < (std::uintmax_t{1} << 40)) bytes.reserve(static_cast<std::size_t>(hint));
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    // fread comes back short only at the end or on an error. 70000 bytes arrive as 65536 and 4464;
    // exactly 65536 bytes need a second read that returns 0.
    if (got < sizeof chunk) {
      if (std::ferror(file.get())) return os_error(errno != 0 ? errno : EIO);
      break;
    }
  }
  return bytes;
}

Error not_regular() { return Error("not a regular file"); }
Error too_large(std::uint64_t max_bytes) { return Error(fmt::format("larger than {} bytes", max_bytes)); }

// How many bytes the next read may ask for: one past the bound at most, so a
// file that grew past it is noticed without reading the rest.
std::size_t next_read_size(std::uint64_t total, std::uint64_t max_bytes, std::size_t chunk) {
  // With a bound of 100000 and a 65536-byte chunk, the first request is 65536 and the next 34464 +
  // 1. At the bound itself one byte is asked for, which tells end of file from growth. The + 1
  // comes only when `left` is below the chunk size, so the result always fits the buffer.
  const std::uint64_t left = max_bytes - total;  // total <= max_bytes here
  if (left >= chunk) return chunk;
  return static_cast<std::size_t>(left) + 1;
}

#if defined(_WIN32)

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() { CloseHandle(handle); }
};

// Evaluated in the return statement before the closer's destructor runs, so CloseHandle cannot
// replace the error.
Error last_os_error() { return os_error(static_cast<int>(GetLastError())); }

template <typename Buffer>
Result<Buffer> read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Opening never waits: a pipe without a free instance fails at once.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_os_error();
  const HandleCloser closer{handle};
  // Turns away pipes and consoles, whose reads could wait.
  if (GetFileType(handle) != FILE_TYPE_DISK) return not_regular();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return last_os_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return not_regular();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return last_os_error();
  const auto bytes_now = static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0));
  // Refuses a file already over the bound before anything is allocated or read.
  if (bytes_now > max_bytes) return too_large(max_bytes);
  // Matters where size_t has 32 bits: the cast for reserve would otherwise cut the size short.
  if (bytes_now > std::numeric_limits<std::size_t>::max()) return too_large(max_bytes);
  Buffer bytes;
  bytes.reserve(static_cast<std::size_t>(bytes_now));
  char chunk[1 << 16];
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(next_read_size(total, max_bytes, sizeof chunk));
    if (!ReadFile(handle, chunk, want, &got, nullptr)) return last_os_error();
    // Success with zero bytes is the end of the file. A file that shrank meanwhile simply gives
    // fewer bytes than its size promised.
    if (got == 0) break;
    total += got;
    if (total > max_bytes) return too_large(max_bytes);
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

#else

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

template <typename Buffer>
Result<Buffer> read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO for reading waits for a writer.
  int fd = -1;
  do {
    // O_NOCTTY keeps a terminal device at this path from becoming the process's controlling
    // terminal.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  const FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return not_regular();
  // Clamped before the conversion, since a negative size would turn into a huge unsigned one.
  const auto bytes_now = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (bytes_now > max_bytes) return too_large(max_bytes);
  if (bytes_now > std::numeric_limits<std::size_t>::max()) return too_large(max_bytes);
  // A regular file's reads do not wait anyway; clearing the flag keeps a
  // read from ever answering EAGAIN.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  Buffer bytes;
  bytes.reserve(static_cast<std::size_t>(bytes_now));
  char chunk[1 << 16];
  std::uint64_t total = 0;
  // The loop trusts the reads and not the reported size, so files that report 0 but have contents,
  // like many under /proc, are still read up to the bound.
  for (;;) {
    const ssize_t got = ::read(fd, chunk, next_read_size(total, max_bytes, sizeof chunk));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // Checked before the insert, so the result never holds more than `max_bytes`.
    if (total > max_bytes) return too_large(max_bytes);
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

#endif

template <typename Buffer>
Result<Buffer> read_file(const std::filesystem::path& path, std::optional<std::uint64_t> max_bytes) {
  // A bound of 0 is still a bound: it accepts only an empty file, whereas no value means no limit.
  if (max_bytes) return read_bounded<Buffer>(path, *max_bytes);
  return read_whole<Buffer>(path);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::optional<std::uint64_t> max_bytes) {
  return read_file<std::vector<std::uint8_t>>(path, max_bytes);
}

// The bytes are returned as they stand, with no check of encoding and no change to line ends.
Result<std::string> read_file_text(const std::filesystem::path& path, std::optional<std::uint64_t> max_bytes) {
  return read_file<std::string>(path, max_bytes);
}

}  // namespace tarnis::platform
