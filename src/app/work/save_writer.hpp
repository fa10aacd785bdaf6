#pragma once
// Writes the autosave off the interface thread. The interface thread takes
// a copy of what is to be written and hands over a job; one job writes at a
// time. A job offered while the previous one is still writing is dropped,
// not queued: the next period writes a newer copy anyway, and a slow disk
// then costs saves, never frames or memory.

#include <chrono>
#include <functional>

#include "platform/worker.hpp"

namespace tarnis::app {

class SaveWriter {
 public:
  SaveWriter() = default;
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;
  // Waits for the job still writing.
  ~SaveWriter();

  // Starts `job` on the "save" thread; false (and `job` dropped) while the
  // previous job is still running. A job that throws is logged and ends.
  bool start(std::function<void()> job);
  // Returns once no job runs: a save is never cut short, so this waits as
  // long as the disk takes (the bound only keeps a wedged disk from holding
  // the program's end for good).
  void wait();
  bool busy() const { return worker_.running(); }

  static constexpr std::chrono::hours kWaitBound{1};

 private:
  platform::Worker worker_;
};

}  // namespace tarnis::app
