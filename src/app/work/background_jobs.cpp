#include "app/work/background_jobs.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "util/log.hpp"

namespace tarnis::app {

void BackgroundJobs::start(std::string name, Body body) {
  reap();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  jobs_.emplace_back(std::move(name), stop, [stop, body = std::move(body)] { body(*stop); });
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
