/*
 * Measures screen surfaces along the horizontal axis of the largest participating screen and along
 * height, and derives normalised extents, metric rectangles and the stage frame from that. The
 * automatic layout scales the normalised extents into the composition, while the LED map
 * assignment matches the metric rectangles to regions. Both overwrite a screen's rectangle and
 * then clear its mapping. Project and scene screens are paired by index, and the main screen is
 * picked anew on each call, so nothing here has to be kept up to date.
 */
#include "stage/comp_layout.hpp"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ledmap/assign_regions.hpp"
#include "performers/stage_area.hpp"
#include "project/project.hpp"
#include "scene/scene.hpp"

namespace tarnis::stage {

using project::Project;
using project::ScreenConfig;
using project::ScreenFrame;
using project::StageFrame;

namespace {

// Smallest union span, metres: keeps the layout finite for a point or a line.
constexpr float kMinSpan = 0.01F;
// A vertex extent this flat (vertical under 5 % of horizontal) is a screen
// seen edge-on, such as a floor screen: it gets the surface's height.
constexpr float kFlatRatio = 0.05F;
// Stage frame: screens facing within about 78° of the main one and standing
// between 15 m behind and 25 m in front of it widen the stage.
constexpr float kBesideMinFacing = 0.2F;
constexpr float kBesideBehind = -15.0F;
constexpr float kBesideFront = 25.0F;
constexpr float kStageMinWidth = 4.0F;
constexpr float kStageDefaultDepth = 6.0F;
constexpr float kDeckSearchHalfSpan = 3.0F;

// The size checks come first, as the two lists may differ in length; an area of NaN also fails the
// last test.
bool takes_part(const Project& project, const scene::Scene& scene, std::size_t i) {
  return i < project.screens.size() && i < scene.screens.size() && project.screens[i].enabled &&
         scene.screens[i].area > 0.0F;
}

bool main_comp(const Project& project, std::size_t i) { return project.screens[i].input == 0; }

// The taking-part screen with the largest area (a later one winning a tie),
// among those `only` accepts.
template <typename Filter>
std::optional<std::size_t> main_index(const Project& project, const scene::Scene& scene, Filter only) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < project.screens.size(); ++i) {
    if (!takes_part(project, scene, i) || !only(i)) continue;
    if (!best || scene.screens[i].area >= scene.screens[*best].area) best = i;
  }
  return best;
}

std::optional<std::size_t> main_index(const Project& project, const scene::Scene& scene) {
  return main_index(project, scene, [](std::size_t) { return true; });
}

// A vector's horizontal part made unit length; none when it has no length.
std::optional<glm::vec2> horizontal_unit(const glm::vec3& v) {
  const glm::vec2 h(v.x, v.y);
  const float length = glm::length(h);
  // A tiny length makes the inverse overflow to infinity, and the product would no longer be a
  // direction, so such a vector counts as having none.
  const float inverse = 1.0F / length;
  if (!(length > 0.0F) || !std::isfinite(inverse)) return std::nullopt;
  return h * inverse;
}

// The audience's horizontal view axis: the main screen's side direction.
glm::vec2 view_axis(const scene::ScreenSurface& main) { return horizontal_unit(main.side).value_or(glm::vec2(1, 0)); }

// Signed position in metres along the axis, provided the axis has unit length.
float along(const glm::vec3& p, const glm::vec2& axis) { return p.x * axis.x + p.y * axis.y; }

// Edges in metres, with height growing upwards; view_layout turns this round when it makes its
// rectangles.
struct Extent {
  float left = 0.0F;
  float right = 0.0F;
  float bottom = 0.0F;
  float top = 0.0F;
};

