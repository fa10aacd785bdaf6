/*
 * Checks how a channel closes and orders messages, then how a named thread stops. Sender lifetimes
 * drive the channel tests: inner blocks end them, and recv() comes back empty only once the last
 * sender is gone and the queue is drained. The thread test relies on jthread's destructor in the
 * same way.
 */
#include "util/channel.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.hpp"
#include "platform/thread_name.hpp"

namespace tarnis::util {
namespace {

TEST(Channel, DeliversInOrderAndClosesWhenSendersAreGone) {
  auto [tx, rx] = channel<int>();
  EXPECT_FALSE(rx.try_recv());
  tx.send(1);
  tx.send(2);
  EXPECT_EQ(rx.try_recv(), 1);
  {
    Sender<int> copy = tx;
    copy.send(3);
  }
  EXPECT_FALSE(rx.disconnected());
  { Sender<int> last = std::move(tx); }
  // Queued messages survive the senders; then the channel reads as closed.
  EXPECT_TRUE(rx.disconnected());
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 3);
  EXPECT_FALSE(rx.recv());
  EXPECT_FALSE(rx.recv_for(std::chrono::milliseconds(1)));
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  auto [tx, rx] = channel<std::string>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, ManyProducersOneConsumer) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  auto [tx, rx] = channel<int>();
  {
    std::vector<std::jthread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.push_back(platform::spawn_named("producer", [tx = tx, t] {
        for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i);
      }));
    }
    // Left in the outer scope, tx would keep the channel open and the recv() loop would never end.
    // The producers join as the block closes, so all 8000 messages are queued before the first
    // recv().
    Sender<int> dropped = std::move(tx);
  }
  std::set<int> seen;
  // Starting at -1 lets producer 0's first value, 0, pass the greater-than check.
  std::vector<int> last(kThreads, -1);
  while (auto v = rx.recv()) {
    // Each producer's messages arrive in the order it sent them.
    EXPECT_GT(*v, last[static_cast<std::size_t>(*v / kEach)]);
    last[static_cast<std::size_t>(*v / kEach)] = *v;
    seen.insert(*v);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(NamedThread, CarriesItsNameAndStopToken) {
  std::string name;
  bool stopped = false;
  {
    // Leaving the block requests stop and joins, so name and stopped are read after the thread has
    // finished.
    std::jthread worker = platform::spawn_named("shadow-maps", [&](std::stop_token stop) {
      name = platform::current_thread_name();
      while (!stop.stop_requested()) std::this_thread::yield();
      stopped = true;
    });
  }
  EXPECT_EQ(name, "shadow-maps");
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace tarnis::util
