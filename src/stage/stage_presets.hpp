#pragma once
// The eight standard views of the stage, computed from the stage frame: the
// first view after a model loads, the Cameras tab's presets, the phone
// viewers' and the self-test's "cam" presets.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "i18n/i18n.hpp"
#include "project/camera.hpp"
#include "project/frames.hpp"

namespace tarnis::scene {
struct Scene;
}

namespace tarnis::project {
struct Project;
}

namespace tarnis::stage {

inline constexpr std::size_t STAGE_PRESET_COUNT = 8;

// The presets' names in index order (translation keys).
inline constexpr std::array<std::string_view, STAGE_PRESET_COUNT> STAGE_PRESET_NAMES{
    i18n::key("Khán giả (FOH)"), i18n::key("Hàng đầu"),      i18n::key("Cuối khán phòng"),
    i18n::key("Toàn cảnh"),      i18n::key("Từ trên"),       i18n::key("Chéo trái 45°"),
    i18n::key("Chéo phải 45°"),  i18n::key("Từ sân khấu"),
};

// The index of a preset by its short name: "foh" 0, "front" 1, "back" 2,
// "overview" 3, "top" 4, "left" 5, "right" 6, "stage" 7 (exact, lower
// case); none for any other text.
std::optional<std::size_t> stage_preset_index(std::string_view name);

// Preset `index` (0..7) of a stage frame. `deck_top` is the height of the
// stage deck's top when the show found a deck (metres, world z); without
// one the deck stands 1.5 m above the frame's floor.
project::Camera stage_preset_from_frame(const project::StageFrame& frame, std::optional<float> deck_top, std::size_t index);

// The same from the project and its built scene; none when no enabled screen
// gives a stage frame.
std::optional<project::Camera> stage_preset(const project::Project& project, const scene::Scene& scene,
                                            std::optional<float> deck_top, std::size_t index);

}  // namespace tarnis::stage
