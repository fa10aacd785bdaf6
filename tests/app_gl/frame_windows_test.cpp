// The floating windows of one frame (their order, titles, ids, default sizes
// and close buttons) and the undo and saved-view shortcuts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/timeline_ui/export_windows.hpp"
#include "app/fonts.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

// Size is the window's full, uncollapsed size, so a default size can be compared without knowing
// whether the window is folded.
struct Drawn {
  std::string name;  // title###id
  ImVec2 size;
};

// The windows drawn in the last frame whose names hold an id after "###",
// in the order the frame began them. The panels use plain ids and are left
// out.
std::vector<Drawn> floating_windows() {
  // Call it after a frame and before the next one: the frame count only advances when a new frame
  // begins, so until then it still names the frame just drawn.
  std::vector<const ImGuiWindow*> windows;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    // ImGui keeps windows from earlier frames in its list, so a closed one has to be told apart by
    // its last active frame. Child windows go too: their names start with the parent's name and
    // would carry its "###" along.
    if (w->LastFrameActive != ImGui::GetFrameCount() || (w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
    if (std::string_view(w->Name).find("###") == std::string_view::npos) continue;
    windows.push_back(w);
  }
  // The context's list follows display order, back to front, which changes with focus. The begin
  // order depends only on the sequence of the app's calls.
  std::sort(windows.begin(), windows.end(), [](const ImGuiWindow* a, const ImGuiWindow* b) {
    return a->BeginOrderWithinContext < b->BeginOrderWithinContext;
  });
  std::vector<Drawn> out;
  for (const ImGuiWindow* w : windows) out.push_back({w->Name, w->SizeFull});
  return out;
}

// ImGui takes the window's identity from "###" onward, so the translated title may change while
// the id stays. Translating here as well lets the comparison hold in whichever language is active.
std::string titled(std::string_view key, std::string_view id) { return drawable(i18n::tr(key)) + "###" + std::string(id); }

class FrameWindows : public test::GlTest {
 protected:
  // Uses EXPECT because ASSERT cannot leave a function that returns a value; callers therefore
  // check ok() again before going on.
  std::unique_ptr<AppHarness> start() {
    auto h = std::make_unique<AppHarness>(test::HarnessOptions{.args = {"missing.skp"}});
    EXPECT_TRUE(h->ok()) << h->error();
    return h;
  }

  // Nine windows open by flag. The object picker, the tenth, appears while a pick is staged, so it
  // gets a target with one level instead.
  static void open_all(App& app) {
    Panels& p = app.panels();
    p.window<VideoExportWindow>().open = p.window<StillExportWindow>().open = p.window<NdiOutWindow>().open = p.window<WifiWindow>().open = true;
    p.window<ResolumeWindow>().open = p.window<DetectionWindow>().open = p.window<QuickGuide>().open = p.window<MultiCompWindow>().open = p.window<NdiSettingsWindow>().open = true;
    PickTarget target;
    target.levels = {{"Loa", 7, ""}};
    test::staged_pick(app) = target;
  }
};

TEST_F(FrameWindows, OneFrameDrawsTheTableInOrder) {
  auto h = test::load_sample_stage();  // an export needs a model
  ASSERT_TRUE(h);
  App& app = h->app();
  open_all(app);
  h->frame();

  // The eight windows that follow the export windows. They are kept apart because both halves of
  // the test expect the same tail behind a different head.
  const std::vector<std::string> step19 = {
      titled("📡 NDI ra mạng LAN", "ndi_out"),
      drawable("📱 Xem qua WiFi (iPhone, iPad, laptop)") + "###wifi",
      titled("Chọn vật thể", "object_picker"),
      titled("🔗 Resolume Advanced Output", "resolume_window"),
      titled("🔎 Nhận diện", "detection"),
      titled("Hướng dẫn nhanh", "guide"),
      titled("Nhiều comp · nhiều máy", "multi_comps"),
      "NDI###ndi_settings",
  };
  std::vector<std::string> expected = {titled("🎬 Render video", "video_export"), titled("📷 Xuất ảnh", "still_export")};
  expected.insert(expected.end(), step19.begin(), step19.end());

  const std::vector<Drawn> drawn = floating_windows();
  std::vector<std::string> names;
  for (const Drawn& d : drawn) names.push_back(d.name);
  // Comparing whole lists catches a wrong order, a missing window and an extra one alike.
  EXPECT_EQ(names, expected);

  // The default widths (and the Resolume window's height), at zoom 1.
  const struct {
    const char* id;
    float width;
    float height;  // 0: follows the contents
  } sizes[] = {{"###ndi_out", 560, 0},   {"###wifi", 420, 0},  {"###resolume_window", 640, 560},
               {"###detection", 440, 0}, {"###guide", 520, 0}, {"###multi_comps", 460, 0}};
  // The widths in the table hold at zoom 1 only, so another zoom ends the test here rather than in
  // a row of misleading size failures.
  ASSERT_EQ(app.fonts().zoom(), 1.0f);
  for (const auto& s : sizes) {
    // Matched by the id at the end of the name, so the translated title plays no part.
    const auto found = std::find_if(drawn.begin(), drawn.end(), [&](const Drawn& d) { return d.name.ends_with(s.id); });
    ASSERT_NE(found, drawn.end()) << s.id;
    EXPECT_NEAR(found->size.x, s.width, 0.5f) << s.id;
    if (s.height > 0) {
      EXPECT_NEAR(found->size.y, s.height, 0.5f) << s.id;
    }
  }

  // With an export running, its progress window takes the settings
  // windows' place.
  test::TempDir dir("tarnis-frame-windows");
  // A reference into the session's project, so the small, single-sample picture is set there
  // before the export starts.
  project::ExportSettings& video = app.session().project.timeline.export_;
  video.width = 320;
  video.height = 240;
  video.samples = 1;
  // An empty result means that no error came back; without a running export the next frame would
  // still show the two settings windows.
  ASSERT_EQ(app.outputs().start_export(false, 0, dir / "out.mp4"), std::nullopt);
  h->frame();
  names.clear();
  for (const Drawn& d : floating_windows()) names.push_back(d.name);
  // One progress window stands where two settings windows stood, so ten names become nine.
  expected = {titled("🎬 Đang render", "export_progress")};
  expected.insert(expected.end(), step19.begin(), step19.end());
  EXPECT_EQ(names, expected);
  // Stopped while the output directory still exists: dir is declared after h and is therefore
  // destroyed before it.
  app.outputs().stop_export("test");
  h->frame();
}

// The close button sits at the right end of the title bar.
ImVec2 close_button(const ImGuiWindow* window) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float size = ImGui::GetFontSize();
  const ImRect bar = window->TitleBarRect();
  return {bar.Max.x - 2.0f * style.FramePadding.x - size * 0.5f, bar.Min.y + style.FramePadding.y + size * 0.5f};
}

