#pragma once
// The Objects tab's rules as plain functions: the values its numeric fields
// show for one object (offset from the file, heading, per-axis scale), the
// transforms a changed field hands to the selection, the level buttons'
// new selection, the tag line and the look-at camera.
//
// The fields show values computed in double from the edit layer over the
// unedited model, so a value typed in comes back exactly as the next frame
// recomputes it; only the difference between the typed and the shown value
// is ever applied, which keeps the fields and the model from drifting apart.
//
// Frames and units: world metres, z up; matrices 4 x 4 column-major; angles
// in degrees unless named radians; scales in per cent of the file's.
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/objects/selection.hpp"
#include "app/objects/tree_search.hpp"
#include "edits/path_index.hpp"
#include "i18n/i18n.hpp"
#include "project/camera.hpp"
#include "project/edits.hpp"

namespace tarnis::skp {
struct SkpModel;
}

namespace tarnis::app::objtab {

using project::ObjectPath;

// What the turn and scale fields and the offset line show for one object.
struct ObjectValues {
  // World place minus file place, metres; none when either matrix did not
  // resolve.
  std::optional<glm::dvec3> offset;
  double heading = 0.0;                   // of the world X axis seen from above
  std::array<double, 3> scale{100.0, 100.0, 100.0};  // own axes against the file's
};

// W over the project's edits, F over no edits along the path, or along the
// copy's source for a program-made copy. None when W does not resolve.
std::optional<ObjectValues> object_values(const project::Edits& edits, const skp::SkpModel& file_model,
                                          const ObjectPath& path);

// The offset line is shown only past a tenth of a millimetre.
bool offset_shown(const glm::dvec3& offset);

// The translation from the shown centre to the typed one.
glm::mat4 centre_move(const glm::dvec3& shown, const glm::dvec3& typed);
// A turn about the vertical through `centre` by typed − shown degrees.
glm::mat4 heading_turn(const glm::vec3& centre, double shown, double typed);
// Per-axis factors typed / shown, the shown value floored at 0.01 %.
glm::vec3 scale_factors(const std::array<double, 3>& shown, const std::array<double, 3>& typed);

// Typed scales (the scale fields, the self-test's scale) change an object
// by per-axis factors at most this many times up or down at once. Zero, a
// negative factor (mirroring has its own buttons), a non-finite one or one
// past the limit is refused before it reaches the project: it would leave a
// collapsed matrix or numbers past the renderer's float range in the saved
// file.
inline constexpr double kScaleFactorLimit = 1000.0;
bool scale_factors_allowed(const glm::vec3& factors);
// The word said when a scale is refused (a key).
inline constexpr std::string_view kScaleRefused =
    i18n::key("Không đổi tỉ lệ: cần một số dương, lớn hay nhỏ hơn hiện tại không quá 1000 lần");

// Typed moves (the centre fields, the self-test's move) shift objects at
// most this many metres at once. A longer or non-finite one is refused
// before it reaches the project, as a scale past its limit is: it would put
// numbers past the renderer's float range in the saved file.
inline constexpr double kMoveLimit = 10000.0;
bool move_allowed(const glm::vec3& by);
// The word said when a move is refused (a key).
inline constexpr std::string_view kMoveRefused =
    i18n::key("Không dời vật: cần một khoảng dời hữu hạn, mỗi lần không quá 10 km");

// Where the level buttons leave the selection and the group; none when the
// button does nothing.
std::optional<objects::SelectionState> level_up(const ObjectPath& path);
std::optional<objects::SelectionState> level_down(const skp::SkpModel& model, const ObjectPath& path);

// The last tag met along the path in `model`, trimmed; the walk stops where
// an id does not resolve. Empty when there is none.
std::string tag_of(const skp::SkpModel& model, const ObjectPath& path);

// Every selected path has a hidden edit of its own; with no object edit at
// all, true only for an empty selection.
bool all_hidden(const project::Edits& edits, const std::vector<ObjectPath>& paths);

// The camera that looks at the box from 1.6 × max(diagonal, 0.5 m) along
// the view direction of `view`, keeping its field of view and roll.
project::Camera look_at_box(const project::Camera& view, const glm::vec3& centre, const glm::vec3& min,
                            const glm::vec3& max);

}  // namespace tarnis::app::objtab

namespace tarnis::app {

// A number being typed into one of the tab's drag fields: it applies when
// the typing ends.
struct TypedField {
  unsigned item = 0;  // the field's ImGui id
  int frame = 0;      // the last frame the field was seen being typed into
  float value = 0.0f;
  bool edited = false;  // the text was changed
};

// The Objects tab's own state (objects_tab.cpp, object_tree.cpp); the tab
// (app/objects_tab.hpp) owns one. Not saved.
struct ObjectsTabState {
  float move_step = 0.1f;  // metres of one nudge
  std::string tree_search;  // the object tree's search box text
  std::optional<objects::TreeSearchCache> tree_search_cache;  // hits of the last query
  edits::PathIndex tree_deleted;  // the deleted paths, filled as the tree is drawn
  std::optional<TypedField> typed;  // a centre, heading or scale field being typed into
};

}  // namespace tarnis::app
