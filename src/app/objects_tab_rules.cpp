/*
 * Turns one object's world and file matrices into the numbers the tab shows, and turns typed
 * numbers back into transforms for the selection. Values travel in a loop: object_values gives the
 * shown figures, centre_move, heading_turn and scale_factors take the difference or ratio to the
 * typed ones, and the two "allowed" tests judge a move or a set of factors. The level and tag
 * functions walk an id path from the model's root definition down through its instances. Nothing
 * here keeps state; each result follows from the arguments alone.
 */
#include "app/objects_tab_rules.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "edits/edits.hpp"
#include "edits/path_index.hpp"
#include "skp/model.hpp"
#include "util/text.hpp"

namespace tarnis::app::objtab {

namespace {

// The child instance of `definition` with this id; the first one, as the
// edit layer resolves paths.
const skp::SkpInstance* child(const skp::SkpModel& model, std::uint32_t definition, std::uint64_t id) {
  for (const skp::SkpInstance& instance : model.definition(definition).instances)
    if (instance.id == id) return &instance;
  return nullptr;
}

// Columns 0 to 2 are the object's axes in world space, their lengths being its scale; column 3 is
// its place. The w part is dropped.
glm::dvec3 column(const glm::dmat4& m, int i) { return glm::dvec3(m[i]); }

}  // namespace

std::optional<ObjectValues> object_values(const project::Edits& edits, const skp::SkpModel& file_model,
                                          const ObjectPath& path) {
  const std::optional<glm::dmat4> world = edits::world_matrix(edits, file_model, path);
  if (!world) return std::nullopt;
  // A copy has no place in the file: its reference is its source's.
  const project::Duplicate* copy = edits.duplicate_at(path);
  const ObjectPath& file_path = copy != nullptr ? copy->source : path;
  const std::optional<glm::dmat4> file = edits::world_matrix(project::Edits{}, file_model, file_path);

  ObjectValues values;
  const glm::dvec3 x = column(*world, 0);
  // atan2 gives −180 to 180, so a heading typed as 190 is shown as −170 on the next frame. An X
  // axis of (0, 2, 0) gives 90 whatever its length.
  values.heading = std::atan2(x.y, x.x) * 180.0 / std::numbers::pi;
  // Without a file matrix the heading still holds; the offset stays empty and the scales stay at
  // 100.
  if (!file) return values;
  values.offset = column(*world, 3) - column(*file, 3);
  for (int i = 0; i < 3; ++i) {
    // A file axis of length 2 that is now 3 long shows 150 %. An axis collapsed in the file has no
    // ratio, so it shows 100 instead of dividing by zero.
    const double reference = glm::length(column(*file, i));
    values.scale[static_cast<std::size_t>(i)] =
        reference <= 1e-9 ? 100.0 : 100.0 * glm::length(column(*world, i)) / reference;
  }
  return values;
}

bool offset_shown(const glm::dvec3& offset) { return glm::length(offset) > 0.0001; }

// The subtraction is done in double and only the difference is narrowed to float, so a small nudge
// far from the origin keeps its digits.
glm::mat4 centre_move(const glm::dvec3& shown, const glm::dvec3& typed) {
  return glm::translate(glm::mat4(1.0F), glm::vec3(typed - shown));
}

// Read from right to left: the centre goes to the origin, the turn is made about z, and the centre
// goes back, so it stays in place. Shown 30 and typed 45 turn by 15 degrees, counter-clockwise
// seen from above.
glm::mat4 heading_turn(const glm::vec3& centre, double shown, double typed) {
  const auto radians = static_cast<float>((typed - shown) * std::numbers::pi / 180.0);
  return glm::translate(glm::mat4(1.0F), centre) * glm::rotate(glm::mat4(1.0F), radians, glm::vec3(0, 0, 1)) *
         glm::translate(glm::mat4(1.0F), -centre);
}

// An axis whose number was not changed gets exactly 1, even when its shown value lies under the
// floor. Shown 100 and typed 150 give 1.5; shown 0 and typed 50 give 50 / 0.01 = 5000, which
// scale_factors_allowed then refuses.
glm::vec3 scale_factors(const std::array<double, 3>& shown, const std::array<double, 3>& typed) {
  glm::vec3 factors(1.0F);
  for (std::size_t i = 0; i < 3; ++i)
    if (typed[i] != shown[i]) factors[static_cast<int>(i)] = static_cast<float>(typed[i] / std::max(shown[i], 0.01));
  return factors;
}

bool scale_factors_allowed(const glm::vec3& factors) {
  for (int i = 0; i < 3; ++i) {
    const double f = factors[i];
    // Written so that NaN is refused too.
    if (!(f >= 1.0 / kScaleFactorLimit && f <= kScaleFactorLimit)) return false;
  }
  return true;
}

bool move_allowed(const glm::vec3& by) {
  // Widened before measuring, because the squares of large floats would overflow in float.
  const glm::dvec3 d(by);
  const double length = glm::length(d);
  // Written so that NaN is refused too; an infinite part gives an infinite
  // or NaN length.
  return length <= kMoveLimit;
}

// The parent becomes the selection and the grandparent the open group: [1, 2, 3] gives selection
// [1, 2] in group [1], and [1, 2] gives [1] in the empty root path. A path of one id has no parent
// to select.
std::optional<objects::SelectionState> level_up(const ObjectPath& path) {
  if (path.size() < 2) return std::nullopt;
  objects::SelectionState state;
  state.selection = {ObjectPath(path.begin(), path.end() - 1)};
  state.group_path = ObjectPath(path.begin(), path.end() - 2);
  return state;
}

// Follows the ids to the definition the path ends in and selects its first child, with `path`
// itself as the group. An empty path therefore selects the root's first child. An id that does not
// resolve, or a definition without children, gives none.
std::optional<objects::SelectionState> level_down(const skp::SkpModel& model, const ObjectPath& path) {
  std::uint32_t definition = model.root;
  for (const std::uint64_t id : path) {
    const skp::SkpInstance* instance = child(model, definition, id);
    if (instance == nullptr) return std::nullopt;
    definition = instance->definition;
  }
  const std::vector<skp::SkpInstance>& children = model.definition(definition).instances;
  if (children.empty()) return std::nullopt;
  objects::SelectionState state;
  state.group_path = path;
  ObjectPath first = path;
  first.push_back(children.front().id);
  state.selection = {std::move(first)};
  return state;
}

std::string tag_of(const skp::SkpModel& model, const ObjectPath& path) {
  std::string tag;
  std::uint32_t definition = model.root;
  for (const std::uint64_t id : path) {
    const skp::SkpInstance* instance = child(model, definition, id);
    if (instance == nullptr) break;
    // A deeper tag replaces one from higher up; an instance with no tag, or with an index past the
    // list, leaves the earlier one standing.
    if (instance->tag && *instance->tag < model.tags.size())
      tag = std::string(util::trim(model.tags[*instance->tag].name));
    definition = instance->definition;
  }
  return tag;
}

bool all_hidden(const project::Edits& edits, const std::vector<ObjectPath>& paths) {
  if (edits.objects.empty()) return paths.empty();
  // One walk over the edits for the whole selection: each selected path's
  // first entry decides it, as Edits::object finds it.
  edits::PathIndex selected;
  for (std::size_t i = 0; i < paths.size(); ++i) selected.try_emplace(paths[i], i);
  std::vector<bool> met(paths.size(), false);
  // `open` counts the selected paths still waiting for a hidden edit. `met` stops a second edit of
  // the same path from lowering it twice, and one visible first edit settles the answer at once.
  std::size_t open = selected.size();
  for (const project::ObjectEdit& edit : edits.objects) {
    const std::optional<std::size_t> at = selected.find(edit.path);
    if (!at || met[*at]) continue;
    if (!edit.hidden) return false;
    met[*at] = true;
    if (--open == 0) return true;
  }
  return open == 0;
}

project::Camera look_at_box(const project::Camera& view, const glm::vec3& centre, const glm::vec3& min,
                            const glm::vec3& max) {
  // The floor keeps the eye off a tiny or flat box: a zero diagonal still gives 1.6 × 0.5 = 0.8 m,
  // while a 2 m diagonal gives 3.2 m.
  const float size = std::max(glm::length(max - min), 0.5F);
  // Yaw 0 looks along +y and grows towards +x, and pitch lifts towards +z. The atan2(x, y) and
  // asin below undo exactly this convention, so both places must change together.
  const glm::vec3 forward(std::sin(view.yaw) * std::cos(view.pitch), std::cos(view.yaw) * std::cos(view.pitch),
                          std::sin(view.pitch));
  const glm::vec3 eye = centre - 1.6F * size * forward;
  const glm::vec3 v = centre - eye;
  const float length = glm::length(v);
  project::Camera to = view;
  to.target = centre;
  to.yaw = std::atan2(v.x, v.y);
  // Rounding can push the ratio just past 1, where asin would give NaN; hence the clamp.
  to.pitch = std::asin(std::clamp(length > 0.0F ? v.z / length : 0.0F, -1.0F, 1.0F));
  to.distance = std::max(length, 0.01F);
  return to;
}

}  // namespace tarnis::app::objtab
