// The Lights tab: the automatic rig, the stage lights' switch and source,
// whether DMX arrives, the network options, the display gains, the built-in
// show, and the fixture types with their patch.
//
// Clicks inside the fixture-type list only record requests; they are
// carried out after the list (apply_light_tab_requests, then the dialogs),
// so the list is never changed while it is drawn and the frame shows at most
// one toast.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/lights_tab.hpp"
#include "app/edit_ops.hpp"
#include "app/labels.hpp"
#include "app/lights_tab_rules.hpp"
#include "app/local_addresses.hpp"
#include "app/notifier.hpp"
#include "app/ui.hpp"
#include "app/wrap_row.hpp"
#include "app/work/documents.hpp"
#include "i18n/i18n.hpp"
#include "session/session.hpp"
#include "lights/patch.hpp"

namespace tarnis::app {

namespace {

constexpr std::uint32_t kRigMaxLow = 16;
constexpr std::uint32_t kRigMaxHigh = 240;
constexpr float kRigMaxWidth = 150.0f;
constexpr float kSourceComboWidth = 240.0f;
constexpr int kMaxSurfaceHigh = 128;
constexpr ui::Rgb kOverlapColour{255, 170, 60};

// The source combo's entries, in the order they are listed.
constexpr std::array<project::LightSource, 4> kSources{
    project::LightSource::Auto,
    project::LightSource::Dmx,
    project::LightSource::Builtin,
    project::LightSource::Off,
};
// A printf format showing a whole number and then `suffix`, which is a
// translated text and so must not be read as a format itself.
std::string whole_number_format(std::string_view suffix) {
  std::string format = "%.0f";
  for (const char c : suffix) {
    if (c == '%') format += '%';
    format += c;
  }
  return format;
}

float checkbox_width(std::string_view shown) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
  return ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + text.x;
}

void wrapped_coloured(std::string_view shown, ui::Rgb colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(colour.r, colour.g, colour.b, 255));
  ui::wrapped(shown);
  ImGui::PopStyleColor();
}

// The display sliders' labels, in the order drawn.
constexpr std::array<std::string_view, 5> kDisplayLabels{
    i18n::key("Khói (haze)"),
    i18n::key("Độ sáng tia"),
    i18n::key("Ánh sáng rọi lên sân khấu"),
    i18n::key("Độ chói mắt đèn"),
    i18n::key("Số đèn rọi bề mặt"),
};
constexpr float kMinSliderWidth = 80.0f;

// Sliders as wide as leaves room for the longest label beside them, so no
// label is cut at the panel's edge.
float display_slider_width() {
  float label = 0.0f;
  for (const std::string_view key : kDisplayLabels) {
    const std::string_view shown = i18n::tr(key);
    label = std::max(label, ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x);
  }
  const float room = ImGui::GetContentRegionAvail().x - label - ImGui::GetStyle().ItemInnerSpacing.x;
  return std::max(room, kMinSliderWidth);
}

// One display slider with its hover text (none when empty).
void gain_slider(std::string_view label, std::string_view id, float& value, float max, std::string_view hover = {}) {
  ui::slider_float(i18n::tr(label), id, value, 0.0f, max, "%.2f");
  if (!hover.empty()) ui::hover_text(i18n::tr(hover));
}

// The "Mạng Art-Net / sACN" section's body.
void dmx_network_section(bool& artnet, bool& sacn, bool& artnet_from_zero) {
  ui::checkbox(i18n::tr("Nhận Art-Net (cổng 6454)"), "artnet", artnet);
  ui::checkbox(i18n::tr("Nhận sACN / E1.31 (cổng 5568)"), "sacn", sacn);
  ui::checkbox(i18n::tr("Universe 1 = Art-Net 0:0:0 (đa số bàn đèn)"), "artnetzero", artnet_from_zero);
  ui::hover_text(i18n::tr("Bỏ chọn nếu bàn đèn đánh số Art-Net từ 1"));
  const std::shared_ptr<const LocalAddresses> addresses = local_addresses();
  ui::wrapped(i18n::tr_format("Bàn đèn gửi tới IP máy này: {}", addresses->joined));
  ui::wrapped(i18n::tr("App trả lời ArtPoll với tên \"VelmoraStage\" để bàn đèn tự thấy node."));
}

}  // namespace

