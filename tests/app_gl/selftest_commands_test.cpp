// The self-test's command words on the sample stage, called as the runner
// calls them (the line split at its first blank, one call per line), with
// the fake window and the injected clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/autotest_args.hpp"
#include "app/autotest_commands.hpp"
#include "app/objects_tab_rules.hpp"
#include "app/timeline_ui/export_state.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "support/gl/gl_test.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

// State lives as long as the test: state_ carries retries and waits from one run to the next, as a
// script's lines would share them, and log_ gathers messages from the start, so count_starting
// gives totals for the whole test and not for the last command.
class SelftestCommands : public test::GlTest {
 protected:
  // Runs one script line as the runner would: it has already moved past
  // the line when the command runs.
  void run(AppHarness& h, std::string_view line) {
    const CommandLine c = split_command(line);
    const AutotestCommand* found = find_autotest_command(c.word);
    // A failed ASSERT here leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(found, nullptr) << line;
    // One stands for the line after the current one. A command that wants to be run again sets it
    // back to 0, which the source searches below check.
    state_.next_line = 1;
    // The time comes from the harness clock, so deadlines a command sets can be compared exactly
    // with h.now() plus a span.
    found->run(CommandCall{h.app(), h.fake(), state_, c.arg, h.now()});
  }

  std::size_t count_starting(std::string_view prefix) const {
    const std::vector<std::string> lines = log_.messages();
    // Matches by prefix because many messages go on with values a test does not want to spell out.
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& m) { return m.starts_with(prefix); }));
  }

  AutotestState state_;
  test::LogCapture log_{"tarnis::app", 256};
};

TEST_F(SelftestCommands, LookAndAudienceSettings) {
  auto h = test::load_sample_stage();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  project::Project& p = s.project;

  const auto crowd_before = s.scene->crowd;
  run(*h, "set sit 1");
  EXPECT_TRUE(p.crowd.sit);
  EXPECT_NE(s.scene->crowd, crowd_before);  // rebuilt at once, not on a later frame
  // Starting from true, this shows that 0.5 does not count as on: the setting goes to false rather
  // than staying as it was.
  run(*h, "set sit 0.5");
  EXPECT_FALSE(p.crowd.sit);

  // The two spellings differ in their limits: rset brings 5 down to 2, while set stores the 5 as
  // given and turns a NaN into 0.
  run(*h, "rset scale 5");
  EXPECT_EQ(p.render.render_scale, 2.0f);
  run(*h, "set render_scale 5");
  EXPECT_EQ(p.render.render_scale, 5.0f);
  run(*h, "set render_scale nan");
  EXPECT_EQ(p.render.render_scale, 0.0f);
  // Starts from High, so that the fallback can be told from no change: an unknown quality word
  // selects Balanced.
  p.render.quality = project::RenderQuality::High;
  run(*h, "rset quality x");
  EXPECT_EQ(p.render.quality, project::RenderQuality::Balanced);
  run(*h, "rset ao yes");
  EXPECT_TRUE(p.render.ao);
  // Only certain words switch the option on: yes does, 1.0 does not and switches it off.
  run(*h, "rset ao 1.0");
  EXPECT_FALSE(p.render.ao);
  // The whole settings are compared, since an unknown name must touch none of them and leave just
  // one log line.
  const project::RenderSettings before = p.render;
  run(*h, "rset bogus 1");
  EXPECT_EQ(p.render, before);
  EXPECT_EQ(count_starting("rset: unknown bogus"), 1u);

  run(*h, "fx bars x");
  EXPECT_EQ(p.lights.fx.auto_bars, 8u);
  // Set to 3 first, so the 0 below comes from the unreadable number and not from the starting
  // value.
  p.lights.fx.gobo = 3;
  run(*h, "fx gobo x");
  EXPECT_EQ(p.lights.fx.gobo, 0);
  run(*h, "fx program 4");
  // 300 is refused rather than cut to fit, so look 4 from the line before stays.
  run(*h, "fx program 300");
  EXPECT_EQ(p.lights.fx.program, project::FxProgram(project::FxLook{4}));
  run(*h, "fx lasers off");
  EXPECT_EQ(p.lights.fx.lasers_override, false);

  // On and always mean the same mode, and the bare word goes back to Auto. The modes change from
  // row to row, so no row passes on the value left by the one before.
  const struct {
    const char* line;
    project::GpuMode mode;
  } gpu[] = {{"gpu on", project::GpuMode::Always},
             {"gpu off", project::GpuMode::Off},
             {"gpu always", project::GpuMode::Always},
             {"gpu", project::GpuMode::Auto}};
  for (const auto& c : gpu) {
    run(*h, c.line);
    EXPECT_EQ(p.render.gpu_mode, c.mode) << c.line;
  }
  // Exact because the clock does not move between the commands and this check.
  EXPECT_EQ(app.driver().stats.hold_until, h->now() + std::chrono::seconds(6));
  // An infinite share ends at 0.05, not at the largest share.
  run(*h, "gpushare inf");
  EXPECT_EQ(p.render.gpu_share, 0.05f);

  // Every Flame device fires, and only those.
  run(*h, "pyro FLAME");
  // The devices and their end times are parallel lists, so one index serves both; a time above
  // zero means that the device fired.
  const auto& devices = s.pyro_state.devices();
  ASSERT_FALSE(devices.empty());
  // Guards against an empty proof: on a stage without Flame devices the loop would pass with
  // nothing fired.
  bool flame_fired = false;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const bool fired = s.pyro_state.until()[i] > 0.0f;
    EXPECT_EQ(fired, devices[i].kind == project::PyroKind::Flame) << i;
    flame_fired = flame_fired || fired;
  }
  EXPECT_TRUE(flame_fired);

  run(*h, "performers custom");
  ASSERT_FALSE(p.performers.custom.empty());
  // Dance is neither the fallback nor the gesture asked for later, so both changes can be seen: a
  // missing word gives Sing, and JUMP is matched whatever its case.
  p.performers.custom[0].gesture = project::Gesture::Dance;
  run(*h, "performers gesture 0");
  EXPECT_EQ(p.performers.custom[0].gesture, project::Gesture::Sing);
  run(*h, "performers gesture 0 JUMP");
  EXPECT_EQ(p.performers.custom[0].gesture, project::Gesture::Jump);
  run(*h, "performers gesture 99999999999999999999999 wave");  // past the end: nothing
  run(*h, "performers walk 0 inf");
  EXPECT_EQ(p.performers.custom[0].walk, 0.0f);
  run(*h, "performers auto");
  EXPECT_TRUE(p.performers.custom.empty());
}

