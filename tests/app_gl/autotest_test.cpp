// The self-test runner driven frame by frame: the script is read at start,
// one line runs per frame at most, and sleeps, waits and screenshots hold
// the script on the injected clock.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "i18n/i18n.hpp"
#include "i18n/shown.hpp"
#include "project/app_prefs.hpp"
#include "project/project.hpp"
#include "render/renderer.hpp"
#include "support/gl/gl_test.hpp"
#include "support/log_capture.hpp"
#include "support/resolume_setup_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The runner's own lines ("autotest: ..."), oldest first.
std::vector<std::string> runner_lines(const test::LogCapture& log) {
  std::vector<std::string> out;
  for (std::string& m : log.messages()) {
    if (m.starts_with("autotest: ")) out.push_back(std::move(m));
  }
  return out;
}

// ---- reading the script

TEST(AutotestScript, IsReadFromTheArgumentAfterTheFirstFlag) {
  test::TempDir dir("tarnis-autotest");
  write_file(dir / "script.txt", "  a 1\r\n# comment\n\n\tb\n");
  const auto now = std::chrono::steady_clock::now();

  const auto state = autotest_from_args({"tarnis", "x.skp", "--autotest", (dir / "script.txt").string(), "--autotest",
                                         (dir / "missing.txt").string()},
                                        now);
  ASSERT_TRUE(state.ok()) << state.error().text();
  ASSERT_TRUE(state->has_value());
  const AutotestState& read = **state;
  EXPECT_EQ(read.lines, (std::vector<std::string>{"a 1", "b"}));
  EXPECT_EQ(read.sleep_until, now);  // the first line runs on the first frame
  EXPECT_EQ(read.next_line, 0u);
  EXPECT_FALSE(read.shot_path.has_value());
  EXPECT_FALSE(read.wait_word.has_value());

  // No flag, or a bare one at the end: no runner, and nothing said about it.
  test::LogCapture log("tarnis::app");
  const std::vector<std::vector<std::string>> without = {
      {"tarnis"},
      {"tarnis", "--autotest"},
      {"--autotest", (dir / "script.txt").string()},  // the program's own path is not an argument
  };
  for (const auto& args : without) {
    const auto none = autotest_from_args(args, now);
    ASSERT_TRUE(none.ok()) << args.back();
    EXPECT_FALSE(none->has_value()) << args.back();
  }
  EXPECT_TRUE(log.messages().empty());

  // A flag whose script cannot be read: an error that says which and why.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } unreadable[] = {
      {{"tarnis", "--autotest", (dir / "missing.txt").string()},
       "self-test script " + (dir / "missing.txt").string() + " cannot be read: no such file"},
      {{"tarnis", "--autotest", dir.path().string()},
       "self-test script " + dir.path().string() + " cannot be read: it is a folder"},
  };
  for (const auto& c : unreadable) {
    const auto failed = autotest_from_args(c.args, now);
    ASSERT_FALSE(failed.ok()) << c.args.back();
    EXPECT_EQ(failed.error().text(), c.error);
  }
}

TEST(AutotestScript, IsReadUpTo16MiB) {
  test::TempDir dir("tarnis-autotest");
  const std::size_t limit = std::size_t{16} << 20;
  std::string text(limit, ' ');
  text.replace(0, 6, "quit\n#");
  write_file(dir / "full.txt", text);
  text.push_back('x');
  write_file(dir / "over.txt", text);
  const auto now = std::chrono::steady_clock::now();

  const auto full = autotest_from_args({"tarnis", "--autotest", (dir / "full.txt").string()}, now);
  ASSERT_TRUE(full.ok() && full->has_value());
  EXPECT_EQ((*full)->lines, std::vector<std::string>{"quit"});

  const auto over = autotest_from_args({"tarnis", "--autotest", (dir / "over.txt").string()}, now);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(),
            "self-test script " + (dir / "over.txt").string() + " cannot be read: it is larger than 16 MiB");
}

// ---- the runner

