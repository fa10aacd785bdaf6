/*
 * Reads a set-up from disk in at most two passes. load_setup_file reads and parses the file it is
 * given; when that yields no screen but a preset name, pointed_preset turns the name into a path
 * and the same read and parse run once more on it. Errors of the first pass go back as they are,
 * while those of the second are wrapped in one message that names the preset.
 */
#include "resolume/setup_file.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "i18n/i18n.hpp"
#include "platform/file.hpp"
#include "util/read_error.hpp"

namespace tarnis::resolume {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPointerError = i18n::key("Resolume đang dùng preset \"{}\" nhưng không đọc được file: {}");

util::Result<std::string> read_document(const fs::path& path) {
  return util::file_read_error_context(platform::read_file_text(path, kMaxDocumentBytes), path);
}

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// A name that stays one entry of the folder it is joined to: no separator
// of any system, no drive, no control character.
bool plain_file_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  const fs::path path = utf8_path(name);
  return !path.has_root_path() && !path.has_parent_path();
}

}  // namespace

util::Result<fs::path> pointed_preset(const fs::path& pointer, std::string_view preset) {
  if (!plain_file_name(preset)) return util::Error(std::string(i18n::tr("không phải tên file")));
  std::error_code ec;
  // A bare relative pointer such as "AdvancedOutput.xml" has an empty parent path, so the two
  // steps up below need the absolute form.
  fs::path absolute = fs::absolute(pointer, ec);
  if (ec) absolute = pointer;
  const fs::path presets = absolute.parent_path().parent_path() / "Presets";
  // The extension is appended to the text rather than set on a path, so a preset called "Show 1.5"
  // gives "Show 1.5.xml" and keeps its ".5".
  const fs::path file = utf8_path(std::string(preset) + ".xml");
  for (const std::string_view folder : kPresetFolders) {
    fs::path candidate = presets / utf8_path(folder) / file;
    std::error_code status_ec;
    // The entry itself is examined, so a dangling link still counts as found.
    if (fs::exists(fs::symlink_status(candidate, status_ec)) && !status_ec) return candidate;
  }
  return presets / utf8_path(kPresetFolders.front()) / file;
}

util::Result<LoadedSetup> load_setup_file(const fs::path& path) {
  util::Result<std::string> text = read_document(path);
  if (!text) return std::move(text).error();
  util::Result<ScreenSetup> setup = parse_screen_setup(*text);
  if (!setup) return std::move(setup).error();
  if (!setup->screens.empty() || setup->preset_file.empty()) return LoadedSetup{std::move(setup).value(), {path}};

  // Only a pointer: its preset, or an error, never an empty set-up in silence.
  const std::string name = setup->preset_file;
  const auto fail = [&](const util::Error& why) {
    return util::Error(i18n::tr_format(kPointerError, name, why.text()));
  };
  util::Result<fs::path> preset = pointed_preset(path, name);
  if (!preset) return fail(preset.error());
  util::Result<std::string> preset_text = read_document(*preset);
  if (!preset_text) return fail(preset_text.error());
  util::Result<ScreenSetup> pointed = parse_screen_setup(*preset_text);
  // Only the parse error needs the path added here, since read_document already puts it into read
  // errors.
  if (!pointed) return fail(pointed.error().context(util::display_path(*preset)));
  return LoadedSetup{std::move(pointed).value(), {path, *preset}};
}

}  // namespace tarnis::resolume
