#pragma once
// Writes the autosave off the interface thread. The interface thread takes
// a copy of what is to be written and hands over a job; one job writes at a
// time. A job offered while the previous one is still writing is dropped,
// not queued: the next period writes a newer copy anyway, and a slow disk
// then costs saves, never frames or memory.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tarnis::app {

class SaveWriter {
 public:
  SaveWriter() = default;
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;
  // Waits for the job still writing.
  ~SaveWriter();

  // Starts `job` on the "save" thread; false (and `job` dropped) while the
  // previous job is still running.
  bool start(std::function<void()> job);
  // Returns once no job runs.
  void wait();
  bool busy() const;

 private:
  std::jthread thread_;
  std::shared_ptr<std::atomic<bool>> done_;
};

}  // namespace tarnis::app
