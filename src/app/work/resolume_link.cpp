// The Resolume link's operations: the folder scan, the import with its
// automatic assignment, the apply into the screens, and the follow of the
// media server's saves. Everything runs on the interface thread; the files
// are small and read through the bounded reader.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/work/resolume_link.hpp"

#include "app/edit_ops.hpp"
#include "app/notifier.hpp"
#include "app/panel.hpp"
#include "app/resolume_ui/link_state.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/pixel_map_layout.hpp"
#include "session/session.hpp"
#include "i18n/i18n.hpp"
#include "stage/comp_layout.hpp"
#include "resolume/link.hpp"
#include "resolume/setup_file.hpp"
#include "resolume/slice_map.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"

namespace tarnis::app {

// Brings slice areas from a Resolume set-up file into the project's screens in two stages. An
// import parses the file and keeps the set-up with one proposed link per screen in link_, leaving
// the screens alone; apply_links then writes the linked slices into the screens as one undo step
// and records the files' times. After that update_from_file compares those times and, when one
// differs, reads the file again and refreshes each screen from the slice it remembers, not from
// the window's links. Links are indices into the loaded set-up's slices, so they mean something
// only beside that set-up.
class ResolumeWindow;  // app/resolume_ui/resolume_window.hpp: named, never drawn, here

namespace {

namespace fs = std::filesystem;

// The test against this is <=, so a scan exactly 5.0 s old still counts as fresh.
constexpr double kRescanSeconds = 5.0;
// Frames that fall inside this gap return from update_from_file before any disk access.
constexpr double kCheckSeconds = 1.5;

auto logger() { return util::logger("tarnis::app::resolume_ui"); }

// Seconds from `then` to `now`; a clock that went backwards gives 0.
double seconds_since(ResolumeLink::TimePoint then, ResolumeLink::TimePoint now) {
  // With 0 both throttles take a backwards clock as "just done" and wait until it has passed the
  // old stamp by the full interval.
  return std::max(0.0, std::chrono::duration<double>(now - then).count());
}

// The error_code overload reports a missing or unreadable file without throwing; the caller
// decides what an unknown time means.
std::optional<fs::file_time_type> modified(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return t;
}

// status follows symbolic links, so a link to a regular file passes. The left side of && runs
// first, so ec is set by the time it is read.
bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec)) && !ec;
}

// The set-up of a file, refused when it holds more slices than matching
// may cost on this thread.
util::Result<resolume::LoadedSetup> load_bounded(const fs::path& path) {
  util::Result<resolume::LoadedSetup> loaded = resolume::load_setup_file(path);
  // The count is known only after parsing, so this bounds the matching that follows, not the read.
  // Exactly kMaxSlices slices still pass, and a failed load goes through with its own error.
  if (loaded && loaded->setup.slices.size() > resolume_ui::kMaxSlices) {
    return util::Error(fmt::format("more than {} slices", resolume_ui::kMaxSlices));
  }
  return loaded;
}

// The automatic assignment over the screens' names and, with a scene, their
// places in the audience's view.
std::vector<std::optional<std::size_t>> assign(const session::Session& s, const resolume::ScreenSetup& setup) {
  // The result is read by screen position: entry i is an index into setup.slices for screen i, or
  // nullopt for no slice.
  const std::vector<project::ScreenConfig>& screens = s.project.screens;
  std::vector<std::string> names;
  names.reserve(screens.size());
  for (const project::ScreenConfig& screen : screens) names.push_back(screen.name);
  // Stays empty without a scene and a model, which leaves the names to decide. A screen without a
  // view extent gets a nullopt entry, so the entries after it keep their places.
  std::vector<std::optional<resolume::Extent>> extents;
  if (s.scene && s.model) {
    for (const std::optional<stage::ExtentRect>& e : stage::screen_view_extents(s.project, *s.scene)) {
      extents.push_back(e ? std::optional<resolume::Extent>(*e) : std::nullopt);
    }
  }
  return resolume::auto_assign(names, extents, setup);
}