// Bounds the vertices whose flags equal 1, which follows the real shape of the surface, and uses
// its centre and size only when there is no such vertex.
Extent view_extent(const scene::ScreenSurface& s, const glm::vec2& axis) {
  const float width = s.size.x;
  const float height = s.size.y;
  Extent e{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  bool any = false;
  for (const scene::ScreenVertex& v : s.vertices) {
    if (v.flags != 1) continue;
    const float h = along(v.position, axis);
    e.left = std::min(e.left, h);
    e.right = std::max(e.right, h);
    e.bottom = std::min(e.bottom, v.position.z);
    e.top = std::max(e.top, v.position.z);
    any = true;
  }
  // Without this fallback the starting infinities would reach the union and spoil the layout of
  // the other screens too.
  if (!any) {
    const float h = along(s.centre, axis);
    return {h - width / 2, h + width / 2, s.centre.z - height / 2, s.centre.z + height / 2};
  }
  const float h_span = e.right - e.left;
  const float v_span = e.top - e.bottom;
  // For a floor screen 10 m across whose vertices span 0.1 m in height, 0.1 is under 0.5, so with
  // a surface height of 6 m it becomes 6 m tall about the same middle. The second test keeps this
  // step from shrinking an extent.
  if (v_span < kFlatRatio * h_span && v_span < height) {
    const float middle = (e.bottom + e.top) / 2;
    e.bottom = middle - height / 2;
    e.top = middle + height / 2;
  }
  return e;
}

// The view extents of the taking-part screens and the spans of their union.
struct ViewLayout {
  // One slot per project screen, empty where the screen takes no part, so indices stay those of
  // the project.
  std::vector<std::optional<ExtentRect>> extents;
  float span_h = kMinSpan;
  float span_v = kMinSpan;
};

// Needs two passes, as fractions can only be taken once the union is complete. Screens spanning 0
// to 4 m and 6 to 10 m give a span of 10, hence x 0 and 0.6, each with width 0.4.
ViewLayout view_layout(const Project& project, const scene::Scene& scene) {
  ViewLayout layout;
  layout.extents.resize(project.screens.size());
  const std::optional<std::size_t> main = main_index(project, scene);
  if (!main) return layout;
  const glm::vec2 axis = view_axis(scene.screens[*main]);

  std::vector<std::optional<Extent>> raw(project.screens.size());
  Extent all{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (std::size_t i = 0; i < project.screens.size(); ++i) {
    if (!takes_part(project, scene, i)) continue;
    const Extent e = view_extent(scene.screens[i], axis);
    raw[i] = e;
    all.left = std::min(all.left, e.left);
    all.right = std::max(all.right, e.right);
    all.bottom = std::min(all.bottom, e.bottom);
    all.top = std::max(all.top, e.top);
  }
  layout.span_h = std::max(all.right - all.left, kMinSpan);
  layout.span_v = std::max(all.top - all.bottom, kMinSpan);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (!raw[i]) continue;
    const Extent& e = *raw[i];
    // The vertical axis flips here: the screen that reaches the union's top gets y 0.
    layout.extents[i] = ExtentRect{(e.left - all.left) / layout.span_h, (all.top - e.top) / layout.span_v,
                                   (e.right - e.left) / layout.span_h, (e.top - e.bottom) / layout.span_v};
  }
  return layout;
}

}  // namespace

// The pointer refers into the scene's own screens and must not outlive them.
const scene::ScreenSurface* largest_screen(const Project& project, const scene::Scene& scene) {
  const std::optional<std::size_t> main = main_index(project, scene);
  return main ? &scene.screens[*main] : nullptr;
}

std::optional<ScreenFrame> main_screen_frame(const Project& project, const scene::Scene& scene) {
  const scene::ScreenSurface* main = largest_screen(project, scene);
  if (!main) return std::nullopt;
  const std::optional<glm::vec2> facing = horizontal_unit(main->front);
  if (!facing) return std::nullopt;
  // The side is the facing turned a quarter turn counterclockwise seen from above: facing (0, -1)
  // gives side (1, 0).
  return ScreenFrame{glm::vec3(main->centre.x, main->centre.y, 0.0F), glm::vec3(*facing, 0.0F),
                     glm::vec3(-facing->y, facing->x, 0.0F)};
}

std::optional<StageFrame> stage_frame(const Project& project, const scene::Scene& scene) {
  const std::optional<std::size_t> main_at = main_index(project, scene);
  if (!main_at) return std::nullopt;
  const scene::ScreenSurface& main = scene.screens[*main_at];
  const std::optional<glm::vec2> f = horizontal_unit(main.front);
  if (!f) return std::nullopt;
  glm::vec2 s = horizontal_unit(main.side).value_or(glm::vec2(-f->y, f->x));
  // A negative cross product means the side lies clockwise of the facing; flipping it gives the
  // same handedness as main_screen_frame. Facing (0, -1) with side (-1, 0) yields -1, so the side
  // becomes (1, 0).
  if (f->x * s.y - f->y * s.x < 0.0F) s = -s;

  // The automatic floor needs a ground height from the scene; without one the project's own value
  // is used.
  const float floor = project.crowd.floor_auto && scene.ground ? *scene.ground : project.crowd.floor_z;
  const glm::vec2 main_centre(main.centre.x, main.centre.y);

  float top = main.centre.z + main.size.y / 2;
  std::optional<float> left;
  std::optional<float> right;
  for (std::size_t i = 0; i < project.screens.size(); ++i) {
    if (!takes_part(project, scene, i)) continue;
    const scene::ScreenSurface& other = scene.screens[i];
    // The horizontal part is not made unit length, so a screen tilted up or down scores lower than
    // an upright one facing the same way.
    if (glm::dot(glm::vec2(other.front.x, other.front.y), *f) < kBesideMinFacing) continue;
    const glm::vec2 offset = glm::vec2(other.centre.x, other.centre.y) - main_centre;
    const float ahead = glm::dot(offset, *f);
    if (!(ahead >= kBesideBehind && ahead <= kBesideFront)) continue;
    const float u = glm::dot(offset, s);
    // Each screen counts with its full width along the main side, even when it stands at an angle.
    // The first one accepted sets both edges.
    left = std::min(left.value_or(u - other.size.x / 2), u - other.size.x / 2);
    right = std::max(right.value_or(u + other.size.x / 2), u + other.size.x / 2);
    top = std::max(top, other.centre.z + other.size.y / 2);
  }
  // The main screen can fail its own facing test when it is tilted far up or down, so the edges
  // may still be empty here.
  const float l = left.value_or(-main.size.x / 2);
  const float r = right.value_or(main.size.x / 2);
  const float mid = (l + r) / 2;

  StageFrame frame;
  // The origin moves to the middle of the screens found: edges at -5 and 9 m shift it 2 m along
  // the side, under a width of 14 m.
  const glm::vec2 origin = main_centre + mid * s;
  frame.origin = glm::vec3(origin, floor);
  frame.facing = glm::vec3(*f, 0.0F);
  frame.side = glm::vec3(s, 0.0F);
  frame.width = std::max({r - l, main.size.x, kStageMinWidth});
  frame.top = top;
  frame.depth = kStageDefaultDepth;
  if (scene.stage) {
    const performers::StageArea& deck = *scene.stage;
    const glm::vec2 offset = origin - glm::vec2(deck.frame.centre.x, deck.frame.centre.y);
    const float lateral = glm::dot(offset, glm::vec2(deck.frame.side.x, deck.frame.side.y));
    // The edge and the origin are both measured along the deck's facing, so their difference is
    // the depth: an edge at 8 m and an origin at 3 m give 5 m. An origin beyond the edge gives 0,
    // and no edge found leaves the default depth.
    if (const std::optional<float> edge = deck.front_edge(lateral, kDeckSearchHalfSpan)) {
      frame.depth = std::max(*edge - glm::dot(offset, glm::vec2(deck.frame.facing.x, deck.frame.facing.y)), 0.0F);
    }
  }
  return frame;
}

