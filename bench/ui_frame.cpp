// The interface thread's cost of one frame, the stage view's render left out:
//   build/bench/ui_frame [frames] [tabs]   (default 600; "tabs": cases 5 and 6 only)
// The App runs on the test harness (EGL without a display, ImGui without a
// platform back end) with the sample stage and the Cameras tab holding
// 10,000 saved views. Run it once pinned (taskset -c 0,1) and once on all
// cores.
// 1. The left panel (LeftPanel::draw: its window, scroll area, dispatcher and
//    the Cameras tab), timed from the panel's call to its return inside an
//    ImGui frame: median and p99 (target: p99 under 0.5 ms), beside the same
//    widget calls made straight to ImGui in the same run, frame for frame
//    (target: the panel within 1.5x of them, medians).
// 2. The whole App::ui frame while the view is not due, so the session never
//    renders it: median and p99 (target: p99 under 0.5 ms).
// 3. Steady frames with the view rendered every frame: how often the view's
//    texture was taken for ImGui (target: once, before the steady frames,
//    so 0 during them).
// 4. The Objects tab with 20,000 object edits in its edited list, beside an
//    object tree with one level of 400 rows open: the two drawn in one
//    frame, median and p99 (target: p99 under 1 ms).
// 5. The Lights tab on a generated rig installed as the session's light
//    engine: 200 fixture types, 5,000 fixtures patched over 40 universes,
//    one type with a 1 MB channel text, the first type's section open and
//    the panel scrolled to it; median and p99 (target: p99 under 1 ms) beside
//    the same widget calls made straight to ImGui, texts worked out before
//    (target: within 1.5x, medians). Then the tab's per-frame rules timed
//    alone, to show where a slow tab's time goes.
// 6. The Effects tab on the same rig (40 laser groups) and the sample
//    stage's effect devices, the same way (target: p99 under 0.5 ms, within
//    1.5x).
// 7. The network section's address list: the cost of one probe, and the
//    probes made over 300 frames of the Lights tab with the section open
//    while a stepped clock covers 30 s (target: at most one per 5 s).
// 8. The Songs tab with a 6-minute song in the player (4,000 energy values,
//    60 sections, 500 cues): median and p99 (target: p99 under 1 ms) beside
//    the same widget and Painter calls made straight to ImGui, texts and the
//    strip's shapes worked out before (target: within 1.5x, medians).
// 9. The Render, Cinematic and Audience tabs at their top (target: p99
//    under 0.3 ms each).
// 10. The Audience tab with 10,000 performers placed one by one, every row
//    closed, scrolled to the list's end (target: p99 under 5 ms).
// 11. The Tag tab on a model of 5,000 tags and 20 scenes, searched for
//    "man" (1,000 listed): frames with the search standing, and frames whose
//    search changes every frame (target: p99 under 0.5 ms each).
// 12. The timeline panel with 10,000 camera keys and a two-hour song lane
//    (28,800 energy values, 2,000 cues), the playhead moving every frame:
//    median and p99 (target: p99 under 0.5 ms), beside the same panel on an
//    empty timeline without a song. Then, to show where the time goes: the
//    panel while a key is dragged (the strip laid out and painted afresh
//    every frame), and the strip's parts alone: its shapes painted anew and
//    copied as kept, laid out from the lists, and the lists checked
//    unchanged.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/tag_tab.hpp"
#include "app/objects_tab.hpp"
#include "app/fonts.hpp"
#include "app/left_panel.hpp"
#include "app/local_addresses.hpp"
#include "app/painter.hpp"
#include "app/quick_toolbar_rules.hpp"
#include "app/song_rules.hpp"
#include "app/songs_tab.hpp"
#include "app/song_time.hpp"
#include "app/tag_rules.hpp"
#include "app/timeline_ui/kept_drawing.hpp"
#include "app/timeline_ui/timeline_panel.hpp"
#include "app/timeline_ui/timeline_rules.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/ui.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/models.hpp"
#include "app_gl/support/quick_render.hpp"
#include "audio/decoded_audio.hpp"
#include "bench_util.hpp"
#include "i18n/i18n.hpp"
#include "lights/fixture_types.hpp"
#include "lights/patch.hpp"
#include "performers/auto_fixtures.hpp"
#include "pyro/pyro.hpp"
#include "render/headless_gl.hpp"

namespace {

using namespace tarnis;

// Stages heavy data in the session of one headless App and measures, frame by frame, what drawing
// each tab or panel costs. run() sets up the App and goes through the sections in order; most
// follow the same path: install data, draw a few untimed frames, time many, then print median and
// p99 beside a target. The Straight structs redraw a tab with plain ImGui calls on their own
// copies of the data, and alternate() interleaves tab and copy. All sections share one session and
// one ImGui context, so what one leaves behind, such as the generated rig, the scroll offsets or
// the mouse position, is there for the next.
constexpr std::size_t kSavedViews = 10000;
constexpr double kP99TargetMs = 0.5;
constexpr double kRatioTarget = 1.5;
constexpr std::size_t kObjectEdits = 20000;
constexpr std::size_t kTreeRows = 400;
// Judged on a sample that holds two drawings, the Objects tab and the separate tree window, which
// is why it is looser than the 0.5 ms of a single panel.
constexpr double kObjectsP99TargetMs = 1.0;


// The tab and its straight copy, each timed `frames` times, alternating
// frame by frame so that both see the same machine; with the vertex count
// of the last frame of each, to show both drew alike.
struct Alternated {
  // Filled from the even frames, straight_ms from the odd ones, so after alternate() both hold
  // `frames` samples taken under the same conditions.
  std::vector<double> tab_ms;
  std::vector<double> straight_ms;
  // Index 0 belongs to the tab and index 1 to the copy, the same f % 2 that picks which of them
  // draws.
  std::array<int, 2> vertices{};
};

// Runs 2 * frames ImGui frames: with 600 asked for, f goes from 0 to 1199 and each callable is
// drawn 600 times. NewFrame comes before the clock starts and Render after the sample is stored,
// so a sample holds the callable's own widget calls and not ImGui's frame upkeep. Both callables
// are invoked inside an open frame and have to open and close their own windows.
template <typename Tab, typename Straight>
Alternated alternate(int frames, Tab&& tab, Straight&& straight) {
  Alternated out;
  for (int f = 0; f < 2 * frames; ++f) {
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    if (f % 2 == 0)
      tab();
    else
      straight();
    (f % 2 == 0 ? out.tab_ms : out.straight_ms).push_back(bench::ms_since(t0));
    ImGui::Render();
    // Read after Render, because ImGui's draw data belongs to the frame just rendered and stops
    // being valid at the next NewFrame. Each frame overwrites its slot, so the last pair remains.
    out.vertices[static_cast<std::size_t>(f % 2)] = ImGui::GetDrawData()->TotalVtxCount;
  }
  return out;
}

// Nearest-rank percentile. The vector comes in by value because it is sorted here, while the
// callers keep their samples in frame order. An empty list gives 0, which happens to the Cameras
// samples when only the tabs are run.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  // Turns the rank into an index from zero: with 600 samples and p = 0.99 the rank is 594, so
  // index 593 is returned and six slower frames lie above it. The std::min below keeps the index
  // inside the vector if the rank comes out too large.
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

// The Cameras tab's widget calls made straight to ImGui, in the tab's order
// and with the tab's texts and sizes, on the same values: what the panel
// would cost without the wrappers and the App around them.
struct StraightTab {
  // A copy of the App's camera, so a widget that writes to it, such as the field of view slider,
  // cannot turn the real view.
  project::Camera camera;
  // Points at the session's own saved views and does not own them. It has to be set before draw(),
  // which dereferences it, and the list has to outlive this struct.
  std::vector<project::CameraPreset>* presets = nullptr;
  // run() sets this when the loaded model has scenes; otherwise draw() leaves the scene button
  // out.
  bool scene_button = false;
  // Compared with == in draw(), which is exact here: the value starts as 15 and is otherwise
  // copied from kSteps.
  float step = 15.0f;
  // Zeroed at the start, so the input field receives an empty, terminated string. The 256 bytes
  // include the terminator.
  std::array<char, 256> name{};

  // Passes an explicit end, so a view without a terminator is fine, and the unformatted call draws
  // percent signs as they stand.
  static void text(std::string_view shown) { ImGui::TextUnformatted(shown.data(), shown.data() + shown.size()); }

  // Has to follow its widget directly, since IsItemHovered asks about the last item submitted. The
  // tooltip text is an argument, so its translation is looked up on every call, hovered or not,
  // and that cost is part of the sample.
  static void hover(std::string_view shown) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    text(shown);
    ImGui::EndTooltip();
  }

  // Builds "shown##id" afresh on each call. ImGui draws the part before ## but hashes the whole
  // label for the id, so two buttons with the same id and different texts remain distinct.
  static bool button(std::string_view shown, const char* id) {
    std::string label(shown);
    label += "##";
    label += id;
    return ImGui::Button(label.c_str());
  }

  // Brings an angle into -180 to 180 degrees for display. fmod keeps the sign and leaves less than
  // one full turn, so a single correction is enough: 10 radians are about 572.96 degrees, fmod
  // leaves 212.96, and subtracting 360 gives -147.04.
  static float degrees_folded(float radians) {
    float d = std::fmod(radians * 180.0f / 3.14159265f, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return d;
  }

  // One row for turning about an axis: two step buttons, a field, then any extra buttons. `value`
  // is a by-value parameter, so dragging the field changes a local and the camera keeps its angle.
  // The ids "a" and "b" return in all three rows, but the arrows in front of them differ and so do
  // the hashed labels.
  void turn_row(const char* a, const char* a_hover, const char* b, const char* b_hover, const char* field,
                float value, float limit, std::initializer_list<std::pair<const char*, const char*>> extra) {
    button(i18n::tr(a), "a");
    hover(i18n::tr(a_hover));
    ImGui::SameLine();
    button(i18n::tr(b), "b");
    hover(i18n::tr(b_hover));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    ImGui::DragFloat(field, &value, 0.5f, -limit, limit, "%.1f°");
    // The untranslated text serves as the id, which stays the same when the interface language
    // changes, while its translation is what is drawn.
    for (const auto& [text, tip] : extra) {
      ImGui::SameLine();
      button(i18n::tr(text), text);
      hover(i18n::tr(tip));
    }
  }

  // The translations are looked up inside this call and therefore inside the timed sample. Presses
  // of the plain buttons are ignored, so drawing has no effect on the session.
  void draw() {
    text(i18n::tr("Góc có sẵn — nhìn thẳng mặt sân khấu chính"));
    static constexpr std::array kPresets{"Khán giả (FOH)", "Hàng đầu",     "Cuối khán phòng", "Toàn cảnh",
                                         "Từ trên",        "Chéo trái 45°", "Chéo phải 45°",   "Từ sân khấu"};
    // The right edge in screen coordinates, taken before the first button while the cursor is
    // still at the left of the row. The wrap test below compares against it.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const ImGuiStyle& style = ImGui::GetStyle();
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
      const std::string_view shown = i18n::tr(kPresets[i]);
      // The width a button will have is needed before it is drawn: the measured text plus the
      // frame padding on both sides.
      const float width = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x + 2 * style.FramePadding.x;
      if (i > 0) {
        // SameLine first moves the cursor behind the previous button; if the next one would cross
        // the right edge from there, NewLine sends it to the start of a fresh row. The first
        // button skips this, having nothing to stand beside.
        ImGui::SameLine();
        if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
      }
      ImGui::PushID(static_cast<int>(i));
      button(shown, "go");
      ImGui::PopID();
    }
    if (scene_button) {
      ImGui::SameLine();
      button("Scene SketchUp", "skpscene");
    }
    button(i18n::tr("⌖ Xoay quanh tâm sân khấu"), "pivot");
    ImGui::SliderFloat("##fov", &camera.fov_y_deg, 15.0f, 110.0f, "%.0f");
    ImGui::SameLine();
    text(i18n::tr("Ống kính (FOV°)"));

    // The "##camturn" suffix is part of the id but is not drawn. DefaultOpen makes the section
    // start open, so its rows are drawn without a click.
    const std::string header = std::string(i18n::tr("Xoay góc nhìn theo trục X · Y · Z")) + "##camturn";
    if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
      text(i18n::tr("Bước"));
      static constexpr std::array<float, 5> kSteps{1.0f, 5.0f, 15.0f, 45.0f, 90.0f};
      static constexpr std::array kStepLabels{"1°", "5°", "15°", "45°", "90°"};
      for (std::size_t i = 0; i < kSteps.size(); ++i) {
        // Comes before the first step too, because the steps stand on the line of the caption
        // drawn just above.
        ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        // A Selectable with width 0 would stretch over the rest of the line and leave no room for
        // the next step, so each gets the width of its own text plus padding.
        const float width = ImGui::CalcTextSize(kStepLabels[i]).x + 2 * style.FramePadding.x;
        if (ImGui::Selectable(kStepLabels[i], step == kSteps[i], 0, ImVec2(width, 0.0f))) step = kSteps[i];
        ImGui::PopID();
      }
      text(i18n::tr("Trục X (ngẩng / cúi)"));
      turn_row("▲", "Ngẩng lên", "▼", "Cúi xuống", "##pitch", camera.pitch * 180.0f / 3.14159265f, 89.0f,
               {{"Nhìn ngang", "Bỏ ngẩng / cúi: nhìn ngang tầm mắt"}});
      text(i18n::tr("Trục Z (quay trái / phải)"));
      turn_row("◀", "Quay sang trái", "▶", "Quay sang phải", "##yaw", degrees_folded(camera.yaw), 180.0f,
               {{"180°", "Quay ngược lại phía sau"}});
      text(i18n::tr("Trục Y (nghiêng hình)"));
      turn_row("⟲", "Nghiêng trái", "⟳", "Nghiêng phải", "##roll", degrees_folded(camera.roll), 180.0f,
               {{"Lật ngược", "Xoay hình 180° (lộn ngược)"}, {"Thẳng hình", "Bỏ nghiêng: hình đứng thẳng lại"}});
      // eye and target are locals: the fields of the table edit these copies, and the edits are
      // gone when draw() returns.
      glm::vec3 eye = camera.eye();
      glm::vec3 target = camera.target;
      if (ImGui::BeginTable("campos", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("fields", ImGuiTableColumnFlags_WidthStretch);
        // The pairs carry pointers, so one loop body can draw both rows and hand ImGui the address
        // of each component in turn.
        for (auto [label, value] : {std::pair{"Máy quay (m)", &eye}, std::pair{"Nhìn vào (m)", &target}}) {
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          text(i18n::tr(label));
          ImGui::TableNextColumn();
          // The six fields are all named "##v". The row's label here and the axis number below go
          // onto the id stack and tell them apart.
          ImGui::PushID(label);
          // Three fields share the cell with two gaps between them: with 200 points available and
          // a spacing of 8, each gets (200 - 16) / 3, about 61.3. The lower bound of 1 matters
          // because ImGui reads zero and negative widths as special requests rather than sizes.
          const float width = std::max((ImGui::GetContentRegionAvail().x - 2 * style.ItemSpacing.x) / 3.0f, 1.0f);
          for (int axis = 0; axis < 3; ++axis) {
            if (axis > 0) ImGui::SameLine();
            ImGui::SetNextItemWidth(width);
            ImGui::PushID(axis);
            // Equal minimum and maximum mean that ImGui does not clamp the value, so positions may
            // be negative or large.
            ImGui::DragFloat("##v", &(*value)[axis], 0.05f, 0.0f, 0.0f, "%.2f");
            ImGui::PopID();
          }
          ImGui::PopID();
        }
        ImGui::EndTable();
      }
      // A wrap position of 0 wraps the hint at the right edge of the content. The push has to be
      // matched by the pop below, or later texts would wrap as well.
      ImGui::PushTextWrapPos(0.0f);
      ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
      text(i18n::tr("Phím trong khung 3D: Z / C nghiêng hình (giữ Shift: nhanh). Góc đã xoay lưu được bằng "
                    "'+ Lưu góc hiện tại'."));
      ImGui::PopStyleColor();
      ImGui::PopTextWrapPos();
    }
    ImGui::Separator();
    text(i18n::tr("Góc đã lưu (phím 1–9)"));
    // The clipper hands out the index ranges of the rows in view, so the cost follows the height
    // of the panel and not the 10,000 views. Begin gets no row height, so ImGui measures the first
    // row in the first step.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(presets->size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        // The row number goes onto the id stack because the remove buttons of all rows carry the
        // same label.
        ImGui::PushID(i);
        // Rows count from zero but are shown from one: index 0 with the name "Góc 1" reads "1 ·
        // Góc 1". The string is built for the rows in view only.
        const std::string shown = std::to_string(i + 1) + " · " + (*presets)[static_cast<std::size_t>(i)].name;
        button(shown, "go");
        ImGui::SameLine();
        button(i18n::tr("✖"), "remove");
        ImGui::PopID();
      }
    }
    clipper.End();
    const std::string_view save = i18n::tr("+ Lưu góc hiện tại");
    const float save_width = ImGui::CalcTextSize(save.data(), save.data() + save.size()).x + 2 * style.FramePadding.x;
    // The field takes what is left of the line after the save button and one gap, but at least 40
    // points, so it stays usable in a narrow panel. The button's width is therefore worked out
    // before the field is drawn.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - save_width - style.ItemSpacing.x, 40.0f));
    ImGui::InputText("##viewname", name.data(), name.size());
    ImGui::SameLine();
    button(save, "saveview");
    ImGui::Separator();
    text(i18n::tr("Điều khiển"));
    // Four translated lines are joined into one string on each frame and drawn as a single wrapped
    // item.
    const std::string help = std::string(i18n::tr("• Kéo chuột trái: xoay quanh · Kéo chuột phải/giữa: dời")) + "\n" +
                             std::string(i18n::tr("• Lăn chuột: zoom · W A S D / Q E: đi lại · giữ Shift: nhanh")) +
                             "\n" +
                             std::string(i18n::tr("• Double-click: đặt tâm xoay · Shift+click: chọn vật làm màn LED")) +
                             "\n" + std::string(i18n::tr("• F / F11: toàn màn hình · Tab: ẩn bảng · 1–9: góc đã lưu"));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(help.data(), help.data() + help.size());
    ImGui::PopTextWrapPos();
  }
};

