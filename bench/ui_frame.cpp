// The interface thread's cost of one frame, the stage view's render left out:
//   build/bench/ui_frame [frames]   (default 600)
// The App runs on the test harness (EGL without a display, ImGui without a
// platform back end) with the sample stage and the Cameras tab holding
// 10,000 saved views. Run it once pinned (taskset -c 0,1) and once on all
// cores.
// 1. The left panel (App::left_panel: its window, scroll area, dispatcher and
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

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/ui.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/models.hpp"
#include "app_gl/support/quick_render.hpp"
#include "bench_util.hpp"
#include "i18n/i18n.hpp"
#include "render/headless_gl.hpp"

namespace {

using namespace tarnis;

constexpr std::size_t kSavedViews = 10000;
constexpr double kP99TargetMs = 0.5;
constexpr double kRatioTarget = 1.5;
constexpr std::size_t kObjectEdits = 20000;
constexpr std::size_t kTreeRows = 400;
constexpr double kObjectsP99TargetMs = 1.0;


double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
  return v[std::min(at, v.size() - 1)];
}

// The Cameras tab's widget calls made straight to ImGui, in the tab's order
// and with the tab's texts and sizes, on the same values: what the panel
// would cost without the wrappers and the App around them.
struct StraightTab {
  project::Camera camera;
  std::vector<project::CameraPreset>* presets = nullptr;
  bool scene_button = false;
  float step = 15.0f;
  std::array<char, 256> name{};

  static void text(std::string_view shown) { ImGui::TextUnformatted(shown.data(), shown.data() + shown.size()); }

  static void hover(std::string_view shown) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    text(shown);
    ImGui::EndTooltip();
  }

  static bool button(std::string_view shown, const char* id) {
    std::string label(shown);
    label += "##";
    label += id;
    return ImGui::Button(label.c_str());
  }

  static float degrees_folded(float radians) {
    float d = std::fmod(radians * 180.0f / 3.14159265f, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return d;
  }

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
    for (const auto& [text, tip] : extra) {
      ImGui::SameLine();
      button(i18n::tr(text), text);
      hover(i18n::tr(tip));
    }
  }

  void draw() {
    text(i18n::tr("Góc có sẵn — nhìn thẳng mặt sân khấu chính"));
    static constexpr std::array kPresets{"Khán giả (FOH)", "Hàng đầu",     "Cuối khán phòng", "Toàn cảnh",
                                         "Từ trên",        "Chéo trái 45°", "Chéo phải 45°",   "Từ sân khấu"};
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    const ImGuiStyle& style = ImGui::GetStyle();
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
      const std::string_view shown = i18n::tr(kPresets[i]);
      const float width = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size()).x + 2 * style.FramePadding.x;
      if (i > 0) {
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

    const std::string header = std::string(i18n::tr("Xoay góc nhìn theo trục X · Y · Z")) + "##camturn";
    if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
      text(i18n::tr("Bước"));
      static constexpr std::array<float, 5> kSteps{1.0f, 5.0f, 15.0f, 45.0f, 90.0f};
      static constexpr std::array kStepLabels{"1°", "5°", "15°", "45°", "90°"};
      for (std::size_t i = 0; i < kSteps.size(); ++i) {
        ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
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
      glm::vec3 eye = camera.eye();
      glm::vec3 target = camera.target;
      if (ImGui::BeginTable("campos", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("fields", ImGuiTableColumnFlags_WidthStretch);
        for (auto [label, value] : {std::pair{"Máy quay (m)", &eye}, std::pair{"Nhìn vào (m)", &target}}) {
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          text(i18n::tr(label));
          ImGui::TableNextColumn();
          ImGui::PushID(label);
          const float width = std::max((ImGui::GetContentRegionAvail().x - 2 * style.ItemSpacing.x) / 3.0f, 1.0f);
          for (int axis = 0; axis < 3; ++axis) {
            if (axis > 0) ImGui::SameLine();
            ImGui::SetNextItemWidth(width);
            ImGui::PushID(axis);
            ImGui::DragFloat("##v", &(*value)[axis], 0.05f, 0.0f, 0.0f, "%.2f");
            ImGui::PopID();
          }
          ImGui::PopID();
        }
        ImGui::EndTable();
      }
      ImGui::PushTextWrapPos(0.0f);
      ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
      text(i18n::tr("Phím trong khung 3D: Z / C nghiêng hình (giữ Shift: nhanh). Góc đã xoay lưu được bằng "
                    "'+ Lưu góc hiện tại'."));
      ImGui::PopStyleColor();
      ImGui::PopTextWrapPos();
    }
    ImGui::Separator();
    text(i18n::tr("Góc đã lưu (phím 1–9)"));
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(presets->size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        ImGui::PushID(i);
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
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - save_width - style.ItemSpacing.x, 40.0f));
    ImGui::InputText("##viewname", name.data(), name.size());
    ImGui::SameLine();
    button(save, "saveview");
    ImGui::Separator();
    text(i18n::tr("Điều khiển"));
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
  ImGui::SetNextWindowPos(ImVec2(region.x, region.y));
  ImGui::SetNextWindowSize(ImVec2(region.w, region.h));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse;
  if (ImGui::Begin("left_straight", nullptr, kFlags)) {
    if (ImGui::BeginChild("left_scroll", ImVec2(0.0f, 0.0f), false)) tab.draw();
    ImGui::EndChild();
  }
  ImGui::End();
}

