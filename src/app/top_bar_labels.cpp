/*
 * Turns plain values (zoom, output and comp counts, paths, a time) into the strings the top bar,
 * the file dialogs and the viewer page show, and picks the next zoom step. The functions keep no
 * state; what varies between calls with equal arguments is the current language read through
 * i18n::tr and, for recent_entry, the file system. Names derived from a path first pass
 * is_sample_stage, because the built-in stage has a translated name instead of a file name.
 */
#include "app/top_bar_labels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "app/product.hpp"
#include "i18n/i18n.hpp"
#include "scene/sample_stage.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

// Shared by the menu's mark and the step search. Neighbouring factors lie at least 0.1 apart, so
// one zoom can match only one of them.
constexpr float kZoomMatch = 0.01f;

}  // namespace

std::string zoom_percent(float factor) {
  return fmt::format("{:.0f}%", static_cast<double>(factor) * 100.0);
}

std::string zoom_button_label(float zoom) { return "🔍 " + zoom_percent(zoom); }

bool zoom_factor_selected(float zoom, float factor) { return std::fabs(zoom - factor) < kZoomMatch; }

float zoom_step(float zoom, bool larger) {
  if (!std::isfinite(zoom)) return 1.0f;
  if (larger) {
    for (const float factor : kZoomFactors) {
      // The `>=` complements the `<` of zoom_factor_selected, so a step never returns the factor
      // already marked. From 1.1 it passes 1.1 and gives 1.25; from 1.33 it gives 1.5.
      if (factor - zoom >= kZoomMatch) return factor;
    }
  } else {
    for (auto it = kZoomFactors.rbegin(); it != kZoomFactors.rend(); ++it) {
      if (zoom - *it >= kZoomMatch) return *it;
    }
  }
  return zoom;
}

std::string ndi_out_label(const project::NdiOutputs& outputs) {
  const auto sending = std::count_if(outputs.outputs.begin(), outputs.outputs.end(),
                                     [](const project::NdiOutput& o) { return o.enabled; });
  if (sending == 0) return std::string(i18n::tr("📡 NDI out"));
  return i18n::tr_fmt("📡 NDI out ({sending})", fmt::format("📡 NDI out ({})", sending));
}

std::string multi_comp_label(std::size_t extra_comps) {
  if (extra_comps == 0) return std::string(i18n::tr("➕ Nhiều comp"));
  // Widened before adding the main comp: 2 extra comps read as 3.
  return fmt::format("🖥 {} comp", std::uint64_t{extra_comps} + 1);
}

std::string language_button_label(std::size_t index) {
  // Relies on LANGS holding at least one entry, since `size() - 1` would wrap at zero.
  const std::size_t at = std::min(index, i18n::LANGS.size() - 1);
  return "🌐 " + std::string(i18n::LANGS[at].own_name);
}

std::string comp_status_short(std::string_view status) { return util::utf8_prefix(status, kStatusShown); }

std::string snapshot_file_name(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Two snapshots within one second get the same name.
  return fmt::format("VelmoraStage_{}.png", std::max<std::int64_t>(seconds, 0));
}

namespace {

// Compares the text exactly, without normalising the path.
bool is_sample_stage(const std::filesystem::path& path) { return path.native() == scene::kSampleStagePath; }

// The sample stage's name without its extension, translated.
constexpr std::string_view kSampleStageName = i18n::key("Sân khấu mẫu (Velmora Stage)");

}  // namespace

std::string shown_file_name(const std::filesystem::path& path) {
  if (is_sample_stage(path)) return std::string(i18n::tr(kSampleStageName)) + ".skp";
  return util::to_valid_utf8(path.filename().string());
}

std::string proposed_project_name(const std::filesystem::path& model) {
  if (is_sample_stage(model)) return std::string(i18n::tr(kSampleStageName)) + ".tarnis.json";
  // The stem's bytes stay as they are, since this names a file to write. Only the last extension
  // goes: "show.v2.skp" gives "show.v2.tarnis.json".
  return model.stem().string() + ".tarnis.json";
}

std::string viewer_title(const std::optional<std::filesystem::path>& model) {
  std::string title(kProductName);
  if (!model) return title;
  title += " — ";
  if (is_sample_stage(*model)) {
    title += i18n::tr(kSampleStageName);
  } else {
    title += util::to_valid_utf8(model->stem().string());
  }
  return title;
}

RecentEntry recent_entry(const std::filesystem::path& path) {
  RecentEntry entry;
  entry.label = shown_file_name(path);
  entry.hover = util::to_valid_utf8(path.string());
  std::error_code error;
  // With the error_code overload a failed lookup does not throw a filesystem error while the menu
  // is drawn.
  entry.enabled = std::filesystem::exists(std::filesystem::status(path, error)) || is_sample_stage(path);
  return entry;
}

}  // namespace tarnis::app
