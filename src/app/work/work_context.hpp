#pragma once
// What the shell's work below the interface runs on: the show session (and
// through it the renderer), the workers and the job channel they answer on,
// and the notices. The work takes this instead of the whole shell, so it
// runs and is tested with a session and no App, window or ImGui.
//
// The session is attached once it exists (the App makes its session after
// itself, as the notifier's is); everything else is made here. The workers
// stop and are joined (bounded) when the context goes, before the channel.

#include <chrono>
#include <utility>

#include "app/notifier.hpp"
#include "app/work/background_jobs.hpp"
#include "app/work/job_results.hpp"
#include "session/session.hpp"
#include "util/channel.hpp"

namespace tarnis::render {
class Renderer;
}

namespace tarnis::app {

class WorkContext {
 public:
  // The job channel's two ends are made first: neither has an empty state.
  WorkContext(std::pair<util::Sender<JobResult>, util::Receiver<JobResult>> jobs, Notifier& notifier)
      : job_tx_(std::move(jobs.first)), job_rx_(std::move(jobs.second)), notifier_(notifier) {}
  WorkContext(const WorkContext&) = delete;
  WorkContext& operator=(const WorkContext&) = delete;

  void attach(session::Session& session) { session_ = &session; }

  session::Session& session() { return *session_; }
  const session::Session& session() const { return *session_; }
  render::Renderer& renderer() { return session_->renderer(); }
  std::chrono::steady_clock::time_point now() const { return session_->now(); }

  Notifier& notifier() { return notifier_; }

  // The sending end the workers get copies of; the receiving end
  // Documents::poll_jobs drains once a frame.
  util::Sender<JobResult>& job_tx() { return job_tx_; }
  util::Receiver<JobResult>& job_rx() { return job_rx_; }

  // The workers that answer on job_tx: named, reaped by poll_jobs, stopped
  // and joined (bounded) when the context goes.
  BackgroundJobs& jobs() { return jobs_; }

 private:
  session::Session* session_ = nullptr;
  util::Sender<JobResult> job_tx_;
  util::Receiver<JobResult> job_rx_;
  Notifier& notifier_;
  BackgroundJobs jobs_;
};

}  // namespace tarnis::app