TEST_F(SelftestCommands, CameraCommandsJump) {
  auto h = test::load_sample_stage();
  ASSERT_TRUE(h);
  App& app = h->app();

  // Starts a flight on purpose; without one, the check that the camera command leaves none would
  // prove nothing.
  app.fly_to(project::Camera{});
  // The first three numbers are the eye and the last three the point looked at. From y = -20 to y
  // = 0 at an equal height of 2 the view runs level along +y, hence yaw 0 and pitch 0.
  run(*h, "cam eye 0 -20 2 0 0 2");
  EXPECT_FALSE(app.view().flight.has_value());  // the view jumps
  EXPECT_NEAR(app.camera().yaw, 0.0f, 1e-6f);   // along +y
  EXPECT_NEAR(app.camera().pitch, 0.0f, 1e-6f);
  EXPECT_EQ(app.camera().fov_y_deg, 45.0f);
  EXPECT_NEAR(app.camera().eye().y, -20.0f, 1e-4f);

  run(*h, "camturn 0 200 0");
  // Pitch stops at 1.553 radians, just short of the quarter turn at about 1.571, so the camera
  // cannot tip over the vertical.
  EXPECT_FLOAT_EQ(app.camera().pitch, 1.553f);
  run(*h, "camturn nan 0 0");
  EXPECT_TRUE(std::isfinite(app.camera().yaw));

  run(*h, "cam bogus");
  EXPECT_EQ(app.camera(), autotest_camera(app.session()));
  run(*h, "cam foh");
  EXPECT_EQ(app.camera(), autotest_camera(app.session()));  // the fallback is the FOH preset
  // Shows that a known preset differs from the fallback; otherwise the two checks above would hold
  // even if every word gave the same camera.
  run(*h, "cam overview");
  EXPECT_NE(app.camera(), autotest_camera(app.session()));

  // Kept for both checks: a screen number past the end leaves the camera alone, a valid one moves
  // it.
  const project::Camera kept = app.camera();
  run(*h, "lookscreen 99");
  EXPECT_EQ(app.camera(), kept);
  run(*h, "lookscreen 0");
  EXPECT_NE(app.camera(), kept);
  EXPECT_EQ(app.camera().fov_y_deg, 45.0f);
}