// The straight copy inside a window like the left panel's.
void straight_panel(StraightTab& tab, const app::AreaRect& region) {
  // Position and size are set before Begin and on each call, so the copy always fills exactly the
  // rectangle the real panel was given and wraps its rows at the same width.
  ImGui::SetNextWindowPos(ImVec2(region.x, region.y));
  ImGui::SetNextWindowSize(ImVec2(region.w, region.h));
  // Scrolling is switched off for the outer window because the child inside does it.
  // NoSavedSettings keeps the window's place out of ImGui's settings.
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse;
  if (ImGui::Begin("left_straight", nullptr, kFlags)) {
    // ImGui wants EndChild after BeginChild, and End after Begin, whatever those returned; the
    // result decides just whether the content is drawn.
    if (ImGui::BeginChild("left_scroll", ImVec2(0.0f, 0.0f), false)) tab.draw();
    ImGui::EndChild();
  }
  ImGui::End();
}

// ---- the Lights and Effects tabs on a generated rig

constexpr std::size_t kLightTypes = 200;
constexpr std::size_t kLightUniverses = 40;
constexpr std::size_t kHugeFixtures = 8;
// Four channels a fixture: 128 fixtures fill a universe, so the other types
// fill universes 1 to 39 exactly and the 1 MB type sits in universe 40.
constexpr std::size_t kChannelsEach = 4;
// 39 universes of 512 / 4 = 128 fixtures make 4,992, and the 8 of the huge type bring the rig to
// 5,000. Changing the channel count or the universes changes both totals.
constexpr std::size_t kPackedFixtures = (kLightUniverses - 1) * (512 / kChannelsEach);
constexpr std::size_t kLightFixtures = kPackedFixtures + kHugeFixtures;
// 2^20 = 1,048,576 bytes.
constexpr std::size_t kHugeChannelBytes = std::size_t{1} << 20;
constexpr std::size_t kOpenGroup = 0;    // a spot, the first section
constexpr std::size_t kHugeGroup = 101;  // a closed section further down
constexpr double kLightsP99TargetMs = 1.0;
constexpr double kEffectsP99TargetMs = 0.5;

// Goes with kRigNames index by index, since generated_rig() picks kind and name with the same
// remainder. Both arrays have to keep the same order and length.
constexpr std::array<project::FixtureKind, 8> kRigKinds{
    project::FixtureKind::Spot,   project::FixtureKind::Beam,    project::FixtureKind::Wash,
    project::FixtureKind::Par,    project::FixtureKind::Batten,  project::FixtureKind::Strobe,
    project::FixtureKind::Blinder, project::FixtureKind::Follow};
constexpr std::array<const char*, 8> kRigNames{"SPOT 350W", "BEAM 7R", "WASH 1915", "PAR LED",
                                               "BATTEN",    "STROBE",  "BLINDER",   "FOLLOW"};
// Indexed in header_text() by the numeric value of a group's kind, so the order here has to be the
// order of the enum.
constexpr std::array<const char*, 10> kShortKinds{"Spot",   "Beam",    "Wash",   "PAR",    "Bar",
                                                  "Strobe", "Blinder", "Follow", "Matrix", "Laser"};

// A channel list pasted wrong: real names, eight a line, 1 MB of them.
std::string huge_channel_text() {
  static constexpr std::array kNames{"dimmer", "red", "green", "blue", "pan", "tilt", "strobe", "zoom"};
  std::string text;
  // The loop may run past the limit by part of one name and its separator, at most 8 bytes. The 64
  // spare bytes cover that, so the text is never reallocated while it grows.
  text.reserve(kHugeChannelBytes + 64);
  for (std::size_t n = 0; text.size() < kHugeChannelBytes; ++n) {
    text += kNames[n % kNames.size()];
    // The eighth name ends its line, the others are followed by a comma. One line takes 50 bytes,
    // so 20,971 lines make 1,048,550, and the next "dimmer, red, green, blue, " adds the 26 that
    // reach the limit exactly.
    text += n % kNames.size() == kNames.size() - 1 ? "\n" : ", ";
  }
  return text;
}

// 200 fixture groups: every fifth a laser (the first two the program's own),
// one the program's LED-matrix row, the rest moving heads, PARs, bars,
// strobes, blinders and follow spots; every ninth type switched off. The
// types are patched one after the other in a 4-channel mode over universes
// 1 to 39; the type with the 1 MB channel text has its fixtures listed at
// universe 40, address 1.
struct GeneratedRig {
  // Groups and fixtures as a detection pass would deliver them. groups[i] and types[i] describe
  // the same type, and run() relies on that shared index.
  lights::detect::DetectionResult detection;
  std::vector<project::TypeConfig> types;
};

// Works in three passes: the groups with their counts, then one fixture per count, then the type
// settings with their DMX starts. The last pass reads the counts to know where the next type
// begins, so it has to come after the first.
GeneratedRig generated_rig() {
  GeneratedRig rig;
  // 199 types share the packed fixtures; the huge type is left out because it has a universe to
  // itself.
  const std::size_t packed_groups = kLightTypes - 1;
  std::size_t lasers = 0;
  for (std::size_t i = 0; i < kLightTypes; ++i) {
    lights::detect::FixtureGroup group;
    char number[8];
    std::snprintf(number, sizeof number, "%03zu", i);
    // Picks types 4, 9, 14 and so on, 40 in all. Type 4 gets the front laser's key and type 9 the
    // top laser's, and from type 14 on the key is made from the number, as in "LASER 10W 014". The
    // Effects tab's copy tells the program's own lasers from the model's by these keys.
    if (i % 5 == 4) {
      group.kind = static_cast<std::uint8_t>(project::FixtureKind::Laser);
      group.key = lasers == 0   ? performers::kLaserFrontKey
                  : lasers == 1 ? performers::kLaserTopKey
                                : "LASER 10W " + std::string(number);
      ++lasers;
    } else if (i == 7) {
      group.kind = static_cast<std::uint8_t>(project::FixtureKind::Matrix);
      group.key = performers::kLedMatrixKey;
    } else {
      group.kind = static_cast<std::uint8_t>(kRigKinds[i % kRigKinds.size()]);
      group.key = std::string(kRigNames[i % kRigNames.size()]) + " " + number;
    }
    group.name = group.key;
    // Numbers the packed types without a gap by stepping over the huge one, so that the remainder
    // below is handed out to consecutive types.
    const std::size_t packed_index = i < kHugeGroup ? i : i - 1;
    // 4,992 fixtures over 199 types are 25 each with 17 left over, so the first 17 types get 26:
    // 17 * 26 + 182 * 25 = 4,992. Without the remainder the universes would not be filled exactly.
    group.count = i == kHugeGroup ? kHugeFixtures
                                  : kPackedFixtures / packed_groups +
                                        (packed_index < kPackedFixtures % packed_groups ? 1 : 0);
    group.size = 0.5F;
    rig.detection.groups.push_back(group);
  }
  // Ids start at 1 and run on across all groups, so each fixture has its own id and its own
  // one-element path.
  std::uint64_t id = 1;
  for (std::size_t g = 0; g < rig.detection.groups.size(); ++g) {
    for (std::uint64_t k = 0; k < rig.detection.groups[g].count; ++k, ++id) {
      lights::detect::DetectedFixture fixture;
      fixture.path = {id};
      fixture.group = g;
      fixture.id = id;
      // Fixtures of a type stand half a unit apart from x = -6, and the last digit of the group's
      // index picks one of ten rows from y = -5 to 4.
      fixture.centre = {static_cast<float>(k) * 0.5F - 6.0F, static_cast<float>(g % 10) - 5.0F, 8.0F};
      fixture.half = {0.2F, 0.2F, 0.25F};
      rig.detection.fixtures.push_back(fixture);
    }
  }
  // Universe and address where the next packed type begins. Both count from 1, as DMX does.
  lights::DmxStart next{1, 1};
  for (std::size_t g = 0; g < rig.detection.groups.size(); ++g) {
    const lights::detect::FixtureGroup& group = rig.detection.groups[g];
    project::TypeConfig type = lights::default_for_group(group);
    type.key = group.key;
    type.name = group.name;
    // Switches off types 8, 17, 26 and so on, 22 of the 200, so that headers with the "off" mark
    // are drawn as well. The open type 0 and the huge type 101 stay on.
    type.enabled = g % 9 != 8;
    if (g == kHugeGroup) {
      type.channels = huge_channel_text();
      type.universe = static_cast<std::uint16_t>(kLightUniverses);
      type.address = 1;
      // Lists a start for each of the eight fixtures, all of them the same one. `next` is left
      // alone here, so the types after this one carry on as if it were not there.
      type.patch.assign(group.count, {type.universe, type.address});
    } else {
      type.channels = "dimmer, red, green, blue";
      type.universe = next.first;
      type.address = next.second;
      // Fixtures count from zero, so asking for index `count` gives the start just behind the last
      // one. With 26 fixtures of four channels from 1.1 that is universe 1, address 105. The
      // type's universe, address and channels have to be set before this call.
      next = lights::fixture_address(type, group.count);
    }
    rig.types.push_back(std::move(type));
  }
  return rig;
}

// A section header as the list draws it, worked out before the frames.
std::string header_text(const lights::detect::FixtureGroup& group, const project::TypeConfig& type,
                        bool overlapping) {
  // The warning sign comes first and the "off" mark second, before the name, so both can be seen
  // at the start of a long header.
  std::string text = overlapping ? "⚠ " : "";
  if (!type.enabled) text += i18n::tr("(tắt) ");
  const lights::DmxStart first = lights::fixture_address(type, 0);
  // The last fixture has index count - 1; for an empty group the test keeps the unsigned
  // subtraction from wrapping round and falls back to the first.
  const lights::DmxStart last = lights::fixture_address(type, group.count > 0 ? group.count - 1 : 0);
  // A kind above 9 is held at the last entry, so an unexpected value cannot read beyond the table
  // of short names.
  text += group.name + " ×" + std::to_string(group.count) + " · " + kShortKinds[std::min<std::size_t>(group.kind, 9)] +
          " · U" + std::to_string(first.first);
  // The end universe appears just when the type spans more than one: "U1.001" for a type within
  // universe 1, "U1–2.001" for one that ends in universe 2. The address is that of the first
  // fixture in both cases.
  if (last.first != first.first) text += "–" + std::to_string(last.first);
  char address[8];
  std::snprintf(address, sizeof address, ".%03u", static_cast<unsigned>(first.second));
  return text + address;
}

// ImGui's resize callback for a std::string edited in place.
int string_resize(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    // UserData has to be the very string whose data() was given as the edit buffer; the call in
    // type_body() passes both.
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    // Resizing can move the string's storage, so ImGui has to be told the new address before it
    // goes on writing.
    data->Buf = text->data();
  }
  return 0;
}

// Draws percent signs literally, which tooltips such as "Tilt 50% = …" need, and takes views that
// have no terminator.
void straight_text(std::string_view shown) { ImGui::TextUnformatted(shown.data(), shown.data() + shown.size()); }

// Belongs directly behind the widget it explains. In the timed Lights and Effects frames the mouse
// is parked outside the window, so the hover test is paid for but no tooltip is drawn.
void straight_hover(std::string_view shown) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  straight_text(shown);
  ImGui::EndTooltip();
}

// "shown##id", as ImGui takes a label with its id apart.
std::string labelled(std::string_view shown, std::string_view id) {
  std::string label(shown);
  label += "##";
  label += id;
  return label;
}

// Joins the label on each call, so the allocation counts towards the copy's time. The Songs copy
// differs here: its labels are joined before the frames.
bool straight_button(std::string_view shown, std::string_view id) { return ImGui::Button(labelled(shown, id).c_str()); }

// The left panel's tab bar, straight.
void straight_tab_bar(app::LeftTab current) {
  // `style` is a reference, so it shows the pushed padding until the pop. The widths further down
  // are computed after the pop and see the normal style.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  // Without vertical padding the collapse button is only as tall as the text tabs beside it, and
  // the row keeps one height.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, 0.0f));
  straight_button("◀", "collapse");
  ImGui::PopStyleVar();
  straight_hover(i18n::tr("Thu gọn bảng (kéo mép trái để mở lại)"));
  for (const app::TabButton& button : app::tab_bar_buttons()) {
    const std::string shown = app::drawable(button.translated ? i18n::tr(button.label) : button.label);
    const float width = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x;
    // Stays on the row only if the tab still fits behind the last item and one gap. No else is
    // needed: without SameLine ImGui puts the next item on a new line by itself.
    if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right) ImGui::SameLine();
    ImGui::Selectable(labelled(shown, button.id).c_str(), current == button.tab, 0, ImVec2(width, 0.0f));
  }
  ImGui::Separator();
}

