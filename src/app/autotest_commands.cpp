// The self-test's flow and capture commands and the wait table. Every
// command acts on the App exactly as the matching control would, without
// asking; the runner (autotest.cpp) has already logged the line.
#include "app/autotest_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/autotest_args.hpp"
#include "app/autotest_command_list.hpp"
#include "app/work/jobs_workers.hpp"
#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/resolume_ui/link_state.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "app/work/resolume_link.hpp"
#include "project/json.hpp"
#include "render/renderer_face.hpp"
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

// Nothing is loading the model or rebuilding the show any more: the load
// has answered, with the model in the session or with a failure
// (load_failure says which), or none was started.
bool load_over(const App& app) {
  const auto& work = app.documents().work();
  return !work.pending_load && !work.rebuild_running && !work.rebuild_requested;
}

// Why no model came: the failure the last open left (what the status bar
// says), or that none is open at all.
std::optional<std::string> load_failure(const App& app) {
  if (const auto& failure = app.documents().work().open_failure) return failure->shown();
  if (app.session().model == nullptr) return std::string("no model is open");
  return std::nullopt;
}

struct AutotestWait {
  std::string_view word;
  bool (*over)(const App& app);
  // Why the wait, once over, ended without what it waited for; none for a
  // wait that cannot fail.
  std::optional<std::string> (*failure)(const App& app) = nullptr;
};

// The LED map's reading and its picture are done.
bool map_over(const App& app) { return !app.documents().work().led_map_loading; }

// The song being decoded is in the player.
bool song_over(const App& app) { return !app.documents().work().pending_song.has_value(); }

// The main composition delivers pictures.
bool signal_over(const App& app) { return app.session().main_signal; }

// No export runs (a failed start never made one).
bool export_over(const App& app) { return app.outputs().export_job() == nullptr; }

// The font set of the newest loader (a language or zoom change) is the one
// drawn: none waits for a font stack to empty, none is still being built.
bool fonts_over(const App& app) {
  return app.fonts().in_force() == app.fonts().started() && !app.fonts().set_held_back();
}

// Every NDI output that sends has sent a script's worth of frames, so a
// check of what went out never rests on how fast this machine draws.
constexpr std::uint64_t kNdiWaitFrames = 20;
bool ndi_over(const App& app) {
  return std::all_of(app.outputs().ndi_out().senders.begin(), app.outputs().ndi_out().senders.end(),
                     [](const auto& slot) { return !slot || slot->sender.stats()->sent.load() >= kNdiWaitFrames; });
}

// The followed Advanced Output file has been read since the project opened,
// so its linked screens hold its slices; or nothing is followed.
bool resolume_over(const App& app) {
  const project::Project& p = app.session().project;
  const bool linked = std::any_of(p.screens.begin(), p.screens.end(),
                                  [](const project::ScreenConfig& c) { return c.slice.has_value(); });
  if (!p.resolume_auto || !p.resolume_xml || !linked) return true;
  return !app.resolume().link().file_times.empty();
}

