// The turn step chips shared by the turn rows of three tabs.
#include "app/turn_step_row.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

// The step chips, degrees, with their labels.
constexpr std::array<float, 5> kTurnSteps{1.0f, 5.0f, 15.0f, 45.0f, 90.0f};
constexpr std::array<std::string_view, 5> kTurnStepLabels{
    i18n::key("1°"), i18n::key("5°"), i18n::key("15°"), i18n::key("45°"), i18n::key("90°"),
};

}  // namespace

void turn_step_row(float& step) {
  WrapRow row;
  const std::string_view title = i18n::tr("Bước");
  row.next(selectable_width(title));
  ui::text(title);
  for (std::size_t i = 0; i < kTurnSteps.size(); ++i) {
    const std::string_view shown = i18n::tr(kTurnStepLabels[i]);
    row.next(button_width(shown));
    ui::IdScope scope("step", i);
    if (ui::selectable(shown, "chip", step == kTurnSteps[i], button_width(shown))) step = kTurnSteps[i];
  }
}

}  // namespace tarnis::app