class AutotestRunner : public test::GlTest {
 protected:
  // A harness whose App runs `script`. Without `stage` the App opens
  // `model` in the test's folder, by default one that does not exist, so no
  // model ever loads and frames stay cheap (the stage view has nothing to
  // render).
  std::unique_ptr<test::AppHarness> start(const std::string& script, bool stage = false,
                                          const std::string& model = "missing.skp") {
    write_file(dir_ / "script.txt", script);
    test::HarnessOptions options;
    if (!stage) options.args.push_back(path(model));
    options.args.push_back("--autotest");
    options.args.push_back((dir_ / "script.txt").string());
    options.width = 320.0f;
    options.height = 200.0f;
    auto h = std::make_unique<test::AppHarness>(std::move(options));
    EXPECT_TRUE(h->ok()) << h->error();
    return h;
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  test::TempDir dir_{"tarnis-autotest"};
  test::LogCapture log_{"tarnis::app", 512};
};

TEST_F(AutotestRunner, ScriptOfCommentsEndsOnTheFirstFrame) {
  auto h = start("# only\n\n   \n  # comments\n");
  ASSERT_TRUE(h->ok());
  ASSERT_TRUE(h->app().autotest.has_value());
  h->frame();
  EXPECT_EQ(runner_lines(log_), std::vector<std::string>{"autotest: done"});
  EXPECT_FALSE(h->app().autotest.has_value());
  EXPECT_EQ(h->fake().close_requests, 0);  // the window stays open
  h->frame();
  EXPECT_EQ(runner_lines(log_).size(), 1u);
}

TEST_F(AutotestRunner, WaitSleepsOnTheClockAndOneLineRunsPerFrame) {
  auto h = start("  wait 2  \ntab fx\ntab lights\n");
  ASSERT_TRUE(h->ok());
  h->frame();
  EXPECT_EQ(runner_lines(log_), std::vector<std::string>{"autotest: wait 2"});
  h->frame();
  h->advance(1.5);
  h->frame();
  EXPECT_EQ(h->app().panels().left_tab, LeftTab::LedScreens);
  h->advance(0.5);
  h->frame();
  EXPECT_EQ(h->app().panels().left_tab, LeftTab::Effects);
  h->frame();
  EXPECT_EQ(h->app().panels().left_tab, LeftTab::Lights);
  h->frame();
  EXPECT_EQ(runner_lines(log_), (std::vector<std::string>{"autotest: wait 2", "autotest: tab fx",
                                                          "autotest: tab lights", "autotest: done"}));
}

// A stress run reads the longest time between two frames of the run from
// the log: here the clock stands still but for one frame of 3.25 s.
TEST_F(AutotestRunner, TheSlowestFrameIsSaidAtTheEnd) {
  auto h = start("tab fx\ntab lights\ntab fx\n");
  ASSERT_TRUE(h->ok());
  h->frame();
  h->advance(0.5);
  h->frame();
  h->advance(3.25);
  h->frame();
  const auto said = [&] {
    std::vector<std::string> out;
    for (const std::string& m : log_.messages())
      if (m.starts_with("slowest frame")) out.push_back(m);
    return out;
  };
  EXPECT_TRUE(said().empty()) << "only once the script is done";
  h->frame();
  EXPECT_EQ(said(), std::vector<std::string>{"slowest frame of the self-test: 3.25 s"});
}

TEST_F(AutotestRunner, BadSecondsWarnAndDoNotSleep) {
  auto h = start("wait nan\nwait -1\nwait inf\nwait 1e8\nwait 1e39\ntab fx\n");
  ASSERT_TRUE(h->ok());
  for (int i = 0; i < 6; ++i) h->frame();  // the clock never moves
  EXPECT_EQ(h->app().panels().left_tab, LeftTab::Effects);
  const auto lines = runner_lines(log_);
  for (const char* bad : {"nan", "-1", "inf", "1e8", "1e39"}) {
    EXPECT_TRUE(contains(lines, std::string("autotest: bad seconds ") + bad)) << bad;
  }
}

// The argument is the rest of the line after the first space, trimmed; only
// a space splits.
TEST_F(AutotestRunner, TabNamesAndArguments) {
  struct Case {
    const char* line;
    LeftTab tab;
  };
  const std::vector<Case> cases = {
      {"tab  fx", LeftTab::Effects},      {"tab tags", LeftTab::Tag},          {"tab look", LeftTab::Render},
      {"tab song", LeftTab::Songs},       {"tab crowd", LeftTab::Audience},    {"tab render", LeftTab::Cinematic},
      {"tab cameras", LeftTab::Cameras},  {"tab objects", LeftTab::Objects},   {"tab", LeftTab::LedScreens},
      {"tab lights", LeftTab::Lights},    {"tab Fx", LeftTab::LedScreens},     {"tab lights", LeftTab::Lights},
      {"tab\tfx", LeftTab::Lights},  // one word, unknown: nothing changes
      {"tab fx extra", LeftTab::LedScreens},
  };
  std::string script;
  for (const Case& c : cases) script += std::string(c.line) + "\n";
  auto h = start(script);
  ASSERT_TRUE(h->ok());
  for (const Case& c : cases) {
    h->frame();
    EXPECT_EQ(h->app().panels().left_tab, c.tab) << c.line;
  }
  const auto lines = runner_lines(log_);
  EXPECT_TRUE(contains(lines, "autotest: unknown command tab\tfx"));
}

TEST_F(AutotestRunner, UnknownWordIsNamedWithoutItsArgument) {
  auto h = start("bogus a b\ntab fx\n");
  ASSERT_TRUE(h->ok());
  h->frame();
  EXPECT_EQ(runner_lines(log_), (std::vector<std::string>{"autotest: bogus a b", "autotest: unknown command bogus"}));
  h->frame();
  EXPECT_EQ(h->app().panels().left_tab, LeftTab::Effects);
}

TEST_F(AutotestRunner, ShotIsWrittenOpaqueBeforeTheQuitRuns) {
  auto h = start("shot " + path("shot.png") + "\nquit\n");
  ASSERT_TRUE(h->ok());
  h->frame();
  EXPECT_EQ(h->fake().screenshot_requests, 1);
  EXPECT_EQ(h->fake().close_requests, 0);
  EXPECT_FALSE(std::filesystem::exists(path("shot.png")));
  // The harness delivers the picture with the next frame, which writes it
  // and then runs the quit.
  h->frame();
  EXPECT_EQ(h->fake().close_requests, 1);
  const auto lines = runner_lines(log_);
  const auto saved = std::find(lines.begin(), lines.end(), "autotest: saved " + path("shot.png"));
  const auto quit = std::find(lines.begin(), lines.end(), "autotest: quit");
  ASSERT_NE(saved, lines.end());
  EXPECT_LT(saved, quit);

  int w = 0;
  int h_px = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load(path("shot.png").c_str(), &w, &h_px, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h_px, 200);
  EXPECT_EQ(channels, 4);
  bool opaque = true;
  for (int i = 0; i < w * h_px; ++i) opaque = opaque && pixels[i * 4 + 3] == 255;
  stbi_image_free(pixels);
  EXPECT_TRUE(opaque);  // the harness clears with alpha 180
}

TEST_F(AutotestRunner, ShotThatNeverArrivesGivesUpAfterTenSeconds) {
  auto h = start("shot " + path("lost.png") + "\ntab fx\n");
  ASSERT_TRUE(h->ok());
  h->frame();
  h->fake().screenshot.reset();  // the picture is lost
  h->advance(9.5);
  h->frame();
  EXPECT_EQ(h->app().panels().left_tab, LeftTab::LedScreens);
  EXPECT_FALSE(contains(runner_lines(log_), "autotest: timeout waiting for shot"));
  h->advance(0.5);
  h->frame();
  EXPECT_TRUE(contains(runner_lines(log_), "autotest: timeout waiting for shot"));
  EXPECT_EQ(h->app().panels().left_tab, LeftTab::Effects);  // the script goes on in the same frame
  EXPECT_FALSE(std::filesystem::exists(path("lost.png")));
}

TEST_F(AutotestRunner, WaitLoadEndsWhenTheStageIsLoadedAndBuilt) {
  auto h = start("waitload\ntab fx\n", true);
  ASSERT_TRUE(h->ok());
  ASSERT_TRUE(h->run_until([&] { return h->app().panels().left_tab == LeftTab::Effects; }, 5000,
                           std::chrono::seconds(60), 0.01));
  const App& app = h->app();
  EXPECT_NE(app.session().model, nullptr);
  EXPECT_FALSE(app.documents().work().pending_load.has_value());
  EXPECT_FALSE(app.documents().work().rebuild_running);
  EXPECT_FALSE(app.documents().work().rebuild_requested);
  EXPECT_FALSE(contains(runner_lines(log_), "autotest: timeout waiting for load"));
}

// A file the reader refuses: the wait ends as soon as its load has
// answered, on a clock that moves far less than the wait's 300 s, and the
// script says why no model came before it goes on.
TEST_F(AutotestRunner, WaitLoadEndsAtARefusedModelAndSaysWhy) {
  write_file(dir_ / "refused.skp", "not a SketchUp model\n");
  auto h = start("waitload\ntab fx\n", false, "refused.skp");
  ASSERT_TRUE(h->ok());
  const App& app = h->app();
  ASSERT_TRUE(h->run_until([&] { return app.panels().left_tab == LeftTab::Effects; }, 2000, std::chrono::seconds(60),
                           0.01));
  EXPECT_EQ(app.session().model, nullptr);
  ASSERT_TRUE(app.documents().work().open_failure.has_value());
  const std::string failure = app.documents().work().open_failure->shown();
  EXPECT_NE(failure.find("refused.skp"), std::string::npos) << failure;
  EXPECT_EQ(runner_lines(log_), (std::vector<std::string>{"autotest: waitload", "autotest: load failed: " + failure,
                                                          "autotest: tab fx"}));
}

// A load that never answers (a reader stuck on a file that never comes)
// holds the script until the deadline, which then says so.
TEST_F(AutotestRunner, WaitLoadGivesUpAfter300Seconds) {
  auto h = start("wait 1\nwaitload\ntab fx\n");
  ASSERT_TRUE(h->ok());
  App& app = h->app();
  // The missing model's failure reaches the App while the script sleeps;
  // then a load is started that never answers.
  ASSERT_TRUE(h->run_until([&] { return app.documents().work().open_failure.has_value(); }));
  ASSERT_FALSE(app.documents().work().pending_load.has_value());
  test::staged_work(app).pending_load = i18n::deferred(i18n::key("Đang đọc {}…"), "stuck.skp");
  h->advance(1.0);
  h->frame();  // waitload
  h->advance(299.5);
  h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::LedScreens);
  h->advance(0.5);
  h->frame();
  EXPECT_TRUE(contains(runner_lines(log_), "autotest: timeout waiting for load"));
  EXPECT_EQ(app.panels().left_tab, LeftTab::Effects);
}