TEST_F(SelftestCommands, ScreensAndPicks) {
  auto h = test::load_sample_stage();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  // With a single screen the star could not be told from a plain choice of the first.
  ASSERT_GE(p.screens.size(), 2u);

  run(*h, "screen * kind=gauze");
  for (const project::ScreenConfig& screen : p.screens) EXPECT_EQ(screen.kind, project::ScreenKind::Gauze);
  EXPECT_EQ(count_starting("autotest screen '"), p.screens.size());

  // Composition 2 is 1920 × 1080 (no picture of its own ever comes); the
  // main one has the project's size until a picture arrives.
  p.comp_size = {1280, 720};
  // Without a picture size the main comp counts as the project's 1280 × 720, which keeps it apart
  // from the 1920 × 1080 of composition 2.
  app.session().main_size.reset();
  // The files do not exist, yet each command still adds its source, which makes inputs 1 and 2
  // available.
  run(*h, "extra image /nonexistent/one.png");
  run(*h, "extra image /nonexistent/two.png");
  ASSERT_EQ(p.extra_sources.size(), 2u);
  const std::string first = p.screens[0].name;
  p.screens[0].input = 0;
  // The settings apply from left to right. With the input first, full means composition 2, 1920 ×
  // 1080; in the reverse order below, full is still measured on the main comp, 1280 × 720, before
  // the input changes.
  run(*h, "screen " + first + " input=2 rect=full");
  EXPECT_EQ(p.screens[0].rect, (std::array<float, 4>{0, 0, 1920, 1080}));
  p.screens[0].input = 0;
  run(*h, "screen " + first + " rect=full input=2");
  EXPECT_EQ(p.screens[0].rect, (std::array<float, 4>{0, 0, 1280, 720}));
  EXPECT_EQ(p.screens[0].input, 2u);
  // Three numbers are too few for a rectangle, so the former one stays whole.
  run(*h, "screen " + first + " rect=1;2;3");
  EXPECT_EQ(p.screens[0].rect, (std::array<float, 4>{0, 0, 1280, 720}));
  // The unreadable x is dropped and the four numbers left make the rectangle 1, 2, 3, 4; a
  // negative input becomes 0.
  run(*h, "screen " + first + " rect=1;2;x;3;4 input=-3");
  EXPECT_EQ(p.screens[0].rect, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(p.screens[0].input, 0u);
  run(*h, "extra clear");
  EXPECT_TRUE(p.extra_sources.empty());

  // The selection is stored without a range check, so its users must test it: the rect command and
  // the tab both leave the list alone.
  run(*h, "select 99");
  EXPECT_EQ(app.screen_map().selected_screen, 99u);
  const auto screens = p.screens;
  run(*h, "rect 99 1 2 3 4");
  EXPECT_EQ(p.screens, screens);
  h->frame();  // a selection past the end is no selection to the tab
  EXPECT_EQ(p.screens, screens);
  run(*h, "select " + first);
  EXPECT_EQ(app.screen_map().selected_screen, 0u);
  // A name that matches no screen keeps the old selection instead of clearing it.
  run(*h, "select nobody");
  EXPECT_EQ(app.screen_map().selected_screen, 0u);

  PickTarget target;
  // Two nested levels, outer first, each with its name and instance number.
  target.levels = {{"Ngoài", 11, ""}, {"Trong", 22, ""}};
  test::staged_pick(app) = target;
  // There are only levels 0 and 1, so 5 falls to the last, the inner one: the new screen takes its
  // name and a rule for instance 22. The pick is used up, which is why the second pickcreate below
  // makes nothing.
  run(*h, "pickcreate 5");
  EXPECT_FALSE(app.objects().pick_target().has_value());
  ASSERT_EQ(p.screens.size(), screens.size() + 1);
  EXPECT_EQ(p.screens.back().name, "Trong");
  EXPECT_EQ(p.screens.back().rules, (std::vector<project::ScreenRule>{project::InstanceRule{22}}));
  EXPECT_EQ(app.screen_map().selected_screen, p.screens.size() - 1);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  run(*h, "pickcreate");  // nothing picked: nothing made
  EXPECT_EQ(p.screens.size(), screens.size() + 1);

  // The underscore stands for a blank in the name, as blanks separate the arguments; cam2 becomes
  // the number 2 as the source.
  run(*h, "ndiout cam2 My_Out 1920 1080 50");
  ASSERT_EQ(p.ndi_out.outputs.size(), 1u);
  EXPECT_EQ(p.ndi_out.outputs[0].what, project::NdiOutputSource(std::uint64_t{2}));
  EXPECT_EQ(p.ndi_out.outputs[0].name, "My Out");
  EXPECT_EQ(p.ndi_out.outputs[0].fps, 50.0f);
  run(*h, "ndiout clear");
  EXPECT_TRUE(p.ndi_out.outputs.empty());
}

// The screen commands make the steps their panels make: a picture turn is
// the turn panel's step (no new scene), a screen made from a pick is the
// popup's, and undo brings back each list.
TEST_F(SelftestCommands, ScreenCommandsMakeTheirPanelsSteps) {
  auto h = test::load_sample_stage();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;
  ASSERT_FALSE(p.screens.empty());
  // Lets the rebuild that follows loading finish, so that the request flag and the generation read
  // below tell only of the commands.
  ASSERT_TRUE(h->run_until([&] { return !app.documents().work().rebuild_requested && !app.documents().work().rebuild_running; }));

  // A copy, not a reference: it is the state the second undo has to bring back in full.
  const std::vector<project::ScreenConfig> unturned = p.screens;
  const std::uint64_t generation = app.documents().work().rebuild_generation;
  run(*h, "ledturn 0 10 20 30");
  EXPECT_EQ(p.screens[0].turn, (std::array<float, 3>{10, 20, 30}));
  ASSERT_FALSE(app.objects().editor().undo.undo_steps().empty());
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().label, "Xoay hình màn LED");
  // A turn changes only how the picture lies on the screen, so neither a request nor a new
  // generation may appear.
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_EQ(app.documents().work().rebuild_generation, generation);

  PickTarget target;
  target.levels = {{"Ngoài", 11, ""}};
  test::staged_pick(app) = target;
  run(*h, "pickcreate 0");
  ASSERT_EQ(p.screens.size(), unturned.size() + 1);
  EXPECT_EQ(app.objects().editor().undo.undo_steps().back().label, "Sửa màn LED");
  EXPECT_TRUE(app.documents().work().rebuild_requested);

  // The two steps were made at the same clock time but have different labels, so they did not
  // merge: the first undo removes the new screen and keeps the turn, the second removes the turn.
  run(*h, "undo");
  EXPECT_EQ(p.screens.size(), unturned.size());
  EXPECT_EQ(p.screens[0].turn, (std::array<float, 3>{10, 20, 30}));
  run(*h, "undo");
  EXPECT_EQ(p.screens, unturned);
}

