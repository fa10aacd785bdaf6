// The program's entry: prepares the process (environment, logging, crash
// hooks), answers --version, opens the window and, when the graphics fail
// to start, starts again on the next back end (app/relaunch.hpp); with no
// display at all it says so and ends.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/relaunch.hpp"
#include "app/sdl_frame.hpp"
#include "platform/crash.hpp"
#include "platform/crash_signals.hpp"
#include "platform/env.hpp"
#include "platform/file_budget.hpp"
#include "platform/folders.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "video/ndi_net.hpp"

namespace {

// The crash writer sits below the application and keeps its own copy.
static_assert(tarnis::app::kProductWithVersion == tarnis::platform::kCrashProduct);

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnis;
  // Both change the environment, so they come before logging and before any
  // thread: the NDI runtime, loaded later, reads the variable the first
  // sets, and Mesa reads LIBGL_ALWAYS_SOFTWARE when SDL loads GL.
  video::ndi::init_config_env();
  const auto backend = platform::env_nonempty(std::string(app::platform_backends().variable).c_str());
  const bool software = backend && util::to_lower(*backend) == "software";
  const bool software_set = software && platform::set_env("LIBGL_ALWAYS_SOFTWARE", "1").ok();
  util::init_logging();
  // The phone viewer's waiting connections are sized to the file budget.
  (void)platform::raise_file_limit();

  const std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") {
      std::printf("%s\n", std::string(app::kProductWithVersion).c_str());
      return 0;
    }
  }

  const auto folder = platform::config_dir();
  platform::install_crash_handlers(folder);

  auto log = util::logger("tarnis");
  log->info("{}, data folder {}", app::kProductWithVersion, folder.string());
  if (const auto tried = platform::get_env(std::string(app::kTriedBackendsVariable).c_str())) {
    log->info("graphics back end {} (tried before: {})", backend.value_or("default"), *tried);
  }
  if (software && !software_set) log->warn("could not ask for Mesa's software rasteriser");

  const std::optional<app::WindowFailure> failed = app::run_window(args);
  if (!failed) {
    // What follows is the process's own end: static objects and libraries.
    log->debug("end: leaving main");
    return 0;
  }
  const std::string failure = failed->error.text();
  if (failed->no_display) {
    // Said once, below, in the user's language: the log would repeat it.
    log->debug("app stopped: {}", failure);
  } else if (auto code = app::relaunch_after_failure(args, failure)) {
    return *code;
  }
  std::fprintf(stderr, "%s\n", failure.c_str());
  return 1;
}