// " · n damaged slices left unlinked: <labels>", or nothing when every
// slice is sound.
i18n::Deferred damaged_slices_note(const resolume::ScreenSetup& setup) {
  // Damaged slices are counted here but not removed from the set-up: dropping one would shift the
  // indices that the links hold.
  std::size_t count = 0;
  std::string names;
  for (const resolume::Slice& slice : setup.slices) {
    if (!resolume::slice_damaged(slice)) continue;
    ++count;
    names += (names.empty() ? "" : ", ") + resolume::slice_label(slice);
  }
  if (count == 0) return {};
  return i18n::deferred(i18n::key(" · {n} slice hỏng, không gán: {}"), i18n::arg("n", count), names);
}

// Looks at the slices stored in the project's screens, not at the window's links, which may not be
// applied yet.
bool any_linked(const std::vector<project::ScreenConfig>& screens) {
  return std::any_of(screens.begin(), screens.end(), [](const project::ScreenConfig& c) { return c.slice.has_value(); });
}

// The times of the followed files as they are now; a file that cannot be
// looked at is left out (and so counts as changed at the next check).
std::vector<std::pair<fs::path, fs::file_time_type>> times_of(const std::vector<fs::path>& paths) {
  // The order of the paths is kept because update_from_file expects the followed file in front. If
  // that file is left out, the front entry is another path or none, and the next check reads the
  // set-up again.
  std::vector<std::pair<fs::path, fs::file_time_type>> out;
  for (const fs::path& path : paths) {
    if (const auto t = modified(path)) out.emplace_back(path, *t);
  }
  return out;
}

// Whether the name of a comp source carries one of the candidates.
bool source_carries(const project::CompSource& source, std::span<const std::string> candidates) {
  // Only NDI and Syphon sources have a name to compare here; a source of another kind never
  // matches.
  if (const auto* ndi = std::get_if<project::NdiStream>(&source)) {
    return resolume::source_matches_output(ndi->name, candidates);
  }
  if (const auto* syphon = std::get_if<project::SyphonStream>(&source)) {
    return resolume::source_matches_output(syphon->name, candidates);
  }
  return false;
}

}  // namespace

ResolumeLinkService::ResolumeLinkService(Context context) : c_(context) { link_.lookup = resolume::system_lookup(); }

// Until this runs or set_running_flag hands one over, running_ is null and running() answers
// false.
void ResolumeLinkService::start_watch() {
  watch_ = resolume::spawn_watcher();
  running_ = watch_.running();
}

void ResolumeLinkService::reset() { link_.reset(); }

void ResolumeLinkService::align_to_screens() {
  resolume_ui::align_links(link_.links, link_.link_rules, c_.session.project.screens);
}

void ResolumeLinkService::set_link(std::size_t screen, std::optional<std::size_t> slice) {
  // A screen index beyond the list is ignored. The slice index is not checked here; apply_links
  // skips one that the set-up does not have.
  if (screen < link_.links.size()) link_.links[screen] = slice;
}

void ResolumeLinkService::recount_held() {
  resolume_ui::held_counts(link_.links, link_.setup ? link_.setup->slices.size() : 0, link_.held);
}

void ResolumeLinkService::refresh_files(bool force) {
  ResolumeLink& r = link_;
  const auto t = c_.session.now();
  // An unset scanned_at lets an unforced call scan at once.
  if (!force && r.scanned_at && seconds_since(*r.scanned_at, t) <= kRescanSeconds) return;
  r.files = resolume::find_all_setup_files(r.lookup);
  r.blocked_dir = resolume::unreadable_root(r.lookup);
  r.scanned_at = t;
}

