/*
 * Computes values, switches and texts for the screen editor without drawing a widget.
 * fill_whole_comp and toggle_drop write into the screen they are given; the other functions return
 * a result for the caller to store. comp_choice_count sets the bound that input_closed_text tests,
 * so the list and its closed text agree on which inputs exist.
 */
#include "app/screen_editor_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/screen_tab.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

std::optional<float> keep_ratio_height(float rect_width, float real_width, float real_height) {
  // Negated so that a NaN width returns here too.
  if (!(real_width > 0.0f)) return std::nullopt;
  // In double: a wide rectangle on a tall screen may pass f32's range
  // before the clamp brings it back.
  const double height = std::round(double{rect_width} * double{real_height} / double{real_width});
  // Has to precede the clamp, which would turn infinity into a valid-looking 16384.
  if (!std::isfinite(height)) return std::nullopt;
  // A 1920 wide rectangle for a 6 × 3 m screen gives 960; a negative height ends at 1.
  return static_cast<float>(std::clamp(height, double{kRectSideMin}, double{kRectSideMax}));
}

void fill_whole_comp(project::ScreenConfig& screen, std::array<std::uint32_t, 2> comp_size) {
  screen.rect = {0.0f, 0.0f, static_cast<float>(comp_size[0]), static_cast<float>(comp_size[1])};
  screen.clear_warp();
}

void toggle_drop(project::ScreenConfig& screen, std::chrono::steady_clock::time_point now) {
  screen.dropped = !screen.dropped;
  if (screen.dropped) {
    screen.drop_started = now;
  } else {
    screen.drop_started.reset();
  }
}

float accept_typed(float value, float old, float min, float max) {
  // Tested first because clamp passes NaN through and turns infinity into a limit.
  if (!std::isfinite(value)) return old;
  return std::clamp(value, min, max);
}

float accept_typed(float value, float old) { return std::isfinite(value) ? value : old; }

std::size_t comp_choice_count(std::size_t extra_comps) {
  constexpr std::size_t kLastComp = std::numeric_limits<std::uint32_t>::max();
  // Capped before the + 1, so a 64-bit size_t cannot wrap to 0.
  return std::min(extra_comps, kLastComp) + 1;
}

std::string input_closed_text(std::uint32_t input, std::size_t extra_comps,
                              const std::function<std::string(std::uint32_t)>& label) {
  if (input < comp_choice_count(extra_comps)) return label(input);
  // Shown as it is: a comp number, nothing to translate.
  return "Comp " + std::to_string(std::uint64_t{input} + 1);
}

std::string real_size_line(const SurfaceInfo& surface) {
  const float ratio = surface.height > 0.0f ? surface.width / surface.height : 0.0f;
  return i18n::tr_format("Kích thước thật ≈ {:.2} × {:.2} m · {} mặt · tỉ lệ {:.3}", surface.width, surface.height,
                         surface.faces, ratio);
}

std::string turn_section_title(std::optional<std::size_t> selected, std::span<const std::size_t> multi,
                               std::size_t count) {
  // Duplicates and stale indices don't count: primary 2 with multi {2, 5, 9} and 6 screens gives 2
  // targets.
  const std::size_t targets = screen_turn_targets(selected, multi, count).size();
  if (targets > 1) return i18n::tr_format("Xoay hình trên mặt LED theo trục X · Y · Z ({} màn)", targets);
  return std::string(i18n::tr("Xoay hình trên mặt LED theo trục X · Y · Z"));
}

}  // namespace tarnis::app
