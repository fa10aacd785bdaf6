#pragma once
// Display names of saved settings, the same in every panel and message, and
// the look-up of a Syphon server by what the user typed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "project/fixture_types.hpp"
#include "project/lights_config.hpp"

namespace tarnis::app {

// By the one-byte kind code of a fixture; a code that names no light (255)
// reads as a spot, as the light engine treats it.
std::string_view fixture_kind_label(std::uint8_t code);
inline std::string_view fixture_kind_label(project::FixtureKind kind) {
  return fixture_kind_label(static_cast<std::uint8_t>(kind));
}
std::string_view laser_color_label(project::LaserColor color);
std::string_view light_source_label(project::LightSource source);

struct SyphonServer {
  std::string id;
  std::string app_name;
  std::string server_name;
};

// "App – Server" when both names are known, the one known, else the id.
std::string syphon_label(const SyphonServer& server);

// The first server whose label is `text`; else (text not empty) whose server
// or application name is `text`; else whose label contains it ignoring case.
// None on an empty list.
std::optional<SyphonServer> find_syphon_server(std::span<const SyphonServer> servers, std::string_view text);

}  // namespace tarnis::app
