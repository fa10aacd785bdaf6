/*
 * Turns paths into UTF-8 text and operating-system error codes into errors with the system's
 * description.
 */
#include "util/read_error.hpp"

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
  // filename() returns these two like ordinary names, while a path ending in a separator already
  // yields an empty one.
  if (name == "." || name == "..") return {};
  return to_valid_utf8(display_path(name));
}

Error os_error(int code) { return Error(fmt::format("{} (os error {})", std::system_category().message(code), code)); }

}  // namespace tarnis::util
