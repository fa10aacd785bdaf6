#pragma once
// The object editor's selection, as plain data and free functions: what a
// click in the 3D view does to the selection, the derived data of a
// selection (its scene instances, world box, gizmo centre and axes, the
// materials it uses) with a cache around it, the display labels of model
// objects, and the small geometry the gizmo works with.
//
// Nothing here holds App state or draws; the App keeps the selection, the
// group context and a SelectionCache as fields and calls in:
//   pick:   renderer pick -> ObjectEditing::picked_object_path (a light body's fixture
//           path, or Renderer::picked_instance -> scene.paths[...])
//           -> apply_pick(selection, group_path, hit, toggle, enter), then
//           cache.drop() (every pick that reached the renderer)
//   select: select_path(path) when a panel names an object, cache.drop()
//   data:   cache.get(selection, scene_version, sources), several times a
//           frame; one walk of the scene per selection and scene version
//
// Frames and units: world positions in metres, z up (the scene's frame);
// matrices 4 x 4 column-major (glm).

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "project/edits.hpp"

namespace tarnis::scene {
struct Scene;
}
namespace tarnis::lights::detect {
struct FixtureGroup;
struct DetectedFixture;
}  // namespace tarnis::lights::detect
namespace tarnis::skp {
struct SkpModel;
struct SkpInstance;
}  // namespace tarnis::skp

namespace tarnis::app::objects {

using project::ObjectPath;

// Identifiers at or above this mark program-made copies (the first copy gets
// project::kFirstDuplicateId, one above it).
inline constexpr std::uint64_t kCopyIdBase = 0x7310000000000000ULL;
inline bool is_copy_id(std::uint64_t id) { return id >= kCopyIdBase; }

// The selection state the App keeps: the selected objects in the order they
// were selected, and the group the user has entered (empty: the model root;
// plain clicks select objects one level below it).
struct SelectionState {
  std::vector<ObjectPath> selection;
  ObjectPath group_path;

  bool operator==(const SelectionState&) const = default;
};

struct PickOutcome {
  SelectionState state;
  bool changed = false;  // selection or group differs from the input
};

// A click in the 3D view. `hit` is the object path under the pointer; empty
// for a miss (background, a screen, an id that did not resolve).
// `toggle`: Ctrl/Cmd held; `enter`: a double click.
// - miss: a plain click empties the selection; toggle or enter keep it; the
//   group never changes;
// - enter: the first selected path that is a strict prefix of the hit
//   becomes the group and the selection its child holding the hit; nothing
//   changes when no selected path contains the hit;
// - otherwise the group is left when it does not contain the hit, and the
//   picked object is the hit cut to one level below the group: toggle adds
//   or removes it, a plain click makes it the whole selection.
PickOutcome apply_pick(const std::vector<ObjectPath>& selection, const ObjectPath& group_path,
                       std::span<const std::uint64_t> hit, bool toggle, bool enter);

// A panel names one object: it becomes the whole selection and its parent
// the group.
SelectionState select_path(ObjectPath path);

// The paths of `selection` that have no strict prefix in `ancestors`, in
// selection order. Object operations pass the selection as both, so that an
// object inside another selected object is edited once.
std::vector<ObjectPath> selected_paths(const std::vector<ObjectPath>& selection,
                                       const std::vector<ObjectPath>& ancestors);

// Display labels, model names trimmed. An instance: its name, with its
// definition's name in parentheses when that differs; the definition's name
// when it has none; "(group)" when both are empty; " · bản sao" appended for a
// program-made copy. A path: the label of the instance it reaches in `model`
// (the current, edited model, where copies exist); where an id does not
// resolve, the label reached so far, or "#" and the last id when there is
// none; empty for the empty path. Labels are shown text, never format strings.
std::string instance_label(const skp::SkpModel& model, const skp::SkpInstance& instance);
std::string path_label(const skp::SkpModel& model, std::span<const std::uint64_t> path);

// The derived data of a selection.
struct SelectionInfo {
  // Indices of the scene's mesh instances at or below a selected path, in
  // scene order.
  std::vector<std::uint32_t> instances;
  // Indices into the current model's materials used by those instances,
  // ascending, each once; the paint overlays (names beginning
  // "__vlm_paint_") left out.
  std::vector<std::uint32_t> materials;
  glm::vec3 centre{0.0F};  // of the box: the gizmo centre, metres
  glm::vec3 min{0.0F};     // world axis-aligned box, metres
  glm::vec3 max{0.0F};
  // Gizmo axes X, Y, Z: an orthonormal frame of the first selected object's
  // world transform, or the world axes when that frame is degenerate or the
  // object does not resolve.
  std::array<glm::vec3, 3> axes{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};

