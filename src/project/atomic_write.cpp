#include "project/atomic_write.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include "util/read_error.hpp"
#include "util/text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis::project {

namespace {

using util::os_error;

util::Error short_write() { return util::Error("failed to write whole buffer"); }

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The target's file name as text, with anything that is not valid Unicode
// replaced by U+FFFD.
std::string file_name_text(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // "a/" and "a/.." name no file of their own.
  if (name.empty() || name == "." || name == "..") return "file";
#ifdef _WIN32
  std::string out;
  const std::wstring& w = name.native();
  for (std::size_t i = 0; i < w.size(); ++i) {
    char32_t cp = static_cast<char16_t>(w[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(w[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = U'\uFFFD';
    }
    util::append_utf8(out, cp);
  }
  return out;
#else
  const std::string& bytes = name.native();
  if (util::is_valid_utf8(bytes)) return bytes;
  std::string out;
  for (const char32_t cp : util::decode_utf8(bytes)) util::append_utf8(out, cp);
  return out;
#endif
}

// One open file, written and flushed through the platform's own calls.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  // Creates the file, or truncates it when it exists.
  util::Result<void> create(const std::filesystem::path& path) {
#ifdef _WIN32
    handle_ = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return os_error(static_cast<int>(GetLastError()));
#else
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
      if (n == 0) return short_write();
      p += n;
      left -= n;
    }
    return {};
  }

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

// Writes the whole file: create or truncate, write, flush, close.
util::Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  File file;
  if (auto r = file.create(path); !r) return r;
  if (auto r = file.write_all(bytes); !r) return r;
  if (auto r = file.sync(); !r) return r;
  file.close();
  return {};
}

// After a rename the directory entry itself must reach the disk too.
void sync_directory([[maybe_unused]] const std::filesystem::path& dir) {
#ifndef _WIN32
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#endif
}

std::error_code system_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
#ifdef _WIN32
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ec.assign(static_cast<int>(GetLastError()), std::system_category());
  }
#else
  if (::rename(from.c_str(), to.c_str()) != 0) ec.assign(errno, std::system_category());
#endif
  return ec;
}

}  // namespace

namespace detail {

util::Result<void> atomic_write_with(const std::filesystem::path& path, std::string_view bytes, RenameFn rename) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = file_name_text(path);
  const std::filesystem::path tmp = dir / path_from_utf8("." + name + ".tmp");
  const std::filesystem::path bak = dir / path_from_utf8(name + ".bak");

  if (auto r = write_file(tmp, bytes); !r) return r;

  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::filesystem::copy_file(path, bak, std::filesystem::copy_options::overwrite_existing, ec);
  }

  if (!rename(tmp, path)) {
    sync_directory(dir);
    return {};
  }
  // A target that refuses the rename may still take a write.
  if (auto r = write_file(path, bytes); !r) return r;
  std::filesystem::remove(tmp, ec);
  return {};
}

}  // namespace detail

util::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes) {
  return detail::atomic_write_with(path, bytes, &system_rename);
}

}  // namespace tarnis::project
