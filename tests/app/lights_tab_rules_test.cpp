/*
 * Checks the rules behind the lights tab without opening a window: the status line, the count of
 * rig fixtures, the overlap check and what the tab's buttons do to the config. Channel counts feed
 * the overlap memo, and both keep state between calls, so their tests call them frame after frame
 * and read counters of the work done. Button requests edit the config in place and return whether
 * to rebuild and which message to show. DMX age comes from a clock set by hand, so nothing waits.
 */
#include "app/lights_tab_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"
#include "lights/dmx/manual_clock.hpp"
#include "lights/dmx/store.hpp"

namespace tarnis::app {
namespace {

using project::FixtureKind;
using project::LightSource;
using lights::detect::DetectedFixture;
using lights::detect::FixtureGroup;

// The toast as the user reads it in the current language.
std::optional<std::string> shown(const std::optional<i18n::Deferred>& message) {
  // Keeps "no message" apart from a message, so one comparison checks both.
  if (!message) return std::nullopt;
  return message->shown();
}

using Rgb = std::array<std::uint8_t, 3>;

TEST(LightStatusLine, FollowsSwitchSourceAndRecentDmx) {
  struct Case {
    bool enabled;
    LightSource source;
    bool recent;
    LightStatus status;
    std::string_view text;
    Rgb rgb;
  };
  constexpr Rgb kGrey{150, 150, 150}, kAmber{255, 170, 60}, kYellow{230, 210, 90}, kOrange{255, 140, 40};
  // The switch and the Off source decide first, then the built-in source. Only Auto and Dmx look
  // at recent data, and they differ when there is none: Dmx waits for the console, Auto runs on
  // its own.
  const Case cases[] = {
      // Off wins over a console that is still sending.
      {false, LightSource::Dmx, true, LightStatus::Off, "Đèn đang tắt", kGrey},
      {false, LightSource::Auto, false, LightStatus::Off, "Đèn đang tắt", kGrey},
      {true, LightSource::Off, true, LightStatus::Off, "Đèn đang tắt", kGrey},
      {true, LightSource::Auto, true, LightStatus::Following, "Đang chạy theo bàn đèn (Art-Net / sACN)", kAmber},
      {true, LightSource::Dmx, true, LightStatus::Following, "Đang chạy theo bàn đèn (Art-Net / sACN)", kAmber},
      {true, LightSource::Dmx, false, LightStatus::Waiting, "Chờ tín hiệu Art-Net / sACN…", kYellow},
      {true, LightSource::Auto, false, LightStatus::Builtin, "Đang tự chạy", kOrange},
      // The built-in source never follows the console, even when one sends.
      {true, LightSource::Builtin, true, LightStatus::Builtin, "Đang tự chạy", kOrange},
  };
  for (const Case& c : cases) {
    // The rows have no names, so the three inputs identify the failing one.
    SCOPED_TRACE(testing::Message() << c.enabled << " " << static_cast<int>(c.source) << " " << c.recent);
    const LightStatusLine line = light_status_line(c.enabled, c.source, c.recent);
    EXPECT_EQ(line.status, c.status);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.rgb, c.rgb);
  }
}

// The tab asks the store with kFollowingDmxSeconds: an sACN universe written
// 2 s ago still counts as the console driving, one written 3 s ago not.
TEST(LightStatusLine, ConsoleCountsForTwoAndAHalfSeconds) {
  // The store reads its time from this clock, which must outlive it and therefore is declared
  // first.
  lights::dmx::test::ManualClock clock;
  lights::dmx::DmxStore store({1}, true, clock.source());
  const std::array<std::uint8_t, 3> data{255, 128, 0};
  // Written once, before the clock is moved. The loop then sets the clock to the wanted age, which
  // counts on the clock starting at zero.
  store.store(1, data, "10.0.0.9", lights::dmx::kSacnLabel, 100);

  struct Case {
    double age;
    LightStatus status;
  };
  // The ages lie on either side of the 2.5 s limit and go upward, so the one write serves both.
  for (const Case c : {Case{2.0, LightStatus::Following}, Case{3.0, LightStatus::Builtin}}) {
    SCOPED_TRACE(c.age);
    clock.set(c.age);
    const bool recent = store.recent_universe(kFollowingDmxSeconds);
    // Auto is the source to ask with here: under Dmx a late signal would read as Waiting instead
    // of Builtin.
    EXPECT_EQ(light_status_line(true, LightSource::Auto, recent).status, c.status);
  }
}

FixtureGroup group(std::string key, std::uint64_t count) {
  FixtureGroup g;
  // The name is copied before the key is moved from; the other way round it could end up empty.
  g.name = key;
  g.key = std::move(key);
  g.count = count;
  return g;
}

// Builds one fixture for each number given, with that number as its position in the group list.
// Nothing checks that the group exists, which the stray index case relies on.
std::vector<DetectedFixture> fixtures_of(std::initializer_list<std::uint64_t> groups) {
  std::vector<DetectedFixture> out;
  for (const std::uint64_t g : groups) {
    DetectedFixture f;
    f.group = g;
    out.push_back(f);
  }
  return out;
}

// The rig's prefix must stand at the start of the key, so "x__vlm_rig_wash" and the laser group do
// not count.
TEST(AutoRigFixtureCount, CountsOnlyTheRigsOwnFixtures) {
  const std::vector<FixtureGroup> groups{group("SPOT", 2), group("__vlm_rig_beam", 3), group("x__vlm_rig_wash", 1),
                                         group("__vlm_rig_follow", 1), group("__vlm_laser_front", 1)};
  struct Case {
    const char* what;
    std::vector<DetectedFixture> fixtures;
    std::uint64_t want;
  };
  // Fixtures are counted, not the groups' own totals: the stray case gives 1 although its group
  // says 3. In "rig and model", three fixtures of group 1 and one of group 3 make 4.
  const Case cases[] = {
      {"model lights only", fixtures_of({0, 0, 2, 4}), 0},
      {"rig and model", fixtures_of({0, 1, 1, 1, 2, 3}), 4},
      // A fixture naming a group past the list is nobody's.
      {"stray group index", fixtures_of({1, 99, ~std::uint64_t{0}}), 1},
      {"no fixtures", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(auto_rig_fixture_count(groups, c.fixtures), c.want);
  }
  // With no groups, even position 0 is past the end.
  EXPECT_EQ(auto_rig_fixture_count({}, fixtures_of({0, 1})), 0u);
}

// One channel a fixture keeps the addresses easy to follow: four fixtures take four addresses.
project::TypeConfig type(std::string key, std::uint16_t universe, std::uint16_t address) {
  project::TypeConfig t;
  t.key = std::move(key);
  t.channels = "dimmer";
  t.universe = universe;
  t.address = address;
  return t;
}

// The overlap check as the tab makes it: the channel counts looked at once,
// then the memo keyed on them. Every edit that moves a footprint shows in
// the keys on the next frame; a text edited to the same count is not
// worked out again.
TEST(OverlapMemo, FollowsEveryEditOfItsInputs) {
  project::LightsConfig config;
  project::TypeConfig a;
  a.key = "A";
  a.channels = "dimmer, red, green, blue";  // 2 fixtures: 1-4, 5-8
  a.universe = 1;
  a.address = 1;
  project::TypeConfig b = a;
  b.key = "B";
  b.address = 9;  // 9-12
  config.types = {a, b};
  std::vector<FixtureGroup> groups{FixtureGroup{.key = "A", .name = "A", .count = 2},
                                   FixtureGroup{.key = "B", .name = "B", .count = 1}};
  ChannelCounts counts;
  OverlapMemo memo;
  // One frame of the tab: the counts are brought up to date first, then handed to the memo, which
  // sees a changed channel text only through its count.
  const auto frame = [&] { return memo.keys(config, groups, counts.of_all(config.types)); };
  const std::vector<std::string> none;
  const std::vector<std::string> both{"A", "B"};

  EXPECT_EQ(frame(), none);
  EXPECT_EQ(frame(), none);
  // The second frame had equal inputs and was answered from memory.
  EXPECT_EQ(memo.computed(), 1U);

  // B still has 4 channels, 9 to 12, so the clash is on 9 and 10.
  config.types[0].channels += ", white";  // 1-5, 6-10 over B's 9
  EXPECT_EQ(frame(), both);
  EXPECT_EQ(memo.computed(), 2U);
  config.types[0].channels = "dimmer, red, green, amber, blue";  // another text, the same count
  EXPECT_EQ(frame(), both);
  // The counter must stay put here: the texts differ, but both give five channels and so the same
  // footprints.
  EXPECT_EQ(memo.computed(), 2U);
  config.types[0].channels = "dimmer";  // 1, 2
  EXPECT_EQ(frame(), none);

  // B now covers 2 to 5 and meets A's second fixture on 2.
  config.types[1].address = 2;
  EXPECT_EQ(frame(), both);
  config.types[1].address = 9;
  EXPECT_EQ(frame(), none);
  // An explicit patch overrides the type's address, so B moves to 1 to 4 although its address
  // still says 9.
  config.types[1].patch = {{1, 1}};
  EXPECT_EQ(frame(), both);
  config.types[1].patch.clear();
  EXPECT_EQ(frame(), none);
  // A grows over B's 9 to 12, but in another universe, so there is no clash until B comes back to
  // universe 1.
  config.types[1].universe = 2;
  groups[0].count = 20;  // A reaches 20
  EXPECT_EQ(frame(), none);
  config.types[1].universe = 1;
  EXPECT_EQ(frame(), both);
  groups[0].count = 2;
  EXPECT_EQ(frame(), none);
  // Type B no longer matches a group and takes up no addresses, so even address 1 gives no clash.
  groups[1].key = "C";  // B has no fixtures left
  config.types[1].address = 1;
  EXPECT_EQ(frame(), none);
  // Now the type matches the group C, and its 1 to 4 meets A's 1 and 2.
  config.types[1].key = "C";
  EXPECT_EQ(frame(), std::vector<std::string>({"A", "C"}));
  // A is left alone; the fixtures of one type do not clash when they follow one another.
  config.types.pop_back();
  EXPECT_EQ(frame(), none);

  // Counts of another length are not trusted: worked out each time.
  const std::uint64_t before = memo.computed();
  // Three counts for a single type cannot be matched by position.
  const std::vector<std::uint32_t> wrong{500, 500, 500};
  EXPECT_EQ(memo.keys(config, groups, wrong), none);
  EXPECT_EQ(memo.keys(config, groups, wrong), none);
  // Both calls worked the answer out, though their inputs were the same: nothing is remembered for
  // such counts.
  EXPECT_EQ(memo.computed(), before + 2);
}

// The counts by position follow texts edited, types removed and types
// moved, and look at an unchanged text without counting it again.
TEST(ChannelCounts, AllTypesFollowTheirTexts) {
  std::vector<project::TypeConfig> types(3);
  types[0].channels = "a, b";
  types[1].channels = "a, b, c";
  types[2].channels = "";
  ChannelCounts counts;
  const auto all = [&] {
    // Copied out at once, so the checks do not depend on the span staying valid through later
    // calls.
    const std::span<const std::uint32_t> got = counts.of_all(types);
    return std::vector<std::uint32_t>(got.begin(), got.end());
  };
  EXPECT_EQ(all(), (std::vector<std::uint32_t>{2, 3, 1}));
  EXPECT_EQ(all(), (std::vector<std::uint32_t>{2, 3, 1}));
  // Three texts counted in the first pass and none in the second.
  EXPECT_EQ(counts.counted(), 3U);
  types[1].channels[0] = 'x';  // edited in place, same length
  types[1].channels += ", d";
  EXPECT_EQ(all(), (std::vector<std::uint32_t>{2, 4, 1}));
  // The texts move down one place, so what slot 0 remembers no longer fits and must be told apart
  // by its text.
  types.erase(types.begin());
  EXPECT_EQ(all(), (std::vector<std::uint32_t>{4, 1}));
  // The last result can be read again without the types, and it has shrunk along with them.
  EXPECT_EQ(std::vector<std::uint32_t>(counts.last_all().begin(), counts.last_all().end()),
            (std::vector<std::uint32_t>{4, 1}));
  // The third slot was in use before the removal; its old count of 1 must not come back for the
  // new text.
  types.push_back(project::TypeConfig{});
  types.back().channels = "a, b, c, d, e";
  EXPECT_EQ(all(), (std::vector<std::uint32_t>{4, 1, 5}));
}


// The expected messages are Vietnamese. The language is set before each test as well as after, so
// a test that ran earlier cannot change them.
class LightTabRequestsTest : public testing::Test {
 protected:
  void SetUp() override { i18n::set_language("vi"); }
  void TearDown() override { i18n::set_language("vi"); }
};

TEST_F(LightTabRequestsTest, NotALightDropsForcedKindsAndJoinsTheListOnce) {
  project::LightsConfig config;
  config.not_lights = {"TRUSS"};
  // " SPOT " differs from the requested name only in its blanks and must go too, or a forced kind
  // would remain for a name that is no longer a light.
  config.forced = {{"SPOT", FixtureKind::Beam}, {"WASH", FixtureKind::Wash}, {" SPOT ", FixtureKind::Par}};
  LightTabRequests requests;
  requests.not_light = "SPOT";

  // The same request is applied twice. The second press finds nothing to remove or add, yet still
  // asks for a rebuild and shows the message.
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    const LightTabOutcome out = apply_light_tab_requests(config, std::nullopt, requests);
    EXPECT_TRUE(out.rebuild);
    EXPECT_EQ(shown(out.message), "\"SPOT\" không còn là đèn (đang dựng lại)");
    EXPECT_EQ(config.not_lights, (std::vector<std::string>{"TRUSS", "SPOT"}));
    // Stops before `forced[0]` is read from an empty list.
    ASSERT_EQ(config.forced.size(), 1u);
    EXPECT_EQ(config.forced[0].first, "WASH");
  }

  // A name already listed with stray blanks is the same name to detection.
  config.not_lights = {" MIRROR "};
  requests.not_light = "MIRROR";
  apply_light_tab_requests(config, std::nullopt, requests);
  // The entry stays as it was written, blanks included, and no second one is added.
  EXPECT_EQ(config.not_lights, (std::vector<std::string>{" MIRROR "}));
}

TEST_F(LightTabRequestsTest, NamesAreDataNotTemplates) {
  project::LightsConfig config;
  LightTabRequests requests;
  requests.not_light = "{} {name} %s \"";
  // The name goes into a message that is itself a template, so its braces and percent sign must
  // come out unchanged.
  const LightTabOutcome out = apply_light_tab_requests(config, std::nullopt, requests);
  EXPECT_EQ(shown(out.message), "\"{} {name} %s \"\" không còn là đèn (đang dựng lại)");
  EXPECT_EQ(config.not_lights, (std::vector<std::string>{"{} {name} %s \""}));
}

TEST_F(LightTabRequestsTest, RepatchNeedsGroupsAndItsMessageWins) {
  const std::vector<FixtureGroup> groups{group("SPOT", 4), group("WASH", 2)};
  // Both types start away from universe 1 and the first has explicit patches, so a re-patch is
  // certain to change something.
  const auto config_with_types = [] {
    project::LightsConfig config;
    config.types = {type("SPOT", 7, 100), type("WASH", 7, 101)};
    config.types[0].patch = {{9, 1}, {9, 2}};
    return config;
  };
  struct Case {
    const char* what;
    bool repatch;
    std::optional<std::string> not_light;
    bool with_groups;
    bool patched;
    bool rebuild;
    std::optional<std::string> message;
  };
  // A re-patch needs the groups, for without them the number of fixtures is unknown; it then
  // changes nothing and says nothing. The rebuild depends on the not-a-light request alone. When
  // both apply, both are carried out and only the re-patch message is shown.
  const Case cases[] = {
      {"nothing asked", false, std::nullopt, true, false, false, std::nullopt},
      {"re-patch", true, std::nullopt, true, true, false, "Đã patch lại tất cả đèn"},
      {"re-patch without an engine", true, std::nullopt, false, false, false, std::nullopt},
      {"both in one frame", true, "TRUSS", true, true, true, "Đã patch lại tất cả đèn"},
      {"both without an engine", true, "TRUSS", false, false, true, "\"TRUSS\" không còn là đèn (đang dựng lại)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::LightsConfig config = config_with_types();
    // The config is edited in place, so a copy is needed to tell whether the types changed.
    const project::LightsConfig before = config;
    LightTabRequests requests;
    requests.repatch = c.repatch;
    requests.not_light = c.not_light;
    // Left without a value it means there is no engine, which is different from an engine with an
    // empty group list.
    std::optional<std::span<const FixtureGroup>> given;
    if (c.with_groups) given = groups;
    const LightTabOutcome out = apply_light_tab_requests(config, given, requests);
    EXPECT_EQ(out.rebuild, c.rebuild);
    EXPECT_EQ(shown(out.message), c.message);
    EXPECT_EQ(config.types != before.types, c.patched);
    if (c.patched) {
      EXPECT_EQ(config.types[0].universe, 1);
      EXPECT_EQ(config.types[0].address, 1);
      // Explicit patches win over universe and address, so the new start would have no effect if
      // they stayed.
      EXPECT_TRUE(config.types[0].patch.empty());
      // SPOT's four fixtures take only 1 to 4 of universe 1, and WASH would fit behind them.
      EXPECT_EQ(config.types[1].universe, 2) << "each type starts a fresh universe";
    }
  }
}

}  // namespace
}  // namespace tarnis::app
