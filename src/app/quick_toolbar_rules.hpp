#pragma once
// The rules behind the quick toolbar and the left panel's tab bar, apart
// from their widgets so tests need no frame: which lights mode and status
// show, what the curtain, song and GPU-saver controls read and do, and
// which tab each label of the tab bar selects.
//
// Texts returned here are Vietnamese source texts; the caller passes them
// through i18n::tr where they are drawn, except those marked untranslated.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/lights_config.hpp"
#include "project/render_settings.hpp"
#include "project/screen.hpp"
#include "project/songs.hpp"

namespace tarnis::app {

enum class LeftTab;  // app/panel.hpp
struct FrameStats;   // frame_stats.hpp

// ---- lights

// The mode the toolbar shows selected: Off whenever the lights are
// disabled, whatever `source` says.
project::LightSource lights_mode(const project::LightsConfig& lights);
// A click on a mode toggle: Off disables the lights, any other mode enables
// them with that source.
void set_lights_mode(project::LightsConfig& lights, project::LightSource mode);

struct LightsStatus {
  std::string_view text;  // "· tắt", "· đang theo bàn" or "· đang tự chạy"
  bool with_look = false;  // the engine's look name follows, in parentheses
};
// The status after the mode toggles; none without a light engine (no show
// built yet). `following_dmx`: the engine's frame came from the console.
std::optional<LightsStatus> lights_status(const project::LightsConfig& lights, bool has_engine, bool following_dmx,
                                          std::string_view look_name);

// ---- curtain

// The curtain button's label: none when no screen is a curtain (enabled and
// not LED); "⬆ Kéo màn gauze/kabuki" when every curtain hangs dropped, else
// "⬇ Thả màn gauze/kabuki".
std::optional<std::string_view> curtain_label(const std::vector<project::ScreenConfig>& screens);

// ---- song

// Titles are cut to this many code points in the song label.
inline constexpr std::size_t kSongTitleChars = 22;

// The title of the first play-list entry whose path equals `loaded`
// (component by component); empty without a loaded path or a match.
std::string song_title(const project::SongList& list, const std::optional<std::filesystem::path>& loaded);
// "🎵 ", the title cut to kSongTitleChars code points, a blank and the
// position as fmt_minutes_seconds writes it (not translated).
std::string song_label(std::string_view title, double position);

// ---- GPU saver

// Auto → Always → Off → Auto.
project::GpuMode next_gpu_mode(project::GpuMode mode);
// A click on the saver: the next mode, and the GPU budget control holds off
// (its slow windows forgotten) for the wake hold from `now`, since frames
// measured under the old share say nothing about the new one.
void cycle_gpu_saver(project::RenderSettings& render, FrameStats& stats, std::chrono::steady_clock::time_point now);
// The saver's label by mode; `yielding` is the session's yield wish and
// `media_server_here` that the media server runs on this machine.
std::string_view gpu_saver_label(project::GpuMode mode, bool yielding, bool media_server_here);

// ---- left panel tab bar

struct TabButton {
  std::string_view label;  // source text
  bool translated = true;  // false: shown as it is in every language
  LeftTab tab;
  std::string_view id;
};
// The tab bar's buttons in display order, which is not the order of LeftTab.
std::span<const TabButton> tab_bar_buttons();
// The tab the button labelled `label` (source text) selects; none for a
// label that is no tab's.
std::optional<LeftTab> tab_for_label(std::string_view label);

}  // namespace tarnis::app