// Each failure returns before the links or the set-up are replaced, so a bad file leaves the
// earlier ones in the window, with the reason in r.status.
bool ResolumeLinkService::import_xml(const std::filesystem::path& path) {
  session::Session& s = c_.session;
  ResolumeLink& r = link_;
  r.status.reset();
  util::Result<resolume::LoadedSetup> loaded = load_bounded(path);
  if (!loaded) {
    r.status = i18n::Deferred{{}, loaded.error().text()};
    c_.notifier.notify(i18n::deferred(i18n::key("Lỗi đọc XML Resolume: {e}"), i18n::arg("e", loaded.error())));
    return false;
  }
  resolume::ScreenSetup& setup = loaded->setup;
  if (setup.slices.empty()) {
    r.status = resolume::no_slices_message(setup);
    c_.notifier.notify(*r.status);
    return false;
  }
  const std::vector<project::ScreenConfig>& screens = s.project.screens;
  std::vector<std::optional<std::size_t>> links = assign(s, setup);
  // One entry per screen whatever the assignment returned, since the loop below writes links[i].
  links.resize(screens.size());
  std::size_t linked = 0;
  std::size_t from_output = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    const project::ScreenConfig& screen = screens[i];
    if (!screen.slice) continue;
    ++linked;
    if (screen.slice_out) ++from_output;
    // A slice the screen already holds wins over the automatic proposal if the new set-up still
    // has it; otherwise the proposal stands.
    if (const auto kept = resolume::find_slice(setup, screen.slice_id, *screen.slice)) links[i] = kept;
  }
  // A majority among the screens that already hold a slice: 3 linked with 2 from an output gives 3
  // < 4, true; 2 linked with 1 gives 2 < 2, so a tie means the comp. With none linked the present
  // choice stays.
  if (linked > 0) r.from_output = linked < 2 * from_output;
  // Built before the moves below, because the message still reads links and setup.
  c_.notifier.notify({i18n::deferred(i18n::key("Đọc được {} slice từ Resolume, tự gán {} màn"), setup.slices.size(),
                          resolume_ui::count_linked(links)),
          damaged_slices_note(setup)});
  r.links = std::move(links);
  // Each screen's rules are stored in the same order as the links, for align_links to work from
  // when the screens have changed.
  r.link_rules.clear();
  for (const project::ScreenConfig& screen : screens) r.link_rules.push_back(screen.rules);
  r.setup = std::move(setup);
  r.watched = std::move(loaded->watched);
  r.xml_path = path;
  return true;
}

void ResolumeLinkService::reimport_xml() {
  session::Session& s = c_.session;
  ResolumeLink& r = link_;
  c_.panels.set_open<ResolumeWindow>(true);
  refresh_files(false);
  // A set-up already loaded stays, together with links chosen by hand.
  if (r.setup) return;
  if (s.project.resolume_xml && regular_file(*s.project.resolume_xml)) {
    const fs::path path = *s.project.resolume_xml;
    import_xml(path);
  } else if (!r.files.empty()) {
    // A copy, since import_xml takes a reference and writes to the link state that owns this path.
    const fs::path path = r.files.front().path;
    import_xml(path);
  }
}

void ResolumeLinkService::find_and_import() {
  ResolumeLink& r = link_;
  c_.panels.set_open<ResolumeWindow>(true);
  // Forced, so that a file saved within the last 5 s is found too.
  refresh_files(true);
  if (r.blocked_dir) logger()->warn("resolume: cannot read {} (macOS privacy)", util::display_path(*r.blocked_dir));
  if (r.files.empty()) {
    c_.notifier.notify(i18n::deferred(i18n::key("Không thấy thư mục Documents/Resolume Arena trên máy này")));
    return;
  }
  logger()->info("resolume: {} file(s) found, reading {}", r.files.size(), util::display_path(r.files.front().path));
  const fs::path path = r.files.front().path;
  import_xml(path);
}

void ResolumeLinkService::open_xml(const std::filesystem::path& path) {
  c_.layout.placed_by_hand();
  if (import_xml(path)) c_.panels.set_open<ResolumeWindow>(true);
}

