/*
 * Builds the text of a screen's row and changes the selection and the screen list, keeping no
 * state of its own: the caller owns the vectors and the primary index. The area from
 * screen_row_area decides which form screen_row_text takes, and screen_row_tags supplies its
 * ending. The selection holds plain positions, and remove_screens doesn't touch it, so after a
 * removal the same index may name another screen.
 */
#include "app/screen_list_rules.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "i18n/i18n.hpp"
#include "scene/scene.hpp"

namespace tarnis::app {

float screen_row_area(const scene::Scene* scene, std::size_t index) {
  if (scene == nullptr || index >= scene->screens.size()) return 0.0f;
  return scene->screens[index].area;
}

std::string screen_row_tags(project::ScreenKind kind, std::uint32_t input) {
  std::string out;
  if (kind == project::ScreenKind::Gauze) out += " · Gauze";
  if (kind == project::ScreenKind::Kabuki) out += " · Kabuki";
  if (input != 0) {
    out += " · comp ";
    out += std::to_string(std::uint64_t{input} + 1);
  }
  return out;
}

std::string screen_row_text(const project::ScreenConfig& screen, float area) {
  const std::string tags = screen_row_tags(screen.kind, screen.input);
  // The name is a value of the template, never part of it.
  if (!(area > 0.0f)) {
    return i18n::tr_format("{}  (không có mặt){tags}", screen.name, i18n::arg("tags", tags));
  }
  std::string out = screen.name;
  out += "  (";
  out += i18n::format("{:.0}", area);
  out += " m²)";
  out += tags;
  return out;
}

bool screen_row_selected(std::optional<std::size_t> selected, std::span<const std::size_t> multi,
                         std::size_t index) {
  // An empty `selected` compares unequal to every index, so no separate check is needed.
  return selected == index || std::find(multi.begin(), multi.end(), index) != multi.end();
}

void prune_multi_selection(std::vector<std::size_t>& multi, std::size_t count) {
  std::erase_if(multi, [count](std::size_t i) { return i >= count; });
}

void click_screen_row(std::optional<std::size_t>& selected, std::vector<std::size_t>& multi, std::size_t index,
                      std::size_t count, bool ctrl) {
  if (!ctrl) {
    multi.clear();
    selected = index;
    return;
  }
  // The primary joins first, so Ctrl+clicking a second row makes a group
  // of two; a primary past the list has no row to join with.
  if (selected && *selected < count && std::find(multi.begin(), multi.end(), *selected) == multi.end()) {
    multi.push_back(*selected);
  }
  // With primary 1 and an empty multi, Ctrl+click on 3 gives {1, 3}; a second one leaves {1} with
  // 3 still primary. Ctrl+click on a lone primary adds it above and erases it here.
  if (std::find(multi.begin(), multi.end(), index) != multi.end()) {
    std::erase(multi, index);
  } else {
    multi.push_back(index);
  }
  selected = index;
}

void select_all_screens(std::optional<std::size_t>& selected, std::vector<std::size_t>& multi, std::size_t count) {
  multi.clear();
  multi.reserve(count);
  for (std::size_t i = 0; i < count; ++i) multi.push_back(i);
  // An existing primary is kept as it is, even one past the list.
  if (count != 0 && !selected) selected = 0;
}

void remove_screens(std::vector<project::ScreenConfig>& screens, std::span<const std::size_t> indices) {
  // Marked before anything moves, so the indices keep their original meaning and may come in any
  // order.
  std::vector<bool> doomed(screens.size(), false);
  for (const std::size_t i : indices) {
    if (i < doomed.size()) doomed[i] = true;
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    if (doomed[i]) continue;
    // Skips moving a screen onto itself, which could lose its contents. Removing 1 of 4 moves 2 to
    // 1 and 3 to 2, then the tail is cut.
    if (kept != i) screens[kept] = std::move(screens[i]);
    ++kept;
  }
  screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(kept), screens.end());
}

std::size_t screens_outside_comp(std::span<const project::ScreenConfig> screens, std::array<std::uint32_t, 2> comp) {
  const auto w = static_cast<float>(comp[0]);
  const auto h = static_cast<float>(comp[1]);
  return static_cast<std::size_t>(std::count_if(screens.begin(), screens.end(), [&](const project::ScreenConfig& s) {
    const auto& [x, y, sw, sh] = s.rect;
    // Touching an edge is still inside: x 960 plus width 960 fits a 1920 comp, 961 doesn't.
    return s.enabled && s.input == 0 && (x < 0.0f || y < 0.0f || x + sw > w || y + sh > h);
  }));
}

}  // namespace tarnis::app