TEST_F(FrameWindows, EachCloseButtonClearsItsFlag) {
  auto h = start();
  ASSERT_TRUE(h->ok());
  App& app = h->app();
  Panels& p = app.panels();
  // The pointers lead into the app's own panels, so a click handled by the app is visible through
  // them.
  const struct {
    const char* id;
    bool* flag;
  } windows[] = {
      {"###video_export", &p.window<VideoExportWindow>().open}, {"###still_export", &p.window<StillExportWindow>().open},
      {"###ndi_out", &p.window<NdiOutWindow>().open},           {"###wifi", &p.window<WifiWindow>().open},
      {"###resolume_window", &p.window<ResolumeWindow>().open}, {"###detection", &p.window<DetectionWindow>().open},
      {"###guide", &p.window<QuickGuide>().open},               {"###multi_comps", &p.window<MultiCompWindow>().open},
      {"###ndi_settings", &p.window<NdiSettingsWindow>().open},
  };
  for (const auto& w : windows) {
    *w.flag = true;
    // A window that follows its contents takes its size from what the previous frame measured. The
    // second frame puts the title bar, and so the button, where the click will look for it.
    h->frame();
    h->frame();
    const std::vector<Drawn> drawn = floating_windows();
    // Exactly one window also proves that the one closed in the previous round has not come back.
    ASSERT_EQ(drawn.size(), 1u) << w.id;
    const ImGuiWindow* window = ImGui::FindWindowByName(drawn[0].name.c_str());
    ASSERT_NE(window, nullptr) << w.id;
    const ImVec2 at = close_button(window);
    h->click_at({at.x, at.y});
    // The flag has to be clear once the click is done; the frame after it then shows that the
    // window is really no longer drawn.
    EXPECT_FALSE(*w.flag) << w.id;
    h->frame();
    EXPECT_TRUE(floating_windows().empty()) << w.id;
  }

  // The picker has no flag: its close drops the pick.
  test::staged_pick(app) = PickTarget{};
  test::staged_pick(app)->levels = {{"Loa", 7, ""}};
  h->frame();
  h->frame();
  const std::vector<Drawn> drawn = floating_windows();
  ASSERT_EQ(drawn.size(), 1u);
  const ImVec2 at = close_button(ImGui::FindWindowByName(drawn[0].name.c_str()));
  h->click_at({at.x, at.y});
  // Closing must empty the staged pick itself, since that is what keeps the picker on screen.
  EXPECT_FALSE(app.objects().pick_target().has_value());
}

