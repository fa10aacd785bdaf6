// The float side of the export's pictures: a saved view's linear colour for
// the OpenEXR and Radiance HDR stills.
#include "app/work/outputs.hpp"
#include "export/stills.hpp"
#include "render/renderer_face.hpp"
#include "render/view_targets.hpp"

namespace tarnis::app {

std::optional<Outputs::HdrPicture> Outputs::capture_view_hdr(std::uint64_t view_id) {
  render::Renderer& renderer = session_.renderer();
  const render::ViewTargets* view = renderer.saved_view(view_id);
  if (view == nullptr || !view->hdr) return std::nullopt;
  // The resolved, single-sampled target: RGBA half floats at the view's size.
  const auto picture = renderer.read_texture(*view->hdr, view->width, view->height, 8);
  if (!picture) return std::nullopt;
  return HdrPicture{picture->width, picture->height, export_::rgb_from_half_rgba(picture->bytes)};
}

}  // namespace tarnis::app