// The Lights tab's widget calls made straight to ImGui, in the tab's order,
// on the same rig, with every text and list worked out beforehand: the
// status line, the receive line, the overlap list and the headers.
struct StraightLights {
  // A copy of the session's settings. The sliders and boxes write here, so drawing the straight
  // tab leaves the project as it is.
  project::LightsConfig config;
  project::PyroSettings pyro;
  // Has to line up with `types`: draw() uses one index for the header and for the settings below
  // it.
  std::vector<std::string> headers;  // one per group
  std::string counts;                // "{} đèn · {} loại"
  std::string receive;               // the receive line
  std::string overlap_warning;       // empty without overlaps
  std::string open_channels;         // "{} kênh/đèn" of the open type
  std::size_t open = kOpenGroup;
  // Written by draw() and read by run(), which works out from it how far the copy has to scroll to
  // show the same part of the list as the tab.
  float open_header_y = 0.0f;  // screen position of the open section's header, last frame

  void builtin_show() {
    project::Effects& fx = config.fx;
    // BeginCombo returns true just while the menu is open. The benchmark never opens it, so the
    // closed box with its preview is what is measured; EndCombo must not be called otherwise.
    if (ImGui::BeginCombo(labelled(i18n::tr("Chương trình"), "program").c_str(),
                          std::string(i18n::tr("Tự động đổi kiểu theo nhịp")).c_str()))
      ImGui::EndCombo();
    // The setting is clamped into a local int because SliderInt needs one. Moving the slider would
    // change the local alone.
    int bars = static_cast<int>(std::clamp<std::uint32_t>(fx.auto_bars, 2, 32));
    ImGui::SliderInt(labelled(i18n::tr("ô nhịp mỗi kiểu"), "bars").c_str(), &bars, 2, 32);
    // Disabled widgets are still laid out and painted, so the menus and the Frost slider keep
    // their share of the cost. The matching EndDisabled stands behind the slider.
    ImGui::BeginDisabled(true);
    static constexpr std::array kCombos{std::pair{"Màu", "Theo comp Resolume"}, std::pair{"Chuyển động", "Xòe quạt"},
                                        std::pair{"Độ sáng", "Sáng đều"}, std::pair{"Gobo (spot)", "Mở (không gobo)"},
                                        std::pair{"Prism (spot)", "Không"}, std::pair{"Prism (beam)", "Không"}};
    for (const auto& [label, value] : kCombos) {
      if (ImGui::BeginCombo(labelled(i18n::tr(label), label).c_str(), std::string(i18n::tr(value)).c_str()))
        ImGui::EndCombo();
    }
    ImGui::SliderFloat("Frost##frost", &fx.frost, 0.0f, 1.0f, "%.2f");
    ImGui::EndDisabled();
    ImGui::SliderFloat("BPM##bpm", &fx.bpm, 40.0f, 200.0f, "%.0f");
    ImGui::SliderFloat(labelled(i18n::tr("Biên độ (độ)"), "size").c_str(), &fx.size, 0.0f, 70.0f, "%.0f");
    ImGui::SliderFloat("Master##level", &fx.level, 0.0f, 1.0f, "%.2f");
    ImGui::Checkbox(labelled(i18n::tr("Strobe nháy theo nhịp"), "strobes").c_str(), &fx.strobes);
    ImGui::Checkbox(labelled(i18n::tr("Blinder đánh mỗi 4 nhịp"), "blinders").c_str(), &fx.blinders);
    ImGui::Checkbox(labelled(i18n::tr("Bật follow spot"), "follow").c_str(), &fx.follow);
  }

  // Draws the body of the one open section. `type` refers to an element of this struct's own list,
  // so edits do not reach the session's types.
  void type_body(project::TypeConfig& type) {
    ImGui::Checkbox(labelled(i18n::tr("Bật"), "on").c_str(), &type.enabled);
    ImGui::SameLine();
    // Sized to its text, since a Selectable would otherwise take the whole line and push the
    // buttons behind it out of view.
    ImGui::Selectable(labelled(test_light, "test").c_str(), false, 0,
                      ImVec2(ImGui::CalcTextSize(test_light.c_str()).x, 0.0f));
    straight_hover(i18n::tr("Bật trắng toàn bộ đèn loại này để tìm vị trí / kiểm tra"));
    ImGui::SameLine();
    straight_button(i18n::tr("Mặc định"), "defaults");
    ImGui::SameLine();
    straight_button(not_light, "notlight");
    straight_hover(i18n::tr("App nhận nhầm: bỏ loại này khỏi danh sách đèn"));
    if (ImGui::BeginCombo("##lkind", std::string(i18n::tr("Spot (đầu quay)")).c_str())) ImGui::EndCombo();
    ImGui::SliderFloat(labelled(i18n::tr("Góc chùm (°)"), "angle").c_str(), &type.angle, 1.0f, 120.0f, "%.1f");
    ImGui::SliderFloat(labelled(i18n::tr("Công suất"), "flux").c_str(), &type.flux, 0.0f, 5.0f, "%.2f");
    straight_text(i18n::tr("Màu trắng của đèn:"));
    ImGui::SameLine();
    ImGui::ColorEdit3("##white", &type.color.x, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
    if (ImGui::BeginCombo("##laim", aim.c_str())) ImGui::EndCombo();
    ImGui::Checkbox(labelled(i18n::tr("Lật chiều lắp (treo ngược ↔ đứng)"), "flip").c_str(), &type.flip_mount);
    straight_hover(i18n::tr("Tilt 50% = chiếu theo trục Z của component. Bật nếu đèn trong model đặt đứng nhưng "
                            "thực tế treo ngược (hoặc ngược lại)"));
    ImGui::Separator();
    straight_text("Universe");
    ImGui::SameLine();
    // DragScalar takes the limits as untyped pointers, so their type has to match the data type
    // named in the call, here 16-bit unsigned like the two fields.
    constexpr std::uint16_t kUniverseMin = 1, kUniverseMax = 63999, kAddressMin = 1, kAddressMax = 509;
    ImGui::SetNextItemWidth(70.0f);
    ImGui::DragScalar("##universe", ImGuiDataType_U16, &type.universe, 0.2f, &kUniverseMin, &kUniverseMax);
    ImGui::SameLine();
    straight_text(i18n::tr("Địa chỉ"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::DragScalar("##address", ImGuiDataType_U16, &type.address, 0.5f, &kAddressMin, &kAddressMax);
    ImGui::SameLine();
    straight_text(open_channels);
    straight_text(i18n::tr("Kênh DMX (theo thứ tự):"));
    straight_hover(i18n::tr("strobe: 0–9 mở, 10–255 nháy 1–20 lần/giây. color_wheel: 0–127 chia 8 màu."));
    // ImGui counts the terminator in the buffer size, hence the + 1. With CallbackResize the text
    // may outgrow the string: string_resize then enlarges it, finding it through the last
    // argument. A width of -FLT_MIN reaches to the right edge, and the height holds two lines plus
    // padding.
    ImGui::InputTextMultiline("##lch", type.channels.data(), type.channels.capacity() + 1,
                              ImVec2(-FLT_MIN, ImGui::GetTextLineHeight() * 2.0f + 2.0f * ImGui::GetStyle().FramePadding.y),
                              ImGuiInputTextFlags_CallbackResize, string_resize, &type.channels);
    straight_text("Pan");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::DragFloat("##pan", &type.pan_range, 1.0f, 90.0f, 720.0f, "%.0f°");
    ImGui::SameLine();
    ImGui::Checkbox(labelled(i18n::tr("đảo"), "ipan").c_str(), &type.invert_pan);
    ImGui::SameLine();
    straight_text("Tilt");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::DragFloat("##tilt", &type.tilt_range, 1.0f, 90.0f, 360.0f, "%.0f°");
    ImGui::SameLine();
    ImGui::Checkbox(labelled(i18n::tr("đảo"), "itilt").c_str(), &type.invert_tilt);
    straight_text("Zoom DMX 0→255:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::DragFloat("##zoom0", &type.zoom[0], 0.1f, 0.5f, 120.0f, "%.1f°");
    ImGui::SameLine();
    straight_text("→");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70.0f);
    ImGui::DragFloat("##zoom1", &type.zoom[1], 0.1f, 0.5f, 120.0f, "%.1f°");
  }

  // The tab bar is drawn before the child begins, so it stays put while the rest scrolls. The
  // child's return value is not tested: the widgets are submitted in any case, and EndChild closes
  // it at the end.
  void draw() {
    straight_tab_bar(app::LeftTab::Lights);
    ImGui::BeginChild("left_scroll", ImVec2(0.0f, 0.0f), false);
    // ImGui applies a requested offset when the window begins again, so it shows from the
    // following frame; run() therefore draws a few frames after changing it. Setting it on each
    // frame holds the list in place during the timing.
    if (scroll >= 0.0f) ImGui::SetScrollY(scroll);
    ImGui::Checkbox(labelled(i18n::tr("Tự treo giàn đèn khi model không có đèn"), "rigauto").c_str(), &pyro.rig_auto);
    straight_hover(i18n::tr("Beam, spot, wash treo dưới truss phía trên sân khấu (không có truss thì treo 3 hàng "
                            "trên sân khấu), thêm blinder, strobe ở hàng trước và 2 đèn follow ở FOH"));
    ImGui::SameLine();
    constexpr std::uint32_t kRigMin = 16, kRigMax = 240;
    ImGui::SetNextItemWidth(140.0f);
    // rig_format holds a "%u" followed by translated words, so number and caption are drawn as one
    // text inside the field. The specifier has to suit the 32-bit unsigned value.
    ImGui::DragScalar("##rigmax", ImGuiDataType_U32, &pyro.rig_max, 0.5f, &kRigMin, &kRigMax, rig_format.c_str());
    ImGui::Checkbox(labelled(i18n::tr("Bật đèn sân khấu"), "enabled").c_str(), &config.enabled);
    ImGui::SameLine();
    straight_text(counts);
    ImGui::SetNextItemWidth(240.0f);
    if (ImGui::BeginCombo(labelled(i18n::tr("Điều khiển"), "source").c_str(),
                          std::string(i18n::tr("Tự động (có bàn đèn thì theo bàn)")).c_str()))
      ImGui::EndCombo();
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 140, 40, 255));
    straight_text(i18n::tr("Đang tự chạy"));
    ImGui::PopStyleColor();
    straight_text(receive);
    // The result is ignored because the section stays closed in this comparison; there is no body
    // to draw under it.
    ImGui::CollapsingHeader(labelled(i18n::tr("Mạng Art-Net / sACN"), "lnet").c_str());
    ImGui::Separator();
    straight_text(i18n::tr("Hiển thị"));
    ImGui::SliderFloat(labelled(i18n::tr("Khói (haze)"), "haze").c_str(), &config.haze, 0.0f, 1.5f, "%.2f");
    straight_hover(i18n::tr("0 = không thấy tia trong không khí"));
    ImGui::SliderFloat(labelled(i18n::tr("Độ sáng tia"), "beam").c_str(), &config.beam_gain, 0.0f, 4.0f, "%.2f");
    ImGui::SliderFloat(labelled(i18n::tr("Ánh sáng rọi lên sân khấu"), "surface").c_str(), &config.surface_gain,
                       0.0f, 4.0f, "%.2f");
    ImGui::SliderFloat(labelled(i18n::tr("Độ chói mắt đèn"), "glow").c_str(), &config.glow_gain, 0.0f, 4.0f, "%.2f");
    // Clamped to the slider's upper end and copied into an int, as for the bars above.
    int surfaces = static_cast<int>(std::min<std::uint32_t>(config.max_surface, 128));
    ImGui::SliderInt(labelled(i18n::tr("Số đèn rọi bề mặt"), "maxsurf").c_str(), &surfaces, 0, 128);
    straight_hover(i18n::tr("Đèn sáng nhất được tính ánh sáng lên vật thể. Giảm nếu máy chậm"));
    ImGui::Separator();
    if (ImGui::CollapsingHeader(labelled(i18n::tr("Tự chạy (khi không có bàn đèn)"), "lfx").c_str(),
                                ImGuiTreeNodeFlags_DefaultOpen))
      builtin_show();
    ImGui::Separator();
    straight_text("Patch DMX");
    ImGui::SameLine();
    straight_button(i18n::tr("Tự patch lại"), "repatch");
    straight_hover(i18n::tr("Mỗi loại đèn bắt đầu ở một universe mới, từ universe 1"));
    ImGui::SameLine();
    straight_button(i18n::tr("Xuất CSV…"), "export");
    straight_hover(i18n::tr("Bảng địa chỉ từng đèn để patch bên bàn đèn"));
    ImGui::SameLine();
    straight_button(i18n::tr("Nhập CSV…"), "import");
    straight_hover(i18n::tr("Đọc lại bảng (cột: Loại, STT, Universe, Địa chỉ)"));
    ImGui::PushTextWrapPos(0.0f);
    straight_text(i18n::tr("Kênh DMX mặc định là mode phổ biến — sửa ô 'Kênh DMX' cho khớp mode thật của đèn."));
    ImGui::PopTextWrapPos();
    // Left empty by run() when no types overlap, and then neither the line nor its colour change
    // is drawn.
    if (!overlap_warning.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 170, 60, 255));
      straight_text(overlap_warning);
      ImGui::PopStyleColor();
    }
    // All 200 headers are submitted on each frame, also those scrolled out of view, so this loop
    // costs the same wherever the list stands.
    for (std::size_t i = 0; i < headers.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (i == open) {
        // Taken in screen coordinates before the header is drawn, so the value includes the
        // current scroll offset.
        open_header_y = ImGui::GetCursorScreenPos().y;
        // Forces the section open on each frame, so no click is needed and the state ImGui stores
        // for it does not matter.
        ImGui::SetNextItemOpen(true);
      }
      // Has a body for the chosen section alone; any other header that happened to be open would
      // show nothing beneath it.
      if (ImGui::CollapsingHeader(labelled(headers[i], "ltype").c_str()) && i == open) type_body(types[i]);
      ImGui::PopID();
    }
    ImGui::EndChild();
  }

  std::vector<project::TypeConfig> types;
  // Prepared once by run() through app::drawable, so the copy pays for drawing these texts and not
  // for converting them.
  std::string test_light;  // the emoji as their glyphs
  std::string not_light;
  std::string aim;
  std::string rig_format;
  float scroll = -1.0f;  // the scroll area's offset, set each frame when not negative
};

// The Effects tab's widget calls made straight to ImGui, on the same rig and
// devices, texts and counts worked out beforehand.
struct StraightEffects {
  project::PyroSettings pyro;
  std::string title;
  std::string status;
  std::vector<std::pair<std::string, bool>> fire;  // shown (glyphs), enabled
  std::vector<std::string> matrix_lines;
  // Set when the rig has a matrix group whose key is not the program's own; the controls for
  // adding a matrix row are then drawn disabled. The generated rig has just the program's row, so
  // it stays false there.
  bool own_matrix = false;
  // The same rule for lasers. The rig's lasers from the third on have keys of their own, so with
  // it this becomes true and the laser controls are greyed out.
  bool own_lasers = false;
  // One detected laser group: its name with the count, and a copy of its settings that the row's
  // widgets may change.
  struct Laser {
    std::string label;
    project::TypeConfig type;
  };
  std::vector<Laser> lasers;
  std::string colour_text;  // "Màu laser: {}" of RGB
  std::string laser_title;
  std::string matrix_title;

