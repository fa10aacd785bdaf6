/*
 * Builds new NDI outputs and turns an output's picture choice and sender state into the text a
 * user reads, with no state of its own. The picture choice is a variant told apart by type: the 3D
 * view, a 32-bit comp number or a 64-bit index into the saved views. Indices are checked against
 * the presets passed in on each call, so a choice may outlive the view it names. Labels then fall
 * back to a number, and the missing-view check supplies a failure line instead of running figures.
 */
#include "app/ndi_ui/ndi_out_rules.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

#include "i18n/format.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {

// `existing` counts outputs of every kind, so a first comp added after two views is named "Velmora
// Stage Comp 3".
project::NdiOutput new_ndi_output(NdiNewOutput kind, std::size_t existing) {
  project::NdiOutput out;
  out.enabled = true;
  out.fps = 30.0f;
  switch (kind) {
    case NdiNewOutput::Comp:
      // The names are the NDI source names other machines see: never
      // translated.
      out.name =
          existing == 0 ? std::string("Velmora Stage Comp") : i18n::format("Velmora Stage Comp {}", existing + 1);
      // The integer's width selects the variant's alternative: 32 bits mean a comp, 64 bits a
      // saved view, so the explicit type must stay.
      out.what = std::uint32_t{0};
      out.width = 3840;
      out.height = 2160;
      break;
    case NdiNewOutput::View:
      out.name = "Velmora Stage View";
      out.what = project::NdiView{};
      out.width = 1920;
      out.height = 1080;
      break;
    case NdiNewOutput::Camera:
      out.name = "Velmora Stage Cam 1";
      out.what = std::uint64_t{0};
      out.width = 1920;
      out.height = 1080;
      break;
  }
  return out;
}

std::string ndi_output_label(std::span<const project::CameraPreset> presets, const project::NdiOutputSource& what) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, project::NdiView>) {
          return std::string(i18n::tr("Hình 3D đang xem"));
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          std::string name;
          if (v < presets.size()) {
            name = presets[static_cast<std::size_t>(v)].name;
          } else if (v < std::numeric_limits<std::uint64_t>::max()) {
            // Shown counting from 1: index 4 with three presets gives "#5". The bound above keeps
            // v + 1 from wrapping to 0.
            name = i18n::format("#{}", v + 1);
          } else {
            name = "#18446744073709551616";  // one past the largest index, which
                                             // has no u64
          }
          return i18n::tr_format("Góc máy: {}", name);
        } else {
          if (v == 0) return std::string(i18n::tr("Comp nhận vào (Syphon / NDI)"));
          return i18n::tr_format("Comp phụ {k}", i18n::arg("k", v));
        }
      },
      what);
}

std::vector<project::NdiOutputSource> ndi_output_choices(std::size_t extra_comps, std::size_t presets) {
  // Comp numbers are u32: a list longer than that cannot be named.
  const std::size_t comps = std::min<std::size_t>(extra_comps, std::numeric_limits<std::uint32_t>::max() - 1) + 1;
  std::vector<project::NdiOutputSource> out;
  out.reserve(1 + comps + presets);
  out.emplace_back(project::NdiView{});
  for (std::size_t k = 0; k < comps; ++k) out.emplace_back(static_cast<std::uint32_t>(k));
  for (std::size_t c = 0; c < presets; ++c) out.emplace_back(static_cast<std::uint64_t>(c));
  return out;
}

std::string ndi_running_line(const NdiSenderFigures& figures, std::uint32_t w, std::uint32_t h) {
  const std::string receivers = figures.connections > 0
                                    ? i18n::tr_format("{rec} máy đang nhận", i18n::arg("rec", figures.connections))
                                    : std::string(i18n::tr("chưa có máy nhận"));
  // The counters are scaled integers: 2990 reads as 29.9 fps, and 1200 µs as 1.2 ms.
  const double fps = static_cast<double>(figures.fps_x100) / 100.0;
  const double ms = static_cast<double>(figures.send_us) / 1000.0;
  return i18n::format("● {} · {}×{} · {:.1} fps · {} {} · {:.1} ms", receivers, w, h, fps, figures.dropped,
                      i18n::tr("khung bỏ"), ms);
}

std::string ndi_failed_line(std::string_view error) { return i18n::format("✖ {}", error); }

bool ndi_view_missing(std::span<const project::CameraPreset> presets, const project::NdiOutputSource& what) {
  // Null for the 3D view and for comps, so neither is ever reported missing.
  const auto* index = std::get_if<std::uint64_t>(&what);
  return index != nullptr && *index >= presets.size();
}

std::optional<std::string> ndi_missing_view_line(std::span<const project::CameraPreset> presets,
                                                 const project::NdiOutputSource& what) {
  if (!ndi_view_missing(presets, what)) return std::nullopt;
  // An empty list makes every saved-view index missing, including index 0 of a newly added camera
  // output, and gets its own message.
  if (presets.empty()) return ndi_failed_line(i18n::tr("Chưa có góc máy đã lưu nào để gửi (lưu một góc ở tab Góc nhìn)."));
  return ndi_failed_line(i18n::tr("Góc máy đã lưu này không còn nữa: không có gì để gửi."));
}

}  // namespace tarnis::app
