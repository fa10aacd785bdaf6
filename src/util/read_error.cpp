#include "util/read_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "util/text.hpp"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis::util {

std::string display_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string file_name_text(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name == "." || name == "..") return {};
  return to_valid_utf8(display_path(name));
}

Error os_error(int code) { return Error(fmt::format("{} (os error {})", std::system_category().message(code), code)); }

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::FILE* open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

template <typename Buffer>
Result<Buffer> read_whole(const std::filesystem::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(open_for_reading(path));
  if (!file) return os_error(errno != 0 ? errno : EIO);
  Buffer bytes;
  // The size is only a hint: the file may change while it is read.
  std::error_code ec;
  const auto hint = std::filesystem::file_size(path, ec);
  if (!ec && hint < (std::uintmax_t{1} << 40)) bytes.reserve(static_cast<std::size_t>(hint));
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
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
  const std::uint64_t left = max_bytes - total;  // total <= max_bytes here
  if (left >= chunk) return chunk;
  return static_cast<std::size_t>(left) + 1;
}

#if defined(_WIN32)

struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() { CloseHandle(handle); }
};

Error last_os_error() { return os_error(static_cast<int>(GetLastError())); }

template <typename Buffer>
Result<Buffer> read_bounded(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // Opening never waits: a pipe without a free instance fails at once.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_os_error();
  const HandleCloser closer{handle};
  if (GetFileType(handle) != FILE_TYPE_DISK) return not_regular();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return last_os_error();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return not_regular();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return last_os_error();
  const auto bytes_now = static_cast<std::uint64_t>(std::max<LONGLONG>(size.QuadPart, 0));
  if (bytes_now > max_bytes) return too_large(max_bytes);
  if (bytes_now > std::numeric_limits<std::size_t>::max()) return too_large(max_bytes);
  Buffer bytes;
  bytes.reserve(static_cast<std::size_t>(bytes_now));
  char chunk[1 << 16];
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    const auto want = static_cast<DWORD>(next_read_size(total, max_bytes, sizeof chunk));
    if (!ReadFile(handle, chunk, want, &got, nullptr)) return last_os_error();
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
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno);
  const FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return not_regular();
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
  for (;;) {
    const ssize_t got = ::read(fd, chunk, next_read_size(total, max_bytes, sizeof chunk));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > max_bytes) return too_large(max_bytes);
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

#endif

template <typename Buffer>
Result<Buffer> read_file(const std::filesystem::path& path, std::optional<std::uint64_t> max_bytes) {
  if (max_bytes) return read_bounded<Buffer>(path, *max_bytes);
  return read_whole<Buffer>(path);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::optional<std::uint64_t> max_bytes) {
  return read_file<std::vector<std::uint8_t>>(path, max_bytes);
}

Result<std::string> read_file_text(const std::filesystem::path& path, std::optional<std::uint64_t> max_bytes) {
  return read_file<std::string>(path, max_bytes);
}

}  // namespace tarnis::util
