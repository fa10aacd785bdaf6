#pragma once
// One running NDI output: its sender, the configuration it was started for,
// the read-backs of its pictures still on their way from the GPU, and its
// frame credit. Owned by App::ndi_senders; dropping it stops the sender's
// thread and abandons the read-backs.

#include <cstddef>
#include <deque>
#include <string>

#include "app/app.hpp"
#include "render/readback_plan.hpp"
#include "video/ndi_out_plan.hpp"
#include "video/ndi_sender.hpp"

namespace tarnis::app {

struct App::NdiOutputSlot {
  video::ndi_out::NdiSender sender;
  std::string key;                             // video::ndi_out::output_key when started
  std::deque<render::StreamReadback> pending;  // oldest first, at most kMaxPending
  video::ndi_out::Pacing pacing;
};

// The window's "🗑" of output `index` (nothing past the list): the output
// leaves the project and every sender stops, since each later output's view
// id moves down by one; send_ndi_outputs starts the remaining ones again on
// its next call. The stopped senders' threads end on their own.
void remove_ndi_output(App& app, std::size_t index);

}  // namespace tarnis::app