std::vector<std::optional<ExtentRect>> screen_view_extents(const Project& project, const scene::Scene& scene) {
  return view_layout(project, scene).extents;
}

std::vector<MainCompExtent> main_comp_screen_extents(const Project& project, const scene::Scene& scene) {
  std::vector<MainCompExtent> out;
  // This main screen may differ from the overall one, and the view axis with it.
  const std::optional<std::size_t> main =
      main_index(project, scene, [&](std::size_t i) { return main_comp(project, i); });
  if (!main) return out;
  const glm::vec2 axis = view_axis(scene.screens[*main]);
  for (std::size_t i = 0; i < project.screens.size(); ++i) {
    if (!takes_part(project, scene, i) || !main_comp(project, i)) continue;
    const scene::ScreenSurface& s = scene.screens[i];
    // Uses the surface's size rather than its vertices, and y is the bottom edge, so these
    // rectangles cannot be mixed with those of view_layout.
    out.push_back({i, ExtentRect{along(s.centre, axis) - s.size.x / 2, s.centre.z - s.size.y / 2, s.size.x, s.size.y}});
  }
  return out;
}

void auto_layout_comp(Project& project, const scene::Scene& scene) {
  const ViewLayout layout = view_layout(project, scene);
  const float width = static_cast<float>(project.comp_size[0]);
  const float height = static_cast<float>(project.comp_size[1]);
  std::vector<ScreenConfig>& screens = project.screens;
  // The tighter direction sets one scale for both axes, which keeps proportions. A 20 by 5 m union
  // in 1920 by 1080 gives min(96, 216) = 96 pixels per metre, filling the width and leaving
  // margins of 300 above and below.
  float scale = std::min(width / layout.span_h, height / layout.span_v);
  if (std::isnan(scale)) scale = width / layout.span_h;
  const float margin_x = (width - layout.span_h * scale) / 2;
  const float margin_y = (height - layout.span_v * scale) / 2;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (!layout.extents[i]) continue;
    const ExtentRect& e = *layout.extents[i];
    // Fractions go back to metres before scaling. The size is held to at least 1 pixel, so a
    // screen seen edge-on does not round away to nothing.
    screens[i].rect = {std::round(e[0] * layout.span_h * scale + margin_x),
                       std::round(e[1] * layout.span_v * scale + margin_y),
                       std::max(std::round(e[2] * layout.span_h * scale), 1.0F),
                       std::max(std::round(e[3] * layout.span_v * scale), 1.0F)};
    screens[i].clear_mapping();
  }
}

std::size_t assign_led_map(Project& project, const scene::Scene& scene) {
  const std::optional<project::LedMap>& led_map = project.led_map;
  if (!led_map) return 0;
  const std::vector<MainCompExtent> extents = main_comp_screen_extents(project, scene);
  std::vector<ledmap::Rect> rects;
  rects.reserve(extents.size());
  for (const MainCompExtent& e : extents) rects.push_back(e.rect);
  // The result runs parallel to the rectangles, and so to the extents: entry k holds an index into
  // the map's regions.
  const std::vector<std::optional<std::size_t>> matched = ledmap::assign_regions(rects, led_map->regions);
  std::size_t assigned = 0;
  for (std::size_t k = 0; k < extents.size(); ++k) {
    if (!matched[k]) continue;
    // Position k is not the screen's index, because screens that were left out make gaps: with
    // screens 0 and 2 measured, k = 1 means screen 2.
    ScreenConfig& screen = project.screens[extents[k].screen];
    screen.rect = led_map->regions[*matched[k]].rect;
    screen.clear_mapping();
    ++assigned;
  }
  return assigned;
}

}  // namespace tarnis::stage