  bool operator==(const SelectionInfo&) const = default;
};

// What the selection data is computed from: the built scene, the unedited
// model (the axes come from the edit layer over it, as the edits store
// transforms), the current model the scene was built from (its material
// names) and the edit layer.
struct SelectionSources {
  const scene::Scene* scene = nullptr;
  const skp::SkpModel* unedited = nullptr;
  const skp::SkpModel* current = nullptr;
  const project::Edits* edits = nullptr;
  // The light engine's groups and fixtures. With `heads_as_lights` (the
  // render setting) the show draws its moving heads as lights and leaves
  // their model parts out of the scene: a selected head is then found by the
  // box its detection gave it.
  std::span<const lights::detect::FixtureGroup> light_groups;
  std::span<const lights::detect::DetectedFixture> lights;
  bool heads_as_lights = false;
};

// The data of `selection`; none when none of it is drawn (hidden, deleted,
// removed or unresolved objects have no scene instances). A moving head
// drawn as a light counts as drawn: it adds its detected box, and no
// instance or material. Membership is
// decided once per scene path. Without a scene: none. Without the models
// the axes are the world axes and no material is listed. Large scenes are
// walked in chunks on the thread pool; the answer never depends on it.
std::optional<SelectionInfo> selection_info(const SelectionSources& sources, const std::vector<ObjectPath>& selection);

// Whether a selected path lies strictly inside a moving head the show draws
// as a light: such a part has nothing drawn of its own, and only the whole
// head can be edited.
bool inside_light_head(std::span<const lights::detect::FixtureGroup> groups,
                       std::span<const lights::detect::DetectedFixture> lights,
                       const std::vector<ObjectPath>& selection);

// The axes rule alone (double precision): from a world matrix, X its first
// column normalised, Z = X × second column normalised, Y = Z × X; the world
// axes when X or Z is degenerate.
std::array<glm::vec3, 3> axes_of(const glm::dmat4& world);

// The debug line written when TN_OBJ_DEBUG is set: "sel_info ", the selected
// paths (at most 20, then "…"), ": " and the result.
std::string debug_line(const std::vector<ObjectPath>& selection, const std::optional<SelectionInfo>& info);

// The last selection data, keyed by the selection and the App's
// scene_version; a newly installed scene changes the version and so
// invalidates it.
class SelectionCache {
 public:
  // The data of `selection`: the stored answer when the key matches, else
  // computed and stored. An empty selection answers none and leaves the
  // cache alone, as does a missing scene.
  std::optional<SelectionInfo> get(const std::vector<ObjectPath>& selection, std::uint64_t scene_version,
                                   const SelectionSources& sources);
  // Forgets the stored answer (selection changes, object operations, undo).
  void drop() { held_.reset(); }
  // The stored data when there is some, for the operations that move it
  // along with a transform instead of dropping it; null otherwise.
  SelectionInfo* data() { return held_ && held_->info ? &*held_->info : nullptr; }
  // How many times `get` computed (tests and benches read it).
  std::uint64_t computations() const { return computations_; }

 private:
  struct Held {
    std::vector<ObjectPath> selection;
    std::uint64_t scene_version = 0;
    std::optional<SelectionInfo> info;
  };
  std::optional<Held> held_;
  std::uint64_t computations_ = 0;
};

// ---- geometry of the gizmo

struct Ray {
  glm::vec3 origin{0.0F};
  glm::vec3 direction{0.0F};  // unit, or zero when none could be made
};

// A view rectangle in the pointer's units (points or pixels).
struct ViewRect {
  float left = 0.0F;
  float top = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
};

// The ray under the pointer: from the near plane (depth 1 of the reversed
// depth projection) through the point at depth 0.5. A zero direction (and
// origin) for an empty rectangle or a matrix that gives no finite ray.
Ray screen_ray(const glm::mat4& inverse_view_proj, const ViewRect& view, float x, float y);
// Where the ray meets the plane in front of its origin; none when it runs
// parallel (|n · d| < 1e-4) or the plane is behind it.
std::optional<glm::vec3> ray_plane_hit(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& point,
                                       const glm::vec3& normal);
// Along the first line (unit direction), the parameter of its point closest
// to the second; none when the lines are nearly parallel (1 − b² < 0.001).
std::optional<float> closest_on_axis(const glm::vec3& origin1, const glm::vec3& direction1,
                                     const glm::vec3& origin2, const glm::vec3& direction2);
// The box around the eight transformed corners.
std::pair<glm::vec3, glm::vec3> transform_bounds(const glm::vec3& min, const glm::vec3& max, const glm::mat4& m);

}  // namespace tarnis::app::objects
