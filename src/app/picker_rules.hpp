#pragma once
// The "Chọn vật thể" popup's rules without widgets: what its rows read, the
// component the kind menu names, and the requests a frame of the popup
// returns with the one function that carries them out.
//
// The popup draws from the pick and never changes the project while its
// rows are walked: every button only fills PopupRequests, and the window
// hands them to apply_popup_requests after its last row. The applier edits
// the project's own lists itself and asks the rest of the App through
// PopupShell, in one fixed order, so a frame that filled several requests
// (a keyboard and a pointer press together) acts the same every time:
//
//   PopupRequests requests;
//   ... the popup's buttons fill it ...
//   if (apply_popup_requests(project, std::move(requests), shell)) pick_target.reset();

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "app/edit_ops.hpp"
#include "app/pick_target.hpp"
#include "i18n/shown.hpp"
#include "project/edits.hpp"
#include "project/fixture_types.hpp"
#include "project/lights_config.hpp"
#include "project/project.hpp"
#include "project/screen.hpp"
#include "skp/model.hpp"

namespace tarnis::app {

// What one frame of the popup asked for; all empty at the frame's start.
struct PopupRequests {
  std::optional<std::string> reveal_type;  // a fixture type's key: test-light it in the Lights tab
  // The screen list as it was before the picture-turn panel changed it.
  std::optional<std::vector<project::ScreenConfig>> old_screens;
  std::optional<std::pair<std::string, std::uint64_t>> new_screen;     // (name, instance id)
  std::optional<std::pair<std::size_t, std::uint64_t>> add_to_screen;  // (screen index, instance id)
  std::optional<project::ObjectPath> edit_path;
  std::optional<std::pair<std::string, project::FixtureKind>> mark_light;  // (component name, kind)
  std::optional<std::array<float, 3>> audience_point;                      // world metres
  bool close = false;
};

// The App's side of the applier: each call is one effect outside the
// project document; the edits' own effects are those of the edit shell.
class PopupShell : public EditShell {
 public:
  // The screen at `index` becomes the selected one and the LED Screens tab shows.
  virtual void select_screen(std::size_t index) = 0;
  // The type `key` is lit for locating, its Lights-tab section opens and the tab shows.
  virtual void reveal_type(const std::string& key) = 0;
  virtual void select_object_path(project::ObjectPath path) = 0;
  virtual void notify(i18n::Deferred message) = 0;
};

// Carries out one frame's requests, in this order: new screen, add to
// screen, reveal type, edit path, mark light, the turned picture's undo
// step, audience point. Every request but the picture turn closes the
// popup, and an index past the screen list adds nothing and keeps it
// open. Returns whether the popup closes.
bool apply_popup_requests(project::Project& project, PopupRequests requests, PopupShell& shell);

// Makes every component named `name` a light of `kind`: the name leaves
// `not_lights`, its earlier forced kinds go, and (name, kind) is appended.
// Names compare trimmed, as detection compares them.
void mark_light(project::LightsConfig& config, const std::string& name, project::FixtureKind kind);

// The kinds of the kind menu in code order with the text that names each,
// in the current language (some names are the same in every language).
inline constexpr std::size_t kLightKindCount = 10;
std::string_view light_kind_label(project::FixtureKind kind);
project::FixtureKind light_kind_at(std::size_t code);

// The name of the component the picked chain ends in, trimmed: the walk goes
// from the root definition along the levels' ids, each looked up among the
// current definition's placements. None for an empty chain (the whole model
// is never a light), when an id is not found or a definition is missing.
std::optional<std::string> picked_component_name(const skp::SkpModel& model, std::span<const PathLevel> levels,
                                                 PlacementIndex& index);

// A row of the path list: its indent (two blanks per level) and its button's
// text, "+ " and the level's label, then "  [tag <tag>]" when it has one.
std::string path_entry_indent(std::size_t depth);
std::string path_entry_text(const PathLevel& entry);

// The select-object popup's own state (object_picker.cpp); the popup
// (app/object_picker.hpp) owns one. Not saved.
struct ObjectPickerState {
  // The screen list from before a picture turn made in the popup, filled by
  // the turn panel; the popup takes it as its request the same frame.
  std::optional<std::vector<project::ScreenConfig>> old_screens;
  // The pick point the popup was last placed at: a pick elsewhere places
  // it anew, else the user's move of the window stays.
  std::optional<glm::vec2> placed_at;
};

}  // namespace tarnis::app
