#include "app/screen_tab.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "project/project.hpp"
#include "scene/scene.hpp"
#include "session/session.hpp"

namespace tarnis::app {

namespace {

static_assert(std::is_trivially_copyable_v<project::RectPoint> && sizeof(project::RectPoint) == 2 * sizeof(float));

bool same_bits(const std::vector<project::RectPoint>& a, const std::vector<project::RectPoint>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(project::RectPoint)) == 0);
}

// The points of the contours by their bits, every other field of the masks
// by ==: the contours are moved out of both sides for it (no copy, no
// allocation) and put back.
bool same_masks(std::vector<project::Mask>& a, std::vector<project::Mask>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    std::vector<std::vector<project::RectPoint>>& ca = a[k].contours;
    std::vector<std::vector<project::RectPoint>>& cb = b[k].contours;
    if (ca.size() != cb.size()) return false;
    for (std::size_t c = 0; c < ca.size(); ++c) {
      if (!same_bits(ca[c], cb[c])) return false;
    }
    std::vector<std::vector<project::RectPoint>> held_a = std::move(ca);
    std::vector<std::vector<project::RectPoint>> held_b = std::move(cb);
    const bool rest = a[k] == b[k];
    ca = std::move(held_a);
    cb = std::move(held_b);
    if (!rest) return false;
  }
  return true;
}

}  // namespace

bool same_screen(project::ScreenConfig& a, project::ScreenConfig& b) {
  if (!same_masks(a.masks, b.masks)) return false;
  // The masks are the same; every other field, also one added later, by
  // the screen's own ==.
  std::vector<project::Mask> held_a = std::move(a.masks);
  std::vector<project::Mask> held_b = std::move(b.masks);
  const bool rest = a == b;
  a.masks = std::move(held_a);
  b.masks = std::move(held_b);
  return rest;
}

bool same_screens(std::vector<project::ScreenConfig>& a, std::vector<project::ScreenConfig>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_screen(a[i], b[i])) return false;
  }
  return true;
}

bool take_changed_screens(std::vector<project::ScreenConfig>& kept, std::vector<project::ScreenConfig>& live) {
  bool changed = kept.size() != live.size();
  // Screens past the end of the live list go; new ones are copied below.
  if (kept.size() > live.size()) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(live.size()), kept.end());
  const std::size_t common = kept.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (same_screen(kept[i], live[i])) continue;
    // Assigned: the kept screen's names, rules and masks reuse their storage.
    kept[i] = live[i];
    changed = true;
  }
  kept.insert(kept.end(), live.begin() + static_cast<std::ptrdiff_t>(common), live.end());
  return changed;
}

std::vector<std::size_t> empty_screen_indices(const scene::Scene* scene, std::size_t first, std::size_t end) {
  std::vector<std::size_t> out;
  if (scene == nullptr) {
    return out;
  }
  const std::size_t stop = std::min(end, scene->screens.size());
  for (std::size_t i = first; i < stop; ++i) {
    // `!(area > 0)` would count NaN as empty; NaN is not a measured area.
    const float area = scene->screens[i].area;
    if (!std::isnan(area) && area <= 0.0F) {
      out.push_back(i);
    }
  }
  return out;
}

std::vector<std::size_t> screen_turn_targets(std::optional<std::size_t> selected, std::span<const std::size_t> multi,
                                             std::size_t count) {
  std::vector<std::size_t> out;
  if (selected && *selected < count) {
    out.push_back(*selected);
  }
  for (const std::size_t i : multi) {
    if (i < count && std::find(out.begin(), out.end(), i) == out.end()) {
      out.push_back(i);
    }
  }
  return out;
}

std::array<std::uint32_t, 2> input_comp_size(const project::Project& project, const session::Session& session,
                                             std::uint32_t input) {
  if (input >= 1) {
    const std::size_t k = input - 1;
    if (k < session.comp_inputs.size() && session.comp_inputs[k].size) {
      return {session.comp_inputs[k].size->first, session.comp_inputs[k].size->second};
    }
  }
  return project.comp_size;
}

}  // namespace tarnis::app
