#include "session/background.hpp"

#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include "platform/thread_priority.hpp"

namespace tarnis::session {

namespace {

// Lowers every thread that joins the arena. A helper thread of the pool
// keeps the lowered priority afterwards (it cannot be raised again without
// privileges): it then also helps the interface thread's own loops at that
// priority, where the interface thread itself does the share no helper
// takes.
class LowerOnEntry final : public tbb::task_scheduler_observer {
 public:
  explicit LowerOnEntry(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) {
    arena.initialize();
    observe(true);
  }
  ~LowerOnEntry() override { observe(false); }
  void on_scheduler_entry(bool) override {
    thread_local bool lowered = false;
    if (!lowered) lowered = platform::lower_current_thread_priority();
  }
};

struct BackgroundArena {
  tbb::task_arena arena{tbb::task_arena::automatic, 1, tbb::task_arena::priority::low};
  LowerOnEntry lower{arena};
};

BackgroundArena& background_arena() {
  static BackgroundArena made;
  return made;
}

}  // namespace

void run_in_background(const std::function<void()>& work) {
  platform::lower_current_thread_priority();
  background_arena().arena.execute(work);
}

}  // namespace tarnis::session