// The clock stands still, so only the new language's font set being
// installed lets the script past the wait.
TEST_F(AutotestRunner, WaitFontsHoldsTheScriptUntilTheNewLanguagesSetIsInForce) {
  auto h = start("lang ja\nwaitfonts\ntab fx\n");
  ASSERT_TRUE(h->ok());
  App& app = h->app();
  const std::uint64_t before = app.fonts().started();
  h->frame();  // lang ja: a loader of its own starts
  ASSERT_GT(app.fonts().started(), before) << "no CJK font candidate on this machine (fonts-noto-cjk)";
  ASSERT_TRUE(h->run_until([&] { return app.panels().left_tab == LeftTab::Effects; }, kFramesForAWorker));
  EXPECT_EQ(app.fonts().in_force(), app.fonts().started());
  EXPECT_FALSE(app.fonts().set_held_back());
  EXPECT_FALSE(contains(runner_lines(log_), "autotest: timeout waiting for fonts"));
  i18n::set_language("vi");
}

// The clock stands still: only frames drawn at the size the script asked
// for let it past the wait.
TEST_F(AutotestRunner, WaitFramesCountsOnlyFramesAtTheAskedSize) {
  auto h = start("winsize 960 540\nwaitframes 2\ntab fx\nwaitframes x\ntab lights\n");
  ASSERT_TRUE(h->ok());
  App& app = h->app();
  app.panels().left_tab = LeftTab::Cameras;
  h->frame();  // winsize: asked, not yet delivered
  h->frame();  // waitframes 2
  for (int i = 0; i < 5; ++i) h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::Cameras) << "went on at the old size";
  h->resize(960.0f, 540.0f);
  h->frame();  // the new size's first frame starts the count
  h->frame();
  h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::Cameras) << "went on before two frames at the new size";
  h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::Effects);
  h->frame();  // a count that is not one is said and skipped
  h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::Lights);
  EXPECT_TRUE(contains(runner_lines(log_), "autotest: bad frame count x"));
}

