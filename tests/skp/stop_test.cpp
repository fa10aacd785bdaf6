// A read that its stop flag ends: a superseded model load stops reading
// instead of finishing a model nobody wants, and says "stopped", never an
// error.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "skp/reader.hpp"
#include "skp/record_tree.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::skp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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

  // Unstopped, the stoppable read gives what the plain one gives.
  const std::atomic<bool> never{false};
  const auto t0 = Clock::now();
  StoppableLoad whole = load_skp_file(path, false, never);
  const Clock::duration full = Clock::now() - t0;
  ASSERT_TRUE(whole.has_value());
  ASSERT_TRUE(whole->ok()) << whole->error().text();
  EXPECT_EQ((*whole)->definition_count, 201u);

  // Raised before the read: nothing is read.
  const std::atomic<bool> raised{true};
  EXPECT_FALSE(load_skp_file(path, false, raised).has_value());

  // Raised while the read runs, at a few points of it: it says stopped (not
  // an error) and returns long before a whole read would. The bound is a
  // fraction of the whole read measured here, so a loaded machine slows
  // both alike.
  for (const double at : {0.05, 0.3, 0.6}) {
    SCOPED_TRACE(at);
    std::atomic<bool> stop{false};
    const auto started = Clock::now();
    auto read = std::async(std::launch::async, [&] { return load_skp_file(path, false, stop); });
    std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(full * at));
    stop.store(true);
    const auto raised_at = Clock::now();
    const StoppableLoad stopped = read.get();
    const Clock::duration after_flag = Clock::now() - raised_at;
    if (stopped.has_value()) {
      // Only a flag raised late may lose the race to a machine that sped
      // up; then the read is whole.
      EXPECT_GT(at, 0.5) << "the read ran on past its flag";
      ASSERT_TRUE(stopped->ok());
      continue;
    }
    EXPECT_LT(ms(after_flag), ms(full) * 0.3 + 30.0)
        << "stopped " << ms(after_flag) << " ms after the flag; a whole read took " << ms(full) << " ms (from "
        << ms(raised_at - started) << " ms in)";
  }
}

}  // namespace
}  // namespace tarnis::skp
