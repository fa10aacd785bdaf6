// The GPU yield: whether a media server on this machine (or comps coming
// from it) should get the GPU's headroom.

#include <variant>

#include "session/session.hpp"

namespace tarnis::session {

bool Session::source_is_local(const project::CompSource& source) {
  if (std::holds_alternative<project::SyphonStream>(source)) return true;
  const auto* ndi = std::get_if<project::NdiStream>(&source);
  if (ndi == nullptr) return false;
  // A source the finder has not listed yet has no address: not local.
  const std::optional<std::string> url = ndi_source_url(ndi->name);
  return url && local_addresses.is_local(*url, clock_());
}

bool Session::gpu_yield_wanted() {
  switch (project.render.gpu_mode) {
    case project::GpuMode::Always:
      return true;
    case project::GpuMode::Off:
      return false;
    case project::GpuMode::Auto:
      break;
  }
  const bool media_server_running = media_server_probe_ && media_server_probe_();
  if (media_server_running || source_is_local(project.source)) return true;
  for (const project::CompSource& extra : project.extra_sources)
    if (source_is_local(extra)) return true;
  return false;
}

}  // namespace tarnis::session
