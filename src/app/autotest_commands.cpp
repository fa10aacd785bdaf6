// The self-test's flow and capture commands and the wait table. Every
// command acts on the App exactly as the matching control would, without
// asking; the runner (autotest.cpp) has already logged the line.
#include "app/autotest_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/autotest_args.hpp"
#include "app/jobs_workers.hpp"
#include "render/renderer.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

using Seconds = std::chrono::duration<double>;

std::shared_ptr<spdlog::logger> app_log() { return util::logger("tarnis::app"); }

std::chrono::steady_clock::time_point after(std::chrono::steady_clock::time_point now, double seconds) {
  return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(seconds));
}

// ---- waits

// A model is in the session and nothing is still loading or rebuilding it.
bool load_over(const App& app) {
  return app.session().model != nullptr && !app.work.pending_load && !app.work.rebuild_running &&
         !app.work.rebuild_requested;
}

struct AutotestWait {
  std::string_view word;
  bool (*over)(const App& app);
};

constexpr std::array kWaits{
    AutotestWait{"load", load_over},
};

// ---- flow

void cmd_wait(const CommandCall& call) {
  const float seconds = arg_number(call.arg, 0);
  // A duration the clock cannot hold (or a negative one) is a typing error:
  // say so and go on, rather than sleep forever or fail the frame.
  if (!std::isfinite(seconds) || seconds < 0.0f || seconds > kMaxSleepSeconds) {
    app_log()->warn("autotest: bad seconds {}", call.arg);
    return;
  }
  call.state.sleep_until = after(call.now, seconds);
}

void cmd_waitload(const CommandCall& call) { start_wait(call.state, "load", call.now, std::chrono::seconds(300)); }

void cmd_quit(const CommandCall& call) { call.frame.close(); }

void cmd_winsize(const CommandCall& call) {
  const float w = arg_number(call.arg, 0);
  const float h = arg_number(call.arg, 1);
  // The window takes whole points; a size that is not one (NaN, infinite,
  // below a point) is not passed on to the platform's integer sizes.
  constexpr float kLargest = 16384.0f;
  if (!(w >= 1.0f) || !(h >= 1.0f)) return;
  call.frame.set_inner_size(std::min(w, kLargest), std::min(h, kLargest));
}

// ---- captures

void cmd_shot(const CommandCall& call) {
  call.frame.request_screenshot();
  call.state.shot_path = std::filesystem::path(std::string(call.arg));
  call.state.shot_asked = call.now;
}

void cmd_view(const CommandCall& call) {
  std::optional<render::Picture> captured = call.app.session().renderer().capture_view();
  if (!captured) return;  // no view rendered yet
  RgbaPicture picture{captured->width, captured->height, std::move(captured->bytes)};
  const std::filesystem::path path(std::string(call.arg));
  if (auto written = write_picture_file(path, picture); !written) {
    app_log()->debug("autotest: view not written: {}", written.error().text());
  }
}

void cmd_save(const CommandCall& call) {
  session::Session& session = call.app.session();
  session.project.camera = call.app.camera;
  const std::filesystem::path path(std::string(call.arg));
  if (auto saved = session.project.save(path); !saved) {
    app_log()->debug("autotest: project not saved: {}", saved.error().text());
  }
}

// "[seconds] [file]": split at the first blank, so a path may hold blanks.
void cmd_statslog(const CommandCall& call) {
  const std::size_t blank = call.arg.find(' ');
  const std::string_view first = call.arg.substr(0, blank);
  const std::string_view rest =
      blank == std::string_view::npos ? std::string_view{} : util::trim(call.arg.substr(blank + 1));
  const float seconds = parse_number(first).value_or(10.0f);
  const std::filesystem::path path(rest.empty() ? std::string("perf.csv") : std::string(rest));
  call.app.driver.perf_log = perf::PerfLog::new_(path, seconds, call.now);
}

// ---- panels and language

void cmd_panels(const CommandCall& call) { call.app.panels.panels_visible = on_word(call.arg); }

// As a click on the tab would: the panel comes forward with it.
void cmd_tab(const CommandCall& call) { call.app.show_tab(tab_from_name(call.arg)); }

void cmd_lang(const CommandCall& call) { call.app.set_language(call.arg); }

// Alphabetical, so a new row has one obvious place.
constexpr std::array kCommands{
    AutotestCommand{"lang", cmd_lang},
    AutotestCommand{"panels", cmd_panels},
    AutotestCommand{"quit", cmd_quit},
    AutotestCommand{"save", cmd_save},
    AutotestCommand{"shot", cmd_shot},
    AutotestCommand{"statslog", cmd_statslog},
    AutotestCommand{"tab", cmd_tab},
    AutotestCommand{"view", cmd_view},
    AutotestCommand{"wait", cmd_wait},
    AutotestCommand{"waitload", cmd_waitload},
    AutotestCommand{"winsize", cmd_winsize},
};

}  // namespace

const AutotestCommand* find_autotest_command(std::string_view word) {
  const auto* found =
      std::find_if(kCommands.begin(), kCommands.end(), [&](const AutotestCommand& c) { return c.word == word; });
  return found == kCommands.end() ? nullptr : found;
}

void start_wait(AutotestState& state, std::string_view word, std::chrono::steady_clock::time_point now,
                std::chrono::duration<double> deadline) {
  state.wait_word = std::string(word);
  state.wait_deadline = after(now, deadline.count());
}

bool wait_over(const App& app, std::string_view word) {
  const auto* found = std::find_if(kWaits.begin(), kWaits.end(), [&](const AutotestWait& w) { return w.word == word; });
  return found == kWaits.end() || found->over(app);
}

LeftTab tab_from_name(std::string_view name) {
  struct Name {
    std::string_view name;
    LeftTab tab;
  };
  static constexpr std::array kNames{
      Name{"fx", LeftTab::Effects},     Name{"tags", LeftTab::Tag},         Name{"look", LeftTab::Render},
      Name{"song", LeftTab::Songs},     Name{"crowd", LeftTab::Audience},   Name{"render", LeftTab::Cinematic},
      Name{"lights", LeftTab::Lights},  Name{"cameras", LeftTab::Cameras},  Name{"objects", LeftTab::Objects},
  };
  const auto* found = std::find_if(kNames.begin(), kNames.end(), [&](const Name& n) { return n.name == name; });
  return found == kNames.end() ? LeftTab::LedScreens : found->tab;
}

}  // namespace tarnis::app
