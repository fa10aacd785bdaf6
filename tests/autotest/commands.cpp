// commands_project FILE: checks the project commands.txt saved. Every
// screen a gauze, the two camera keys, the NDI output, look 4 and a viewer
// key the server made (not the script's "k3y"). Prints one line per failed
// check and exits 1 when any failed.
#include <cstdio>
#include <string>
#include <variant>

#include "project/project.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: commands_project FILE\n");
    return 2;
  }
  const auto loaded = tarnis::project::Project::load(argv[1]);
  if (!loaded) {
    std::printf("%s: %s\n", argv[1], loaded.error().text().c_str());
    return 1;
  }
  const tarnis::project::Project& p = *loaded;
  int failed = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::printf("%s\n", what.c_str());
      ++failed;
    }
  };
  check(p.screens.size() >= 8, "fewer than 8 screens: " + std::to_string(p.screens.size()));
  for (const auto& screen : p.screens) {
    check(screen.kind == tarnis::project::ScreenKind::Gauze, "screen '" + screen.name + "' is not a gauze");
  }
  check(p.timeline.keys.size() == 2, std::to_string(p.timeline.keys.size()) + " camera keys, expected 2");
  check(p.ndi_out.outputs.size() == 1, std::to_string(p.ndi_out.outputs.size()) + " NDI outputs, expected 1");
  if (p.ndi_out.outputs.size() == 1) {
    const auto& out = p.ndi_out.outputs[0];
    check(out.name == "Test Out" && out.width == 640 && out.height == 360 && out.fps == 25.0f &&
              std::holds_alternative<tarnis::project::NdiView>(out.what),
          "the NDI output is not the view as 'Test Out' at 640 x 360, 25 fps");
  }
  check(p.lights.fx.program == tarnis::project::FxProgram(tarnis::project::FxLook{4}), "the program is not look 4");
  check(p.remote.token.size() == 6 && p.remote.token != "k3y", "viewer key '" + p.remote.token + "'");
  return failed == 0 ? 0 : 1;
}
