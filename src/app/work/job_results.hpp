#pragma once
// The answers the workers send on the job channel (app/work/jobs.cpp starts
// them, Documents::poll_jobs applies them), and what a file dialog was
// opened for. Plain values: moved from the worker's thread to the
// interface's.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/decoded_audio.hpp"
#include "ledmap/load_map.hpp"
#include "platform/file_dialog.hpp"
#include "project/sources.hpp"
#include "song/analyze.hpp"
#include "util/result.hpp"

namespace tarnis::skp {
struct SkpModel;
}
namespace tarnis::scene {
struct Scene;
}
namespace tarnis::render {
struct PreparedScene;
}

namespace tarnis::app {

// A picture in 8-bit RGBA, rows top first.
struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// What a file dialog was opened for; the composition purposes name their
// target: comp 0 is the main composition, comp n the extra source n - 1.
enum class DialogPurpose {
  OpenFile,
  LedMapFile,
  Songs,
  SaveProject,
  SaveStill,
  ResolumeXml,
  PatchCsvExport,
  PatchCsvImport,
  CompImage,
  CompVideo,
  Export,
};
struct DialogRequest {
  DialogPurpose purpose = DialogPurpose::OpenFile;
  std::uint32_t comp = 0;  // CompImage / CompVideo: the target
};
// The title a file dialog of this purpose shows, in the interface's language.
std::string_view dialog_title(DialogPurpose purpose);
// Runs a native file dialog (on the "dialog" worker).
using DialogRunner = std::function<platform::DialogAnswer(const platform::FileDialog&, platform::DialogMode)>;

struct ModelLoaded {
  std::filesystem::path path;
  std::uint64_t request = 0;  // which start of a load this answers (Work::model_request)
  util::Result<std::shared_ptr<const skp::SkpModel>> model;  // the load time is in the model
  bool stopped = false;  // cancelled while it read: `model` means nothing, and nothing is shown
};
struct ShowBuilt {
  std::shared_ptr<scene::Scene> built;  // shared so the message stays cheap to move
  std::shared_ptr<const skp::SkpModel> model;
  std::uint64_t generation = 0;
  std::shared_ptr<render::PreparedScene> prepared;  // its upload, prepared beside the build
};
struct LedMapRead {
  std::filesystem::path path;
  util::Result<project::LedMap, ledmap::MapError> map;
  // The drawing decoded only in part (a JPEG cut short): held until the
  // user keeps or drops it.
  bool incomplete = false;
  std::optional<std::filesystem::path> copy_made;  // removed when the user drops it
};
struct MapPicture {
  std::filesystem::path path;
  RgbaPicture picture;
};
struct SongDecoded {
  std::filesystem::path path;
  util::Result<std::shared_ptr<const audio::DecodedAudio>> audio;
  std::optional<song::SongAnalysis> analysis;  // none when the job skipped it
  bool autoplay = false;
  double start_at = 0.0;  // seconds: where a song prepared again resumes
};
struct DialogChosen {
  DialogRequest request;
  std::vector<std::filesystem::path> paths;  // empty: cancelled
  bool unavailable = false;                  // no dialog program on this machine
};
using JobResult =
    std::variant<ModelLoaded, ShowBuilt, LedMapRead, MapPicture, SongDecoded, DialogChosen>;

}  // namespace tarnis::app
