#pragma once
// The graphics fall-back: when the window cannot be opened for a reason that
// names the graphics library, the adapter or the device, the program starts
// itself again on the next back end of its platform's list, and a chain of
// children ends once every back end has been tried.
//
// Two variables carry the state from parent to child: the back-end override
// (TN_GL_BACKEND on Linux: "gl", the platform's driver, then "software",
// Mesa's rasteriser) and TN_TRIED_BACKENDS, the back ends already tried,
// joined with ",". The rule itself is a pure function so that every edge of
// the chain can be checked without starting a process.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace tarnis::app {

inline constexpr std::string_view kTriedBackendsVariable = "TN_TRIED_BACKENDS";

// One platform's back ends, in the order they are tried (the first is the
// default), the variable that overrides the choice and the word that names
// the graphics library in a failure text (lower case).
struct BackendList {
  std::string_view variable;
  std::string_view library_word;
  std::span<const std::string_view> order;
};

// Linux: the GL driver, then Mesa's software rasteriser.
const BackendList& linux_backends();
// Windows keeps the three back ends of its GPU layer.
const BackendList& windows_backends();
// The list of the platform this program was built for.
const BackendList& platform_backends();

// What the next child gets: the back end for the override variable and the
// value of TN_TRIED_BACKENDS.
struct Relaunch {
  std::string backend;
  std::string tried;
  bool operator==(const Relaunch&) const = default;
};

// The relaunch rule, given the tried list's text (none when unset), the
// override's value (none when unset or empty) and the start failure's text.
// None: do not start again (the failure does not name the graphics
// library, the adapter or the device, or every back end has been tried).
std::optional<Relaunch> relaunch_rule(const BackendList& list, std::optional<std::string_view> tried_text,
                                      std::optional<std::string_view> override_value, std::string_view failure);

// Starts `program` with `args` (the arguments after the program path,
// passed verbatim) and the two variables of `next` in its environment
// (ours is left alone), waits for it and returns its exit code; a child
// killed by signal n gives 128 + n. An error when it cannot be started.
util::Result<int> run_relaunched(const std::filesystem::path& program, std::span<const std::string> args,
                                 const BackendList& list, const Relaunch& next);

// On a start failure: logs it, applies the rule to this process's
// environment and, when it says so, starts the program again and returns
// the child's exit code. None: the failure stands.
std::optional<int> relaunch_after_failure(const std::vector<std::string>& args, std::string_view failure);

}  // namespace tarnis::app
