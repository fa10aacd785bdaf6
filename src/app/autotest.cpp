// The self-test runner: one script line per frame at most, after the
// frame's screenshot and the running wait are dealt with. The command words
// live in autotest_commands.cpp; this file only reads the script and steps
// through it, so adding a word never touches the order of a step.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include <imgui.h>

#include "app/app.hpp"
#include "app/autotest_args.hpp"
#include "app/autotest_commands.hpp"
#include "app/work/jobs_workers.hpp"
#include "app/list_helpers.hpp"
#include "util/log.hpp"

namespace tarnis::app {

namespace {

// A script is a few hundred lines; anything far larger is not one, and
// reading it whole must not take the machine's memory.
constexpr std::size_t kMaxScriptBytes = std::size_t{16} << 20;

std::shared_ptr<spdlog::logger> app_log() { return util::logger("tarnis::app"); }

// The file's bytes, or why they cannot be had.
util::Result<std::string> read_script(const std::filesystem::path& path) {
  const auto failed = [&](std::string why) {
    return util::Error(std::move(why)).context(fmt::format("self-test script {} cannot be read", path.string()));
  };
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return failed("it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The stream keeps no reason: the file system says whether it is there.
    if (!std::filesystem::exists(path, error)) return failed("no such file");
    return failed("it cannot be opened");
  }
  std::string text;
  // One byte over the limit tells a file of exactly 16 MiB from a larger one
  // without trusting its reported size (a pipe has none).
  text.resize(kMaxScriptBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return failed("read error");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxScriptBytes) return failed("it is larger than 16 MiB");
  return text;
}

// The window's picture, written opaque: the window's alpha is whatever the
// clear colour left, which is not what a screenshot means.
util::Result<void> write_screenshot(const std::filesystem::path& path, Screenshot shot) {
  RgbaPicture picture{shot.width, shot.height, std::move(shot.rgba)};
  if (picture.pixels.size() % 4 == 0) {
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
  }
  return write_picture_file(path, picture);
}

// Puts the runner's state back into the App when the step leaves, by any
// path but the script's end: a command that throws (the frame recovers from
// it) then costs its own line only, not the rest of the script.
class StateLoan {
 public:
  explicit StateLoan(std::optional<AutotestState>& slot) : slot_(slot), state_(std::move(*slot)) { slot.reset(); }
  ~StateLoan() {
    if (!ended_) slot_ = std::move(state_);
  }
  StateLoan(const StateLoan&) = delete;
  StateLoan& operator=(const StateLoan&) = delete;

  AutotestState& state() { return state_; }
  void end() { ended_ = true; }

 private:
  std::optional<AutotestState>& slot_;
  AutotestState state_;
  bool ended_ = false;
};

}  // namespace

util::Result<std::optional<AutotestState>> autotest_from_args(const std::vector<std::string>& args,
                                                              std::chrono::steady_clock::time_point now) {
  // args[0] is the program.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--autotest") continue;
    // A bare flag at the end names nothing to run: the program starts as
    // without it. A named script that cannot be read is an error.
    if (i + 1 >= args.size()) break;
    util::Result<std::string> text = read_script(std::filesystem::path(args[i + 1]));
    if (!text) return std::move(text).error();
    AutotestState state;
    state.lines = autotest_lines(*text);
    state.sleep_until = now;
    return std::optional<AutotestState>(std::move(state));
  }
  return std::optional<AutotestState>();
}

void log_slowest_frame(const AutotestState& state) {
  app_log()->info("slowest frame of the self-test: {:.2f} s",
                  std::chrono::duration<double>(state.slowest_frame).count());
}

void App::run_autotest_step(Frame& frame) {
  if (!autotest) return;
  StateLoan loan(autotest);
  AutotestState& state = loan.state();
  const auto at = now();
  if (state.last_step) state.slowest_frame = std::max(state.slowest_frame, at - *state.last_step);
  state.last_step = at;

  // The picture asked for by a `shot` line; nothing else runs until it is
  // written or given up.
  if (state.shot_path) {
    if (std::optional<Screenshot> shot = frame.take_screenshot()) {
      if (auto written = write_screenshot(*state.shot_path, std::move(*shot)); written) {
        app_log()->info("autotest: saved {}", state.shot_path->string());
      } else {
        app_log()->warn("autotest: could not write {}: {}", state.shot_path->string(), written.error().text());
      }
      state.shot_path.reset();
    } else if (at - state.shot_asked < kShotDeadline) {
      return;
    } else {
      app_log()->warn("autotest: timeout waiting for shot");
      state.shot_path.reset();
    }
  }

  if (state.wait_word) {
    if (wait_over(*this, *state.wait_word)) {
      // Ended without what it waited for: said as clearly as a timeout, and
      // the script goes on as after one.
      if (const std::optional<std::string> failed = wait_failure(*this, *state.wait_word)) {
        app_log()->error("autotest: {} failed: {}", *state.wait_word, *failed);
      }
      state.wait_word.reset();
    } else if (at < state.wait_deadline) {
      return;
    } else {
      app_log()->warn("autotest: timeout waiting for {}", *state.wait_word);
      state.wait_word.reset();
    }
  }

  if (at < state.sleep_until) return;

  // Frames are counted only while the window keeps one size, the one asked
  // for: a resize the window system has not delivered yet starts the count
  // again, so the frames waited for are drawn as the next picture will be.
  if (state.frames_to_wait > 0) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const std::pair<float, float> size{display.x, display.y};
    const bool at_asked = !state.asked_size || (std::abs(size.first - state.asked_size->first) < 1.0f &&
                                                std::abs(size.second - state.asked_size->second) < 1.0f);
    if (size != state.last_size || !at_asked) {
      state.last_size = size;
      if (at < state.wait_deadline) return;
      app_log()->warn("autotest: timeout waiting for frames at {}×{}", size.first, size.second);
      state.frames_to_wait = 0;
    } else {
      --state.frames_to_wait;
      return;
    }
  }

  if (state.next_line >= state.lines.size()) {
    app_log()->info("autotest: done");
    log_slowest_frame(state);
    loan.end();  // the App keeps no runner from now on; the window stays open
    return;
  }

  // A copy: a command may change the state's lines.
  const std::string line = state.lines[state.next_line];
  app_log()->info("autotest: {}", line);
  const CommandLine command = split_command(line);
  ++state.next_line;
  if (const AutotestCommand* found = find_autotest_command(command.word)) {
    found->run(CommandCall{*this, frame, state, command.arg, at});
  } else {
    app_log()->warn("autotest: unknown command {}", command.word);
  }
}

}  // namespace tarnis::app