TEST_F(SelftestCommands, ObjectsFoundPaintedAndTurned) {
  auto h = test::load_sample_stage();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Project& p = app.session().project;

  // The search text is everything after the first blank, so it may contain blanks itself.
  run(*h, "objfind LOA PHẢI");
  ASSERT_EQ(app.objects().editor().selection.size(), 1u);
  EXPECT_EQ(count_starting("objfind LOA PHẢI: ["), 1u);
  // Copied out so that later checks name the same object even if the selection changes.
  const project::ObjectPath speaker = app.objects().editor().selection[0];
  // A search without a match logs none and leaves the earlier selection standing.
  run(*h, "objfind không có");
  EXPECT_EQ(count_starting("objfind không có: none"), 1u);
  EXPECT_EQ(app.objects().editor().selection, std::vector<project::ObjectPath>{speaker});

  const std::uint64_t generation = app.documents().work().rebuild_generation;
  // Each channel is held to 0 to 255, so 300 becomes 255 and -5 becomes 0. The colour goes both to
  // the editor's paint colour and to the selected object's edit.
  run(*h, "objpaint 300 -5 128");
  EXPECT_EQ(app.objects().editor().paint_colour, (std::array<std::uint8_t, 3>{255, 0, 128}));
  ASSERT_NE(p.edits.object(speaker), nullptr);
  EXPECT_EQ(p.edits.object(speaker)->paint, (project::EditColor{255, 0, 128}));
  EXPECT_GT(app.documents().work().rebuild_generation, generation);
  run(*h, "edits");
  EXPECT_EQ(count_starting("edits: {"), 1u);
  run(*h, "undo");
  // Undo removes the object's whole entry and does not leave an empty one behind.
  EXPECT_EQ(p.edits.object(speaker), nullptr);
  run(*h, "redo");
  ASSERT_NE(p.edits.object(speaker), nullptr);
  // Lets the work started by paint, undo and redo finish before the box is measured.
  ASSERT_TRUE(h->run_until_loaded());

  // A quarter turn about the vertical through the centre: the centre stays,
  // the box's x and y extents trade places.
  const auto box = app.objects().selection_info();
  ASSERT_TRUE(box);
  h->advance(1.0);  // a step of its own, not merged with the paint
  run(*h, "objrot 90");
  const auto turned = app.objects().selection_info();
  ASSERT_TRUE(turned);
  EXPECT_NEAR(glm::distance(turned->centre, box->centre), 0.0f, 1e-3f);
  EXPECT_NEAR(turned->max.x - turned->min.x, box->max.y - box->min.y, 1e-3f);
  EXPECT_NEAR(turned->max.y - turned->min.y, box->max.x - box->min.x, 1e-3f);
  run(*h, "objclear");
  EXPECT_TRUE(app.objects().editor().selection.empty());
}

