// The model-load job under its handle: left alone it answers with the model;
// cancelled while it reads, it stops reading and answers as stopped (no
// model and no error), so the loads in flight are still counted down.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <time.h>

#include "app/work/jobs_workers.hpp"
#include "skp/model.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time the whole program has used, on all its threads.
Clock::duration process_cpu() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(ModelLoadJob, ACancelledLoadStopsReadingAndAnswersAsStopped) {
  test::TempDir dir;
  const auto path = dir.path() / "big.skp";
  test::write_file(path, test::write_skp(test::grid_model(200, 600)));
  BackgroundJobs jobs(20s);
  auto [tx, rx] = util::channel<JobResult>();

  // Work is counted in processor time (the job's thread and the read's
  // pool), which a loaded machine stretches far less than the wall clock.
  const Clock::duration cpu0 = process_cpu();
  JobHandle whole = spawn_model_load(jobs, tx, path, 1);
  std::optional<JobResult> answer = rx.recv_for(60s);
  const Clock::duration full = process_cpu() - cpu0;
  ASSERT_TRUE(answer);
  auto* read = std::get_if<ModelLoaded>(&*answer);
  ASSERT_NE(read, nullptr);
  EXPECT_FALSE(read->stopped);
  ASSERT_TRUE(read->model.ok()) << read->model.error().text();
  EXPECT_EQ(read->model.value()->definition_count, 201u);
  for (int i = 0; i < 20000 && whole.running(); ++i) std::this_thread::sleep_for(1ms);

  // Cancelled early in the read: the job does little work after the cancel,
  // far less than the rest of a whole read, and its answer says stopped.
  const Clock::duration started = process_cpu();
  JobHandle load = spawn_model_load(jobs, tx, path, 2);
  for (int i = 0; i < 60000 && process_cpu() - started < full * 0.05; ++i) std::this_thread::sleep_for(1ms);
  load.cancel();
  const Clock::duration cancelled_at = process_cpu();
  answer = rx.recv_for(60s);
  const Clock::duration after = process_cpu() - cancelled_at;
  ASSERT_TRUE(answer);
  auto* stopped = std::get_if<ModelLoaded>(&*answer);
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->request, 2u);
  EXPECT_TRUE(stopped->stopped);
  EXPECT_LT(ms(after), ms(full) * 0.5 + 30.0) << "worked " << ms(after) << " ms after the cancel; a whole read took "
                                              << ms(full) << " ms";
  // Each answer is sent just before its body returns; the handles see the
  // return a moment later.
  for (int i = 0; i < 20000 && (load.running() || whole.running()); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(load.running());
  EXPECT_FALSE(whole.running());
}

}  // namespace
}  // namespace tarnis::app
