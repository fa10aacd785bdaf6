/*
 * Turns effect devices, fixture groups and stored settings into the texts, rows and numbers that
 * the effects widgets show. The functions work from their arguments and the current translation
 * and keep no state between calls, so their order does not matter. Rows and built texts own their
 * strings and may outlive the spans they came from.
 */
#include "app/effects_rules.hpp"

#include <algorithm>
#include <cmath>

#include "i18n/i18n.hpp"
#include "lights/kind_from_name.hpp"
#include "performers/auto_fixtures.hpp"

namespace tarnis::app {

std::string_view pyro_symbol(project::PyroKind kind) {
  switch (kind) {
    case project::PyroKind::Spark:
      return "✨";
    case project::PyroKind::Co2:
      return "💨";
    case project::PyroKind::Flame:
      return "🔥";
    case project::PyroKind::Confetti:
      return "🎊";
    case project::PyroKind::Waterfall:
      return "🌠";
    case project::PyroKind::Firework:
      return "🎆";
  }
  // Reached only by a value that matches no case, so a label still gets a symbol.
  return "✨";
}

std::string pyro_kind_text(project::PyroKind kind) {
  std::string text(pyro_symbol(kind));
  text += ' ';
  text += pyro::kind_label(kind);
  return text;
}

std::vector<LedMatrixRow> led_matrix_groups(std::span<const lights::detect::FixtureGroup> groups) {
  std::vector<LedMatrixRow> rows;
  for (const lights::detect::FixtureGroup& g : groups) {
    if (g.kind != lights::detect::kind_code::kMatrix) continue;
    // The key, not the displayed name, tells the added row from the model's own groups.
    rows.push_back({g.name, g.count, g.key == performers::kLedMatrixKey});
  }
  return rows;
}

std::uint32_t matrix_cells(std::uint32_t matrix_grid) {
  // Clamping before the multiplication also prevents wrap-around: a stored 100000 gives 8 × 8 =
  // 64, a stored 0 gives 4.
  const std::uint32_t n = std::clamp<std::uint32_t>(matrix_grid, 2, 8);
  return n * n;
}

std::size_t devices_of_kind(std::span<const pyro::EffectDevice> devices, project::PyroKind kind) {
  return static_cast<std::size_t>(
      std::count_if(devices.begin(), devices.end(), [&](const pyro::EffectDevice& d) { return d.kind == kind; }));
}

std::string device_status(std::span<const pyro::EffectDevice> devices) {
  if (devices.empty()) {
    return std::string(i18n::tr(
        "Chưa có thiết bị hiệu ứng (cần sàn sân khấu trước màn LED chính, hoặc component pháo trong model)."));
  }
  const auto found = static_cast<std::size_t>(
      std::count_if(devices.begin(), devices.end(), [](const pyro::EffectDevice& d) { return d.from_model; }));
  // Ten devices with four from the model read 10, 4 and 6.
  return i18n::tr_format("{} thiết bị: {} trong model, {} app tự đặt.", devices.size(), found,
                         devices.size() - found);
}

std::optional<std::size_t> selected_power_preset(float power_w) {
  // Presets lie at least 2 W apart, so at most one matches: 5.03 selects index 2, 5.2 none.
  for (std::size_t i = 0; i < kLaserPowerPresets.size(); ++i) {
    // A NaN fails the comparison, so it selects nothing.
    if (std::fabs(power_w - kLaserPowerPresets[i]) < 0.05f) return i;
  }
  return std::nullopt;
}

}  // namespace tarnis::app
