#pragma once
// Finding the media server's Advanced Output files in the user's Documents
// folders, and telling which video source carries one of its outputs.
//
// Candidate folders, in order: the system's Documents folder; the home
// folder's "Documents"; the "Documents" of every home entry whose name
// begins with "OneDrive" (a folder reached twice counts once). In each, the
// sub-folders "Resolume Arena…" and "Resolume Avenue…" hold the set-up in
// use (Preferences/AdvancedOutput.xml) and saved presets (Presets/<one of
// four folder names>/*.xml). Every call lists the folders again; nothing is
// kept. The searches run on the interface thread: they never open anything
// but regular files and read at most 4096 bytes of each preset.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/documents.hpp"

namespace tarnis::resolume {

struct SetupFile {
  std::filesystem::path path;
  std::string edition;  // the server folder's name without its leading "Resolume ": "Arena", "Avenue 7"
  std::optional<std::filesystem::file_time_type> modified;  // none when unreadable
  bool in_use = false;  // Preferences/AdvancedOutput.xml, not a preset
  // For the set-up in use that only points to the active preset: that
  // preset, which is then not listed again among the presets (`path` stays
  // the pointer, which the import follows, so that a switch of preset is
  // seen too). `modified` is then the newer of the two files' times.
  std::optional<std::filesystem::path> preset;

  bool operator==(const SetupFile&) const = default;
};

// Where the searches look: the environment (HOME, USERPROFILE) and the
// system's Documents folder. Tests give their own.
struct SystemLookup {
  platform::EnvLookup env;
  std::function<std::optional<std::filesystem::path>()> documents;
};
// The real ones.
SystemLookup system_lookup();

// The candidate folders, in order, without repeats.
std::vector<std::filesystem::path> candidate_roots(const SystemLookup& lookup);
inline std::vector<std::filesystem::path> candidate_roots() { return candidate_roots(system_lookup()); }

// The set-up files under the folders, folder by folder: in each, the server
// folders by name (byte order), each with its set-up in use first and then
// its presets, newest first (those without a time last). Folders and files
// that cannot be read are left out silently. A set-up in use that points to
// a preset lists that preset once, as the set-up in use.
std::vector<SetupFile> find_setup_files(std::span<const std::filesystem::path> roots);
inline std::vector<SetupFile> find_all_setup_files(const SystemLookup& lookup) {
  const auto roots = candidate_roots(lookup);
  return find_setup_files(roots);
}
inline std::vector<SetupFile> find_all_setup_files() { return find_all_setup_files(system_lookup()); }

// The first candidate folder that exists but cannot be listed for want of
// permission; none otherwise.
std::optional<std::filesystem::path> unreadable_root(const SystemLookup& lookup);
inline std::optional<std::filesystem::path> unreadable_root() { return unreadable_root(system_lookup()); }

// Whether the file is a regular file whose first 4096 bytes hold
// "<ScreenSetup". Never blocks on a FIFO or a device.
bool is_screen_setup(const std::filesystem::path& path);

// A folder entry whose name begins with "Resolume Arena" or "Resolume
// Avenue" (case as written): its name and path.
std::optional<std::pair<std::string, std::filesystem::path>> keep_resolume_dir(
    const std::filesystem::directory_entry& entry);

// The kept entries of one folder listing, in listing order; entries that
// cannot be read are skipped. Nothing when the folder cannot be listed.
std::optional<std::vector<std::pair<std::string, std::filesystem::path>>> collect_dir_entries(
    const std::filesystem::path& folder,
    const std::function<std::optional<std::pair<std::string, std::filesystem::path>>(
        const std::filesystem::directory_entry&)>& keep);

// Whether a video source (an NDI or Syphon name) carries one of the
// server's outputs: the trimmed, lower-cased source name (en dashes read as
// "-") equals an output name, or, for a source naming "arena" or "avenue",
// ends with "- <output>)" or "- <output>" — "STUDIO-PC (Arena - Composition)"
// carries the output "Composition".
bool source_matches_output(std::string_view source, std::span<const std::string> outputs);

}  // namespace tarnis::resolume
