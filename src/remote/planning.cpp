/*
 * Decides which pictures are due and passes requests between the client table and the caller. A
 * new Free viewer goes through three calls: take_presets lists it, set_client_camera stores a
 * camera for it, and plan_free_views can then plan its picture. Planning sets no flag itself, so
 * until set_client_flag marks the target as pending, another planning call can return the same
 * picture again.
 */
#include "remote/planning.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "util/text.hpp"

namespace tarnis::remote {

namespace {

// Float to u32 as a saturating cast: NaN and negatives give 0, values
// beyond the range the maximum.
std::uint32_t to_u32(float v) {
  // Negated so that NaN, for which `v > 0` is false, also ends here.
  if (!(v > 0.0f)) return 0;
  // The bound is 2^32, exact as a float where 4294967295 is not; casting a value at or past it
  // would be undefined.
  if (v >= 4294967296.0f) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

std::uint32_t even_side(float v) {
  const std::uint32_t side = to_u32(v) & ~std::uint32_t{1};
  return side < 3 ? 2 : side;
}

}  // namespace

StreamSize stream_size(std::uint32_t width, std::uint32_t height, std::uint32_t long_edge) {
  const float w = width < 3 ? 2.0f : static_cast<float>(width);
  const float h = height < 3 ? 2.0f : static_cast<float>(height);
  // Capped at 1: 2560 × 1440 with a long edge of 1280 gives 0.5 and so 1280 × 720, while 800 × 601
  // stays unscaled and becomes 800 × 600.
  const float s = std::min(static_cast<float>(long_edge) / std::max(w, h), 1.0f);
  return {even_side(w * s), even_side(h * s)};
}

std::optional<MirrorPlan> plan_mirror_stream(RemoteShared& shared, std::uint32_t main_width,
                                             std::uint32_t main_height) {
  if (shared.mirror_pending.load()) return std::nullopt;
  std::optional<QualityLevel> best;
  {
    std::lock_guard lock(shared.clients_mutex);
    for (const auto& [id, client] : shared.clients) {
      if (client.mode == RemoteMode::Free || !client.ready_for_frame()) continue;
      const QualityLevel level = quality_level(client.quality);
      // Size and JPEG quality move together: a Low and an Hd viewer, both ready, give 1920 and 82
      // for the shared picture.
      if (!best || level.long_edge > best->long_edge) best = level;
    }
  }
  if (!best) return std::nullopt;
  const StreamSize size = stream_size(main_width, main_height, best->long_edge);
  return MirrorPlan{size.width, size.height, best->jpeg_quality};
}

std::vector<FreeViewPlan> plan_free_views(RemoteShared& shared) {
  std::vector<FreeViewPlan> plans;
  std::lock_guard lock(shared.clients_mutex);
  for (const auto& [id, client] : shared.clients) {
    if (client.mode != RemoteMode::Free || !client.ready_for_frame() || client.render_pending ||
        !client.has_camera) {
      continue;
    }
    const QualityLevel level = quality_level(client.quality);
    const StreamSize size =
        stream_size(std::max(client.req_width, 16u), std::max(client.req_height, 16u), level.long_edge);
    plans.push_back({client.camera, id, size.width, size.height, level.jpeg_quality});
  }
  return plans;
}

std::vector<PresetRequest> take_presets(RemoteShared& shared) {
  std::vector<PresetRequest> requests;
  std::lock_guard lock(shared.clients_mutex);
  for (auto& [id, client] : shared.clients) {
    if (client.pending_preset) {
      requests.push_back({id, std::move(*client.pending_preset)});
      // Moving the name out leaves the optional engaged; without the reset the next call would
      // list this viewer's preset again.
      client.pending_preset.reset();
    } else if (client.mode == RemoteMode::Free && !client.has_camera) {
      requests.push_back({id, "main"});  // a viewer going Free starts from the main view
    }
  }
  return requests;
}

void set_client_camera(RemoteShared& shared, std::uint64_t id, const project::Camera& camera) {
  std::lock_guard lock(shared.clients_mutex);
  const auto it = shared.clients.find(id);
  if (it == shared.clients.end()) return;
  it->second.camera = camera;
  it->second.has_camera = true;
}

std::optional<CameraDeltas> take_camera_deltas(RemoteShared& shared) {
  std::lock_guard lock(shared.deltas_mutex);
  const CameraDeltas d = shared.deltas;
  // Zoom is a product and may miss 1 by rounding, hence the tolerance; a tiny zoom passed over
  // here stays in `deltas` and counts towards the next call.
  if (d.orbit_x == 0.0f && d.orbit_y == 0.0f && d.pan_x == 0.0f && d.pan_y == 0.0f &&
      std::abs(d.zoom - 1.0f) < 0.000001f) {
    return std::nullopt;
  }
  shared.deltas = CameraDeltas{};
  return d;
}

void set_display_name(RemoteShared& shared, std::string_view name) {
  // Converted before locking, so the mutex covers only the move.
  std::string valid = util::to_valid_utf8(name);
  std::lock_guard lock(shared.name_mutex);
  shared.display_name = std::move(valid);
}

void set_allow_control(RemoteShared& shared, bool allow) { shared.allow_control.store(allow); }

void set_client_flag(RemoteShared& shared, FrameTarget target, bool pending) {
  if (target.is_mirror()) {
    // The mirror flag is an atomic outside the client table, so this path takes no lock.
    shared.mirror_pending.store(pending);
    return;
  }
  std::lock_guard lock(shared.clients_mutex);
  const auto it = shared.clients.find(*target.client);
  if (it != shared.clients.end()) it->second.render_pending = pending;
}

}  // namespace tarnis::remote
