/*
 * Reads and writes the user's preferences as JSON and keeps the recent list free of repeats.
 * load() falls back to default values on failure, while save() serialises before it calls
 * atomic_write(), so preferences that can't be serialised leave the file untouched. add_recent()
 * finds repeats through same_recent_path(), which compares path text reduced by path_key() and
 * never asks the file system. It changes memory only; a caller has to call save() afterwards.
 */
#include "project/app_prefs.hpp"

#include <algorithm>
#include <array>

#include "platform/file.hpp"
#include "platform/os.hpp"
#include "project/atomic_write.hpp"
#include "project/json.hpp"
#include "util/read_error.hpp"
#include "util/log.hpp"

namespace tarnis::project {

const json::TypeDesc& json_type(json::Tag<AppPrefs>) {
  static const json::TypeDesc desc = json::record<AppPrefs>("AppPrefs", {
      json::with_default<&AppPrefs::lang>("lang"),
      json::with_default<&AppPrefs::last_project>("last_project"),
      json::with_default<&AppPrefs::recent>("recent"),
      json::with_default<&AppPrefs::hide_panels>("hide_panels", false),
      json::with_default<&AppPrefs::hide_compmap>("hide_compmap", false),
      json::with_default<&AppPrefs::ui_zoom>("ui_zoom", 0.0f),
      json::with_default<&AppPrefs::hide_left>("hide_left", false),
  });
  return desc;
}

namespace {

auto log() { return util::logger("tarnis::project"); }

// Converting a Windows path to UTF-8 can throw on text that isn't valid Unicode; the catch turns
// that into empty text.
std::string path_text(const std::filesystem::path& path) {
  if constexpr (platform::kWindows) {
    try {
      const std::u8string s = path.generic_u8string();
      return std::string(s.begin(), s.end());
    } catch (...) {
      return std::string();
    }
  } else {
    return path.string();  // the path's own bytes
  }
}

// The parts are views into the text given to path_key(), so that text has to outlive the key.
struct PathKey {
  char drive = 0;  // lower-cased drive letter, or 0
  bool rooted = false;
  std::vector<std::string_view> parts;
  bool operator==(const PathKey&) const = default;
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Both "C:\Work\.\a.json" and "c:/Work//a.json/" give drive c, rooted, and the parts Work and
// a.json. A ".." stays as an ordinary part, so a/../b and b differ.
PathKey path_key(std::string_view s) {
  PathKey key;
  std::size_t i = 0;
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) {
    key.drive = static_cast<char>(s[0] | 0x20);
    i = 2;
  }
  if (i < s.size() && is_separator(s[i])) key.rooted = true;
  bool leading = true;
  while (i < s.size()) {
    while (i < s.size() && is_separator(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_separator(s[i])) ++i;
    const std::string_view part = s.substr(start, i - start);
    if (part.empty()) continue;
    // A leading "." keeps a relative path apart from its bare form.
    if (part != "." || (leading && !key.rooted && key.drive == 0)) key.parts.push_back(part);
    leading = false;
  }
  return key;
}

}  // namespace

bool same_recent_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string ta = path_text(a);
  const std::string tb = path_text(b);
  return path_key(ta) == path_key(tb);
}

AppPrefs AppPrefs::load(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // A file that doesn't exist leaves ec clear, so a first start is silent; a warning means the
    // lookup itself failed.
    if (ec) log()->warn("preferences {}: {}; using the defaults", path.string(), ec.message());
    return AppPrefs{};
  }
  util::Result<std::string> text = platform::read_file_text(path);
  if (!text) {
    log()->warn("preferences {}: {}; using the defaults", path.string(), text.error().text());
    return AppPrefs{};
  }
  json::Result<AppPrefs> prefs = json::read_value<AppPrefs>(*text);
  if (!prefs) {
    log()->warn("preferences {}: {}; using the defaults", path.string(), prefs.error().text());
    return AppPrefs{};
  }
  return std::move(prefs).value();
}

void AppPrefs::save(const std::filesystem::path& path) const {
  json::Result<std::string> bytes = json::write_pretty(*this);
  if (!bytes) {
    log()->warn("preferences not saved: {}", bytes.error().text());
    return;
  }
  if (util::Result<void> r = atomic_write(path, *bytes); !r) {
    log()->warn("preferences {} not saved: {}", path.string(), r.error().text());
  }
}

void AppPrefs::add_recent(const std::filesystem::path& path) {
  // Copied first: path may refer to an element of recent, which the erase below would move or
  // destroy.
  std::filesystem::path entry = path;
  std::erase_if(recent, [&](const std::filesystem::path& p) { return same_recent_path(p, entry); });
  recent.insert(recent.begin(), std::move(entry));
  if (recent.size() > kMaxRecent) recent.resize(kMaxRecent);
}

std::string_view AppPrefs::language() const {
  // The view returned points at these literals, not at lang, so it outlives the object. The match
  // is exact: "EN" or "en-US" gives vi.
  static constexpr std::array<std::string_view, 8> kCodes = {"vi", "en", "zh", "ja", "ko", "fr", "de", "es"};
  for (const std::string_view code : kCodes) {
    if (lang == code) return code;
  }
  return "vi";
}

std::optional<float> AppPrefs::applied_zoom() const {
  // The default 0.0 and a NaN both fail this test and give nothing.
  if (ui_zoom > 0.3f && ui_zoom < 3.0f) return ui_zoom;
  return std::nullopt;
}

}  // namespace tarnis::project
