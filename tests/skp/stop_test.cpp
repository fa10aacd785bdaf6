// A read that its stop flag ends: a superseded model load stops reading
// instead of finishing a model nobody wants, and says "stopped", never an
// error.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include <time.h>

#include "skp/reader.hpp"
#include "skp/record_tree.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::skp {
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

TEST(SkpStop, ARaisedFlagEndsTheEntitiesWithinOneBatch) {
  // One large list, read against a budget whose flag is up: the reader
  // gets no further than its first batch of charges.
  const test::SkpSpec spec = test::grid_model(1, 40000);
  const test::Rec list = test::entity_list_rec(spec, spec.definitions.front(), 1);
  const test::Bytes payload = test::records_bytes({list});
  const auto read_faces = [&](bool stop) {
    std::atomic<bool> flag{stop};
    LoadBudget budget(std::uint64_t{1} << 40);
    budget.stop_on(&flag);
    DefinitionDraft draft;
    for (const tlv::Record& r : tlv::records(payload)) read_entity_list(r.payload, draft, &budget);
    EXPECT_EQ(budget.exceeded(), stop);
    return draft.definition.faces.size();
  };
  const std::size_t whole = read_faces(false);
  ASSERT_GE(whole, 40000u);
  EXPECT_LT(read_faces(true), whole / 20) << "a raised flag stops the list at its first batch";
}

TEST(SkpStop, ASupersededLoadStopsReadingAndSaysStopped) {
  test::TempDir dir;
  const auto path = dir.path() / "big.skp";
  test::write_file(path, test::write_skp(test::grid_model(200, 600)));

  // Unstopped, the stoppable read gives what the plain one gives. Work is
  // counted in processor time (the read's own threads and its pool's), which
  // a loaded machine stretches far less than the wall clock.
  const std::atomic<bool> never{false};
  const Clock::duration cpu0 = process_cpu();
  StoppableLoad whole = load_skp_file(path, false, never);
  const Clock::duration full = process_cpu() - cpu0;
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(whole->ok()) << whole->error().text();
  EXPECT_EQ((*whole)->definition_count, 201u);

  // Raised before the read: nothing is read.
  const std::atomic<bool> raised{true};
  EXPECT_FALSE(load_skp_file(path, false, raised).has_value());

  // Raised while the read runs, once it has done a share of a whole read's
  // work: it says stopped (not an error) and does little work after the
  // flag, far less than the rest of a whole read.
  for (const double at : {0.05, 0.3, 0.6}) {
    SCOPED_TRACE(at);
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    const Clock::duration started = process_cpu();
    auto read = std::async(std::launch::async, [&] {
      StoppableLoad got = load_skp_file(path, false, stop);
      done = true;
      return got;
    });
    while (!done && process_cpu() - started < full * at) std::this_thread::sleep_for(1ms);
    stop.store(true);
    const Clock::duration raised_at = process_cpu();
    const StoppableLoad stopped = read.get();
    const Clock::duration after_flag = process_cpu() - raised_at;
    if (stopped.has_value()) {
      // Only a flag raised late may lose the race to a read that needed
      // less work this time; then the read is whole.
      EXPECT_GT(at, 0.5) << "the read ran on past its flag";
      ASSERT_TRUE(stopped->ok());
      continue;
    }
    EXPECT_LT(ms(after_flag), ms(full) * 0.3 + 30.0)
        << "worked " << ms(after_flag) << " ms after the flag; a whole read took " << ms(full) << " ms (flag after "
        << ms(raised_at - started) << " ms of work)";
  }
}

}  // namespace
}  // namespace tarnis::skp
