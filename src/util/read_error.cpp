#include "util/read_error.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "util/text.hpp"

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

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  return read_whole<std::vector<std::uint8_t>>(path);
}

Result<std::string> read_file_text(const std::filesystem::path& path) { return read_whole<std::string>(path); }

}  // namespace tarnis::util