struct Figures {
  double median = 0.0;
  double p99 = 0.0;
};
Figures figures(const std::vector<double>& ms) { return {bench::median(ms), percentile(ms, 0.99)}; }

int run(int frames) {
  render::HeadlessGl::Error error{};
  const std::unique_ptr<render::HeadlessGl> gl = render::HeadlessGl::create(&error);
  if (!gl) {
    std::printf("no GL context: %s\n", error.text.c_str());
    return 1;
  }
  test::AppHarness h;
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
    project::Camera camera = app.camera;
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
  io.DeltaTime = 1.0f / 60.0f;
  const app::AreaRect region = app.driver.layout.left;
  StraightTab straight{app.camera, &s.project.presets};
  straight.scene_button = s.model && !s.model->scenes.empty();

  // 1. The panel and its straight copy, alternating frame by frame so that
  // both see the same machine.
  std::vector<double> panel_ms;
  std::vector<double> straight_ms;
  std::array<int, 2> vertices{};  // of the last frame of each, to show both drew alike
  for (int f = 0; f < 2 * frames; ++f) {
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    if (f % 2 == 0)
      app.left_panel(region);
    else
      straight_panel(straight, region);
    (f % 2 == 0 ? panel_ms : straight_ms).push_back(bench::ms_since(t0));
    ImGui::Render();
    vertices[static_cast<std::size_t>(f % 2)] = ImGui::GetDrawData()->TotalVtxCount;
  }

  // 2. The whole interface frame, the view not due.
  const auto rendered_before = app.driver.last_view_render;
  std::vector<double> frame_ms;
  for (int f = 0; f < frames; ++f) {
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    app.ui(h.fake());
    frame_ms.push_back(bench::ms_since(t0));
    ImGui::Render();
    h.fake().clear_input();
  }
  const bool view_stayed = app.driver.last_view_render == rendered_before;

  // 3. Steady frames, the view rendered in each.
  s.project.render.fps_cap = 0;
  s.project.render.render_scale = 0.25f;
  h.frame();
  h.advance(1.0 / 60.0);
  h.frame();
  const std::uint64_t takes_before = app.view.texture_takes;
  int renders = 0;
  for (int f = 0; f < frames; ++f) {
    h.advance(1.0 / 60.0);
    const auto previous = app.driver.last_view_render;
    h.frame();
    renders += app.driver.last_view_render != previous ? 1 : 0;
  }
  const std::uint64_t takes = app.view.texture_takes - takes_before;

  // 4. The Objects tab and an open tree level. The group is opened by a click
  // of the harness (which records items), then the frames are timed bare.
  for (std::size_t i = 0; i < kObjectEdits; ++i) {
    project::ObjectEdit edit;
    edit.path = {0x6000000000000000ULL + i};
    edit.hidden = true;
    s.project.edits.objects.push_back(std::move(edit));
  }
  app.show_tab(app::LeftTab::Objects);
  const skp::SkpModel tree_model = test::group_of(kTreeRows);
  const auto tree_window = [&] {
    ImGui::SetNextWindowPos({region.x + region.w + 10.0f, 10.0f});
    ImGui::SetNextWindowSize({400.0f, 600.0f});
    ImGui::Begin("bench tree", nullptr, ImGuiWindowFlags_NoSavedSettings);
    project::ObjectPath path;
    app.object_tree(tree_model, tree_model.root, path, 0);
    ImGui::End();
  };
  h.extra_ui = tree_window;
  h.frame();
  bool opened = false;
  if (const app::ui::RecordedItem* group = h.item("Nhóm")) {
    opened = h.click_at({group->rect.x0 - 8.0f, (group->rect.y0 + group->rect.y1) / 2.0f});
    h.frame();
  }
  std::size_t rows = 0;
  for (const app::ui::RecordedItem& item : h.recorder().items) rows += item.shown == "Phần" ? 1 : 0;
  h.extra_ui = nullptr;
  app::ui::set_recorder(nullptr);
  const app::AreaRect objects_region = app.driver.layout.left;
  std::vector<double> objects_ms;
  for (int f = 0; f < frames; ++f) {
    ImGui::NewFrame();
    const auto t0 = std::chrono::steady_clock::now();
    app.left_panel(objects_region);
    tree_window();
    objects_ms.push_back(bench::ms_since(t0));
    ImGui::Render();
  }

  const Figures panel = figures(panel_ms);
  const Figures direct = figures(straight_ms);
  const Figures whole = figures(frame_ms);
  const double ratio = direct.median > 0.0 ? panel.median / direct.median : 0.0;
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 600) : 600;
  return run(frames);
}