void LightsTab::draw() {
  session::Session& s = session_;
  project::LightsConfig& lights = s.project.lights;
  project::PyroSettings& pyro = s.project.pyro;

  // 1. The automatic rig; its changes take a rebuild, once per gesture.
  bool rig_changed = false;
  {
    WrapRow row;
    const std::string_view rig_label = i18n::tr("Tự treo giàn đèn khi model không có đèn");
    row.next(checkbox_width(rig_label));
    rig_changed = ui::checkbox(rig_label, "rigauto", pyro.rig_auto);
    ui::hover_text(i18n::tr("Beam, spot, wash treo dưới truss phía trên sân khấu (không có truss thì treo 3 hàng "
                            "trên sân khấu), thêm blinder, strobe ở hàng trước và 2 đèn follow ở FOH"));
    if (pyro.rig_auto) {
      row.next(kRigMaxWidth);
      ImGui::SetNextItemWidth(kRigMaxWidth);
      const std::string format = whole_number_format(i18n::tr(" đèn tối đa"));
      // Shown as it stands, whatever a project file holds; only a drag
      // writes back, and then a whole number inside the range.
      float shown_max = static_cast<float>(pyro.rig_max);
      if (ui::drag_float("", "rigmax", shown_max, 0.2f, static_cast<float>(kRigMaxLow),
                         static_cast<float>(kRigMaxHigh), format.c_str())) {
        const float whole = std::isfinite(shown_max) ? std::round(shown_max) : static_cast<float>(kRigMaxLow);
        pyro.rig_max = static_cast<std::uint32_t>(
            std::clamp(whole, static_cast<float>(kRigMaxLow), static_cast<float>(kRigMaxHigh)));
      }
      rig_changed = rig_changed || ui::released_after_edit();
    }
  }
  if (rig_changed) settings_changed(edits_);

  // 2. What the automatic rig hung.
  std::optional<lights::engine::LightEngine>& engine = s.engine;
  const std::uint64_t rigged = engine ? auto_rig_fixture_count(engine->groups, engine->fixtures) : 0;
  if (rigged > 0) {
    ui::wrapped(i18n::tr_format("Model không có đèn sân khấu: app đã treo {auto_n} đèn lên truss.",
                                i18n::arg("auto_n", rigged)));
  }

  // 3. Nothing else to set without fixtures.
  if (!engine) {
    if (s.model) {
      ui::wrapped(i18n::tr("Không tìm thấy đèn trong model."));
      ui::wrapped(i18n::tr("Đèn được nhận theo tên component: SPOT, BEAM, WASH, PAR, STROBE, BLINDER, BAR / KATANA "
                           "/ BATTEN, FOLLOW, MOVING… hoặc component nhỏ nằm trên tag có chữ đèn / light."));
    } else {
      ui::wrapped(i18n::tr("Mở file SketchUp (.skp) có đèn để bắt đầu."));
    }
    return;
  }

  // 4. The switch and what was found.
  {
    // The count beside the switch where it fits, else under it.
    WrapRow row;
    row.next(0.0f);  // the first item of a row stays on its line
    ui::checkbox(i18n::tr("Bật đèn sân khấu"), "lenabled", lights.enabled);
    const std::string found = i18n::tr_format("{} đèn · {} loại", engine->fixtures.size(), engine->groups.size());
    row.next(selectable_width(found));
    ui::wrapped(found);
  }

  // 5. What drives the lights.
  {
    std::array<std::string, kSources.size()> items;
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = light_source_label(kSources[i]);
    const auto current = std::find(kSources.begin(), kSources.end(), lights.source);
    std::size_t index = static_cast<std::size_t>(current - kSources.begin());  // past the end: none shown
    // Narrower on a narrow panel, leaving the label its room beside.
    ImGui::SetNextItemWidth(std::min(kSourceComboWidth, ImGui::CalcItemWidth()));
    if (ui::combo(i18n::tr("Điều khiển"), "lsource", index, items) && index < kSources.size()) {
      lights.source = kSources[index];
    }
  }

  // 6. and 7. Where the lights stand and what arrives.
  const bool recent_dmx = engine->dmx && engine->dmx->store().recent_universe(kFollowingDmxSeconds);
  const LightStatusLine status = light_status_line(lights.enabled, lights.source, recent_dmx);
  ui::text_coloured(i18n::tr(status.text), ui::Rgb{status.rgb[0], status.rgb[1], status.rgb[2]});
  ui::wrapped(engine->dmx_status());

  // 8. The network.
  if (ui::collapsing_header(i18n::tr("Mạng Art-Net / sACN"), "lnet", false)) {
    dmx_network_section(lights.artnet, lights.sacn, lights.artnet_from_zero);
  }

  // 9. How strongly the lights are drawn; read by the next frame's show.
  ui::separator();
  ui::strong(i18n::tr("Hiển thị"));
  ImGui::PushItemWidth(display_slider_width());
  gain_slider(kDisplayLabels[0], "haze", lights.haze, 1.5f, i18n::key("0 = không thấy tia trong không khí"));
  gain_slider(kDisplayLabels[1], "beamgain", lights.beam_gain, 4.0f);
  gain_slider(kDisplayLabels[2], "surfacegain", lights.surface_gain, 4.0f);
  gain_slider(kDisplayLabels[3], "glowgain", lights.glow_gain, 4.0f);
  {
    int surfaces = static_cast<int>(std::min<std::uint32_t>(lights.max_surface, std::numeric_limits<int>::max()));
    if (ui::slider_int(i18n::tr(kDisplayLabels[4]), "maxsurface", surfaces, 0, kMaxSurfaceHigh)) {
      lights.max_surface = static_cast<std::uint32_t>(std::clamp(surfaces, 0, kMaxSurfaceHigh));
    }
    ui::hover_text(i18n::tr("Đèn sáng nhất được tính ánh sáng lên vật thể. Giảm nếu máy chậm"));
  }
  ImGui::PopItemWidth();

  // 10. The built-in show.
  ui::separator();
  if (ui::collapsing_header(i18n::tr("Tự chạy (khi không có bàn đèn)"), "lfx", true)) {
    builtin_show_section(lights.fx);
  }

  // 11. and 12. The patch row and its note.
  LightTabRequests requests;
  ui::separator();
  patch_buttons(requests);
  ui::wrapped(i18n::tr("Kênh DMX mặc định là mode phổ biến — sửa ô 'Kênh DMX' cho khớp mode thật của đèn."));

  // 13. Overlapping patches, once per frame: the warning and the headers.
  // Each type's channel text is looked at once here, for both the overlap
  // check and the list's headers (which read the counts back from the
  // tab's state).
  const std::span<const std::uint32_t> channel_counts = state_.type_channel_counts.of_all(lights.types);
  const std::vector<std::string>& overlaps = state_.overlaps.keys(lights, engine->groups, channel_counts);
  if (!overlaps.empty()) {
    wrapped_coloured(i18n::tr_format("⚠ Trùng kênh DMX giữa {} loại đèn — sửa Universe/Địa chỉ hoặc bấm Tự patch lại",
                                     overlaps.size()),
                     kOverlapColour);
  }

  // 14. The fixture types; a type asked to be shown opens once.
  const std::optional<std::string> reveal = std::exchange(reveal_type_, std::nullopt);
  light_type_list(overlaps, reveal, requests);

  // 15. The frame's requests, after the list.
  LightTabOutcome outcome = apply_light_tab_requests(
      lights, std::optional<std::span<const lights::detect::FixtureGroup>>(engine->groups), requests);
  if (outcome.rebuild) settings_changed(edits_);
  if (requests.export_csv) {
    platform::FileDialog dialog;
    dialog.file_name = "patch_den.csv";
    dialog.filters.push_back({"CSV", {"csv"}});
    documents_.open_file_dialog({DialogPurpose::PatchCsvExport, 0}, std::move(dialog), platform::DialogMode::Save);
  }
  if (requests.import_csv) {
    platform::FileDialog dialog;
    dialog.filters.push_back({"CSV", {"csv", "txt"}});
    documents_.open_file_dialog({DialogPurpose::PatchCsvImport, 0}, std::move(dialog), platform::DialogMode::PickFile);
  }
  if (outcome.message) notifier_.notify(std::move(*outcome.message));
}

}  // namespace tarnis::app
