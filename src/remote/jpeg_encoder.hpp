#pragma once
// The "jpeg-" threads: each takes rendered pictures from the FrameQueue,
// encodes them to JPEG (TurboJPEG, 4:2:0) behind the 24-byte frame header
// and stores the frame in every client entry that wants it. Encoding runs
// without any lock.
//
// A job is stored under the table mutex: a viewer's own view only in that
// viewer's entry while it is Free, the mirror picture in every entry that
// is not Free. A stored frame is replaced unless it was captured later than
// the new one, so an older picture that two threads finish out of order
// never replaces a newer one. Each handled job, stored or not, clears its
// target's pending flag; a job that cannot be encoded still uses up a
// sequence number.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "remote/frame_queue.hpp"
#include "remote/remote.hpp"

namespace tarnis::remote {

// Body of one encoder thread; returns when `stop` is set (noticed within
// 200 ms when idle, or after the job at hand) or the queue is closed.
void jpeg_encoder_loop(FrameQueue& queue, RemoteShared& shared, const std::atomic<bool>& stop);

}  // namespace tarnis::remote
