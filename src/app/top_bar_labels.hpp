#pragma once
// The top bar's pure rules: the texts its buttons show and the steps of its
// menus, apart from the frame so tests can check them directly. The bar
// itself is drawn by the top panel (top_panel.hpp: top_bar.cpp,
// top_bar_file.cpp, top_bar_comp.cpp).

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/outputs.hpp"

namespace tarnis::app {

class WrapRow;  // the bar's groups share one wrapping row

// The width of a button showing `shown` (top_bar.cpp; inside a frame only).
float shown_button_width(std::string_view shown);
// The rooms the bar keeps for labels that change with a count or a factor,
// whatever they read (points), measured once per language and font
// (top_bar.cpp; inside a frame only).
struct TopBarRooms {
  float ndi_out = 0.0f;     // "📡 NDI out" or up to 99 outputs sending, a selectable
  float multi_comp = 0.0f;  // "➕ Nhiều comp" or up to 99 comps, a button
  float zoom = 0.0f;        // "🔍 " and three digits, a button
};
const TopBarRooms& top_bar_rooms();
// The hover text of the item drawn last: the translation of `key` (an
// i18n::key), looked up only while the pointer is over the item.
void hover_translated(std::string_view key);

// The interface zoom factors the zoom menu offers, smallest first.
inline constexpr std::array<float, 7> kZoomFactors{0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f};

// "{}%" with `factor` × 100 rounded to a whole number ("133%" for 1.33).
std::string zoom_percent(float factor);
// The zoom menu button: "🔍 " and the current factor's per cent.
std::string zoom_button_label(float zoom);
// A menu entry is current when the zoom lies within 0.01 of its factor.
bool zoom_factor_selected(float zoom, float factor);
// Ctrl + "=" / "−": the next larger (`larger`) or next smaller of the menu's
// factors, skipping the one the zoom already shows; the zoom itself past
// either end, 1.0 for a zoom that is not a finite number.
float zoom_step(float zoom, bool larger);

// "📡 NDI out", with the number of enabled outputs in parentheses when there
// is one at least; translated.
std::string ndi_out_label(const project::NdiOutputs& outputs);
// "➕ Nhiều comp" (translated) without extra comps, else "🖥 {} comp" with
// the number of comps, the main one included.
std::string multi_comp_label(std::size_t extra_comps);
// "🌐 " and the own name of language `index` (past the table: the last).
std::string language_button_label(std::size_t index);

// How many characters of the main input's status the bar shows.
inline constexpr std::size_t kStatusShown = 42;
// The status cut to kStatusShown code points, made valid UTF-8.
std::string comp_status_short(std::string_view status);

// "VelmoraStage_{}.png" with the whole seconds since 1970 (0 before it).
std::string snapshot_file_name(std::chrono::system_clock::time_point now);

// The name a model or project file shows as (title, status bar, recent
// files): its file name as valid text (file names are bytes on Linux); the
// built-in sample stage, which is no file, by its name in the current
// language with the model's extension.
std::string shown_file_name(const std::filesystem::path& path);
// The name Save As proposes for the project of the model at `model`: its
// file name's stem (the sample stage's translated name) and ".tarnis.json".
std::string proposed_project_name(const std::filesystem::path& model);
// The phone viewer's page title: the product's name, then the model's name
// without its extension as shown_file_name gives it (the sample stage's in
// the current language); the product's name alone without a model.
std::string viewer_title(const std::optional<std::filesystem::path>& model);

// One entry of the recent-files menu.
struct RecentEntry {
  std::string label;  // the file name, invalid bytes replaced; empty without one
  std::string hover;  // the whole path, invalid bytes replaced
  bool enabled = false;
};
// A path is offered while the file system knows it (a file or a folder);
// the built-in sample stage, which names no file, always is.
RecentEntry recent_entry(const std::filesystem::path& path);

}  // namespace tarnis::app