// A scale that would collapse the object or throw it past float range, and
// a move past the move limit or not a number, are refused before they reach
// the project, with a word; ordinary ones apply.
TEST_F(SelftestCommands, ObjectScalesAndMovesOutsideTheirRangeAreRefused) {
  auto h = test::load_sample_stage();
  ASSERT_TRUE(h);
  App& app = h->app();
  run(*h, "objfind LOA PHẢI");
  ASSERT_EQ(app.objects().editor().selection.size(), 1u);
  // The value 1e40 does not fit a float, whose largest is about 3.4e38, while 1e30 does and is
  // refused all the same. The move 8000, 8000, 0 is about 11314 long although neither axis exceeds
  // 8000.
  const struct {
    const char* command;
    const char* arg;
    bool applied;
  } cases[] = {{"objscale", "0", false},       {"objscale", "-2", false},     {"objscale", "1e30", false},
               {"objscale", "nan", false},     {"objscale", "1e40", false},   {"objscale", "0.5", true},
               {"objscale", "2", true},        {"objmove", "1e30 0 0", false}, {"objmove", "0 nan 0", false},
               {"objmove", "0 0 1e40", false}, {"objmove", "8000 8000 0", false}, {"objmove", "1 0 0.5", true}};
  for (const auto& c : cases) {
    const bool scale = std::string_view(c.command) == "objscale";
    SCOPED_TRACE(std::string(c.command) + " " + c.arg);
    // Taken anew for each row because applied edits stay. Scaling by 2 after 0.5 gives a total of
    // 1 again, but still differs from the state just before it.
    const project::Edits before = app.session().project.edits;
    // Removes the toast of the row before, so that one found afterwards belongs to this command.
    app.notifier().clear();
    run(*h, std::string(c.command) + " " + c.arg);
    if (c.applied) {
      EXPECT_NE(app.session().project.edits, before);
      EXPECT_FALSE(app.notifier().toast());
    } else {
      EXPECT_EQ(app.session().project.edits, before);
      ASSERT_TRUE(app.notifier().toast());
      EXPECT_EQ(app.notifier().toast()->shown(), scale ? objtab::kScaleRefused : objtab::kMoveRefused);
      // The log repeats the argument as typed, for example "objscale: scale 1e30 refused", so each
      // refused row looks for a line of its own.
      const std::string logged =
          std::string(c.command) + (scale ? ": scale " : ": move ") + c.arg + " refused";
      EXPECT_EQ(count_starting(logged), 1u);
    }
    // An applied edit starts a rebuild; it is finished here so that the next row starts from a
    // settled scene.
    ASSERT_TRUE(h->run_until_loaded());
  }
}

