#include "util/read_error.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace tarnis::util {

std::string display_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

Error os_error(int code) {
  return Error(fmt::format("{} (os error {})", std::system_category().message(code), code));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return os_error(errno != 0 ? errno : EIO);
  std::vector<std::uint8_t> bytes;
  // The size is only a hint: the file may change while it is read.
  std::error_code ec;
  const auto hint = std::filesystem::file_size(path, ec);
  if (!ec && hint < (std::uintmax_t{1} << 40)) bytes.reserve(static_cast<std::size_t>(hint));
  std::uint8_t chunk[1 << 16];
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

}  // namespace tarnis::util
