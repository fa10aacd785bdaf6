// NDI discovery: the addresses it asks, the list it keeps, what it does
// with a runtime's odd answers, and how it stops.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ndi_standin/standin.hpp"
#include "video/ndi_finder.hpp"
#include "video/wait_helpers.hpp"

namespace tarnis::video::ndi {
namespace {

using testing::wait_until;

class NdiFinderTest : public test::NdiStandInTest {
 protected:
  void SetUp() override { lib = test::load_ndi_standin(); }

  // The finder's list once it has `n` entries.
  static std::vector<NdiSource> list_of(const NdiFinder& finder, std::size_t n) {
    std::vector<NdiSource> out;
    wait_until([&] { return (out = finder.sources()).size() == n; });
    return out;
  }

  std::shared_ptr<const NdiLib> lib;
};

TEST_F(NdiFinderTest, AlwaysAsksThisMachineToo) {
  struct Case {
    std::string given;
    std::optional<std::string> passed;  // none: no extra addresses at all
  };
  const std::vector<Case> cases{
      {"192.168.1.20, 127.0.0.1 ", "192.168.1.20, 127.0.0.1"},
      {"", "127.0.0.1"},
      {"10.0.0.1", "10.0.0.1,127.0.0.1"},
      {" 10.0.0.1 ,  127.0.0.1  , 10.0.0.2", "10.0.0.1 ,  127.0.0.1  , 10.0.0.2"},
      {"127.0.0.10", "127.0.0.10,127.0.0.1"},
      {std::string("10.0.0.1\0x", 10), std::nullopt},
  };
  for (const Case& c : cases) {
    standin.reset();
    {
      auto finder = NdiFinder::start(lib, c.given);
      ASSERT_TRUE(wait_until([&] { return standin.count("find_waits") > 0; }));
    }
    standin.set("wake", 1);
    TnFindRecord record{};
    ASSERT_EQ(standin.last_find(&record), 1);
    EXPECT_TRUE(record.show_local_sources);
    EXPECT_TRUE(record.groups_null);
    EXPECT_EQ(record.extra_ips_null, !c.passed.has_value()) << c.given;
    if (c.passed) {
      EXPECT_EQ(record.extra_ips, *c.passed);
    }
    ASSERT_TRUE(wait_until([&] { return standin.count("finders") == 0; }));
  }
}

TEST_F(NdiFinderTest, ListIsSortedByNameThenAddressAndCleaned) {
  standin.add_source("STUDIO (Cam)", "10.0.0.3:5961");
  standin.add_source("MEDIA (Comp)", "10.0.0.9:5961");
  standin.add_source("MEDIA (Comp)", "10.0.0.2:5961");
  standin.add_source(nullptr, "10.0.0.4:5961");  // no name: skipped
  standin.add_source("LOST", nullptr);          // no address: empty
  standin.add_source("BAD \xff", "10.0.0.5");   // ill-formed UTF-8: replaced
  auto finder = NdiFinder::start(lib, "");
  EXPECT_EQ(list_of(finder, 5), (std::vector<NdiSource>{
                                    {"BAD \xef\xbf\xbd", "10.0.0.5"},
                                    {"LOST", ""},
                                    {"MEDIA (Comp)", "10.0.0.2:5961"},
                                    {"MEDIA (Comp)", "10.0.0.9:5961"},
                                    {"STUDIO (Cam)", "10.0.0.3:5961"},
                                }));
  // A new source wakes the finder's wait and shows in the next pass.
  standin.add_source("ANOTHER", "10.0.0.6");
  EXPECT_EQ(list_of(finder, 6).front(), (NdiSource{"ANOTHER", "10.0.0.6"}));
}

TEST_F(NdiFinderTest, ACountWithoutAnArrayIsAnEmptyList) {
  standin.add_source("MEDIA", "10.0.0.1");
  standin.set("null_source_array", 1);
  auto finder = NdiFinder::start(lib, "");
  ASSERT_TRUE(wait_until([&] { return standin.count("find_waits") >= 1; }));
  standin.set("wake", 1);  // one more pass reads the list
  ASSERT_TRUE(wait_until([&] { return standin.count("find_waits") >= 2; }));
  EXPECT_TRUE(finder.sources().empty());
}

TEST_F(NdiFinderTest, ARefusedFinderLeavesTheListEmpty) {
  standin.add_source("MEDIA", "10.0.0.1");
  standin.set("find_create_fails", 1);
  auto finder = NdiFinder::start(lib, "");
  TnFindRecord record{};
  ASSERT_TRUE(wait_until([&] { return standin.last_find(&record) == 1; }));
  std::weak_ptr<SourceList> list = finder.list();
  { auto done = std::move(finder); }
  ASSERT_TRUE(wait_until([&] { return list.expired(); }));
  EXPECT_EQ(standin.count("find_waits"), 0);
}

TEST_F(NdiFinderTest, DroppingTheFinderEndsItsThreadAfterItsCurrentWait) {
  auto finder = NdiFinder::start(lib, "");
  ASSERT_TRUE(wait_until([&] { return standin.count("find_waits") >= 1; }));
  std::weak_ptr<SourceList> list = finder.list();
  { auto done = std::move(finder); }
  const long waits_at_stop = standin.count("find_waits");
  standin.set("wake", 1);  // the current wait ends now rather than after its second
  ASSERT_TRUE(wait_until([&] { return list.expired(); }));
  EXPECT_EQ(standin.count("finders"), 0);
  // Each wait lasts at most a second, and at most the one under way when
  // the flag was set and one begun just before are left: the thread ends
  // within about a second of the stop.
  EXPECT_EQ(standin.count("max_find_wait_ms"), 1000);
  EXPECT_LE(standin.count("find_waits") - waits_at_stop, 1);
}

}  // namespace
}  // namespace tarnis::video::ndi
