#pragma once
// The project document: everything a show sets up around a stage model,
// saved as one JSON file (ending ".tarnis.json"). The model itself is never
// written; only its path is kept.
//
// A default-constructed Project is a new project. Reading keeps every value
// as read (no clamping, no migration); `version` is written back as read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "project/audience.hpp"
#include "project/camera.hpp"
#include "project/edits.hpp"
#include "project/effects_settings.hpp"
#include "project/json_fwd.hpp"
#include "project/lights_config.hpp"
#include "project/outputs.hpp"
#include "project/render_settings.hpp"
#include "project/screen.hpp"
#include "project/songs.hpp"
#include "project/sources.hpp"
#include "project/timeline.hpp"
#include "util/result.hpp"

namespace tarnis::project {

struct Project {
  std::uint32_t version = 1;
  std::optional<std::filesystem::path> skp_path;  // the SketchUp model of the show
  std::vector<CompSource> extra_sources;          // sources of the extra compositions, in order
  std::optional<LedMap> led_map;
  std::optional<std::filesystem::path> resolume_xml;  // the linked Advanced Output file
  bool resolume_auto = true;                          // follow that file when Resolume saves it
  PerformerSettings performers;
  PyroSettings pyro;
  SongList show;
  std::array<std::uint32_t, 2> comp_size{1920, 1080};  // main composition, pixels
  std::vector<ScreenConfig> screens;
  // The user's visibility per model tag: true hidden, false shown; a tag not
  // listed keeps the model's own visibility.
  std::unordered_map<std::string, bool> tag_hidden;
  CompSource source;  // of the main composition; a new project shows the test pattern
  std::string ndi_extra_ips;  // comma-separated, searched besides discovery
  bool syphon_flip = true;
  RenderSettings render;
  Camera camera;  // the main view; the shell stores the current view before saving
  std::vector<CameraPreset> presets;
  CrowdSettings crowd;
  std::unordered_map<std::string, float> material_opacity;  // per model material
  // A new project hides the model faces under enabled screens; a document
  // without the key does not.
  bool hide_screen_tag_faces = true;
  // Where the audience looks from, metres; none: the model's own camera.
  std::optional<std::array<float, 3>> audience_point;
  LightsConfig lights;
  RemoteSettings remote;
  Edits edits;
  Timeline timeline;
  NdiOutputs ndi_out;

  // Reads a whole project file. Fails with the I/O error of the read or the
  // reader's message and position; there is no partial result.
  static util::Result<Project> load(const std::filesystem::path& path);

  // Writes the whole document by atomic replacement. A path that is not
  // valid Unicode fails before anything is written.
  util::Result<void> save(const std::filesystem::path& path) const;

  // The operations over a loaded stage model and its built scene (screen
  // detection, composition layout) are free functions of `stage`.

  // Removes every screen whose rules repeat an earlier screen's, in any
  // order; screens without rules stay. Returns how many were removed.
  // `selected`, an index into the list, is moved to follow its screen, or
  // cleared when that screen was removed (or was past the end).
  std::size_t dedup_screens(std::optional<std::size_t>* selected = nullptr);

  bool operator==(const Project&) const = default;
};

const json::TypeDesc& json_type(json::Tag<Project>);

}  // namespace tarnis::project
