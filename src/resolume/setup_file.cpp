#include "resolume/setup_file.hpp"

#include <utility>

#include "util/read_error.hpp"

namespace tarnis::resolume {

util::Result<LoadedSetup> load_setup_file(const std::filesystem::path& path) {
  util::Result<std::string> text =
      util::file_read_error_context(util::read_file_text(path, kMaxDocumentBytes), path);
  if (!text) return std::move(text).error();
  util::Result<ScreenSetup> setup = parse_screen_setup(*text);
  if (!setup) return std::move(setup).error();
  return LoadedSetup{std::move(setup).value(), {path}};
}

}  // namespace tarnis::resolume
