#pragma once
// The object editor's operations over the project's edit layer: move, turn,
// scale and mirror by a world matrix, delete, duplicate, hide or show, paint
// and revert; and the matrices the turn and mirror buttons and the gizmo
// hand to them. The model itself is never changed; every operation writes
// `project::Edits` over the unedited model.
//
// The App calls them with the selected paths that have no selected ancestor
// (`selected_paths(selection, selection)`), after recording its undo step:
//   history.push(key("Xoay vật"), now(), screens, edits);
//   transform_paths(edits, unedited, paths, axis_turn(info.centre, 2, turn_step));
//   if (SelectionInfo* held = cache.data()) move_selection_info(*held, m);
// Duplicate is planned first, since a refused plan records no step:
//   if (auto plan = plan_duplicate(edits, unedited, paths, duplicate_offset(info.min, info.max, right))) {
//     history.push(...); apply_duplicate(edits, *plan); selection = plan->paths;
//   }
//
// Frames and units: matrices are world-space 4 x 4 column-major in metres,
// f32 as the gizmo makes them; the edit layer stores local transforms in the
// model's inches (see edits/edits.hpp).

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "app/objects/selection.hpp"
#include "project/edits.hpp"
#include "skp/model.hpp"

namespace tarnis::app::objects {

// ---- matrices

// The turn by `radians` about the unit `axis` (counter-clockwise seen from
// the axis tip), as a 4 x 4 matrix without translation.
glm::mat4 rotation_about_axis(const glm::vec3& axis, float radians);
// T(centre) · r · T(−centre).
glm::mat4 rotate_about_centre(const glm::vec3& centre, const glm::mat4& r);
// T(centre) · A · S · Aᵀ · T(−centre), A the axes as columns, S the factors:
// a scale along the axes about the centre; a factor −1 mirrors.
glm::mat4 scale_about_centre(const glm::vec3& centre, const std::array<glm::vec3, 3>& axes, const glm::vec3& factors);

// The axis buttons' transforms: about world axis `axis` (0 x, 1 y, 2 z)
// through the centre. A positive turn is counter-clockwise.
glm::mat4 axis_turn(const glm::vec3& centre, int axis, float degrees);
glm::mat4 axis_mirror(const glm::vec3& centre, int axis);

// ---- operations

// Sets each path's world matrix to m × its old one. A path that does not
// resolve, or whose new transform would not be finite, is left as it was; a
// non-finite m changes nothing. The number of paths changed.
std::size_t transform_paths(project::Edits& edits, const skp::SkpModel& unedited, std::span<const ObjectPath> paths,
                            const glm::mat4& m);

// Moves cached selection data along with a transform, so the gizmo follows
// the objects before the scene is rebuilt: the box around the two moved
// corners, the moved centre, and each axis turned and normalised unless the
// transform collapses it. Instances and materials stay.
void move_selection_info(SelectionInfo& info, const glm::mat4& m);

// Program-made copies are removed from the project; other objects are marked
// deleted. The number of paths, for the toast.
std::size_t delete_paths(project::Edits& edits, std::span<const ObjectPath> paths);

// Where copies land: beside the selection box, 0.2 m clear of it, on the
// side the camera's right vector points to (along x or y, whichever it is
// closer to).
glm::vec3 duplicate_offset(const glm::vec3& min, const glm::vec3& max, const glm::vec3& camera_right);

struct DuplicatePlan {
  std::vector<project::Duplicate> copies;                 // in path order, ids rising
  std::vector<std::optional<project::EditColor>> paints;  // the source's paint, per copy
  std::vector<ObjectPath> paths;                          // the copies' paths: the new selection
};

// One copy of each path that resolves, moved by `offset` (world metres),
// with identifiers counting on from the largest copy id. None, with one
// warning, when those identifiers would pass the largest u64: a crafted
// project must not make two copies share one. Linear in the edit lists.
std::optional<DuplicatePlan> plan_duplicate(const project::Edits& edits, const skp::SkpModel& unedited,
                                            std::span<const ObjectPath> paths, const glm::vec3& offset);
void apply_duplicate(project::Edits& edits, const DuplicatePlan& plan);

// Hides every path, or shows them all when every one is already hidden.
// The value set (no paths: nothing changes, false).
bool toggle_hidden(project::Edits& edits, std::span<const ObjectPath> paths);

// Paints each path (none: removes the paint).
void paint_paths(project::Edits& edits, std::span<const ObjectPath> paths,
                 const std::optional<project::EditColor>& paint);

// Removes each path's own edit; edits of objects inside it, of groups around
// it and a copy's own placement stay.
void revert_paths(project::Edits& edits, std::span<const ObjectPath> paths);

}  // namespace tarnis::app::objects