TEST_F(FrameWindows, UndoChordsAndSavedViewKeys) {
  auto h = start();
  ASSERT_TRUE(h->ok());
  App& app = h->app();
  project::Project& project = app.session().project;
  project.screens.push_back(project::ScreenConfig::new_("A", project::TagRule{"A"}, 1920, 1080));
  // The undo step is taken before the rename, so it holds the name "A"; pushed afterwards, it
  // would bring back "B".
  app.push_undo("rename");
  project.screens[0].name = "B";
  h->frame();

  // Ctrl+Z with Ctrl+Y in one frame undoes only.
  h->fake().keys = {{Key::Z, true, false}, {Key::Y, true, false}};
  h->frame();
  // Had the redo run as well, it would have reversed the undo and the name would read "B".
  EXPECT_EQ(project.screens[0].name, "A");
  // Ctrl+Shift+Z redoes.
  h->fake().keys = {{Key::Z, true, true}};
  h->frame();
  EXPECT_EQ(project.screens[0].name, "B");
  h->fake().keys = {{Key::Z, true, false}};
  h->frame();
  EXPECT_EQ(project.screens[0].name, "A");
  h->fake().keys = {{Key::Y, true, false}};
  h->frame();
  EXPECT_EQ(project.screens[0].name, "B");

  // Five saved views: 7 and 0 fly nowhere, 2 flies to the second.
  for (int i = 0; i < 5; ++i) {
    // Distances 10 to 14 make the five cameras differ, so flying to the wrong view cannot pass for
    // the right one.
    project::Camera camera;
    camera.distance = 10.0f + static_cast<float>(i);
    project.presets.push_back({"v" + std::to_string(i), camera});
  }
  h->fake().keys = {{Key::Num7}, {Key::Num0}};
  h->frame();
  EXPECT_FALSE(app.view().flight.has_value());
  // Copied before the key press, because the flight may already move the camera in the frame that
  // starts it.
  const project::Camera before = app.camera();
  h->fake().keys = {{Key::Num2}};
  h->frame();
  ASSERT_TRUE(app.view().flight.has_value());
  // Digits count from 1 and the list from 0: key 2 means presets[1], with distance 11.
  EXPECT_EQ(app.view().flight->to, project.presets[1].camera);
  EXPECT_EQ(app.view().flight->from, before);
  EXPECT_LE(app.view().flight->t, 1.0f / 30.0f + 1e-6f);  // started at 0; the view may have taken one step
  // Cleared so that a flight found further down can only come from a digit pressed while typing.
  app.view().flight.reset();

  // While a text field types, neither the chords nor the digits act.
  auto typing = [&](std::vector<KeyDown> keys) {
    // ImGui turns this request into io.WantTextInput at the next NewFrame.
    ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
    h->fake().keys = std::move(keys);
    h->frame();
    // Confirms that the text field state was really on in this frame; otherwise the checks that
    // nothing happened would prove nothing.
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
  };
  typing({{Key::Z, true, false}, {Key::Num2}});
  EXPECT_EQ(project.screens[0].name, "B");
  EXPECT_FALSE(app.view().flight.has_value());
  // The same chord without typing does undo, which shows that a step was there to take all along.
  h->fake().keys = {{Key::Z, true, false}};
  h->frame();
  EXPECT_EQ(project.screens[0].name, "A");
  // The undo just made left a redo waiting, so both redo chords would change the name to "B" if
  // they got through.
  typing({{Key::Z, true, true}});
  typing({{Key::Y, true, false}});
  EXPECT_EQ(project.screens[0].name, "A");
}

}  // namespace
}  // namespace tarnis::app
