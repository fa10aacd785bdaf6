#pragma once
// The self-test's command words and wait conditions: one table each, so that
// a script line reaches the same operation a user's click would and the
// runner (App::run_autotest_step in autotest.cpp) never changes when a word
// is added.
//
// Adding a command word is one function and one row:
//
//   // autotest_commands.cpp (or the area's own autotest_<area>.cpp, with
//   // the function declared below)
//   void cmd_edges(const CommandCall& call) {
//     call.app.session().project.render.edges = on_word(call.arg);
//   }
//   ...
//   {"edges", cmd_edges},  // in kCommands, kept in alphabetical order
//
// The runner has already logged the line and split it at the first blank;
// `arg` is the rest of the line, trimmed. Read it with the helpers of
// app/autotest_args.hpp (words, numbers, counts, on-words) so that every
// command reads its argument the same way. A command never stops the script
// and never throws on bad input: an unparsable number counts as 0 (or the
// command's default), a failed write is ignored.
//
// A command that waits for background work calls start_wait with the wait
// word; the word needs a row in kWaits (autotest_commands.cpp) with the
// condition that ends it, tested once per frame until it holds or the
// deadline passes, and, for a wait that can end without what it waited for,
// why (the runner logs "autotest: WORD failed: WHY"). A command may also
// set `state.sleep_until`, ask for a screenshot (state.shot_path,
// state.shot_asked) or set `state.next_line` back to retry its own line.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace tarnis::app {

// What one command sees: the application, the window of this frame, the
// runner's state (out of the App for the duration of the step) and the
// argument, a slice of the runner's copy of the line. `now` is the App's
// clock at the start of the step.
struct CommandCall {
  App& app;
  Frame& frame;
  AutotestState& state;
  std::string_view arg;
  std::chrono::steady_clock::time_point now;
};

using CommandFn = void (*)(const CommandCall& call);

struct AutotestCommand {
  std::string_view word;
  CommandFn run;
};

// The command of `word` (exact, case-sensitive), or null.
const AutotestCommand* find_autotest_command(std::string_view word);

// Starts the wait `word` (a row of the wait table) that gives up after
// `deadline`; it replaces a wait still set.
void start_wait(AutotestState& state, std::string_view word, std::chrono::steady_clock::time_point now,
                std::chrono::duration<double> deadline);

// Whether the wait `word` is over. A word without a row counts as over, so a
// state from a newer script never blocks the runner.
bool wait_over(const App& app, std::string_view word);

// Why the wait `word`, over, ended without what it waited for (a model
// whose load failed), in words for the log; none when it ended as it
// should, or when the word cannot fail.
std::optional<std::string> wait_failure(const App& app, std::string_view word);

// "slowest frame of the self-test: {} s", the longest time between two
// steps of the run so far.
void log_slowest_frame(const AutotestState& state);

// The left-panel tab of a `tab` argument; any other name is LedScreens.
LeftTab tab_from_name(std::string_view name);

// How long a requested window screenshot may take before the runner gives
// up on it and goes on: a lost picture must not hang a scripted run.
inline constexpr std::chrono::seconds kShotDeadline{10};

// The longest sleep `wait` accepts, in seconds (about 116 days): anything
// longer is a typing error, and it keeps now + seconds far from the clock's
// limit.
inline constexpr float kMaxSleepSeconds = 1.0e7f;

// The camera a script falls back on: the FOH preset of the built stage,
// else the model's own view, else an overview of the scene's bounds (the
// overview preset when there is one), else a plain view of the origin
// (autotest_look.cpp).
project::Camera autotest_camera(const session::Session& s);

}  // namespace tarnis::app
