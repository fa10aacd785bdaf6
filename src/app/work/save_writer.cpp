#include "app/work/save_writer.hpp"

#include <utility>

#include "platform/thread.hpp"

namespace tarnis::app {

SaveWriter::~SaveWriter() { wait(); }

bool SaveWriter::start(std::function<void()> job) {
  if (busy()) return false;
  wait();  // joins the finished thread
  done_ = std::make_shared<std::atomic<bool>>(false);
  thread_ = platform::spawn_named("save", [job = std::move(job), done = done_] {
    // Set even when the job throws: the writer must not stay busy for good.
    struct Finish {
      std::atomic<bool>& flag;
      ~Finish() { flag.store(true, std::memory_order_release); }
    } finish{*done};
    job();
  });
  return true;
}

void SaveWriter::wait() {
  if (thread_.joinable()) thread_.join();
}

bool SaveWriter::busy() const { return thread_.joinable() && !done_->load(std::memory_order_acquire); }

}  // namespace tarnis::app
