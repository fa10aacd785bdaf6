// The program's entry: sets up logging, answers --version, and starts.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "util/log.hpp"
#include "video/ndi_net.hpp"

namespace {

constexpr const char* kProductName = "Velmora Stage";
constexpr const char* kVersion = "0.11.0";

}  // namespace

int main(int argc, char** argv) {
  // Changes the environment, so it comes before logging and before any
  // thread: the NDI runtime, loaded later, reads the variable it sets.
  tarnis::video::ndi::init_config_env();
  tarnis::util::init_logging();

  const std::vector<std::string> args(argv, argv + argc);

  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") {
      std::printf("%s %s\n", kProductName, kVersion);
      return 0;
    }
  }

  auto log = tarnis::util::logger("tarnis");
  log->info("{} {}", kProductName, kVersion);
  log->info("data folder: {}", tarnis::platform::config_dir().string());
  log->warn("this build has no window: nothing more to show");
  return 0;
}
