#include "app/work/save_writer.hpp"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "util/log.hpp"

namespace tarnis::app {

SaveWriter::~SaveWriter() { wait(); }

bool SaveWriter::start(std::function<void()> job) {
  if (busy()) return false;
  wait();  // joins the finished thread
  // A write is never asked to stop part-way: the flag is there for the
  // worker's sake only.
  worker_ = platform::Worker("save", std::make_shared<std::atomic<bool>>(false), [job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      util::logger("tarnis::app")->error("the save failed: {}", e.what());
    }
  });
  return true;
}

void SaveWriter::wait() { worker_.finish(kWaitBound); }

}  // namespace tarnis::app