  // Called between two items: it keeps the next one on the row if it fits. With the last item
  // ending at 180, a gap of 8 and a right edge of 230, a width of 40 ends at 228 and stays, while
  // 45 would end at 233 and goes to the next line.
  static void wrap_next(float right, float width) {
    if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) ImGui::SameLine();
  }

  // The row drawn once per laser group. Together with the checkbox above it that is 11 widgets,
  // 440 for the 40 groups of the rig, which makes it the largest part of this tab. Its ids repeat
  // from laser to laser, so the caller has to push the index first.
  void power_row(project::TypeConfig& type) {
    static constexpr std::array kPresets{std::pair{"1W", 1.0f},   std::pair{"3W", 3.0f},   std::pair{"5W", 5.0f},
                                         std::pair{"10W", 10.0f}, std::pair{"20W", 20.0f}, std::pair{"30W", 30.0f},
                                         std::pair{"40W", 40.0f}};
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    straight_text(i18n::tr("Công suất laser:"));
    wrap_next(right, 90.0f);
    ImGui::SetNextItemWidth(90.0f);
    ImGui::DragFloat("##power", &type.power_w, 0.1f, 0.1f, 60.0f, "%.1f W");
    for (const auto& [label, watts] : kPresets) {
      const float width = ImGui::CalcTextSize(label).x + 2.0f * style.FramePadding.x;
      wrap_next(right, width);
      // A preset is marked when the power is within 0.05 W of it, half a drag step, because a
      // dragged float seldom equals it exactly. 10.04 W still marks "10W", 10.1 W does not.
      ImGui::Selectable(label, std::abs(type.power_w - watts) < 0.05f, 0, ImVec2(width, 0.0f));
    }
    if (ImGui::BeginCombo("##lcol", colour_text.c_str())) ImGui::EndCombo();
  }

  void draw() {
    straight_tab_bar(app::LeftTab::Effects);
    ImGui::BeginChild("left_scroll", ImVec2(0.0f, 0.0f), false);
    // Holds the list at its top on each frame, where run() has scrolled the real tab too. It also
    // undoes the offset of the Lights copy, which uses the same window and child names.
    ImGui::SetScrollY(0.0f);
    straight_text(title);
    ImGui::Checkbox(labelled(i18n::tr("Bật hiệu ứng (pháo sáng lạnh, CO2, lửa, kim tuyến, thác pháo, pháo hoa)"),
                             "fxon").c_str(),
                    &pyro.enabled);
    // BeginDisabled has to be closed by EndDisabled even when its argument is false, so the pair
    // is called unconditionally.
    ImGui::BeginDisabled(!pyro.enabled);
    ImGui::SliderFloat(labelled(i18n::tr("Độ lớn / độ sáng"), "fxsize").c_str(), &pyro.size, 0.5f, 2.0f, "%.2f");
    ImGui::Checkbox(labelled(i18n::tr("Tự bắn lúc cao trào (theo nhịp và độ sôi động của đèn)"), "autofire").c_str(),
                    &pyro.auto_fire);
    ImGui::Checkbox(labelled(i18n::tr("Tự đặt thiết bị dọc mép sân khấu khi model không có"), "autoplace").c_str(),
                    &pyro.auto_place);
    straight_hover(i18n::tr("Model có component tên SPARKULAR / CO2 / FLAME / CONFETTI / FIREWORK… thì dùng đúng vị "
                            "trí trong model"));
    ImGui::EndDisabled();
    straight_text(status);
    // The fire buttons need effects switched on and at least one device; run() leaves the list
    // empty when there are no devices.
    if (pyro.enabled && !fire.empty()) {
      const ImGuiStyle& style = ImGui::GetStyle();
      const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
      for (std::size_t i = 0; i < fire.size(); ++i) {
        const float width = ImGui::CalcTextSize(fire[i].first.c_str()).x + 2.0f * style.FramePadding.x;
        if (i > 0) wrap_next(right, width);
        ImGui::PushID(static_cast<int>(i));
        // A kind without devices keeps its button but greyed, so the row has the same widgets
        // whatever the stage offers.
        ImGui::BeginDisabled(!fire[i].second);
        ImGui::Button(fire[i].first.c_str());
        ImGui::EndDisabled();
        ImGui::PopID();
      }
    }
    ImGui::Separator();
    straight_text(matrix_title);
    for (const std::string& line : matrix_lines) straight_text(line);
    // Two disabled ranges are nested from here: a matrix in the model greys out everything up to
    // the second EndDisabled, and the inner range adds the count and grid when the automatic row
    // is off. An inner range cannot enable what the outer one disabled.
    ImGui::BeginDisabled(own_matrix);
    ImGui::Checkbox(labelled(i18n::tr("Thêm hàng LED matrix sau ca sĩ khi model không có"), "matrixauto").c_str(),
                    &pyro.matrix_auto);
    ImGui::BeginDisabled(!pyro.matrix_auto);
    int count = static_cast<int>(std::clamp<std::uint32_t>(pyro.matrix_count, 1, 16));
    ImGui::SliderInt(labelled(i18n::tr("Số matrix"), "matrixcount").c_str(), &count, 1, 16);
    straight_text(i18n::tr("Loại:"));
    static constexpr std::array kGrids{"3×3", "4×4", "5×5", "6×6"};
    for (std::size_t g = 0; g < kGrids.size(); ++g) {
      ImGui::SameLine();
      // The grids start at 3×3, so index 0 stands for a stored value of 3 and index 3 for 6.
      ImGui::Selectable(kGrids[g], pyro.matrix_grid == g + 3, 0, ImVec2(ImGui::CalcTextSize(kGrids[g]).x, 0.0f));
    }
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    straight_text(i18n::tr("Ô đèn matrix chạy theo kiểu đèn: Chase = sóng chéo, Đập theo nhịp = vòng lan, Chẵn lẻ = bàn "
                           "cờ, Ballyhoo = lấp lánh, Cầu vồng = mỗi ô một màu. Matrix trong model (tên MATRIX, "
                           "CUEPIX, 5x5…) chỉnh số ô ở tab Đèn."));
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Separator();
    ImGui::Checkbox(labelled(i18n::tr("Tự treo đèn lên truss khi model không có đèn"), "rig").c_str(), &pyro.rig_auto);
    straight_hover(i18n::tr("Beam, spot, wash dưới truss phía trên sân khấu; blinder, strobe hàng trước; 2 follow ở FOH"));
    ImGui::BeginDisabled(!pyro.rig_auto);
    int rig = static_cast<int>(std::clamp<std::uint32_t>(pyro.rig_max, 16, 240));
    ImGui::SliderInt(labelled(i18n::tr("Số đèn tối đa"), "rigmax").c_str(), &rig, 16, 240);
    ImGui::EndDisabled();
    ImGui::Separator();
    straight_text(laser_title);
    // Each laser gets its index as id scope, without which the power fields and colour menus of
    // all groups would share one id.
    for (std::size_t i = 0; i < lasers.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      ImGui::Checkbox(labelled(lasers[i].label, "laser").c_str(), &lasers[i].type.enabled);
      ImGui::Indent();
      power_row(lasers[i].type);
      ImGui::Unindent();
      ImGui::PopID();
    }
    ImGui::BeginDisabled(own_lasers);
    ImGui::Checkbox(labelled(i18n::tr("Thêm laser khi model không có"), "laserauto").c_str(), &pyro.laser_auto);
    ImGui::BeginDisabled(!pyro.laser_auto);
    int front = static_cast<int>(std::min<std::uint32_t>(pyro.laser_front, 12));
    int top = static_cast<int>(std::min<std::uint32_t>(pyro.laser_top, 6));
    ImGui::SliderInt(labelled(i18n::tr("Laser sàn trước"), "front").c_str(), &front, 0, 12);
    ImGui::SliderInt(labelled(i18n::tr("Laser trên màn chính"), "top").c_str(), &top, 0, 6);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    straight_text(i18n::tr("Bật laser:"));
    for (const char* label : {"Theo kiểu đèn", "Luôn bật", "Tắt"}) {
      ImGui::SameLine();
      const std::string_view shown = i18n::tr(label);
      // Marks the first choice: it is the only one of the three labels that begins with "Th". The
      // test is made on the untranslated label, so it holds in any language.
      ImGui::Selectable(labelled(shown, label).c_str(), label[0] == 'T' && label[1] == 'h', 0,
                        ImVec2(ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x, 0.0f));
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    straight_text(i18n::tr("Hình laser theo kiểu đèn: Xòe quạt, Quét chéo (tấm sáng), Vòng tròn (đường hầm), Sóng "
                           "lượn, Ballyhoo, Quét khán giả (trần sáng trên đầu khán giả). Tia dừng lại khi chạm vật "
                           "thể."));
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
  }
};

// A window like the left panel's around a straight copy; the copy draws its
// own tab bar and scroll area.
template <typename Tab>
void straight_left(Tab& tab, const app::AreaRect& region) {
  // Unlike straight_panel, this opens no scroll area of its own. Its users share one window name,
  // and ImGui keeps a window's state by name, so a scroll offset set by one copy is still there
  // when the next is drawn.
  ImGui::SetNextWindowPos(ImVec2(region.x, region.y));
  ImGui::SetNextWindowSize(ImVec2(region.w, region.h));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse;
  // Begin reads the rounding, so it is pushed for that call alone and popped before the tab draws;
  // child windows and widgets see the normal style.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  const bool open = ImGui::Begin("left_straight_tabs", nullptr, kFlags);
  ImGui::PopStyleVar();
  if (open) tab.draw();
  ImGui::End();
}

struct Figures {
  double median = 0.0;
  double p99 = 0.0;
};
// Reduces one list of samples to the two numbers that the targets are judged on.
Figures figures(const std::vector<double>& ms) { return {bench::median(ms), percentile(ms, 0.99)}; }

// ---- the Songs, Render, Cinematic and Audience tabs

constexpr std::size_t kSongEnergy = 4000;
constexpr std::size_t kSongSections = 60;
constexpr std::size_t kSongCues = 500;
constexpr float kSongSeconds = 360.0f;
constexpr double kSongsP99TargetMs = 1.0;
constexpr double kSettingsTabP99TargetMs = 0.3;
constexpr std::size_t kPerformerRows = 10000;
constexpr double kPerformerRowsP99TargetMs = 5.0;

// A 6-minute song as the analysis leaves it: 4,000 energy values, 60
// sections and 500 cues of every kind, one in seven a Pyro cue.
project::SongShow long_song(const std::filesystem::path& path) {
  project::SongShow song;
  song.path = path;
  song.title = "Bài hát dài";
  song.duration = kSongSeconds;
  song.bpm = 128.0f;
  song.offset = 0.2f;
  song.analyzed = true;
  for (std::size_t i = 0; i < kSongSections; ++i) {
    // The sections join without a gap: 360 s over 60 are 6 s each, so section 1 runs from 6 to 12
    // s. The third value cycles through 0, 0.25, 0.5, 0.75 and 1.
    const float a = kSongSeconds * static_cast<float>(i) / kSongSections;
    const float b = kSongSeconds * static_cast<float>(i + 1) / kSongSections;
    song.sections.push_back({a, b, static_cast<float>(i % 5) / 4.0f});
  }
  // The two waves keep each value between 0.05 and 0.95.
  for (std::size_t i = 0; i < kSongEnergy; ++i)
    song.energy.push_back(0.5f + 0.45f * std::sin(static_cast<float>(i) * 0.05f) * std::cos(static_cast<float>(i) * 0.003f));
  const std::vector<project::CueAction> choices = app::cue_action_choices();
  for (std::size_t i = 0; i < kSongCues; ++i) {
    project::Cue cue;
    // 500 cues over 360 s are 0.72 s apart: cue 10 stands at 7.2 s and the last at 359.28 s,
    // inside the song.
    cue.t = kSongSeconds * static_cast<float>(i) / kSongCues;
    // Cues 3, 10, 17 and so on, 71 in all, become Pyro cues; the rest go round the list of choices
    // by their index.
    cue.action = i % 7 == 3 ? project::CueAction{project::cue::Pyro{}} : choices[i % choices.size()];
    song.cues.push_back(cue);
  }
  return song;
}

// The Songs tab's widget and Painter calls made straight to ImGui, in the
// tab's order, on the same song: every text, label and the strip's shapes
// worked out beforehand.
struct StraightSongs {
  project::SongList list;
  // The labels of buttons and boxes already carry their "##id" part, so draw() hands them to ImGui
  // without building strings.
  std::string title, intro, add, follow, next, row, play, remove, rewind, play_pause, stop, times, status;
  std::string tempo, downbeat_title, tap, at_position, build, clear, add_cue, jump, remove_cue;
  // cue_times and cue_labels are read with the cue's index, so both need one entry for each cue of
  // the song before the first draw().
  std::vector<std::string> cue_times;   // one per cue
  std::vector<std::string> cue_labels;  // the closed menu of each cue
  std::vector<std::string> choices;     // the new-cue menu
  std::size_t new_choice = 0;
  app::RecordingPainter strip;  // painted at (0, 0), strip_width wide
  // Filled by draw() and needed by tab_sections(), which paints the recording at this width. The
  // copy therefore has to be drawn once before its strip can be prepared.
  float strip_width = 0.0f;     // the width the last frame gave the strip

  static bool button(const std::string& label) { return ImGui::Button(label.c_str()); }