constexpr std::array kWaits{
    AutotestWait{"export", export_over},
    AutotestWait{"fonts", fonts_over},
    AutotestWait{"load", load_over, load_failure},
    AutotestWait{"map", map_over},
    AutotestWait{"ndi", ndi_over},
    AutotestWait{"resolume", resolume_over},
    AutotestWait{"signal", signal_over},
    AutotestWait{"song", song_over},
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

// A font set is built in well under a second; a minute covers a machine
// under load reading the CJK collection cold.
void cmd_waitfonts(const CommandCall& call) {
  start_wait(call.state, "fonts", call.now, std::chrono::seconds(60));
}

// Frames drawn at an unchanged window size before the next line: what a
// tab, a window size or a camera needs before its picture is taken (a tab's
// windows size themselves over their first two frames). Deadline: a frame
// of a machine under load takes seconds, a resize the window system refuses
// never ends.
void cmd_waitframes(const CommandCall& call) {
  const float frames = arg_number(call.arg, 0);
  constexpr float kMostFrames = 600.0f;
  if (!std::isfinite(frames) || frames < 1.0f || frames > kMostFrames) {
    app_log()->warn("autotest: bad frame count {}", call.arg);
    return;
  }
  call.state.frames_to_wait = static_cast<std::uint32_t>(frames);
  call.state.last_size = {0.0f, 0.0f};  // this frame's size is not counted
  call.state.wait_deadline = after(call.now, 120.0);
}

void cmd_waitload(const CommandCall& call) { start_wait(call.state, "load", call.now, std::chrono::seconds(300)); }

void cmd_waitndi(const CommandCall& call) { start_wait(call.state, "ndi", call.now, std::chrono::seconds(120)); }

// The file is looked at every 1.5 s; a minute covers a machine under load.
void cmd_waitresolume(const CommandCall& call) {
  start_wait(call.state, "resolume", call.now, std::chrono::seconds(60));
}

// The script ends here rather than at "autotest: done": say its slowest
// frame so far as the end would.
void cmd_quit(const CommandCall& call) {
  log_slowest_frame(call.state);
  call.frame.close();
}

void cmd_winsize(const CommandCall& call) {
  const float w = arg_number(call.arg, 0);
  const float h = arg_number(call.arg, 1);
  // The window takes whole points; a size that is not one (NaN, infinite,
  // below a point) is not passed on to the platform's integer sizes.
  constexpr float kLargest = 16384.0f;
  if (!(w >= 1.0f) || !(h >= 1.0f)) return;
  call.frame.set_inner_size(std::min(w, kLargest), std::min(h, kLargest));
  // What the window will be: a size below its smallest is raised to it.
  call.state.asked_size =
      std::pair(std::clamp(w, kMinInnerWidth, kLargest), std::clamp(h, kMinInnerHeight, kLargest));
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
  session.project.camera = call.app.camera();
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
  call.app.driver().perf_log = perf::PerfLog::new_(path, seconds, call.now);
}

// ---- panels and language

void cmd_panels(const CommandCall& call) { call.app.panels().panels_visible = on_word(call.arg); }

// As a click on the tab would: the panel comes forward with it.
void cmd_tab(const CommandCall& call) { call.app.show_tab(tab_from_name(call.arg)); }

void cmd_lang(const CommandCall& call) { call.app.documents().set_language(call.arg); }

using namespace autotest_cmd;

// Alphabetical, so a new row has one obvious place.
constexpr std::array kCommands{
    AutotestCommand{"animfixtures", animfixtures},
    AutotestCommand{"applyxml", applyxml},
    AutotestCommand{"automap", automap},
    AutotestCommand{"cam", cam},
    AutotestCommand{"camturn", camturn},
    AutotestCommand{"compmap", compmap},
    AutotestCommand{"crowd", crowd},
    AutotestCommand{"crowdout", crowdout},
    AutotestCommand{"crowdstands", crowdstands},
    AutotestCommand{"detect", detect},
    AutotestCommand{"dialog", dialog},
    AutotestCommand{"dropall", dropall},
    AutotestCommand{"edges", edges},
    AutotestCommand{"edits", edits},
    AutotestCommand{"export", export_},
    AutotestCommand{"extra", extra},
    AutotestCommand{"fpscap", fpscap},
    AutotestCommand{"fx", fx},
    AutotestCommand{"gpu", gpu},
    AutotestCommand{"gpushare", gpushare},
    AutotestCommand{"help", help},
    AutotestCommand{"highlight", highlight},
    AutotestCommand{"importxml", importxml},
    AutotestCommand{"lang", cmd_lang},
    AutotestCommand{"ledturn", ledturn},
    AutotestCommand{"lights", lights},
    AutotestCommand{"lookscreen", lookscreen},
    AutotestCommand{"lset", lset},
    AutotestCommand{"map", map},
    AutotestCommand{"mapleds", mapleds},
    AutotestCommand{"ndiout", ndiout},
    AutotestCommand{"ndistats", ndistats},
    AutotestCommand{"ndiwin", ndiwin},
    AutotestCommand{"objclear", objclear},
    AutotestCommand{"objdel", objdel},
    AutotestCommand{"objdup", objdup},
    AutotestCommand{"objenter", objenter},
    AutotestCommand{"objfind", objfind},
    AutotestCommand{"objhide", objhide},
    AutotestCommand{"objmode", objmode},
    AutotestCommand{"objmove", objmove},
    AutotestCommand{"objpaint", objpaint},
    AutotestCommand{"objpick", objpick},
    AutotestCommand{"objrot", objrot},
    AutotestCommand{"objscale", objscale},
    AutotestCommand{"panels", cmd_panels},
    AutotestCommand{"performers", performers},
    AutotestCommand{"pick", pick},
    AutotestCommand{"pickcreate", pickcreate},
    AutotestCommand{"pickfixture", pickfixture},
    AutotestCommand{"pyro", pyro},
    AutotestCommand{"quit", cmd_quit},
    AutotestCommand{"rect", rect},
    AutotestCommand{"redo", redo},
    AutotestCommand{"remote", remote},
    AutotestCommand{"resolume", resolume},
    AutotestCommand{"rset", rset},
    AutotestCommand{"save", cmd_save},
    AutotestCommand{"screen", screen},
    AutotestCommand{"select", select},
    AutotestCommand{"set", set},
    AutotestCommand{"shot", cmd_shot},
    AutotestCommand{"song", song},
    AutotestCommand{"songpause", songpause},
    AutotestCommand{"songplay", songplay},
    AutotestCommand{"songseek", songseek},
    AutotestCommand{"source", source},
    AutotestCommand{"statslog", cmd_statslog},
    AutotestCommand{"sticks", sticks},
    AutotestCommand{"style", style},
    AutotestCommand{"tab", cmd_tab},
    AutotestCommand{"taghide", taghide},
    AutotestCommand{"tagshow", tagshow},
    AutotestCommand{"tlclear", tlclear},
    AutotestCommand{"tlkey", tlkey},
    AutotestCommand{"tlopen", tlopen},
    AutotestCommand{"tlrange", tlrange},
    AutotestCommand{"tlseek", tlseek},
    AutotestCommand{"tlwin", tlwin},
    AutotestCommand{"tool", tool},
    AutotestCommand{"undo", undo},
    AutotestCommand{"view", cmd_view},
    AutotestCommand{"wait", cmd_wait},
    AutotestCommand{"waitexport", waitexport},
    AutotestCommand{"waitfonts", cmd_waitfonts},
    AutotestCommand{"waitframes", cmd_waitframes},
    AutotestCommand{"waitload", cmd_waitload},
    AutotestCommand{"waitndi", cmd_waitndi},
    AutotestCommand{"waitresolume", cmd_waitresolume},
    AutotestCommand{"waitsignal", waitsignal},
    AutotestCommand{"waitsong", waitsong},
    AutotestCommand{"winsize", cmd_winsize},
};
// A word listed twice would leave its second row unreachable.
static_assert(std::adjacent_find(kCommands.begin(), kCommands.end(),
                                 [](const AutotestCommand& a, const AutotestCommand& b) {
                                   return !(a.word < b.word);
                                 }) == kCommands.end(),
              "kCommands: keep the words in strictly alphabetical order");

}  // namespace

