/*
 * Turns project settings and session state into what the toolbar and tab bar show, and applies
 * clicks back to the settings. The functions keep nothing between calls, so the caller may ask in
 * any order. Two stored lights fields are read and written as one mode, while the curtain, song
 * and GPU-saver labels are worked out afresh from the current state. One tab table serves both
 * drawing and lookup, which keeps the two in step.
 */
#include "app/quick_toolbar_rules.hpp"

#include <algorithm>
#include <array>

#include "app/frame_stats.hpp"
#include "app/panel.hpp"
#include "app/song_time.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "util/text.hpp"

namespace tarnis::app {

project::LightSource lights_mode(const project::LightsConfig& lights) {
  return lights.enabled ? lights.source : project::LightSource::Off;
}

void set_lights_mode(project::LightsConfig& lights, project::LightSource mode) {
  lights.enabled = mode != project::LightSource::Off;
  // Off is stored here too, so switching off drops the earlier source; turning the lights on again
  // needs a mode from the caller.
  lights.source = mode;
}

std::optional<LightsStatus> lights_status(const project::LightsConfig& lights, bool has_engine, bool following_dmx,
                                          std::string_view look_name) {
  if (!has_engine) return std::nullopt;
  // Tested before the console, so disabled lights read as off even when the engine's frame came
  // from it.
  if (lights_mode(lights) == project::LightSource::Off) return LightsStatus{i18n::key("· tắt"), false};
  if (following_dmx) return LightsStatus{i18n::key("· đang theo bàn"), false};
  return LightsStatus{i18n::key("· đang tự chạy"), !look_name.empty()};
}

std::optional<std::string_view> curtain_label(const std::vector<project::ScreenConfig>& screens) {
  const std::vector<std::size_t> targets = session::drop_target_screens(screens);
  if (targets.empty()) return std::nullopt;
  // all_of is true for an empty list, so without the return above a show with no curtain would get
  // the raise label. With one of two curtains dropped it is false, and the label offers the drop.
  const bool all_dropped = std::all_of(targets.begin(), targets.end(), [&](std::size_t i) { return screens[i].dropped; });
  return all_dropped ? i18n::key("⬆ Kéo màn gauze/kabuki") : i18n::key("⬇ Thả màn gauze/kabuki");
}

std::string song_title(const project::SongList& list, const std::optional<std::filesystem::path>& loaded) {
  if (!loaded) return {};
  // path's == compares element by element, so "a//b" and "a/b" match.
  const auto entry =
      std::find_if(list.items.begin(), list.items.end(), [&](const project::SongShow& s) { return s.path == *loaded; });
  return entry == list.items.end() ? std::string() : entry->title;
}

std::string song_label(std::string_view title, double position) {
  std::string label = "🎵 ";
  // Cut by code points, since many Vietnamese letters take several bytes and a byte cut could
  // split one.
  label += util::utf8_prefix(title, kSongTitleChars);
  label += ' ';
  label += fmt_minutes_seconds(position);
  return label;
}

project::GpuMode next_gpu_mode(project::GpuMode mode) {
  switch (mode) {
    case project::GpuMode::Auto: return project::GpuMode::Always;
    case project::GpuMode::Always: return project::GpuMode::Off;
    case project::GpuMode::Off: return project::GpuMode::Auto;
  }
  // Reached only by a value outside the enumerators; without a default case the compiler can warn
  // when a mode is added.
  return project::GpuMode::Auto;
}

void cycle_gpu_saver(project::RenderSettings& render, FrameStats& stats, std::chrono::steady_clock::time_point now) {
  render.gpu_mode = next_gpu_mode(render.gpu_mode);
  wake_stats(stats, now);
}

std::string_view gpu_saver_label(project::GpuMode mode, bool yielding, bool media_server_here) {
  switch (mode) {
    case project::GpuMode::Off: return i18n::key("⚡ Nhường GPU: tắt");
    case project::GpuMode::Always: return i18n::key("⚡ Nhường GPU: luôn");
    // Only Auto depends on the two flags, so it alone goes on below.
    case project::GpuMode::Auto: break;
  }
  if (!yielding) return i18n::key("⚡ Nhường GPU: tự động");
  return media_server_here ? i18n::key("⚡ Đang nhường GPU cho Resolume")
                           : i18n::key("⚡ Nhường GPU: tự động (đang nhường)");
}

namespace {

// Display order; "Ánh sáng" is the render look, "🎬 Render" the export.
constexpr std::array<TabButton, 10> kTabBar{{
    {i18n::key("Màn LED"), true, LeftTab::LedScreens, "tab_led"},
    {"Tag", false, LeftTab::Tag, "tab_tag"},
    {i18n::key("📦 Vật thể"), true, LeftTab::Objects, "tab_objects"},
    {i18n::key("Góc nhìn"), true, LeftTab::Cameras, "tab_cameras"},
    {i18n::key("Đèn"), true, LeftTab::Lights, "tab_lights"},
    {i18n::key("Ánh sáng"), true, LeftTab::Render, "tab_render"},
    {i18n::key("Khán giả"), true, LeftTab::Audience, "tab_audience"},
    {i18n::key("Hiệu ứng"), true, LeftTab::Effects, "tab_effects"},
    {i18n::key("Bài hát"), true, LeftTab::Songs, "tab_songs"},
    {"🎬 Render", false, LeftTab::Cinematic, "tab_cinematic"},
}};

}  // namespace

std::span<const TabButton> tab_bar_buttons() { return kTabBar; }

// Compares with the source text, so a label already passed through i18n::tr may find nothing.
std::optional<LeftTab> tab_for_label(std::string_view label) {
  for (const TabButton& button : kTabBar)
    if (button.label == label) return button.tab;
  return std::nullopt;
}

}  // namespace tarnis::app