  void draw() {
    // The tab is drawn for the first song in the list, so the list must not be empty.
    project::SongShow& song = list.items[0];
    straight_tab_bar(app::LeftTab::Songs);
    // The Songs copy sets no scroll offset. It inherits the one the Effects copy left in the
    // shared child window, which that copy holds at 0.
    ImGui::BeginChild("left_scroll", ImVec2(0.0f, 0.0f), false);
    straight_text(title);
    const ImVec2 bold = ImGui::GetItemRectMin();
    // Draws the title a second time one point to the right, which makes it look bold without a
    // bold font. The position comes from the item just submitted.
    ImGui::GetWindowDrawList()->AddText(ImVec2(bold.x + 1.0f, bold.y), ImGui::GetColorU32(ImGuiCol_Text),
                                        title.data(), title.data() + title.size());
    ImGui::PushTextWrapPos(0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    straight_text(intro);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    button(add);
    ImGui::SameLine();
    ImGui::Checkbox(follow.c_str(), &list.follow);
    ImGui::SameLine();
    ImGui::Checkbox(next.c_str(), &list.auto_next);
    ImGuiListClipper rows;
    rows.Begin(static_cast<int>(list.items.size()));
    while (rows.Step())
      for (int i = rows.DisplayStart; i < rows.DisplayEnd; ++i) {
        ImGui::PushID(i);
        ImGui::Selectable(row.c_str(), true, 0, ImVec2(ImGui::CalcTextSize(row.c_str()).x, 0.0f));
        ImGui::SameLine();
        button(play);
        ImGui::SameLine();
        button(remove);
        ImGui::PopID();
      }
    rows.End();
    ImGui::Separator();

    button(rewind);
    ImGui::SameLine();
    button(play_pause);
    ImGui::SameLine();
    button(stop);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    straight_text(times);
    ImGui::SameLine();
    // The volume slider leaves two frame heights free at the right and is never narrower than 60
    // points. With 200 points left and a frame height of 20 it is 160 wide.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 2.0f * ImGui::GetFrameHeight(), 60.0f));
    ImGui::SliderFloat("##volume", &list.volume, 0.0f, 1.0f, "%.2f");
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    straight_text(status);
    ImGui::PopStyleColor();

    // Never narrower than the strip's own minimum, so the value stored next may be larger than the
    // space in a narrow panel.
    const float width = std::max(ImGui::GetContentRegionAvail().x, app::kStripMinWidth);
    strip_width = width;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the strip's area in the layout and gives it an item that can take the mouse. The
    // shapes are then painted over the same rectangle through the window's draw list.
    ImGui::InvisibleButton("##strip", ImVec2(width, app::kStripHeight));
    app::DrawListPainter painter(ImGui::GetWindowDrawList());
    const glm::vec2 o{at.x, at.y};
    // Replays the prepared shapes, moved from (0, 0) to where the strip stands in this frame.
    // Rectangles, lines and circles are handled; any other kind of primitive is passed over.
    for (const app::RecordingPainter::Primitive& p : strip.primitives) {
      if (p.kind == app::RecordingPainter::Kind::Rect)
        painter.rect(o + p.points[0], o + p.points[1], p.colour, p.filled, p.size, 0.0f);
      else if (p.kind == app::RecordingPainter::Kind::Line)
        painter.line(o + p.points[0], o + p.points[1], p.colour, p.size);
      else if (p.kind == app::RecordingPainter::Kind::Circle)
        painter.circle(o + p.points[0], p.size, p.colour, p.filled, 0.0f);
    }

    ImGui::AlignTextToFramePadding();
    straight_text(tempo);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    ImGui::DragFloat("##bpm", &song.bpm, 0.05f, 40.0f, 240.0f, "%.2f BPM");
    ImGui::SameLine();
    button("×2##double");
    ImGui::SameLine();
    button("÷2##halve");
    ImGui::SameLine();
    button(tap);
    ImGui::AlignTextToFramePadding();
    straight_text(downbeat_title);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    ImGui::DragFloat("##offset", &song.offset, 0.005f, 0.0f, 60.0f, "%.3f s");
    ImGui::SameLine();
    button(at_position);
    button(build);
    ImGui::SameLine();
    button(clear);

    ImGui::SetNextItemWidth(180.0f);
    // Shows the current choice as the preview of a closed menu, so new_choice has to be a valid
    // index into choices.
    if (ImGui::BeginCombo("##cue_new", choices[new_choice].c_str())) ImGui::EndCombo();
    ImGui::SameLine();
    button(add_cue);
    if (ImGui::BeginTable("cues", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableSetupColumn("time", ImGuiTableColumnFlags_WidthFixed, 72.0f);
      ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed, 170.0f);
      ImGui::TableSetupColumn("jump", ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn("delete", ImGuiTableColumnFlags_WidthFixed);
      // Works inside the table like in a plain list: of the 500 cues, the rows in view are
      // submitted.
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(song.cues.size()));
      while (clipper.Step())
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
          const auto i = static_cast<std::size_t>(r);
          ImGui::PushID(r);
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          ImGui::SetNextItemWidth(-FLT_MIN);
          // The prepared time text is passed as the number format, so the field shows minutes and
          // seconds instead of the raw float it edits.
          ImGui::DragFloat("##t", &song.cues[i].t, 0.02f, 0.0f, kSongSeconds, cue_times[i].c_str());
          ImGui::TableNextColumn();
          ImGui::SetNextItemWidth(170.0f);
          if (ImGui::BeginCombo("##a", cue_labels[i].c_str())) ImGui::EndCombo();
          ImGui::TableNextColumn();
          button(jump);
          ImGui::TableNextColumn();
          button(remove_cue);
          ImGui::PopID();
        }
      clipper.End();
      ImGui::EndTable();
    }
    ImGui::EndChild();
  }
};

// The left panel with `tab` open, timed frame by frame from the panel's call
// to its return; the mouse away from the panel.
std::vector<double> time_left_panel(app::App& app, const app::AreaRect& region, int frames) {
  // The caller chooses the tab, places the mouse and draws any warm-up frames beforehand. Samples
  // are in frame order, and after the return ImGui's draw data is still that of the last frame.
  std::vector<double> ms;
  for (int f = 0; f < frames; ++f) {
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    app.left_panel().draw(region);
    ms.push_back(bench::ms_since(t0));
    ImGui::Render();
  }
  return ms;
}

// 8-10: the Songs tab beside its straight copy, the Render, Cinematic and
// Audience tabs, and the Audience tab with 10,000 closed performer rows.
void tab_sections(app::App& app, const app::AreaRect& region, int frames) {
  session::Session& s = app.session();
  ImGuiIO& io = ImGui::GetIO();
  // The section before may have left the mouse over a widget or a wheel turn pending; both would
  // change what the first timed frames draw.
  io.MousePos = ImVec2(-1.0f, -1.0f);
  io.MouseWheel = 0.0f;

  // 8. The song made current and its audio (silence) in the player, as a
  // finished load leaves them; the player stays paused at 0.
  const std::filesystem::path song_path = "bench-long-song.wav";
  s.project.show.items = {long_song(song_path)};
  s.project.show.current = 0;
  audio::DecodedAudio music;
  music.rate = 8000;
  // 360 s at 8,000 a second with two values each are 5,760,000 floats, about 23 MB. The low rate
  // keeps the silence small while the duration stays that of the song.
  music.samples.assign(static_cast<std::size_t>(kSongSeconds) * music.rate * 2, 0.0f);
  s.player.load(music);
  // Ties the loaded audio to the song in the list: the row's prefix is worked out from this path,
  // and the check before the verdict wants it set.
  s.song_path = song_path;
  app.show_tab(app::LeftTab::Songs);
  // Three untimed frames after the change of tab, so that first-time work does not end up in the
  // samples.
  for (int f = 0; f < 3; ++f) {
    ImGui::NewFrame();
    app.left_panel().draw(region);
    ImGui::Render();
  }

  StraightSongs straight;
  // Copies the whole list, so dragging a tempo or cue in the copy could not change the song that
  // the real tab draws.
  straight.list = s.project.show;
  // Refers into the session's list. Nothing in this function may add or remove songs while it is
  // in use, or the reference would dangle.
  const project::SongShow& song = s.project.show.items[0];
  // Converts the visible part for drawing and joins the id to it, the form that the copy's buttons
  // expect.
  const auto id = [](std::string_view shown, std::string_view key) { return labelled(app::drawable(shown), key); };
  straight.title = app::drawable(i18n::tr("🎵 Set đèn & hiệu ứng theo bài hát"));
  straight.intro = app::drawable(
      i18n::tr("Thêm bài hát: app nghe nhạc để tìm nhịp (BPM), các đoạn nhỏ/lớn rồi tự tạo show — đổi kiểu đèn, "
               "strobe, blinder, pháo ở đoạn cao trào. Sửa / thêm cue tuỳ ý. Phím Space: phát / dừng."));
  straight.add = id(i18n::tr("➕ Thêm bài hát…"), "addsong");
  straight.follow = id(i18n::tr("Đèn chạy theo bài"), "follow");
  straight.next = id(i18n::tr("Tự sang bài tiếp"), "autonext");
  straight.row = id(std::string(app::song_prefix(song, std::nullopt, s.song_path)) + app::song_list_label(song), "pick");
  straight.play = id("▶", "play");
  straight.remove = id("🗑", "remove");
  straight.rewind = id("⏮", "rewind");
  straight.play_pause = id(i18n::tr("▶ Phát"), "playpause");
  straight.stop = id("⏹", "stop");
  // Can be fixed in advance because the player is paused: position and duration do not change
  // during the timed frames.
  straight.times = app::fmt_minutes_seconds(s.player.position()) + " / " + app::fmt_minutes_seconds(s.player.duration());
  straight.status = app::drawable(s.player.status());
  straight.tempo = app::drawable(i18n::tr("Nhịp:"));
  straight.downbeat_title = app::drawable(i18n::tr("Phách đầu:"));
  straight.tap = id(i18n::tr("Tap"), "tap");
  straight.at_position = id(i18n::tr("= vị trí đang phát"), "downbeat");
  straight.build = id(i18n::tr("✨ Tạo show tự động"), "autoshow");
  straight.clear = id(i18n::tr("🗑 Xoá hết cue"), "clearcues");
  straight.add_cue = id(i18n::tr("+ Cue tại đây"), "cue_add");
  straight.jump = id(i18n::tr("⏵"), "cue_go");
  straight.remove_cue = id(i18n::tr("🗑"), "cue_del");
  for (const project::CueAction& action : app::cue_action_choices())
    straight.choices.push_back(app::drawable(app::show_control_labels(action)));
  // Appends in cue order, which keeps both lists in step with the table's row index.
  for (const project::Cue& cue : song.cues) {
    straight.cue_times.push_back(app::fmt_minutes_seconds(cue.t));
    straight.cue_labels.push_back(app::drawable(app::show_control_labels(cue.action)));
  }
  // Two frames of the copy give its strip the width the panel leaves it.
  for (int f = 0; f < 2; ++f) {
    ImGui::NewFrame();
    straight_left(straight, region);
    ImGui::Render();
  }
  // Has to follow the two frames above, as the width is 0 before them. It is painted at the
  // origin; draw() adds the screen position.
  app::paint_song_strip(straight.strip, {0.0f, 0.0f}, {straight.strip_width, app::kStripHeight}, song,
                        s.player.position());

  // The binding takes the members in the order they are declared: tab samples, copy samples,
  // vertex counts.
  auto [songs_ms, songs_straight_ms, songs_vertices] = alternate(
      frames, [&] { app.left_panel().draw(region); }, [&] { straight_left(straight, region); });
  // If the song were missing, the tab would draw less and look fast, so this is part of the p99
  // verdict.
  const bool song_shown = s.song_path && s.project.show.items.size() == 1;
  // Where the tab's time goes: its per-frame rules alone, as often.
  std::array<Figures, 3> song_rules{};
  {
    std::array<std::vector<double>, 3> ms;
    // Storing each result in a volatile keeps the compiler from removing the calls that are being
    // timed.
    volatile std::size_t sink = 0;
    for (int f = 0; f < frames; ++f) {
      auto t0 = std::chrono::steady_clock::now();
      sink = app::song_list_label(song).size();
      ms[0].push_back(bench::ms_since(t0));
      t0 = std::chrono::steady_clock::now();
      sink = app::cue_action_choices().size();
      ms[1].push_back(bench::ms_since(t0));
      app::RecordingPainter shapes;
      // Makes room before the clock starts, so that up to 1,024 shapes are recorded without the
      // vector growing inside the sample.
      shapes.primitives.reserve(1024);
      t0 = std::chrono::steady_clock::now();
      app::paint_song_strip(shapes, {0.0f, 0.0f}, {straight.strip_width, app::kStripHeight}, song,
                            s.player.position());
      ms[2].push_back(bench::ms_since(t0));
      sink = shapes.primitives.size();
    }
    (void)sink;
    for (std::size_t i = 0; i < ms.size(); ++i) song_rules[i] = figures(ms[i]);
  }

  // 9. The three settings tabs at their top.
  struct Settings {
    const char* name;
    app::LeftTab tab;
  };
  const std::array<Settings, 3> settings{Settings{"render", app::LeftTab::Render},
                                         Settings{"cinematic", app::LeftTab::Cinematic},
                                         Settings{"audience", app::LeftTab::Audience}};
  std::array<std::vector<double>, 3> settings_ms;
  for (std::size_t t = 0; t < settings.size(); ++t) {
    app.show_tab(settings[t].tab);
    // The result is dropped: these three frames let the newly opened tab settle before the
    // measured run on the next line.
    time_left_panel(app, region, 3);
    settings_ms[t] = time_left_panel(app, region, frames);
  }

  // 10. The Audience tab with 10,000 performers placed one by one, every row
  // closed, the panel scrolled to the end of the list (rows in view).
  s.project.performers.enabled = true;
  // The list is built from nothing, so that its length can later be compared with the number that
  // was put in.
  s.project.performers.custom.clear();
  for (std::size_t i = 0; i < kPerformerRows; ++i) {
    project::Performer performer;
    performer.singer = i == 0;
    performer.female = i % 2 == 0;
    // Twenty stand side by side, 0.6 apart from -6 to 5.4, and each further twenty lie 0.01
    // deeper. The last of the 500 lines has d = 4.99.
    performer.x = static_cast<float>(i % 20) * 0.6f - 6.0f;
    performer.d = static_cast<float>(i / 20) * 0.01f;
    s.project.performers.custom.push_back(performer);
  }
  app.show_tab(app::LeftTab::Audience);
  // ImGui sends the wheel to the window under the mouse, so the mouse has to be over the panel for
  // the scrolling to work.
  io.MousePos = ImVec2(region.x + region.w * 0.5f, region.y + region.h * 0.5f);
  for (int f = 0; f < 4; ++f) {
    // Set again for each frame, since ImGui clears the wheel when a frame ends. The huge value is
    // cut to the end of the list, whatever its height.
    io.MouseWheel = -100000.0f;
    ImGui::NewFrame();
    app.left_panel().draw(region);
    ImGui::Render();
  }
  // Wheel and mouse are put back before the timing; otherwise hover effects would be measured
  // along with the rows.
  io.MouseWheel = 0.0f;
  io.MousePos = ImVec2(-1.0f, -1.0f);
  time_left_panel(app, region, 3);
  const std::vector<double> rows_ms = time_left_panel(app, region, frames);
  // Has to be read here, while the draw data still belongs to the last timed frame.
  const int rows_vertices = ImGui::GetDrawData()->TotalVtxCount;
  // Read before the list is emptied. The verdict requires all 10,000, so a list cut short while
  // drawing could not pass as a fast one.
  const std::size_t rows_kept = s.project.performers.custom.size();
  // The sections after this one see the sample stage's own performers.
  s.project.performers.custom.clear();

  std::printf("Songs tab: a %.0f s song with %zu energy values, %zu sections and %zu cues in the player (%s); "
              "vertices drawn: panel %d, straight %d\n",
              kSongSeconds, kSongEnergy, kSongSections, kSongCues, song_shown ? "transport shown" : "NOT loaded",
              songs_vertices[0], songs_vertices[1]);
  {
    const Figures tab = figures(songs_ms);
    const Figures copy = figures(songs_straight_ms);
    // A median of zero would make the division meaningless; the ratio is then reported as 0.
    const double ratio = copy.median > 0.0 ? tab.median / copy.median : 0.0;
    std::printf("target ui_songs_tab_p99: %.3f ms (%.1f ms) %s; median %.3f ms\n", tab.p99, kSongsP99TargetMs,
                bench::verdict(song_shown && tab.p99 < kSongsP99TargetMs), tab.median);
    std::printf("target ui_songs_vs_straight_imgui: %.2fx (%.1fx) %s; straight ImGui median %.3f ms, p99 %.3f ms "
                "(p99 ratio %.2fx)\n",
                ratio, kRatioTarget, bench::verdict(ratio <= kRatioTarget), copy.median, copy.p99,
                copy.p99 > 0.0 ? tab.p99 / copy.p99 : 0.0);
    // Counts the frames slower than the limit, which tells a single spike from a tab that is slow
    // throughout. The result is a signed difference type, hence %td in the format.
    const auto over = [](const std::vector<double>& ms, double limit) {
      return std::count_if(ms.begin(), ms.end(), [&](double v) { return v > limit; });
    };
    std::printf("Songs tab frames over %.1f ms: panel %td, straight %td of %d each; slowest: panel %.3f ms, straight "
                "%.3f ms\n",
                kSongsP99TargetMs, over(songs_ms, kSongsP99TargetMs), over(songs_straight_ms, kSongsP99TargetMs),
                frames, *std::max_element(songs_ms.begin(), songs_ms.end()),
                *std::max_element(songs_straight_ms.begin(), songs_straight_ms.end()));
    std::printf("Songs tab's rules alone, median / p99 of %d calls: row label %.4f / %.4f ms; the 33 cue choices "
                "%.4f / %.4f ms; strip painted into a recording %.4f / %.4f ms\n",
                frames, song_rules[0].median, song_rules[0].p99, song_rules[1].median, song_rules[1].p99,
                song_rules[2].median, song_rules[2].p99);
  }
  for (std::size_t t = 0; t < settings.size(); ++t) {
    const Figures tab = figures(settings_ms[t]);
    std::printf("target ui_%s_tab_p99: %.3f ms (%.1f ms) %s; median %.3f ms\n", settings[t].name, tab.p99,
                kSettingsTabP99TargetMs, bench::verdict(tab.p99 < kSettingsTabP99TargetMs), tab.median);
  }
  const Figures rows = figures(rows_ms);
  // The verdict needs both a full list and a p99 under the target.
  std::printf("target ui_audience_tab_%zu_performers_p99 (rows closed, scrolled to the list's end; %zu kept, %d "
              "vertices): %.3f ms (%.1f ms) %s; median %.3f ms\n",
              kPerformerRows, rows_kept, rows_vertices, rows.p99, kPerformerRowsP99TargetMs,
              bench::verdict(rows_kept == kPerformerRows && rows.p99 < kPerformerRowsP99TargetMs), rows.median);
}

