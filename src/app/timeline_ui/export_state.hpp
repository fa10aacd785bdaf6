#pragma once
// The export windows' and the export run's own state (timeline_ui/export_*):
// the still window's settings, the save dialog's purpose, the preview
// picture and the frame step's GPU steps and buffer. Outputs owns one
// beside the running job (Outputs::export_job). None of it is saved.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/work/outputs.hpp"
#include "session/session.hpp"

namespace tarnis::render::gpu {
class Texture;
}

namespace tarnis::render::gpu {
class Texture;
}

namespace tarnis::app {

// How long one UI frame's export step goes on: it starts another sample
// only while the time spent plus the last sample's time stays below this,
// and renders at least one. The window then stays within one sample's
// render plus its own drawing, however slow the GPU or large the picture.
inline constexpr std::chrono::milliseconds kExportStepBudget{50};

struct ExportState {
  Outputs::StillSettings still_settings;
  // What the open save dialog is for.
  std::optional<Outputs::PendingExport> pending;
  // A small picture of a recent export frame ("export_preview"), and the
  // one it replaced: that one is still named in the frame's draw list and
  // goes when the next frame begins.
  std::shared_ptr<render::gpu::Texture> preview;
  std::shared_ptr<render::gpu::Texture> preview_retired;
  Outputs::ExportSampler sampler;
  // The step's time budget (kExportStepBudget), measured on `step_clock`
  // (empty: the App's clock); tests set 0 for one sample per UI frame, and
  // a benchmark on the harness's injected clock sets the real one.
  std::chrono::steady_clock::duration step_budget = kExportStepBudget;
  session::Clock step_clock;
  // The finished frame's bytes, kept from frame to frame.
  std::vector<std::uint8_t> pixels;
};

}  // namespace tarnis::app