// The clock moves only by the follow's own 1.5 s between looks at the file:
// only the followed set-up being read, and its slice mapped onto the linked
// screen, lets the script past the wait. With nothing followed it is over.
TEST_F(AutotestRunner, WaitResolumeHoldsTheScriptUntilTheFollowedSetUpIsRead) {
  auto h = start("waitresolume\ntab fx\nwaitresolume\ntab lights\n");
  ASSERT_TRUE(h->ok());
  App& app = h->app();
  project::Project& p = app.session().project;
  project::ScreenConfig linked = project::ScreenConfig::new_("LED", project::TagRule{"LED"}, 1920, 1080);
  linked.slice = "S / Main";
  linked.slice_id = 11;
  p.screens = {linked};
  const std::filesystem::path setup = dir_ / "setup.xml";
  p.resolume_xml = setup;  // not written yet
  h->frame();              // waitresolume: the file is looked for, not there
  for (int i = 0; i < 3; ++i) h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::LedScreens) << "went on before the set-up was read";

  test::XmlScreen screen{.name = "S", .name_param = "S"};
  screen.slices.push_back({.id = 11, .name = "Main", .input = test::rect_quad(480, 40, 960, 540)});
  write_file(setup, test::advanced_output_xml({screen}));
  h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::LedScreens) << "the file is looked at every 1.5 s";
  h->advance(1.5);
  h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::Effects);
  EXPECT_EQ(p.screens.at(0).rect, (std::array<float, 4>{480, 40, 960, 540}));

  p.resolume_xml.reset();
  h->frame();  // waitresolume
  h->frame();
  EXPECT_EQ(app.panels().left_tab, LeftTab::Lights);
  EXPECT_FALSE(contains(runner_lines(log_), "autotest: timeout waiting for resolume"));
}