// ---- the Tag tab

constexpr std::size_t kTagCount = 5000;
constexpr std::size_t kTagScenes = 20;
constexpr std::size_t kTagScreens = 40;
constexpr double kTagP99TargetMs = 0.5;

// 11. A model of 5,000 tags installed as the drawn model: every fifth a
// "Màn LED" tag (the first 40 of those used by screens), every seventh hidden
// in the file, a quarter in a hidden folder, half with a project entry, and
// 20 scenes hiding 250 tags each. The sample stage's model, map and screens
// come back afterwards.
void tag_section(app::App& app, const app::AreaRect& region, int frames) {
  session::Session& s = app.session();
  ImGuiIO& io = ImGui::GetIO();
  static constexpr std::array kTagWords{"Màn LED", "Truss", "Loa", "ĐÈN BEAM", "Khung sân khấu"};
  // Built through a non-const pointer and then assigned to the session as a whole, so the App
  // never sees it half filled.
  auto tags_model = std::make_shared<skp::SkpModel>();
  skp::SkpTagFolder folder;
  folder.name = "Phụ";
  // Tags use the ids 1 to 5,000, so 5,001 is free for the folder.
  folder.id = kTagCount + 1;
  folder.hidden = true;
  tags_model->tag_folders.push_back(folder);
  for (std::size_t i = 0; i < kTagCount; ++i) {
    skp::SkpTag tag;
    tag.name = std::string(kTagWords[i % kTagWords.size()]) + " " + std::to_string(i + 1);
    tag.id = i + 1;
    tag.hidden = i % 7 == 3;
    if (i % 4 == 1) tag.folder = folder.id;
    tags_model->tags.push_back(std::move(tag));
  }
  for (std::size_t k = 0; k < kTagScenes; ++k) {
    skp::SkpCamera scene;
    scene.name = "Scene " + std::to_string(k + 1);
    // Scene k takes each twentieth tag from k on: the first hides ids 1, 21, 41 up to 4981, which
    // are 250. Each tag is hidden by exactly one scene.
    for (std::size_t i = k; i < kTagCount; i += kTagScenes) scene.hidden_tags.push_back(i + 1);
    tags_model->scenes.push_back(std::move(scene));
  }
  // Holding this pointer keeps the sample stage's model alive while the session points at the
  // generated one.
  const std::shared_ptr<const skp::SkpModel> stage_model = s.model;
  const std::unordered_map<std::string, bool> stage_tag_hidden = s.project.tag_hidden;
  const std::vector<project::ScreenConfig> stage_screens = s.project.screens;
  s.project.tag_hidden.clear();
  // Visits each second tag and alternates the value: tag 0 is hidden, tag 2 shown, tag 4 hidden.
  // That leaves 2,500 entries, half of them hidden, and 2,500 tags without one.
  for (std::size_t i = 0; i < kTagCount; i += 2) s.project.tag_hidden[tags_model->tags[i].name] = i % 4 == 0;
  s.project.screens.clear();
  for (std::size_t i = 0; i < kTagScreens; ++i) {
    project::ScreenConfig screen;
    // Stepping by the number of words lands on the first word each time, so the screens use "Màn
    // LED 1", "Màn LED 6" and on to "Màn LED 196".
    screen.rules = {project::TagRule{tags_model->tags[i * kTagWords.size()].name}};
    s.project.screens.push_back(std::move(screen));
  }
  s.model = tags_model;
  app.show_tab(app::LeftTab::Tag);
  app.tag_tab().state().search = "man";
  // Scrolled to the top, the first matches in view.
  io.MousePos = ImVec2(region.x + region.w * 0.5f, region.y + region.h * 0.5f);
  for (int f = 0; f < 3; ++f) {
    // The large upward turn brings the panel to its top from wherever an earlier tab left it, and
    // it is repeated because ImGui clears the wheel after each frame.
    io.MouseWheel = 100000.0f;
    ImGui::NewFrame();
    app.left_panel().draw(region);
    ImGui::Render();
  }
  io.MouseWheel = 0.0f;
  io.MousePos = ImVec2(-1.0f, -1.0f);
  app::ui::Recorder recorder;
  // One extra frame is drawn with the recorder to learn what the tab shows. It is taken off again
  // before the timing, as recording would add to each widget's cost.
  app::ui::set_recorder(&recorder);
  ImGui::NewFrame();
  app.left_panel().draw(region);
  ImGui::Render();
  app::ui::set_recorder(nullptr);
  std::size_t rows_drawn = 0;
  // Each listed tag in view is recognised by its checkbox with the id "tick", so this counts rows
  // drawn and not rows listed.
  for (const app::ui::RecordedItem& item : recorder.items)
    rows_drawn += item.kind == app::ui::ItemKind::Checkbox && item.id == "tick" ? 1 : 0;
  const bool scene_row = recorder.drew("Theo Scene:");
  // Counts the expected matches independently of the search: the names that begin with "Màn", one
  // in five, which are 1,000.
  const auto listed = static_cast<std::size_t>(std::count_if(
      tags_model->tags.begin(), tags_model->tags.end(), [](const skp::SkpTag& t) { return t.name.starts_with("Màn"); }));

  const std::vector<double> standing_ms = time_left_panel(app, region, frames);
  std::vector<double> typing_ms;
  for (int f = 0; f < frames; ++f) {
    // The first timed frame switches from the standing "man" to "man 1" and each later one
    // switches back or forth, so no frame finds the search of the frame before. The assignment is
    // outside the sample.
    app.tag_tab().state().search = f % 2 == 0 ? "man 1" : "man";
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    app.left_panel().draw(region);
    typing_ms.push_back(bench::ms_since(t0));
    ImGui::Render();
  }
  // Where a changed search's time goes: the matches made again, alone.
  app::TagList list;
  // The first update is left out of the timing. The toggle below turns to the longer text before
  // its first call, so each timed update sees a changed search.
  list.update(tags_model, "man");
  bool longer = false;
  const double match_ms = bench::time_ms(21, [&] {
    longer = !longer;
    list.update(tags_model, longer ? "man 1" : "man");
  });
  // The session gets back its own model, map and screens together, since the screens' rules refer
  // to tags by name. It is done before the report, which uses the generated model through its
  // local pointer.
  s.model = stage_model;
  s.project.tag_hidden = stage_tag_hidden;
  s.project.screens = stage_screens;
  app.tag_tab().state().search.clear();

  // Some rows have to be drawn, but fewer than are listed, which shows that the list is clipped to
  // the view. Both p99 verdicts fail otherwise.
  const bool drawn = rows_drawn > 0 && rows_drawn < listed && scene_row;
  std::printf("Tag tab: %zu tags, %zu listed for \"man\", %zu rows drawn, %zu scenes (row %s), %zu screens\n",
              kTagCount, listed, rows_drawn, kTagScenes, scene_row ? "shown" : "NOT shown", kTagScreens);
  const Figures standing = figures(standing_ms);
  std::printf("target ui_tag_tab_p99 (search standing): %.3f ms (%.1f ms) %s; median %.3f ms\n", standing.p99,
              kTagP99TargetMs, bench::verdict(drawn && standing.p99 < kTagP99TargetMs), standing.median);
  const Figures typing = figures(typing_ms);
  std::printf("target ui_tag_tab_search_p99 (search changed every frame): %.3f ms (%.1f ms) %s; median %.3f ms\n",
              typing.p99, kTagP99TargetMs, bench::verdict(drawn && typing.p99 < kTagP99TargetMs), typing.median);
  std::printf("Tag tab's search alone: the %zu names matched again for a changed search %.3f ms\n", kTagCount,
              match_ms);
}

// ---- the timeline panel

constexpr std::size_t kTimelineKeys = 10000;
constexpr float kTimelineSongSeconds = 7200.0f;
constexpr double kTimelineP99TargetMs = 0.5;

// The panel in `region`, timed `frames` times from its call to its return,
// the playhead moving 0.1 s a frame; with `dragged`, that key's time moving
// too, as a drag on the strip moves it.
std::vector<double> time_timeline_panel(app::App& app, const app::AreaRect& region, int frames,
                                        std::optional<std::size_t> dragged = std::nullopt) {
  // The playhead is moved on each frame, so a panel that kept its whole drawing from the frame
  // before would still have something new to show.
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    // Placed before the clock starts; over 600 frames the playhead goes from 0 to 59.9 s.
    app.outputs().place_playhead(0.1f * static_cast<float>(f));
    // The index has to be valid in the session's keys. The change stays in the project: after 600
    // frames the key stands 6 s later, so this run comes last and the caller puts the timeline
    // back.
    if (dragged) app.session().project.timeline.keys[*dragged].t += 0.01f;
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    app.timeline_panel().draw(region);
    ms.push_back(bench::ms_since(t0));
    ImGui::Render();
  }
  return ms;
}

// Times in milliseconds for the separate steps behind one strip, and the vertex count of one
// painting. The fields add up to no frame, since a frame needs some of the steps and not others.
struct StripParts {
  double painted_ms = 0.0;
  double kept_ms = 0.0;
  double laid_out_ms = 0.0;
  double checked_ms = 0.0;
  int vertices = 0;
};

// Where the panel's time goes: the session's strip, `width` points wide,
// its shapes painted into a draw list of its own, anew and as kept from
// the frame before; the shapes worked out from the lists; and the cache's
// check that the lists did not change.
StripParts time_strip_parts(app::App& app, float width, int frames) {
  session::Session& s = app.session();
  // Starts at 0, 0, so the measurement does not depend on where the panel stands, and covers the
  // whole timeline.
  const app::StripSpan span{0.0f, 0.0f, width, app.outputs().timeline_length()};
  // Takes the last song of the play list, which timeline_section() has just appended. The list
  // must not be empty.
  const project::SongShow* song = &s.project.show.items.back();
  const app::StripState state{song, app.outputs().camera_timeline().selected_key, 0.0f};
  // A view into the session's keys; it stays valid because nothing here adds or removes any.
  const std::span<const project::CamKey> keys = s.project.timeline.keys;
  StripParts out;
  // Laid out once and used for both the fresh and the kept painting, so those two figures are free
  // of layout work.
  const app::StripShapes shapes = app::lay_out_strip(span, keys, song);
  // A draw list uses shared data such as the font and the full-screen clip rectangle that NewFrame
  // sets up, so a frame has to be open. Nothing is shown from it: EndFrame below closes it without
  // rendering.
  ImGui::NewFrame();
  ImDrawList list(ImGui::GetDrawListSharedData());
  const std::optional<std::size_t> selected = app::selected_key(s.project.timeline, state);
  // Empties the list and gives it a clip rectangle and the font texture, which ImGui's own windows
  // receive from Begin. Both paintings call it inside the timed part, so they carry the same
  // overhead.
  const auto fresh = [&] {
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  };
  out.painted_ms = bench::time_ms(frames, [&] {
    fresh();
    app::DrawListPainter painter(&list);
    app::paint_strip_shapes(painter, span, shapes, selected);
  });
  // Each call starts by emptying the list, so this is the count of one painting and not of all of
  // them.
  out.vertices = list.VtxBuffer.Size;
  app::KeptDrawing kept;
  // The second argument of draw() is the same in all calls, so the first one has to paint and the
  // later ones can reuse it. The first is one call among many and hardly moves the median.
  out.kept_ms = bench::time_ms(frames, [&] {
    fresh();
    kept.draw(&list, {1, 2}, [&](app::Painter& painter) { app::paint_strip_shapes(painter, span, shapes, selected); });
  });
  ImGui::EndFrame();
  volatile std::size_t sink = 0;
  out.laid_out_ms = bench::time_ms(frames, [&] { sink = app::lay_out_strip(span, keys, song).diamonds.size(); });
  app::StripShapesCache cache;
  // Fills the cache outside the timing. The calls timed next pass the same lists, so they measure
  // the check that nothing changed.
  cache.shapes(span, keys, song);
  out.checked_ms = bench::time_ms(frames, [&] { sink = cache.shapes(span, keys, song).diamonds.size(); });
  return out;
}

