#pragma once
// The one undo history that the object editor and the LED screen panels
// share. A step holds the project's screen list and the whole object edit
// layer as they were before a change, under the label shown in the toast.
//
// How the App uses it:
//   // before changing anything
//   history.push(key("Dời vật"), now(), project.screens, project.edits);
//   // a panel that edited the screens in place and only now knows it
//   history.push_with_screens(key("Sửa màn LED"), now(), std::move(before), project.edits);
//   // a change that also sets the comp size or the followed file
//   history.push(key("Nhập slice Resolume"), now(), project.screens, project.edits, settings_of(project));
//   // Ctrl+Z / Ctrl+Y
//   if (auto done = history.undo_redo(redo, project.screens, project.edits, selected_screen, &settings)) {
//     selected_screen = done->selected_screen;
//     if (done->changed()) { ++edit_counter; rebuild_requested = true; refresh_test_patterns(); }
//     notify(done->toast);
//   }
//
// Rules a reader needs before touching it:
// - The merge test runs before anything is copied: a drag pushes every frame,
//   and a merged push allocates nothing.
// - Time is the App's steady clock; the gap is taken in f32 seconds and a
//   clock that went backwards counts as no gap.
// - Memory is bounded twice: by the step count and by an estimate of the
//   bytes the copied lists hold (undo and redo together), so a crafted
//   project with huge edit lists cannot be copied hundreds of times. A push
//   over the byte bound drops the oldest undo steps, never the one it made.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/shown.hpp"
#include "project/edits.hpp"
#include "project/screen.hpp"
#include "project/sources.hpp"

namespace tarnis::app::objects {

using UndoClock = std::chrono::steady_clock;

// Pushes with the same label closer together than this are one step.
inline constexpr float kUndoMergeSeconds = 0.8f;
inline constexpr std::size_t kMaxUndoSteps = 200;
// Real sessions stay far below; only crafted projects reach it.
inline constexpr std::size_t kUndoMemoryLimit = std::size_t{256} << 20;

// Project settings beside the screen list that a few changes set together
// with the screens (a Resolume apply sets the comp size and the followed
// file). Only the steps of such changes hold them: undoing any other step
// never takes back a comp size typed since.
struct UndoSettings {
  std::array<std::uint32_t, 2> comp_size{};
  std::optional<std::filesystem::path> resolume_xml;  // the media server's file the screens follow
  bool auto_pixel_map = false;  // the composition layout still follows the real comp size
  // The extra comps' sources, only in the steps of changes that added comps
  // (an apply that found the server's outputs on the network): undoing
  // another step never drops a comp added since. Undo and redo hand the
  // current list in; the way back keeps it only beside a step that holds one.
  std::optional<std::vector<project::CompSource>> extra_comps;

  bool operator==(const UndoSettings&) const = default;
};

struct UndoStep {
  std::string label;  // a key, translated where it is shown
  std::vector<project::ScreenConfig> screens;
  std::vector<project::ObjectEdit> objects;
  std::vector<project::Duplicate> duplicates;
  std::vector<project::MaterialEdit> materials;
  std::optional<UndoSettings> settings;  // only for changes that set them
  std::size_t bytes = 0;  // estimate of the memory held, from element counts and string sizes
};

// Estimated bytes a step with these lists holds.
std::size_t undo_bytes(std::string_view label, const std::vector<project::ScreenConfig>& screens,
                       const project::Edits& edits);

// A comparison key of the screen fields that change what the show build
// makes of a screen list; other fields (name, composition rectangle, picture
// turn, brightness, slice, masks…) leave the key as it is.
std::string screen_keys(const std::vector<project::ScreenConfig>& screens);

// What the App does after an undo or redo that moved a step.
struct UndoOutcome {
  bool screens_changed = false;  // by screen_keys
  bool edits_changed = false;    // any of the three edit lists
  // What the test patterns draw of the list changed (a screen's name,
  // rectangle, comp or whether it is on), even when nothing needs a rebuild.
  bool pattern_changed = false;
  // The step held settings and they differ from the ones they replaced.
  bool settings_changed = false;
  // The App's new selected screen: unset when it pointed past the restored list.
  std::optional<std::size_t> selected_screen;
  i18n::Deferred toast;  // "Hoàn tác: …" or "Làm lại: …"

  // Request a rebuild (edit counter, rebuild flag) and restart test patterns,
  // which draw the built screens.
  bool changed() const { return screens_changed || edits_changed; }
};

class UndoHistory {
 public:
  struct LastPush {
    std::string label;
    UndoClock::time_point time;
  };

  explicit UndoHistory(std::size_t memory_limit = kUndoMemoryLimit) : memory_limit_(memory_limit) {}

  // Records `screens`, `edits` and, for a change that sets them too,
  // `settings` as a new step unless it merges with the last push. True when
  // a step was made.
  bool push(std::string_view label, UndoClock::time_point now, const std::vector<project::ScreenConfig>& screens,
            const project::Edits& edits, std::optional<UndoSettings> settings = std::nullopt);
  // The same with the caller's own copy of the screens from before its
  // change; dropped when the push merges.
  bool push_with_screens(std::string_view label, UndoClock::time_point now,
                         std::vector<project::ScreenConfig> screens_before, const project::Edits& edits,
                         std::optional<UndoSettings> settings = std::nullopt);

  // The next push makes a new step whatever its label and time.
  void forget_merge() { last_push_.reset(); }

  // Undo (redo false) or redo: installs the newest step of that list into
  // `screens` and `edits` (their object, copy and material lists), and into
  // `settings` when the step holds settings and `settings` is given, and
  // keeps what they held for the way back. None when the list is empty.
  std::optional<UndoOutcome> undo_redo(bool redo, std::vector<project::ScreenConfig>& screens,
                                       project::Edits& edits, std::optional<std::size_t> selected_screen,
                                       UndoSettings* settings = nullptr);

  // Another model opened: both lists and the merge state go.
  void clear();

  const std::deque<UndoStep>& undo_steps() const { return undo_; }
  const std::deque<UndoStep>& redo_steps() const { return redo_; }
  const std::optional<LastPush>& last_push() const { return last_push_; }
  // Estimated bytes both lists hold.
  std::size_t bytes() const { return bytes_; }

 private:
  // The merge test; renews last_push when it merges.
  bool merges(std::string_view label, UndoClock::time_point now);
  // A step to fill for a push: the oldest one when the list is full (dropped
  // from it, its memory kept for the copies), else a new one.
  UndoStep recycled_step();
  // Fills `step` (its screens already set) and appends it.
  bool append(UndoStep step, std::string_view label, UndoClock::time_point now, const project::Edits& edits,
              std::optional<UndoSettings> settings);
  // Drops the oldest steps while over the byte bound; the newest step of
  // `keep` stays whatever it costs.
  void trim(const std::deque<UndoStep>& keep);

  std::deque<UndoStep> undo_;  // newest last
  std::deque<UndoStep> redo_;  // newest last
  std::optional<LastPush> last_push_;
  std::size_t bytes_ = 0;
  std::size_t memory_limit_;
};

}  // namespace tarnis::app::objects
