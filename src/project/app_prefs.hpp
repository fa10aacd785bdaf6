#pragma once
// The user's preferences outside any project: prefs.json in the data folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/json_fwd.hpp"

namespace tarnis::project {

struct AppPrefs {
  // Interface language code (vi, en, zh, ja, ko, fr, de, es); empty means vi.
  std::string lang;
  // The file of the project open at the last save.
  std::optional<std::filesystem::path> last_project;
  // Recently opened models and projects, newest first.
  std::vector<std::filesystem::path> recent;
  bool hide_panels = false;
  bool hide_compmap = false;
  // The interface zoom; used only inside the range applied_zoom() accepts.
  float ui_zoom = 0.0f;
  bool hide_left = false;

  static constexpr std::size_t kMaxRecent = 10;

  // The preferences in the file; any failure (no file, unreadable,
  // malformed) gives the defaults. Never fails.
  static AppPrefs load(const std::filesystem::path& path);
  // Writes the preferences by atomic replacement; failures are logged and
  // otherwise dropped.
  void save(const std::filesystem::path& path) const;
  // Puts a path at the head of `recent`, dropping any equal entry (see
  // same_recent_path) and keeping at most kMaxRecent.
  void add_recent(const std::filesystem::path& path);

  // The interface language to start in: `lang` when it names one, else vi.
  std::string_view language() const;
  // The zoom to apply at start-up: `ui_zoom` when strictly between 0.3 and
  // 3.0, else nothing (the interface keeps its own).
  std::optional<float> applied_zoom() const;

  bool operator==(const AppPrefs&) const = default;
};

const json::TypeDesc& json_type(json::Tag<AppPrefs>);

// Whether two entries of the recent list name the same file: both slashes
// separate components, repeated separators, "." components and a trailing
// separator are ignored, a drive letter compares without case, every other
// component byte for byte.
bool same_recent_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tarnis::project