// 12. 10,000 keys spread over two hours (every third a Hold), the third
// selected, and a two-hour song in the play list as the loaded song (its
// lane needs no samples in the player). The project's timeline and songs
// come back afterwards.
void timeline_section(app::App& app, int frames) {
  session::Session& s = app.session();
  const ImGuiIO& io = ImGui::GetIO();
  // A band 150 points high along the bottom, as wide as the display.
  const app::AreaRect region{0.0f, io.DisplaySize.y - 150.0f, io.DisplaySize.x, 150.0f};
  // Whole copies, taken before anything is changed, because this section replaces the timeline and
  // adds to the songs.
  const project::Timeline stage_timeline = s.project.timeline;
  const project::SongList stage_songs = s.project.show;
  const std::optional<std::filesystem::path> stage_song = s.song_path;

  // The baseline comes first, while there is neither a key nor a loaded song; its figures show
  // what the panel costs without content.
  s.project.timeline = project::Timeline{};
  s.song_path.reset();
  const std::vector<double> empty_ms = time_timeline_panel(app, region, frames);

  project::Timeline& timeline = s.project.timeline;
  for (std::size_t i = 0; i < kTimelineKeys; ++i) {
    project::CamKey key;
    // 7,200 s over 10,000 keys put them 0.72 s apart: key 5,000 stands at 3,600 s and the last at
    // 7,199.28 s. The keys are added in order of time.
    key.t = kTimelineSongSeconds * static_cast<float>(i) / static_cast<float>(kTimelineKeys);
    key.eye = {static_cast<float>(i % 17), -20.0f, 5.0f};
    key.ease = i % 3 == 0 ? project::Ease::Hold : project::Ease::Smooth;
    timeline.keys.push_back(key);
  }
  timeline.loop_on = true;
  timeline.loop_in = 600.0f;
  timeline.loop_out = 1800.0f;
  // An index into the keys just made. With a key selected the panel also draws the key editor,
  // which the check below looks for.
  test::staged_timeline(app).selected_key = 2;
  project::SongShow song;
  song.path = "/bench/two-hours.wav";
  song.title = "two hours";
  song.duration = kTimelineSongSeconds;
  // Four values for each second of the song, 28,800 in all.
  for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(kTimelineSongSeconds); ++i)
    song.energy.push_back(0.5f + 0.5f * std::sin(0.01f * static_cast<float>(i)));
  // One cue every 3.6 s, the last at 7,196.4 s, just before the song ends. The action is left at
  // its default.
  for (std::size_t i = 0; i < 2000; ++i) song.cues.push_back(project::Cue{3.6f * static_cast<float>(i), {}});
  s.project.show.items.push_back(std::move(song));
  // The path is read back from the list because the local song has been moved from.
  s.song_path = s.project.show.items.back().path;

  app::ui::Recorder recorder;
  app::ui::set_recorder(&recorder);
  ImGui::NewFrame();
  app.timeline_panel().draw(region);
  ImGui::Render();
  app::ui::set_recorder(nullptr);
  // Looks for the strip and for the key editor's easing control by id. If either is missing, the
  // panel drew less than intended and the verdict fails.
  const bool drawn = recorder.find_id("timeline_strip") != nullptr && recorder.find_id("timeline_ease") != nullptr;
  const std::vector<double> full_ms = time_timeline_panel(app, region, frames);
  // Drags the middle key, index 5,000. It runs after the undisturbed measurement because it shifts
  // that key for good.
  const std::vector<double> drag_ms = time_timeline_panel(app, region, frames, kTimelineKeys / 2);
  const StripParts parts = time_strip_parts(app, region.w, frames);

  // All three are restored together, and the selection is cleared below, as index 2 need not exist
  // in the sample stage's timeline.
  s.project.timeline = stage_timeline;
  s.project.show = stage_songs;
  s.song_path = stage_song;
  test::staged_timeline(app).selected_key.reset();

  const Figures full = figures(full_ms);
  const Figures empty = figures(empty_ms);
  std::printf("Timeline panel: %zu keys, a %.0f s song lane of %zu energy values and 2000 cues, %.0f x %.0f points "
              "(strip and key editor %s)\n",
              kTimelineKeys, kTimelineSongSeconds, 4 * static_cast<std::size_t>(kTimelineSongSeconds), region.w,
              region.h, drawn ? "drawn" : "NOT drawn");
  std::printf("target ui_timeline_panel_p99: %.3f ms (%.1f ms) %s; median %.3f ms; empty timeline, no song: "
              "median %.3f ms, p99 %.3f ms\n",
              full.p99, kTimelineP99TargetMs, bench::verdict(drawn && full.p99 < kTimelineP99TargetMs), full.median,
              empty.median, empty.p99);
  const Figures drag = figures(drag_ms);
  std::printf("Timeline panel while a key is dragged (its time changes every frame): median %.3f ms, p99 %.3f ms\n",
              drag.median, drag.p99);
  std::printf("Timeline strip alone, medians: its shapes painted into a draw list %.3f ms (%d vertices), copied as "
              "kept %.3f ms; the shapes worked out from the lists %.3f ms; the lists checked unchanged %.3f ms\n",
              parts.painted_ms, parts.vertices, parts.kept_ms, parts.laid_out_ms, parts.checked_ms);
}

// Which sections run: all of them, or one part short enough for callgrind.
enum class Only { All, Tabs, Timeline };

