/*
 * Lists the screen set-up files found below a set of root folders, and matches video source names
 * to output names. candidate_roots() builds the roots and find_setup_files() walks them:
 * collect_dir_entries() with keep_resolume_dir() picks the server folders, pointed_preset_of()
 * follows a set-up in use to its preset, and presets_of() gathers the saved ones. The file system
 * calls take an error_code, so a missing or locked folder shortens the list rather than throwing.
 */
#include "resolume/discovery.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>

#include "platform/file.hpp"
#include "resolume/screen_setup.hpp"
#include "resolume/setup_file.hpp"
#include "util/read_error.hpp"
#include "util/text.hpp"

namespace tarnis::resolume {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServerPrefixes[] = {"Resolume Arena", "Resolume Avenue"};
constexpr std::string_view kMarker = "<ScreenSetup";
constexpr std::string_view kPointerMarker = "presetFile";
constexpr std::size_t kSniffBytes = 4096;
// A pointer to a preset is a few hundred bytes; a larger file is a set-up.
constexpr std::uint64_t kMaxPointerBytes = 64 * 1024;

// The form two candidate folders are compared in.
std::string folder_key(const fs::path& path) {
  // Normalising keeps a trailing separator, so it is cut off afterwards: "/home/a/./Documents/"
  // and "/home/a/Documents" both give "/home/a/Documents". One character always stays, which keeps
  // the root "/" from turning into empty text.
  std::string text = util::display_path(path.lexically_normal());
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

std::optional<fs::file_time_type> modified_time(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

// "name.xml" in any case, the dot not first.
bool has_xml_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 3) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "xml";
}

std::string edition_of(std::string_view folder_name) {
  while (folder_name.starts_with("Resolume ")) folder_name.remove_prefix(9);
  return std::string(folder_name);
}

std::vector<SetupFile> presets_of(const fs::path& server_folder, const std::string& edition) {
  std::vector<SetupFile> presets;
  for (const std::string_view sub : kPresetFolders) {
    std::error_code ec;
    fs::directory_iterator it(server_folder / "Presets" / fs::path(std::string(sub)), ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& path = it->path();
      if (!has_xml_extension(util::display_path(path.filename()))) continue;
      // A FIFO named x.xml would block the interface thread on open.
      std::error_code status_ec;
      if (!it->is_regular_file(status_ec) || status_ec) continue;
      if (!is_screen_setup(path)) continue;
      presets.push_back({path, edition, modified_time(path), false, std::nullopt});
    }
  }
  std::stable_sort(presets.begin(), presets.end(), [](const SetupFile& a, const SetupFile& b) {
    // Two dated files compare by time; otherwise a dated one goes before an undated one, and two
    // undated ones count as equal and keep their listing order. Testing both times first keeps an
    // empty one from being read.
    if (a.modified && b.modified) return *a.modified > *b.modified;
    return a.modified.has_value() && !b.modified.has_value();
  });
  // Case-insensitive file systems list "screensetup" and "Screensetup" twice.
  presets.erase(std::unique(presets.begin(), presets.end(),
                            [](const SetupFile& a, const SetupFile& b) { return a.path == b.path; }),
                presets.end());
  return presets;
}

// The first bytes of a regular file (at most kSniffBytes); empty when it
// cannot be read. Never blocks on a FIFO or a device.
std::string head_of(const fs::path& path) { return platform::read_file_head(path, kSniffBytes); }

// The preset that a set-up in use which is only a pointer names, when that
// preset exists. The pointer is parsed only when its head mentions one.
std::optional<fs::path> pointed_preset_of(const fs::path& in_use) {
  if (head_of(in_use).find(kPointerMarker) == std::string::npos) return std::nullopt;
  const util::Result<std::string> text = platform::read_file_text(in_use, kMaxPointerBytes);
  if (!text) return std::nullopt;
  const util::Result<ScreenSetup> setup = parse_screen_setup(*text);
  // A set-up with screens of its own is complete and not a pointer, even if it names a preset
  // file.
  if (!setup || !setup->screens.empty() || setup->preset_file.empty()) return std::nullopt;
  util::Result<fs::path> preset = pointed_preset(in_use, setup->preset_file);
  std::error_code ec;
  if (!preset || !fs::is_regular_file(*preset, ec) || ec) return std::nullopt;
  return std::move(preset).value();
}

bool same_file(const fs::path& a, const fs::path& b) {
  // equivalent() asks the file system, so two spellings of one file, or a link to it, count as the
  // same. When it reports an error, the paths themselves are compared.
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return ec ? a == b : same;
}

}  // namespace

SystemLookup system_lookup() {
  return {platform::process_env(), [] { return platform::documents_dir(); }};
}

std::vector<fs::path> candidate_roots(const SystemLookup& lookup) {
  std::vector<fs::path> roots;
  if (lookup.documents) {
    if (auto documents = lookup.documents()) roots.push_back(*documents);
  }
  std::optional<std::string> home = lookup.env("HOME");
  if (!home) home = lookup.env("USERPROFILE");
  if (home) {
    const fs::path home_dir(*home);
    roots.push_back(home_dir / "Documents");
    std::error_code ec;
    fs::directory_iterator it(home_dir, ec);
    if (!ec) {
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (util::display_path(it->path().filename()).starts_with("OneDrive")) {
          roots.push_back(it->path() / "Documents");
        }
      }
    }
  }
  std::set<std::string> seen;
  // insert() reports false for a key already seen, so the first of several equal folders stays and
  // the order is kept. The comparison is on text only; links are resolved later, in
  // find_setup_files().
  std::erase_if(roots, [&](const fs::path& root) { return !seen.insert(folder_key(root)).second; });
  return roots;
}

