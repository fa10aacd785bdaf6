#pragma once
// Show work that runs beside the interface (a rebuild after edits, the
// shadow maps of a new show) gives way to it. On a software rasteriser the
// view is drawn by the GL driver's threads on every core, and a rebuild
// whose data-parallel loops take every core at the same priority makes each
// frame that overlaps it two or three times slower: a nudge that starts a
// rebuild, and the frame the rebuilt show lands in, stall the view. Here
// that work runs at a lower priority, its data-parallel loops in an arena
// of their own whose helper threads are lowered as they join it, so the
// interface thread and the driver's threads are served first. It still
// takes every idle core.
//
//   spawn a thread for the job, then on it:
//     session::run_in_background([&] { built = session::build_show(model, project); });

#include <functional>

namespace tarnis::session {

// Runs `work` on the calling thread, which keeps the lowered priority after
// (call it on a thread that does background work only), with its parallel
// loops served by the background arena.
void run_in_background(const std::function<void()>& work);

}  // namespace tarnis::session