// Returns 1 when the GL context, the App or the sample stage cannot be had, and 0 otherwise; a
// missed target is printed and does not change the result. In a partial run the skipped loops run
// zero times and their figures are not printed.
int run(int frames, Only only) {
  const bool tabs_only = only == Only::Tabs;
  render::HeadlessGl::Error error{};
  // Declared before the harness and so destroyed after it: the App's GL objects still have a
  // context when they are released.
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  test::AppHarness h({.view_scale = std::nullopt});
  if (!h.ok()) {
    std::printf("App::new_ failed: %s\n", h.error().c_str());
    return 1;
  }
  if (!h.run_until_loaded()) {
    std::printf("the sample stage did not load\n");
    return 1;
  }
  app::App& app = h.app();
  test::use_quick_render(app);
  session::Session& s = app.session();
  s.project.presets.clear();
  for (std::size_t i = 0; i < kSavedViews; ++i) {
    project::Camera camera = app.camera();
    // Each view is turned 0.001 radians further than the one before, so no two saved views are
    // alike.
    camera.yaw += 0.001f * static_cast<float>(i);
    s.project.presets.push_back(project::CameraPreset{"Góc " + std::to_string(i + 1), camera});
  }
  app.show_tab(app::LeftTab::Cameras);
  // A cap with a frozen clock: after the first picture the view is never due.
  s.project.render.fps_cap = 30;
  s.project.render.render_scale = 0.5f;
  for (int i = 0; i < 5; ++i) h.frame();
  // The harness records every item for its tests; the program does not.
  app::ui::set_recorder(nullptr);

  ImGuiIO& io = ImGui::GetIO();
  // With no platform back end to measure time, ImGui is told that each frame lasts a sixtieth of a
  // second.
  io.DeltaTime = 1.0f / 60.0f;
  // Leaves before the rig and the other sections are built, which keeps a run under an instruction
  // counter short.
  if (only == Only::Timeline) {
    timeline_section(app, frames);
    return 0;
  }
  // Read after the harness has drawn some frames, so it is the rectangle the App's layout has
  // settled on. The straight copy is given the same one.
  const app::AreaRect region = app.driver().layout.left;
  // Sets the first two members, the camera copy and the pointer to the saved views; the others
  // keep their defaults.
  StraightTab straight{app.camera(), &s.project.presets};
  straight.scene_button = s.model && !s.model->scenes.empty();

  // 1. The panel and its straight copy, alternating frame by frame so that
  // both see the same machine.
  Alternated cameras;
  if (!tabs_only)
    cameras = alternate(frames, [&] { app.left_panel().draw(region); }, [&] { straight_panel(straight, region); });
  // These are references into `cameras`, which lives to the end of the function. In a tabs-only
  // run they refer to empty lists.
  const std::vector<double>& panel_ms = cameras.tab_ms;
  const std::vector<double>& straight_ms = cameras.straight_ms;
  const std::array<int, 2>& vertices = cameras.vertices;

  // 2. The whole interface frame, the view not due.
  const auto rendered_before = app.driver().last_view_render;
  std::vector<double> frame_ms;
  for (int f = 0; f < (tabs_only ? 0 : frames); ++f) {
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    // App::ui is called directly and not through h.frame(), so the sample has the interface alone
    // and none of the harness's work.
    app.ui(h.fake());
    frame_ms.push_back(bench::ms_since(t0));
    ImGui::Render();
    h.fake().clear_input();
  }
  // The stamp of the last render has to be unchanged after all these frames. If it is not, the
  // report says that its figures include a render.
  const bool view_stayed = app.driver().last_view_render == rendered_before;

  // 3. Steady frames, the view rendered in each.
  s.project.render.fps_cap = 0;
  // Changing the scale can change the view's texture, so the frames that follow let that happen
  // before the counter is read.
  s.project.render.render_scale = 0.25f;
  h.frame();
  h.advance(1.0 / 60.0);
  h.frame();
  const std::uint64_t takes_before = app.view().texture_takes;
  int renders = 0;
  for (int f = 0; f < (tabs_only ? 0 : frames); ++f) {
    h.advance(1.0 / 60.0);
    // Comparing the stamp before and after the frame counts the real renders. Without that number,
    // zero texture takes could also mean that nothing was rendered.
    const auto previous = app.driver().last_view_render;
    h.frame();
    renders += app.driver().last_view_render != previous ? 1 : 0;
  }
  const std::uint64_t takes = app.view().texture_takes - takes_before;

  // 4. The Objects tab and an open tree level. The group is opened by a click
  // of the harness (which records items), then the frames are timed bare.
  for (std::size_t i = 0; i < kObjectEdits; ++i) {
    project::ObjectEdit edit;
    // The number i goes into the path, so each of the 20,000 edits names a different object and
    // none replaces another.
    edit.path = {0x6000000000000000ULL + i};
    edit.hidden = true;
    s.project.edits.objects.push_back(std::move(edit));
  }
  app.show_tab(app::LeftTab::Objects);
  // The lambda below refers to this model, so the model has to live as long as the lambda is used;
  // the harness's hook is cleared for the same reason before the timing.
  const skp::SkpModel tree_model = test::group_of(kTreeRows);
  const auto tree_window = [&] {
    ImGui::SetNextWindowPos({region.x + region.w + 10.0f, 10.0f});
    ImGui::SetNextWindowSize({400.0f, 600.0f});
    ImGui::Begin("bench tree", nullptr, ImGuiWindowFlags_NoSavedSettings);
    // A fresh, empty path on each call: the tree is drawn from the root at depth 0.
    project::ObjectPath path;
    app.objects_tab().object_tree(tree_model, tree_model.root, path, 0);
    ImGui::End();
  };
  // Lets the harness draw the tree within its own frame, so that the group's row is recorded and
  // can be clicked.
  h.extra_ui = tree_window;
  h.frame();
  bool opened = false;
  if (const app::ui::RecordedItem* group = h.item("Nhóm")) {
    // Clicks 8 points left of the recorded text at half its height, beside the name and not on it.
    // The frame after it draws the opened level.
    opened = h.click_at({group->rect.x0 - 8.0f, (group->rect.y0 + group->rect.y1) / 2.0f});
    h.frame();
  }
  std::size_t rows = 0;
  // Counts the child rows in the last recorded frame; the number is printed with the target so
  // that a level left closed would show.
  for (const app::ui::RecordedItem& item : h.recorder().items) rows += item.shown == "Phần" ? 1 : 0;
  h.extra_ui = nullptr;
  app::ui::set_recorder(nullptr);
  const app::AreaRect objects_region = app.driver().layout.left;
  std::vector<double> objects_ms;
  for (int f = 0; f < (tabs_only ? 0 : frames); ++f) {
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    // Both are drawn within one sample, so the 1 ms target is for the two together.
    app.left_panel().draw(objects_region);
    tree_window();
    objects_ms.push_back(bench::ms_since(t0));
    ImGui::Render();
  }

  // 5. The Lights tab on the generated rig, one type section open and the
  // panel scrolled to it.
  GeneratedRig rig = generated_rig();
  // A copy, since the straight tabs take their settings from rig.types later on.
  s.project.lights.types = rig.types;
  // Returns the keys of the types concerned. It is worked out while the rig still holds its
  // groups, which are moved into the engine further down.
  const std::vector<std::string> overlaps = lights::patch_overlaps(s.project.lights, rig.detection.groups);
  StraightLights straight_lights;
  for (std::size_t g = 0; g < rig.detection.groups.size(); ++g) {
    const std::string& key = rig.detection.groups[g].key;
    straight_lights.headers.push_back(app::drawable(header_text(
        rig.detection.groups[g], rig.types[g], std::find(overlaps.begin(), overlaps.end(), key) != overlaps.end())));
  }
  // Taken before the detection is moved into the engine; the header texts, the reveal and the
  // Effects copy go on using this list.
  const std::vector<lights::detect::FixtureGroup> rig_groups = rig.detection.groups;
  std::optional<lights::dmx::DmxInput> listeners;
  // Putting a new engine in place destroys the old one together with its DMX input. The input is
  // moved out first and handed to the new engine, so it lives on.
  if (s.engine) listeners = std::move(s.engine->dmx);
  s.engine.emplace(std::move(rig.detection));
  s.engine->dmx = std::move(listeners);
  // Taken after the generated types are installed, so the copy starts from the settings that the
  // tab will show.
  straight_lights.config = s.project.lights;
  straight_lights.pyro = s.project.pyro;
  straight_lights.types = rig.types;
  straight_lights.counts = i18n::tr_format("{} đèn · {} loại", kLightFixtures, kLightTypes);
  straight_lights.receive = s.engine->dmx_status();
  if (!overlaps.empty())
    straight_lights.overlap_warning = app::drawable(i18n::tr_format(
        "⚠ Trùng kênh DMX giữa {} loại đèn — sửa Universe/Địa chỉ hoặc bấm Tự patch lại", overlaps.size()));
  straight_lights.open_channels = i18n::tr_format("{} kênh/đèn", lights::footprint(rig.types[kOpenGroup]));
  straight_lights.test_light = app::drawable(i18n::tr("💡 Sáng thử"));
  straight_lights.not_light = app::drawable(i18n::tr("✖ Không phải đèn"));
  straight_lights.aim = i18n::tr_format("Hướng: {}", i18n::tr("Tự động"));
  straight_lights.rig_format = "%u" + std::string(i18n::tr(" đèn tối đa"));

  app.show_tab(app::LeftTab::Lights);
  // Hands the tab the key of the type to reveal; the loop below then draws it and checks that the
  // section's body appears.
  test::staged_reveal(app) = rig_groups[kOpenGroup].key;
  const app::AreaRect lights_region = app.driver().layout.left;
  app::ui::Recorder recorder;
  app::ui::set_recorder(&recorder);
  // Looks for the header by its full text first and by name and count sign second, in case the tab
  // words the rest differently. Returns null when neither was recorded. The pointer goes stale at
  // the next recorder.clear().
  const auto open_header = [&]() -> const app::ui::RecordedItem* {
    const app::ui::RecordedItem* item = recorder.find(straight_lights.headers[kOpenGroup], app::ui::ItemKind::Header);
    return item != nullptr ? item : recorder.find(rig_groups[kOpenGroup].name + " ×", app::ui::ItemKind::Header);
  };
  // Wheel notches over the panel until the open section's header is near
  // the panel's top (each notch lands on the frame after it was set).
  io.MousePos = ImVec2(lights_region.x + lights_region.w * 0.5f, lights_region.y + lights_region.h * 0.5f);
  float app_header_y = -1.0f;
  bool body_drawn = false;
  // Gives up after 400 frames, so a header that never reaches the top cannot hang the run. It
  // stops as soon as the header is within 60 points of the panel's top.
  for (int step = 0; step < 400; ++step) {
    recorder.clear();
    ImGui::NewFrame();
    app.left_panel().draw(lights_region);
    ImGui::Render();
    const app::ui::RecordedItem* header = open_header();
    // The defaults button is part of an open type's body, so finding it shows that the section is
    // open. The answer is printed, as a closed section would make the tab look cheap.
    body_drawn = recorder.find(i18n::tr("Mặc định"), app::ui::ItemKind::Button) != nullptr;
    // Without a recorded header there is nothing to aim at: the frame is drawn again without
    // turning the wheel.
    if (header == nullptr) continue;
    app_header_y = header->rect.y0;
    if (app_header_y <= lights_region.y + 60.0f) break;
    io.MouseWheel = -1.0f;
  }
  io.MousePos = ImVec2(-1.0f, -1.0f);
  app::ui::set_recorder(nullptr);
  // The straight copy scrolled so that its open header sits where the tab's does.
  straight_lights.scroll = 0.0f;
  // Unscrolled frames come first, so that open_header_y becomes the header's natural position in
  // the copy.
  for (int f = 0; f < 3; ++f) {
    ImGui::NewFrame();
    straight_left(straight_lights, lights_region);
    ImGui::Render();
  }
  // The difference of the two positions is the offset needed: a header at 2,400 in the unscrolled
  // copy and at 90 in the tab needs 2,310. It is kept at 0 or above, because a negative value
  // would tell draw() not to scroll.
  if (app_header_y >= 0.0f) straight_lights.scroll = std::max(straight_lights.open_header_y - app_header_y, 0.0f);
  for (int f = 0; f < 3; ++f) {
    ImGui::NewFrame();
    straight_left(straight_lights, lights_region);
    ImGui::Render();
  }

  auto [lights_ms, lights_straight_ms, lights_vertices] = alternate(
      frames, [&] { app.left_panel().draw(lights_region); }, [&] { straight_left(straight_lights, lights_region); });

  // 6. The Effects tab on the same rig (40 laser groups) and the sample
  // stage's effect devices, scrolled to the top.
  StraightEffects straight_effects;
  straight_effects.pyro = s.project.pyro;
  straight_effects.title = app::drawable(i18n::tr("🎆 Pháo & hiệu ứng sân khấu"));
  const std::vector<pyro::EffectDevice>& devices = s.pyro_state.devices();
  // Counts the devices that came with the model; the status line gives the others as placed by the
  // App.
  const auto found = static_cast<std::size_t>(
      std::count_if(devices.begin(), devices.end(), [](const pyro::EffectDevice& d) { return d.from_model; }));
  straight_effects.status =
      devices.empty()
          ? std::string(i18n::tr("Chưa có thiết bị hiệu ứng (cần sàn sân khấu trước màn LED chính, hoặc component "
                                 "pháo trong model)."))
          : i18n::tr_format("{} thiết bị: {} trong model, {} app tự đặt.", devices.size(), found, devices.size() - found);
  if (!devices.empty()) {
    straight_effects.fire.emplace_back(app::drawable(i18n::tr("💥 Bắn tất cả (P)")), true);
    static constexpr std::array kSymbols{"✨", "💨", "🔥", "🎊", "🌠", "🎆"};
    // The kind's numeric value indexes the symbols, so these have to stand in the order of the
    // enum. A kind with no device is added too, with false, and its button is drawn disabled.
    for (const project::PyroKind kind : pyro::kAllKinds) {
      const auto n = static_cast<std::size_t>(
          std::count_if(devices.begin(), devices.end(), [&](const pyro::EffectDevice& d) { return d.kind == kind; }));
      straight_effects.fire.emplace_back(app::drawable(std::string(kSymbols[static_cast<std::size_t>(kind)]) + " " +
                                                       std::string(pyro::kind_label(kind)) + " ×" + std::to_string(n)),
                                         n > 0);
    }
  }
  straight_effects.matrix_title = app::drawable("🔲 LED matrix");
  straight_effects.laser_title = app::drawable("✳ Laser");
  straight_effects.colour_text = i18n::tr_format("Màu laser: {}", i18n::tr("RGB (đủ màu)"));
  std::size_t laser_groups = 0;
  for (std::size_t g = 0; g < rig_groups.size(); ++g) {
    const lights::detect::FixtureGroup& group = rig_groups[g];
    // True for the groups that the program adds by itself. Others count as part of the model and
    // switch off the controls for adding more.
    const bool own = group.key == performers::kLaserFrontKey || group.key == performers::kLaserTopKey ||
                     group.key == performers::kLedMatrixKey;
    if (group.kind == static_cast<std::uint8_t>(project::FixtureKind::Matrix)) {
      straight_effects.own_matrix = straight_effects.own_matrix || !own;
      straight_effects.matrix_lines.push_back(group.name + ": " + std::to_string(group.count) + " " +
                                              std::string(i18n::tr("đèn")) +
                                              (own ? std::string() : std::string(i18n::tr(" (trong model)"))));
    }
    if (group.kind != static_cast<std::uint8_t>(project::FixtureKind::Laser)) continue;
    ++laser_groups;
    straight_effects.own_lasers = straight_effects.own_lasers || !own;
    const std::string shown = group.key == performers::kLaserFrontKey ? std::string(i18n::tr("Laser sàn trước (tự thêm)"))
                              : group.key == performers::kLaserTopKey
                                  ? std::string(i18n::tr("Laser trên màn chính (tự thêm)"))
                                  : group.name;
    // Group and type share the index g, so the label from the one and the settings from the other
    // belong together.
    straight_effects.lasers.push_back({shown + " ×" + std::to_string(group.count), rig.types[g]});
  }
  app.show_tab(app::LeftTab::Effects);
  io.MousePos = ImVec2(lights_region.x + lights_region.w * 0.5f, lights_region.y + lights_region.h * 0.5f);
  for (int f = 0; f < 3; ++f) {
    ImGui::NewFrame();
    app.left_panel().draw(lights_region);
    ImGui::Render();
    // Set after the frame, for the next one to use. One such turn outlives the loop, so the wheel
    // is cleared below before the timing starts.
    io.MouseWheel = 1000.0f;
  }
  io.MouseWheel = 0.0f;
  io.MousePos = ImVec2(-1.0f, -1.0f);
  auto [effects_ms, effects_straight_ms, effects_vertices] = alternate(
      frames, [&] { app.left_panel().draw(lights_region); }, [&] { straight_left(straight_effects, lights_region); });

  // 7. The address probe: one probe timed, then the Lights tab with its
  // network section open over 30 s of a stepped clock, probes counted.
  std::vector<double> probe_ms;
  std::shared_ptr<const app::LocalAddresses> probed;
  // Five real probes, each a full round over all targets; the last result is kept for the report.
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    probed = std::make_shared<const app::LocalAddresses>(app::probe_local_addresses(app::probe_address_facing));
    probe_ms.push_back(bench::ms_since(t0));
  }
  // The clock and the counter are shared pointers because the functions given to the App hold them
  // too; they stay alive for as long as those functions do.
  auto probe_clock = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  auto probes = std::make_shared<int>(0);
  app::set_address_probe(
      [probes](platform::Ipv4Endpoint target) {
        // One probe asks for several targets, so only the first target is counted: the counter
        // then holds the number of probes and not of addresses.
        if (target == app::kAddressProbeTargets.front()) ++*probes;
        return app::probe_address_facing(target);
      },
      [probe_clock] { return *probe_clock; });
  app.show_tab(app::LeftTab::Lights);
  app::ui::set_recorder(&recorder);
  const auto recorded_frame = [&] {
    recorder.clear();
    ImGui::NewFrame();
    app.left_panel().draw(lights_region);
    ImGui::Render();
  };
  recorded_frame();
  bool network_open = false;
  if (const app::ui::RecordedItem* header = recorder.find(i18n::tr("Mạng Art-Net / sACN"), app::ui::ItemKind::Header)) {
    io.MousePos = ImVec2((header->rect.x0 + header->rect.x1) * 0.5f, (header->rect.y0 + header->rect.y1) * 0.5f);
    // A click takes separate frames, because ImGui notices a press or release by comparing with
    // the frame before: one to hover, one with the button down, one with it up.
    recorded_frame();
    io.MouseDown[0] = true;
    recorded_frame();
    io.MouseDown[0] = false;
    recorded_frame();
    io.MousePos = ImVec2(-1.0f, -1.0f);
    recorded_frame();
    // The Art-Net checkbox is drawn inside the section, so finding it proves that the click opened
    // it. The verdict depends on this, as a closed section might never ask for addresses.
    network_open = recorder.find(i18n::tr("Nhận Art-Net (cổng 6454)"), app::ui::ItemKind::Checkbox) != nullptr;
  }
  app::ui::set_recorder(nullptr);
  constexpr int kProbeFrames = 300;
  // 300 frames of 0.1 s cover 30 s on the stepped clock, however fast the loop really runs.
  constexpr double kProbeStepSeconds = 0.1;
  *probes = 0;
  for (int f = 0; f < (tabs_only ? 0 : kProbeFrames); ++f) {
    ImGui::NewFrame();
    app.left_panel().draw(lights_region);
    ImGui::Render();
    *probe_clock += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kProbeStepSeconds));
  }
  const int probes_made = *probes;
  app::reset_local_addresses();
  const double probed_span = kProbeFrames * kProbeStepSeconds;
  // One probe at the start and one for each full cache time after it: with 5 s kept over 30 s that
  // is 6 + 1 = 7.
  const int probes_allowed = static_cast<int>(std::floor(probed_span / app::kAddressCacheSeconds)) + 1;

  const Figures panel = figures(panel_ms);
  const Figures direct = figures(straight_ms);
  const Figures whole = figures(frame_ms);
  const double ratio = direct.median > 0.0 ? panel.median / direct.median : 0.0;
  if (!tabs_only) {
    std::printf("%d frames each; Cameras tab with %zu saved views, panel %.0f x %.0f points; vertices drawn: "
                "panel %d, straight %d\n",
                frames, kSavedViews, region.w, region.h, vertices[0], vertices[1]);
    std::printf("target ui_left_panel_p99: %.3f ms (%.1f ms) %s; median %.3f ms\n", panel.p99, kP99TargetMs,
                bench::verdict(panel.p99 < kP99TargetMs), panel.median);
    std::printf("target ui_vs_straight_imgui: %.2fx (%.1fx) %s; straight ImGui median %.3f ms, p99 %.3f ms "
                "(p99 ratio %.2fx)\n",
                ratio, kRatioTarget, bench::verdict(ratio <= kRatioTarget), direct.median, direct.p99,
                direct.p99 > 0.0 ? panel.p99 / direct.p99 : 0.0);
    std::printf("target ui_frame_p99 (App::ui, no view render): %.3f ms (%.1f ms) %s; median %.3f ms%s\n", whole.p99,
                kP99TargetMs, bench::verdict(whole.p99 < kP99TargetMs), whole.median,
                view_stayed ? "" : " (the view rendered during it: figures include a render)");
    std::printf("target view_texture_takes: %llu over %d steady frames with %d renders (0) %s\n",
                static_cast<unsigned long long>(takes), frames, renders, bench::verdict(takes == 0));
    const Figures objects = figures(objects_ms);
    std::printf("target ui_objects_tab_p99 (Objects tab with %zu edits, a tree level of %zu rows open%s): "
                "%.3f ms (%.1f ms) %s; median %.3f ms\n",
                kObjectEdits, rows, opened ? "" : ", the group did not open", objects.p99, kObjectsP99TargetMs,
                bench::verdict(opened && objects.p99 < kObjectsP99TargetMs), objects.median);
  }
  // Prints the two lines for a tab and its copy: its p99 against its own target, then the ratio of
  // the medians against the common one. The ratio is 0 when the copy has no measurable median.
  const auto compare = [&](const char* name, const std::vector<double>& ms, const std::vector<double>& copy_ms,
                           double p99_target) {
    const Figures tab = figures(ms);
    const Figures copy = figures(copy_ms);
    const double tab_ratio = copy.median > 0.0 ? tab.median / copy.median : 0.0;
    std::printf("target ui_%s_tab_p99: %.3f ms (%.1f ms) %s; median %.3f ms\n", name, tab.p99, p99_target,
                bench::verdict(tab.p99 < p99_target), tab.median);
    std::printf("target ui_%s_vs_straight_imgui: %.2fx (%.1fx) %s; straight ImGui median %.3f ms, p99 %.3f ms "
                "(p99 ratio %.2fx)\n",
                name, tab_ratio, kRatioTarget, bench::verdict(tab_ratio <= kRatioTarget), copy.median, copy.p99,
                copy.p99 > 0.0 ? tab.p99 / copy.p99 : 0.0);
  };
  std::printf("Lights tab: %zu types, %zu fixtures over %zu universes, %zu overlapping, a %zu-byte channel text; "
              "section %zu open (body drawn: %s), its header at y %.0f in the tab and %.0f straight; vertices drawn: "
              "panel %d, straight %d\n",
              rig_groups.size(), s.engine->fixtures.size(), s.engine->wanted_universes(s.project.lights).size(),
              overlaps.size(), rig.types[kHugeGroup].channels.size(), kOpenGroup, body_drawn ? "yes" : "no",
              app_header_y, straight_lights.open_header_y, lights_vertices[0], lights_vertices[1]);
  compare("lights", lights_ms, lights_straight_ms, kLightsP99TargetMs);
  {
    // Where a slow tab's time goes: the per-frame rules it calls, alone.
    volatile std::size_t sink = 0;
    const double overlaps_ms =
        bench::time_ms(3, [&] { sink = lights::patch_overlaps(s.project.lights, s.engine->groups).size(); });
    const double huge_ms = bench::time_ms(3, [&] { sink = lights::footprint(s.project.lights.types[kHugeGroup]); });
    // Goes through all types, the huge one included, so the difference to the figure before it is
    // what the 199 ordinary types cost.
    const double counts_ms = bench::time_ms(3, [&] {
      for (const project::TypeConfig& type : s.project.lights.types) sink = lights::footprint(type);
    });
    std::printf("Lights tab's rules alone, one call each: patch_overlaps %.3f ms; footprint of the 1 MB type %.3f ms, "
                "of all %zu types %.3f ms\n",
                overlaps_ms, huge_ms, s.project.lights.types.size(), counts_ms);
  }
  std::printf("Effects tab: %zu laser groups, %zu effect devices; vertices drawn: panel %d, straight %d\n",
              laser_groups, devices.size(), effects_vertices[0], effects_vertices[1]);
  compare("effects", effects_ms, effects_straight_ms, kEffectsP99TargetMs);
  // Stops before the probe report as well: its loop ran zero frames in this mode, so there is no
  // count to judge.
  if (tabs_only) return 0;
  std::printf("target address_probe_ms (one probe of %zu targets, found \"%s\"): %.3f ms, slowest of %zu %.3f ms\n",
              app::kAddressProbeTargets.size(), probed ? probed->joined.c_str() : "", bench::median(probe_ms),
              probe_ms.size(), *std::max_element(probe_ms.begin(), probe_ms.end()));
  // At least one probe is required too, or a section that never asked would pass the limit.
  std::printf("target address_probes: %d over %d frames spanning %.0f s of the clock, network section %s (at most %d, "
              "one per %.0f s) %s\n",
              probes_made, kProbeFrames, probed_span, network_open ? "open" : "not opened", probes_allowed,
              app::kAddressCacheSeconds, bench::verdict(network_open && probes_made >= 1 && probes_made <= probes_allowed));
  // These come last because they replace the songs, the performers, the model and the timeline,
  // which the figures printed above still relied on.
  tab_sections(app, region, frames);
  tag_section(app, region, frames);
  timeline_section(app, frames);
  return 0;
}

}  // namespace

// Raises the frame count to at least 600, so that the p99 leaves a few samples above it: "100" and
// a word that is no number both give 600, while "2000" is taken as it is.
int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 600) : 600;
  // "tabs": only the Lights and Effects tabs beside their straight copies;
  // "timeline": only the timeline panel. Each is short enough to run under
  // callgrind, which counts instructions whatever else the machine runs.
  const char* part = argc > 2 ? argv[2] : "";
  // Any other word, and no word at all, runs everything.
  return run(frames, std::strcmp(part, "tabs") == 0       ? Only::Tabs
                     : std::strcmp(part, "timeline") == 0 ? Only::Timeline
                                                          : Only::All);
}
