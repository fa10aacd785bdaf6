#include "app/work/background_jobs.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "util/log.hpp"

namespace tarnis::app {

void JobHandle::cancel() {
  if (state_) state_->stop.store(true);
}

JobHandle BackgroundJobs::start(std::string name, Body body, OnError on_error) {
  reap();
  auto state = std::make_shared<JobState>();
  // The worker raises the same flag the body and the handles look at.
  std::shared_ptr<std::atomic<bool>> stop(state, &state->stop);
  jobs_.emplace_back(name, std::move(stop),
                     [state, name, body = std::move(body), on_error = std::move(on_error)]() mutable {
                       // Set however the body ends, so no handle waits on a job that is over.
                       struct Ended {
                         JobState& state;
                         ~Ended() { state.ended.store(true, std::memory_order_release); }
                       } ended{*state};
                       JobControl control(state);
                       try {
                         body(control);
                       } catch (...) {
                         // Every job's failure lands here: logged once, and answered by
                         // the job's own handler so the side waiting for it is not left waiting.
                         std::string what = "?";
                         try {
                           throw;
                         } catch (const std::exception& e) {
                           what = e.what();
                         } catch (...) {
                         }
                         util::logger("tarnis::app")->error("background job {} failed: {}", name, what);
                         if (on_error) {
                           try {
                             on_error(util::Error(std::move(what)));
                           } catch (const std::exception& e) {
                             util::logger("tarnis::app")->error("background job {}: its answer failed: {}", name,
                                                                e.what());
                           }
                         }
                       }
                     });
  return JobHandle(std::move(state));
}

void BackgroundJobs::reap() {
  // Dropping a worker whose body has returned joins its thread at once.
  std::erase_if(jobs_, [](const platform::Worker& job) { return !job.running(); });
}

std::size_t BackgroundJobs::running() const {
  return static_cast<std::size_t>(
      std::count_if(jobs_.begin(), jobs_.end(), [](const platform::Worker& job) { return job.running(); }));
}

std::size_t BackgroundJobs::finish_all() {
  // Every flag first, so that the jobs wind down together and the wait is
  // one bound in all, not one per job.
  for (platform::Worker& job : jobs_) job.request_stop();
  const auto deadline = std::chrono::steady_clock::now() + end_wait_;
  std::size_t handed_over = 0;
  for (platform::Worker& job : jobs_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!job.finish(std::max(left, std::chrono::milliseconds{0}))) ++handed_over;
  }
  jobs_.clear();
  if (handed_over != 0) {
    util::logger("tarnis::app")->info("{} background job(s) still running at the end were handed to the reaper",
                                      handed_over);
  }
  return handed_over;
}

}  // namespace tarnis::app