void ResolumeLinkService::relink() {
  session::Session& s = c_.session;
  ResolumeLink& r = link_;
  if (!r.setup) return;
  // Unlike import_xml, this does not look up the slices the screens already hold: the fresh
  // assignment replaces every link, hand-made ones included.
  r.links = assign(s, *r.setup);
  r.links.resize(s.project.screens.size());
  r.link_rules.clear();
  for (const project::ScreenConfig& screen : s.project.screens) r.link_rules.push_back(screen.rules);
  c_.notifier.notify(i18n::deferred(i18n::key("Tự gán {n} màn"), i18n::arg("n", resolume_ui::count_linked(r.links))));
}

void ResolumeLinkService::apply_links() {
  session::Session& s = c_.session;
  project::Project& p = s.project;
  ResolumeLink& r = link_;
  if (!r.setup) return;
  // The screens may have changed since the links were made; aligning first makes index i mean the
  // same screen in both lists.
  resolume_ui::align_links(r.links, r.link_rules, p.screens);
  // A copy that outlives the loops below, because plan keeps pointers to its slices.
  const resolume::ScreenSetup setup = *r.setup;
  const i18n::Deferred damaged = damaged_slices_note(setup);

  // The screens that take a slice: a link to a sound slice with an area.
  // Without one, an apply would only change the comp size and the followed
  // file: nothing is touched and the window stays for another choice.
  std::vector<std::pair<std::size_t, const resolume::Slice*>> plan;
  for (std::size_t i = 0; i < p.screens.size() && i < r.links.size(); ++i) {
    if (!r.links[i] || *r.links[i] >= setup.slices.size()) continue;
    const resolume::Slice& slice = setup.slices[*r.links[i]];
    if (resolume::slice_damaged(slice)) continue;  // named in the message
    // The area is tried on a throwaway screen, so an unusable slice is ruled out before the
    // project is written.
    project::ScreenConfig probe;
    if (!resolume::slice_uv_quad(probe, slice, r.from_output)) continue;
    plan.emplace_back(i, &slice);
  }
  if (plan.empty()) {
    c_.notifier.notify({i18n::deferred(i18n::key("Chưa gán màn nào: không màn nào được ghép với một slice dùng được — chọn slice "
                                     "cho màn trong danh sách rồi bấm Áp dụng.")),
            damaged});
    return;
  }

  std::vector<std::string> missing;
  const std::size_t mapped = plan.size();
  // A step of its own that also holds the comp size, the followed file and
  // the layout mode: an undo puts the walls back on the comp they were cut
  // from and stops following the file the apply chose. It is pushed once
  // the apply knows whether it added comps: only then does it hold the comp
  // list, so that its undo stops them and its redo starts them again.
  objects::UndoSettings settings_before = c_.undo.undo_settings();
  // Copied before the loop below overwrites the screens; the undo step takes this list.
  std::vector<project::ScreenConfig> screens_before = p.screens;
  const std::vector<project::CompSource> comps_before = p.extra_sources;
  // Links to an output leave the comp size alone, as does a set-up that gives none.
  if (!r.from_output && setup.comp_size) p.comp_size = resolume_ui::clamped_comp_size(*setup.comp_size);

  video::ndi::SourceNames ndi_seen;  // taken at the first slice that needs it
  for (const auto& [i, slice_ptr] : plan) {
    const resolume::Slice& slice = *slice_ptr;
    project::ScreenConfig& screen = p.screens[i];
    resolume::slice_uv_quad(screen, slice, r.from_output);  // sound, as planned
    if (!r.from_output) continue;

    std::vector<std::string> candidates;
    // A slice whose screen index is out of range gets no candidates, so it matches no source and
    // its screen name is reported as missing.
    if (slice.screen < setup.screens.size()) {
      const resolume::Screen& server_screen = setup.screens[slice.screen];
      if (!server_screen.output_name.empty()) candidates.push_back(server_screen.output_name);
      if (!server_screen.name.empty()) candidates.push_back(server_screen.name);
    }
    std::optional<std::uint32_t> input;
    // Input 0 is the main source and the extra sources count from 1, so a match at k = 2 gives
    // input 3. Extra sources are tried before the main one.
    for (std::size_t k = 0; k < p.extra_sources.size() && !input && !candidates.empty(); ++k) {
      if (source_carries(p.extra_sources[k], candidates)) input = static_cast<std::uint32_t>(k + 1);
    }
    if (!input && !candidates.empty() && source_carries(p.source, candidates)) input = 0;
    if (!input && !candidates.empty()) {
      if (!ndi_seen) ndi_seen = s.ndi_source_list();
      for (const std::string& name : *ndi_seen) {
        if (!resolume::source_matches_output(name, candidates)) continue;
        // Once added, the comp is among the extra sources, so a later slice of the same output
        // finds it there instead of adding it twice.
        input = s.add_comp(project::NdiStream{name});
        break;
      }
    }
    // Without a source the screen keeps its old input, though its area has already been written. A
    // server screen shared by several walls is named once.
    if (input) {
      screen.input = *input;
    } else if (std::find(missing.begin(), missing.end(), slice.screen_name) == missing.end()) {
      missing.push_back(slice.screen_name);
    }
  }

  if (p.extra_sources != comps_before) settings_before.extra_comps = comps_before;
  // The call before the push keeps this step out of the previous edit; the one after keeps the
  // next edit out of this step.
  c_.edits.forget_undo_merge();
  c_.undo.push_undo_with_settings(i18n::key("Nhập slice Resolume"), std::move(settings_before),
                                  std::move(screens_before));
  c_.edits.forget_undo_merge();

  p.resolume_xml = r.xml_path;
  r.file_times.clear();
  if (r.xml_path) {
    std::vector<fs::path> watched = r.watched;
    // The followed file must be in front for update_from_file; it is not added again when the
    // loader already listed it first.
    if (watched.empty() || watched.front() != *r.xml_path) watched.insert(watched.begin(), *r.xml_path);
    r.file_times = times_of(watched);
  }
  c_.layout.placed_by_hand();
  follow_screens(c_.edits, ScreenTouch::Outlines);

  // The window closes only when no source is missing; otherwise it stays open for adding one and
  // applying again.
  if (missing.empty()) {
    c_.notifier.notify({i18n::deferred(i18n::key("Đã gán {n} màn theo Resolume"), i18n::arg("n", mapped)), damaged});
    c_.panels.set_open<ResolumeWindow>(false);
  } else {
    std::string names;
    for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
    c_.notifier.notify({i18n::deferred(i18n::key("Đã gán {n} màn. Chưa có nguồn NDI / Syphon cho screen: {} — thêm trong '➕ "
                                     "Nhiều comp' rồi bấm Áp dụng lại."),
                           i18n::arg("n", mapped), names),
            damaged});
  }
}