std::vector<SetupFile> find_setup_files(std::span<const fs::path> roots) {
  std::vector<SetupFile> found;
  std::set<std::string> searched;  // real folders, so that a folder reached through a link counts once
  for (const fs::path& root : roots) {
    auto servers = collect_dir_entries(root, keep_resolume_dir);
    if (!servers) continue;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(root, ec);
    if (!searched.insert(folder_key(ec ? root : real)).second) continue;
    std::sort(servers->begin(), servers->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, folder] : *servers) {
      const std::string edition = edition_of(name);
      const fs::path in_use = folder / "Preferences" / "AdvancedOutput.xml";
      std::error_code status_ec;
      std::optional<fs::path> pointed;
      // symlink_status() does not follow links, so a link in place of AdvancedOutput.xml is not
      // listed; nor is a missing file, though the folder's presets still are.
      if (fs::symlink_status(in_use, status_ec).type() == fs::file_type::regular && !status_ec) {
        SetupFile entry{in_use, edition, modified_time(in_use), true, pointed_preset_of(in_use)};
        if (entry.preset) {
          const auto preset_time = modified_time(*entry.preset);
          // With a pointer saved at 10:00 and its preset at 12:00 the entry shows 12:00. A pointer
          // without a time takes the preset's; a preset without one changes nothing.
          if (preset_time && (!entry.modified || *preset_time > *entry.modified)) entry.modified = preset_time;
          // Copied out before `entry` is moved into the list, since it is needed again to filter
          // the presets.
          pointed = entry.preset;
        }
        found.push_back(std::move(entry));
      }
      std::vector<SetupFile> presets = presets_of(folder, edition);
      // The pointed path comes from the pointer and the listed one from the folder scan, so they
      // may be spelled differently; comparing them as files still finds the match.
      if (pointed) std::erase_if(presets, [&](const SetupFile& f) { return same_file(f.path, *pointed); });
      found.insert(found.end(), std::make_move_iterator(presets.begin()), std::make_move_iterator(presets.end()));
    }
  }
  return found;
}

std::optional<fs::path> unreadable_root(const SystemLookup& lookup) {
  for (const fs::path& root : candidate_roots(lookup)) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    fs::directory_iterator it(root, ec);
    if (ec == std::errc::permission_denied) return root;
  }
  return std::nullopt;
}

bool is_screen_setup(const fs::path& path) {
  // The marker is ASCII: looking for it in the raw bytes finds what a search
  // of the text with invalid bytes replaced would.
  return head_of(path).find(kMarker) != std::string::npos;
}

std::optional<std::pair<std::string, fs::path>> keep_resolume_dir(const fs::directory_entry& entry) {
  std::string name = util::display_path(entry.path().filename());
  for (const std::string_view prefix : kServerPrefixes) {
    // The entry may be a plain file, as its type is not checked; the lookups below it in
    // find_setup_files() then come up empty.
    if (name.starts_with(prefix)) return std::pair{std::move(name), entry.path()};
  }
  return std::nullopt;
}

std::optional<std::vector<std::pair<std::string, fs::path>>> collect_dir_entries(
    const fs::path& folder,
    const std::function<std::optional<std::pair<std::string, fs::path>>(const fs::directory_entry&)>& keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // No value means the folder could not be opened, an empty list that nothing was kept. An error
  // later in the listing returns what was kept so far.
  if (ec) return std::nullopt;
  std::vector<std::pair<std::string, fs::path>> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto entry = keep(*it)) kept.push_back(std::move(*entry));
  }
  return kept;
}

bool source_matches_output(std::string_view source, std::span<const std::string> outputs) {
  const std::string lower = util::to_lower(util::trim(source));
  constexpr std::string_view kEnDash = "\u2013";
  std::string s;
  for (std::string_view rest = lower; !rest.empty();) {
    // Each pass copies the text before the next en dash and puts a "-" for it. Without another
    // dash `at` is npos, substr() takes the whole rest, and the loop ends.
    const std::size_t at = rest.find(kEnDash);
    s.append(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    s += '-';
    rest.remove_prefix(at + kEnDash.size());
  }
  // Endings are compared only for a source that names the server: "Cam - Main" does not carry an
  // output "Main", but "PC (Arena – Main)" becomes "pc (arena - main)" and ends with "- main)".
  const bool names_server = s.find("arena") != std::string::npos || s.find("avenue") != std::string::npos;
  for (const std::string& output : outputs) {
    const std::string_view trimmed = util::trim(output);
    // An empty output name would equal an empty source name.
    if (trimmed.empty()) continue;
    const std::string o = util::to_lower(trimmed);
    if (s == o) return true;
    if (names_server && (s.ends_with("- " + o + ")") || s.ends_with("- " + o))) return true;
  }
  return false;
}

}  // namespace tarnis::resolume