TEST_F(AutotestRunner, FlowCommandsActOnTheWindowAndTheApp) {
  const auto old_dir = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());  // where "perf.csv" lands
  auto h = start("winsize 960 540\nwinsize nan 5\nwinsize 0 400\npanels off\npanels on\npanels\n"
                 "statslog 5 " + path("perf log.csv") + "\nstatslog x\n"
                 "save " + path("show.tarnis.json") + "\nlang en\nquit\n");
  ASSERT_TRUE(h->ok());
  App& app = h->app();
  const auto step = [&] { h->frame(); };

  step();
  step();
  step();
  EXPECT_EQ(h->fake().inner_sizes, (std::vector<std::pair<float, float>>{{960.0f, 540.0f}}));
  step();
  EXPECT_FALSE(app.panels().panels_visible);
  step();
  EXPECT_TRUE(app.panels().panels_visible);
  step();
  EXPECT_FALSE(app.panels().panels_visible);  // only "on" turns them on

  step();
  ASSERT_TRUE(app.driver().perf_log.has_value());
  EXPECT_EQ(app.driver().perf_log->interval(), 5.0f);
  EXPECT_TRUE(app.driver().perf_log->has_file());
  EXPECT_TRUE(std::filesystem::exists(path("perf log.csv")));
  step();
  EXPECT_EQ(app.driver().perf_log->interval(), 10.0f);  // the one word was taken as the interval
  EXPECT_TRUE(std::filesystem::exists(path("perf.csv")));
  std::filesystem::current_path(old_dir);

  app.camera().distance = 12.5f;
  step();
  const auto saved = project::Project::load(path("show.tarnis.json"));
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(saved->camera, app.camera());

  step();
  EXPECT_EQ(app.documents().prefs().lang, "en");
  EXPECT_EQ(project::AppPrefs::load(h->config_dir() / "prefs.json").lang, "en");
  i18n::set_language("vi");

  EXPECT_EQ(h->fake().close_requests, 0);
  step();
  EXPECT_EQ(h->fake().close_requests, 1);
}

TEST_F(AutotestRunner, ViewWritesTheRenderedPictureOnceThereIsOne) {
  auto h = start("view " + path("early.png") + "\nwaitload\nview " + path("view.xyz") + "\nview " + path("view.png") +
                     "\n",
                 true);
  ASSERT_TRUE(h->ok());
  // Small and without an audience: the picture's content does not matter
  // here, and the audience's figures are slow on a software rasteriser.
  h->app().session().project.render.render_scale = 0.25f;
  h->app().session().project.crowd.enabled = false;
  h->frame();
  EXPECT_FALSE(std::filesystem::exists(path("early.png")));  // nothing rendered before the first frame's view
  ASSERT_TRUE(h->run_until([&] { return !h->app().autotest.has_value(); }, 5000, std::chrono::seconds(120), 0.25));
  const auto captured = h->app().session().renderer().capture_view();
  ASSERT_TRUE(captured.has_value());
  int w = 0;
  int h_px = 0;
  int channels = 0;
  ASSERT_EQ(stbi_info(path("view.png").c_str(), &w, &h_px, &channels), 1);
  EXPECT_EQ(static_cast<std::uint32_t>(w), captured->width);
  EXPECT_EQ(static_cast<std::uint32_t>(h_px), captured->height);
  EXPECT_FALSE(std::filesystem::exists(path("view.xyz")));  // an unknown format writes nothing
}

}  // namespace
}  // namespace tarnis::app
