// Sending the NDI outputs, once per frame on the interface thread.
//
// Nothing here waits for the GPU or the network: each output's picture is
// made at its send size on the GPU and read back asynchronously (at most
// kMaxPending copies in flight, each under its own staging key), a landed
// copy is offered to the sender, which replaces a picture its thread has
// not taken yet, and one glFlush submits the frame's copies so their fences
// can signal before the next frame looks. Only starting a sender waits (up
// to 5 s for its thread's answer), which is why a failed start is retried
// every kRetryAfter and not every frame.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/work/outputs.hpp"
#include "app/ndi_ui/ndi_out_rules.hpp"
#include "app/ndi_ui/ndi_out_slot.hpp"
#include "render/composition.hpp"
#include "render/gui_bridge.hpp"
#include "render/renderer_face.hpp"
#include "util/log.hpp"
#include "video/ndi_out_plan.hpp"

namespace tarnis::app {

namespace {

namespace nout = video::ndi_out;

std::optional<nout::SendSize> comp_size_of(const render::Renderer& renderer, const project::NdiOutput& output) {
  const auto* comp = std::get_if<std::uint32_t>(&output.what);
  if (comp == nullptr) return std::nullopt;
  const std::optional<render::CompSlot> slot = renderer.composition().slot(*comp);
  if (!slot) return std::nullopt;
  return nout::SendSize{slot->w, slot->h};
}

nout::SendSize send_size_of(const render::Renderer& renderer, const project::NdiOutput& output) {
  return nout::send_size(output, comp_size_of(renderer, output), nout::side_limit(renderer.max_texture_side()));
}

}  // namespace

std::vector<std::uint64_t> Outputs::ndi_output_view_ids(std::span<const project::NdiOutput> outputs) {
  std::vector<std::uint64_t> ids;
  // Outputs past the sender limit never render.
  const std::size_t count = std::min(outputs.size(), nout::kMaxSenders);
  for (std::size_t i = 0; i < count; ++i) {
    const project::NdiOutput& o = outputs[i];
    if (o.enabled && std::holds_alternative<std::uint64_t>(o.what)) ids.push_back(nout::view_id(i));
  }
  return ids;
}

std::pair<std::uint32_t, std::uint32_t> Outputs::ndi_output_send_size(const project::NdiOutput& output) {
  const nout::SendSize size = send_size_of(session_.renderer(), output);
  return {size.width, size.height};
}

void Outputs::send_ndi_outputs() {
  session::Session& s = session_;
  render::Renderer& renderer = s.renderer();
  // A copy: nothing below may see the list change half-way.
  const std::vector<project::NdiOutput> outputs = s.project.ndi_out.outputs;
  const std::size_t n = outputs.size();

  // The camera views no output renders any more are freed on every way out.
  const auto forget_stale_views = [&] {
    const std::vector<std::uint64_t> keep = ndi_output_view_ids(outputs);
    std::erase_if(ndi_out_->view_leases,
                  [&](const auto& entry) { return std::find(keep.begin(), keep.end(), entry.first) == keep.end(); });
  };

  const bool any_enabled =
      std::any_of(outputs.begin(), outputs.end(), [](const project::NdiOutput& o) { return o.enabled; });
  if (!any_enabled) {
    ndi_out_->senders.clear();
    forget_stale_views();
    return;
  }

  const auto now_t = s.now();
  if (!s.ndi) {
    // A missing runtime is looked for again at the sender retry's pace: each
    // failed load writes a status line, which every frame would flood.
    if (!ndi_out_->load_tried_at || nout::retry_due(*ndi_out_->load_tried_at, now_t)) {
      ndi_out_->load_tried_at = now_t;
      s.ensure_ndi();
    }
    if (!s.ndi) {
      forget_stale_views();
      return;
    }
  }

  ndi_out_->senders.resize(n);
  ndi_out_->send_errors.resize(n);
  if (n > nout::kMaxSenders && !ndi_out_->over_limit_warned) {
    ndi_out_->over_limit_warned = true;
    util::logger("tarnis::app::ndi_ui")->warn("{} NDI outputs: only the first {} are sent", n, nout::kMaxSenders);
  } else if (n <= nout::kMaxSenders) {
    ndi_out_->over_limit_warned = false;
  }

  const float show_time = std::chrono::duration<float>(now_t - driver_.last_view_update).count();
  const std::uint32_t limit = nout::side_limit(renderer.max_texture_side());
  for (std::size_t i = 0; i < n; ++i) {
    const project::NdiOutput& output = outputs[i];
    std::shared_ptr<NdiOutputSlot>& slot = ndi_out_->senders[i];
    // A saved view that is not there has nothing to send: no sender is
    // announced on the network for it (its row says why).
    if (!output.enabled || i >= nout::kMaxSenders || ndi_view_missing(s.project.presets, output.what)) {
      slot.reset();
      continue;
    }
    const nout::SendSize size = nout::send_size(output, comp_size_of(renderer, output), limit);
    std::string key = nout::output_key(output, size);

    if (!slot || slot->key != key) {
      slot.reset();
      auto& failure = ndi_out_->send_errors[i];
      if (failure && !nout::retry_due(failure->second, now_t)) continue;
      const float fps = nout::effective_fps(output.fps);
      auto started = nout::NdiSender::start(s.ndi, output.name, fps);
      if (!started) {
        failure.emplace(started.error().text(), now_t);
        continue;
      }
      util::logger("tarnis::app::ndi_ui")
          ->info("NDI out '{}' {}×{} @ {} fps", output.name, size.width, size.height, fps);
      slot = std::make_shared<NdiOutputSlot>(
          NdiOutputSlot{std::move(started).value(), std::move(key), {}, nout::Pacing{now_t, 1.0f}});
      failure.reset();
    }

    // Landed pictures go to the sender in the order they were started.
    while (!slot->pending.empty()) {
      render::StreamReadback& front = slot->pending.front();
      render::StreamFrame frame = renderer.take_stream_frame(front);
      if (frame.state == render::StreamFrame::State::NotReady) break;
      if (frame.state == render::StreamFrame::State::Ready)
        slot->sender.offer({std::move(frame.pixels), front.width, front.height});
      slot->pending.pop_front();
    }

    if (!nout::pace(slot->pacing, now_t, output.fps, slot->pending.size())) continue;
    const std::uint64_t staging = nout::staging_key(i, slot->pending.size());
    std::optional<render::StreamReadback> started;
    std::visit(
        [&](const auto& what) {
          using T = std::decay_t<decltype(what)>;
          if constexpr (std::is_same_v<T, project::NdiView>) {
            if (driver_.has_view_texture)
              started = renderer.start_stream_readback(std::nullopt, size.width, size.height, staging);
          } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            started = renderer.start_comp_crop_readback(what, staging, size.width, size.height);
          } else {
            const std::vector<project::CameraPreset>& presets = s.project.presets;
            if (what >= presets.size()) return;
            // The saved view shows the audience, not the people posed for
            // the window's camera.
            s.clear_people();
            const std::uint64_t view = nout::view_id(i);
            const project::Camera& camera = presets[static_cast<std::size_t>(what)].camera;
            render::ViewLease& lease = ndi_out_->view_leases[view];
            if (!lease) lease = renderer.lease_view(view);
            if (!renderer.render_view(lease, camera, size.width, size.height, show_time)) return;
            started = renderer.start_stream_readback(view, size.width, size.height, staging);
          }
        },
        output.what);
    if (started) slot->pending.push_back(std::move(*started));
  }

  // Submits this frame's copies so their fences can signal; waits for nothing.
  render::flush();
  forget_stale_views();
}

void Outputs::stop_ndi_senders() { ndi_out_->senders.clear(); }

void Outputs::forget_ndi_send_errors() { ndi_out_->send_errors.clear(); }

}  // namespace tarnis::app