namespace autotest_cmd {

void waitsong(const CommandCall& call) { start_wait(call.state, "song", call.now, std::chrono::seconds(120)); }

// At least a second: no source delivers its first picture sooner. A value
// `wait` would refuse (NaN, infinite, beyond its longest sleep) means 1 s.
void waitsignal(const CommandCall& call) {
  const float seconds = arg_number(call.arg, 0);
  const double deadline = std::isfinite(seconds) && seconds <= kMaxSleepSeconds ? std::max(seconds, 1.0f) : 1.0;
  start_wait(call.state, "signal", call.now, Seconds(deadline));
}

void edits(const CommandCall& call) {
  if (!app_log()->should_log(spdlog::level::info)) return;
  auto text = json::write_compact(call.app.session().project.edits);
  app_log()->info("edits: {}", text ? *text : std::string());
}

void undo(const CommandCall& call) { call.app.objects().undo_redo(false); }
void redo(const CommandCall& call) { call.app.objects().undo_redo(true); }
void help(const CommandCall& call) { call.app.panels().set_open<QuickGuide>(unless_off(call.arg)); }
void detect(const CommandCall& call) { call.app.panels().set_open<DetectionWindow>(unless_off(call.arg)); }
void compmap(const CommandCall& call) { call.app.panels().set_open<PixelMapPanel>(on_word(call.arg)); }
// "dialog open": the Open dialog, as the top bar's button opens it.
void dialog(const CommandCall& call) {
  if (call.arg == "open") call.app.documents().open_model_dialog();
}

}  // namespace autotest_cmd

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

std::optional<std::string> wait_failure(const App& app, std::string_view word) {
  const auto* found = std::find_if(kWaits.begin(), kWaits.end(), [&](const AutotestWait& w) { return w.word == word; });
  if (found == kWaits.end() || found->failure == nullptr) return std::nullopt;
  return found->failure(app);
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
