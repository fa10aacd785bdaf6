#pragma once
// One running NDI output: its sender, the configuration it was started for,
// the read-backs of its pictures still on their way from the GPU, and its
// frame credit. Owned by NdiOutState::senders; dropping it stops the
// sender's thread and abandons the read-backs. NdiOutState is the NDI
// outputs' own state (the window and the sending every frame, ndi_ui/).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/work/outputs.hpp"
#include "project/outputs.hpp"
#include "render/readback_plan.hpp"
#include "render/view_lease.hpp"
#include "video/ndi_out_plan.hpp"
#include "video/ndi_sender.hpp"

namespace tarnis::session {
class Session;
}

namespace tarnis::app {

struct Outputs::NdiOutputSlot {
  video::ndi_out::NdiSender sender;
  std::string key;                             // video::ndi_out::output_key when started
  std::deque<render::StreamReadback> pending;  // oldest first, at most kMaxPending
  video::ndi_out::Pacing pacing;
};

struct NdiOutState {
  // Per output of the project's NDI list (send_ndi_outputs keeps them as
  // long as the list): its running sender (null: none), and the error of
  // its last failed start with the time of the failure.
  std::vector<std::shared_ptr<Outputs::NdiOutputSlot>> senders;
  std::vector<std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>>> send_errors;
  // The leases on the camera views the outputs rendered, by view id; each
  // is dropped once no output renders it any more (a 4K view holds
  // hundreds of MB).
  std::map<std::uint64_t, render::ViewLease> view_leases;
  // When the outputs last tried to load the NDI runtime.
  std::optional<std::chrono::steady_clock::time_point> load_tried_at;
  bool over_limit_warned = false;  // the outputs past the sender limit were logged
};

// The window's "🗑" of output `index` (nothing past the list): the output
// leaves the project and every sender stops, since each later output's view
// id moves down by one; send_ndi_outputs starts the remaining ones again on
// its next call. The stopped senders' threads end on their own.
void remove_ndi_output(session::Session& s, Outputs& outputs, std::size_t index);

}  // namespace tarnis::app
