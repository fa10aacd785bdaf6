#include "project/atomic_write.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file.hpp"
#include "platform/path_text.hpp"

namespace tarnis::project {

namespace {

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The target's file name as text, with anything that is not valid Unicode
// replaced by U+FFFD.
std::string file_name_text(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // "a/" and "a/.." name no file of their own.
  if (name.empty() || name == "." || name == "..") return "file";
  return platform::path_utf8_lossy(name);
}

}  // namespace

namespace detail {

util::Result<void> atomic_write_with(const std::filesystem::path& path, std::string_view bytes, RenameFn rename) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = file_name_text(path);
  const std::filesystem::path tmp = dir / path_from_utf8("." + name + ".tmp");
  const std::filesystem::path bak = dir / path_from_utf8(name + ".bak");

  if (auto r = platform::write_file_synced(tmp, bytes); !r) return r;

  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::filesystem::copy_file(path, bak, std::filesystem::copy_options::overwrite_existing, ec);
  }

  if (!rename(tmp, path)) {
    platform::sync_directory(dir);
    return {};
  }
  // A target that refuses the rename may still take a write.
  if (auto r = platform::write_file_synced(path, bytes); !r) return r;
  std::filesystem::remove(tmp, ec);
  return {};
}

}  // namespace detail

util::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes) {
  return detail::atomic_write_with(path, bytes, &platform::replace_file);
}

}  // namespace tarnis::project