TEST_F(SelftestCommands, ExportWordsReachTheSettingsAndTheWait) {
  auto h = test::load_sample_stage();
  ASSERT_TRUE(h);
  App& app = h->app();
  test::TempDir dir("tarnis-selftest-export");
  // The current directory belongs to the whole process. The last line puts it back before the
  // temporary directory goes, and the checks in between are EXPECTs, so a failed one does not skip
  // it.
  const auto old_dir = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());  // where "render.mp4" lands

  // Without arguments the command fills in every setting itself; the checks below list those
  // defaults.
  run(*h, "export");
  const project::ExportSettings& video = app.session().project.timeline.export_;
  EXPECT_EQ(video.width, 1280u);
  EXPECT_EQ(video.height, 720u);
  EXPECT_EQ(video.fps, 30u);
  EXPECT_EQ(video.samples, 4u);
  EXPECT_EQ(video.shutter_deg, 180.0f);
  EXPECT_EQ(video.format, project::ExportFormat::Mp4);
  EXPECT_NE(app.outputs().export_job(), nullptr);
  // The command also makes the script wait for the export, for at most 7200 seconds, two hours on
  // the injected clock.
  EXPECT_EQ(state_.wait_word, std::optional<std::string>("export"));
  EXPECT_EQ(state_.wait_deadline, h->now() + std::chrono::seconds(7200));
  // Ends the running job, and the frame after it lets the App take note, before the next export is
  // asked for.
  app.outputs().stop_export("test");
  h->frame();

  // The format follows the file's ending whatever its case, and a still has its own defaults, 1920
  // × 1080 with 8 samples.
  run(*h, "export still x.JPG");
  EXPECT_EQ(app.outputs().export_state().still_settings.format, Outputs::StillFormat::Jpeg);
  EXPECT_EQ(app.outputs().export_state().still_settings.width, 1920u);
  EXPECT_EQ(app.outputs().export_state().still_settings.height, 1080u);
  EXPECT_EQ(app.outputs().export_state().still_settings.samples, 8u);
  EXPECT_FALSE(app.outputs().export_state().still_settings.long_exposure);
  app.outputs().stop_export("test");
  h->frame();

  // A start that fails is logged, and its wait ends at the next step.
  run(*h, "export video /nonexistent/dir/out.mp4 99999 99999");
  // The count covers the whole test, so it also shows that the two exports before logged no
  // failure.
  EXPECT_EQ(count_starting("autotest export: "), 1u);
  EXPECT_EQ(app.outputs().export_job(), nullptr);
  // With no job left the wait counts as over at once, so a failed start does not hold the script
  // until the deadline.
  EXPECT_TRUE(wait_over(app, "export"));
  std::filesystem::current_path(old_dir);
}

TEST_F(SelftestCommands, SourceSearchesRetryThenGoOn) {
  // The searches need no stage, so the App is started small and with a file that is not there.
  AppHarness h({.args = {"missing.skp"}, .width = 320.0f, .height = 200.0f});
  ASSERT_TRUE(h.ok()) << h.error();
  project::Project& p = h.app().session().project;

  // NDI: 40 retries half a second apart, then the warning, and no comp.
  for (int i = 0; i < 40; ++i) {
    // The clock is not advanced between calls: the command counts its calls and only asks for the
    // pause, which the runner would keep. In a script 40 pauses of half a second make about 20
    // seconds.
    run(h, "extra ndi part");
    EXPECT_EQ(state_.next_line, 0u) << i;  // the line runs again
    EXPECT_EQ(state_.sleep_until, h.now() + std::chrono::milliseconds(500));
  }
  EXPECT_EQ(count_starting("autotest: NDI source 'part' not found"), 0u);
  run(h, "extra ndi part");
  // The 41st call gives up: the line is left behind and the count returns to 0, so the Syphon
  // search below, which uses the same counter, starts afresh.
  EXPECT_EQ(state_.next_line, 1u);
  EXPECT_EQ(state_.retries, 0u);
  EXPECT_EQ(count_starting("autotest: NDI source 'part' not found"), 1u);
  EXPECT_TRUE(p.extra_sources.empty());

  // Syphon: 20 retries, then the source by its name.
  for (int i = 0; i < 20; ++i) run(h, "source syphon Main Out");
  // While it is still searching, the project's source is left as it was.
  EXPECT_FALSE(std::holds_alternative<project::SyphonStream>(p.source));
  // Unlike the NDI search, the 21st call does not drop the request but sets the stream by its
  // name, blank included.
  run(h, "source syphon Main Out");
  EXPECT_EQ(p.source, project::CompSource(project::SyphonStream{"Main Out"}));
  EXPECT_EQ(state_.retries, 0u);
}

}  // namespace
}  // namespace tarnis::app