void ResolumeLinkService::update_from_file() {
  session::Session& s = c_.session;
  project::Project& p = s.project;
  ResolumeLink& r = link_;
  if (!p.resolume_auto) return;
  const auto t = c_.session.now();
  if (r.checked_at && seconds_since(*r.checked_at, t) < kCheckSeconds) return;
  // Stamped before the work, so a failed read also waits the full interval before the next try.
  r.checked_at = t;
  if (!p.resolume_xml || !any_linked(p.screens)) return;
  const fs::path xml = *p.resolume_xml;
  // A FIFO, a device or a folder is never opened.
  std::error_code ec;
  const fs::file_status status = fs::status(xml, ec);
  if (ec || !fs::is_regular_file(status)) return;
  // Read before the file is parsed: a save landing in between leaves the older time on record, and
  // the next check reads the file again.
  const std::optional<fs::file_time_type> time = modified(xml);
  if (!time) return;
  // Any difference counts, not just a later time, so an older file put back in place is taken too.
  bool due = r.file_times.empty() || r.file_times.front().first != xml || r.file_times.front().second != *time;
  // Entry 0 was compared above. The other files the set-up draws on count as well, and one that
  // cannot be looked at makes the read due.
  for (std::size_t k = 1; !due && k < r.file_times.size(); ++k) {
    const std::optional<fs::file_time_type> other = modified(r.file_times[k].first);
    due = !other || *other != r.file_times[k].second;
  }
  if (!due) return;

  util::Result<resolume::LoadedSetup> loaded = load_bounded(xml);
  if (!loaded) return;  // tried again at the next check
  // Replaced only after a good load; after a failure the old times remain and the file stays due.
  r.file_times.clear();
  r.file_times.emplace_back(xml, *time);
  for (const fs::path& other : loaded->watched) {
    if (other == xml) continue;
    if (const auto t2 = modified(other)) r.file_times.emplace_back(other, *t2);
  }
  resolume::ScreenSetup& setup = loaded->setup;
  // The undo step's copy doubles as the memory of each screen's old area.
  std::vector<project::ScreenConfig> before = p.screens;
  objects::UndoSettings settings_before = c_.undo.undo_settings();
  // One screen cut from the comp is enough to take over the file's comp size; screens fed from an
  // output do not count.
  const bool comp_linked = std::any_of(p.screens.begin(), p.screens.end(), [](const project::ScreenConfig& c) {
    return c.slice.has_value() && !c.slice_out;
  });
  if (comp_linked && setup.comp_size) p.comp_size = resolume_ui::clamped_comp_size(*setup.comp_size);

  std::size_t changed = 0;
  std::size_t lost = 0;
  for (std::size_t i = 0; i < p.screens.size(); ++i) {
    project::ScreenConfig& screen = p.screens[i];
    if (!screen.slice) continue;
    const std::optional<std::size_t> found = resolume::find_slice(setup, screen.slice_id, *screen.slice);
    // The screen keeps its area and its stored slice, so a later save that brings the slice back
    // is matched again.
    if (!found) {
      ++lost;
      continue;
    }
    // Uses the screen's own output or comp choice, not the window's from_output, which may have
    // been switched since the apply.
    resolume::slice_uv_quad(screen, setup.slices[*found], screen.slice_out);
    const project::ScreenConfig& old = before[i];
    if (screen.rect != old.rect || screen.quad != old.quad || screen.masks != old.masks || screen.slice != old.slice) {
      ++changed;
    }
  }
  // Moved only after the loop has finished with setup, and only when the window shows this same
  // file; a set-up imported from elsewhere stays.
  if (r.xml_path && *r.xml_path == xml) {
    r.setup = std::move(setup);
    r.watched = std::move(loaded->watched);
  }
  // A lost slice alone still leads to an undo step and a notice.
  if (changed == 0 && lost == 0) return;
  c_.undo.push_undo_with_settings(i18n::key("Cập nhật từ Resolume"), std::move(settings_before), std::move(before));
  follow_screens(c_.edits, ScreenTouch::Outlines);
  std::vector<i18n::Deferred> text{
      i18n::deferred(i18n::key("↻ Resolume vừa lưu Advanced Output: cập nhật {changed} màn"), i18n::arg("changed", changed))};
  if (lost > 0) {
    text.push_back(i18n::deferred(i18n::key(" · {lost} màn không còn slice (giữ vùng cũ)"), i18n::arg("lost", lost)));
  }
  c_.notifier.notify(std::move(text));
}

// Clears what would make update_from_file return early: empty file times make the read due, an
// unset checked_at skips the wait, and the follow switch is on for this one call, then put back as
// the user had it.
void ResolumeLinkService::rematch() {
  project::Project& p = c_.session.project;
  ResolumeLink& r = link_;
  r.file_times.clear();
  r.checked_at.reset();
  const bool follow = p.resolume_auto;
  p.resolume_auto = true;
  update_from_file();
  p.resolume_auto = follow;
}

}  // namespace tarnis::app
