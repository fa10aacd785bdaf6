/*
 * Checks how performers are put on a stage deck, using the hand-built deck whose turned and
 * shifted frame makes world and stage coordinates differ. Settings go either through layout, which
 * yields bare positions, or through place_performers, which fills three lists of figures and
 * returns the singers' world positions. Results are mostly turned back into lateral and distance
 * before they are compared, so the expected numbers can be read as metres on the stage. The last
 * test closes the circle: positions_for turns a layout into a custom list, which must put the same
 * figures in the same places.
 */
#include "performers/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "hand_deck.hpp"
#include "performers/stage_area.hpp"

namespace tarnis::performers {
namespace {

using testing::distance_of;
using testing::hand_deck;
using testing::lateral_of;

// Skin tones packed red | green << 8 | blue << 16.
constexpr std::uint32_t kTone0 = 232 | 191 << 8 | 160 << 16;
constexpr std::uint32_t kTone1 = 214 | 170 << 8 | 135 << 16;
constexpr std::uint32_t kTone2 = 191 | 145 << 8 | 109 << 16;

// One placed performer in stage coordinates, so that expectations do not depend on the frame's
// origin or direction.
struct Spot {
  float lateral;
  float distance;
  bool singer;
};

// Keeps the order of the placements, which the first layout test relies on, and checks on the way
// that everybody stands at deck height.
std::vector<Spot> spots(const StageArea& a, const std::vector<LayoutPlacement>& placed) {
  std::vector<Spot> out;
  for (const LayoutPlacement& p : placed) {
    EXPECT_FLOAT_EQ(p.position.z, a.deck_z);
    out.push_back({lateral_of(a, p.position.x, p.position.y), distance_of(a, p.position.x, p.position.y), p.kind == 1});
  }
  return out;
}

// Sets the two counts alone. The other settings keep their defaults, and the tests rely on these:
// enabled, a female singer in a dress, dancers alternating.
project::PerformerSettings counts(std::uint32_t singers, std::uint32_t dancers) {
  project::PerformerSettings s;
  s.singers = singers;
  s.dancers = dancers;
  return s;
}

TEST(PerformerLayout, SingerInFrontAndDancersInARowBehind) {
  const StageArea a = hand_deck();
  // The front row with 0.4 m of room is row 20 (centre 5.425): singers 1.6 m
  // behind it, the first dancer row 1.4 m further back.
  const std::vector<Spot> got = spots(a, layout(counts(1, 4), a));
  // Distances: 5.425 - 1.6 = 3.825 for the singer and 3.825 - 1.4 = 2.425 for the dancers. The row
  // fills from the middle outwards, positive side first, and nobody stands at lateral 0 directly
  // behind the singer.
  const std::vector<Spot> want{{0.0F, 3.825F, true}, {1.2F, 2.425F, false}, {-1.2F, 2.425F, false},
                               {2.6F, 2.425F, false}, {-2.6F, 2.425F, false}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i].lateral, want[i].lateral, 1e-4);
    EXPECT_NEAR(got[i].distance, want[i].distance, 1e-4);
    EXPECT_EQ(got[i].singer, want[i].singer);
  }
}

TEST(PerformerLayout, CountsAreCappedAndDecksTooSmallStayEmpty) {
  struct Case {
    const char* name;
    StageArea area;
    std::uint32_t singers, dancers;
    std::size_t want_singers, want_dancers;
  };
  // In the 2 m deep case the deck ends at 0.3 + 8 * 0.25 = 2.3, so the front row with 0.4 m of
  // room is row 5 (centre 1.675). Singers 1.6 m behind it would stand at 0.075. In the 2 m wide
  // case the innermost dancer slots, at 1.2 either side, already miss the deck.
  const std::vector<Case> cases{
      {"five singers place four", hand_deck(), 5, 0, 4, 0},
      // The whole grid is deck: room for far more than the cap.
      {"thirty dancers place 24", hand_deck(0, 64, 71), 1, 30, 1, 24},
      // Two dancer rows fit before the deck runs out toward the screen.
      {"shallow deck takes what fits", hand_deck(), 0, 30, 0, 10},
      // Columns 28..35: lateral -1..1, so every dancer slot is off the deck.
      {"2 m wide deck: no dancers", hand_deck(28, 35), 1, 4, 1, 0},
      // Rows 0..7: the singers' start lies under 0.8 m from the screen.
      {"2 m deep deck: nobody", hand_deck(8, 55, 7), 1, 4, 0, 0},
      {"no deck", hand_deck(8, 55, 0), 1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Spot> got = spots(c.area, layout(counts(c.singers, c.dancers), c.area));
    std::size_t singers = 0;
    for (const Spot& s : got) singers += s.singer ? 1 : 0;
    EXPECT_EQ(singers, c.want_singers);
    EXPECT_EQ(got.size() - singers, c.want_dancers);
    // Everybody on the deck and more than 0.8 m from everybody else.
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(c.area.on_deck(got[i].lateral, got[i].distance, 0.35F));
      // Stopping below i takes each pair once and never measures a performer against itself, which
      // would give 0.
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_GT(std::hypot(got[i].lateral - got[j].lateral, got[i].distance - got[j].distance), 0.8F);
      }
    }
  }
}

TEST(PlacePerformers, SeedGivesSkinAndSizeButNotPlaces) {
  const StageArea a = hand_deck();
  project::PerformerSettings s = counts(1, 4);
  crowd_layout::CrowdLists lists;
  const std::vector<glm::vec3> singers = place_performers(lists, s, a, 731);
  // Female singer in a dress (list 2); dancers alternate woman, man by their
  // place in the whole layout, the singer being place 0.
  ASSERT_EQ(lists[0].size(), 2U);
  ASSERT_EQ(lists[1].size(), 2U);
  ASSERT_EQ(lists[2].size(), 1U);
  // Puts the figures back in layout order. List 0 holds men, list 1 women in trousers and list 2
  // women in dresses, so places 0 to 4 come from lists 2, 0, 1, 0, 1.
  const std::vector<const render::CrowdInstance*> order{&lists[2][0], &lists[0][0], &lists[1][0], &lists[0][1],
                                                        &lists[1][1]};
  const std::vector<std::uint32_t> tones{kTone0, kTone0, kTone2, kTone0, kTone0};
  const std::vector<float> scales{1.0173F, 1.0186F, 1.0285F, 1.0177F, 1.0196F};
  // The facing (0, 1) gives atan2(0, -1), which is pi. The layout turns nobody, so all five share
  // this yaw.
  const float yaw = std::atan2(a.frame.facing.x, -a.frame.facing.y);
  for (std::size_t j = 0; j < order.size(); ++j) {
    SCOPED_TRACE(j);
    const render::CrowdInstance& p = *order[j];
    EXPECT_EQ(p.colors[2], tones[j]);
    EXPECT_NEAR(p.style.x, scales[j], 1e-4);
    EXPECT_EQ(p.style.y, 0.0F);
    EXPECT_EQ(p.style.z, 1.0F);
    // The last style component carries the gesture: 4 is Sing and 5 is Dance.
    EXPECT_EQ(p.style.w, j == 0 ? 4.0F : 5.0F);
    EXPECT_EQ(p.colors[3], 0x050607U);
    EXPECT_FLOAT_EQ(p.pos_yaw.w, yaw);
  }
  // Singer: white shirt and trousers (0.95, 0.95, 0.97); dancers dark.
  EXPECT_EQ(lists[2][0].colors[0], 242U | 242U << 8 | 247U << 16);
  EXPECT_EQ(lists[2][0].colors[1], lists[2][0].colors[0]);
  EXPECT_EQ(lists[0][0].colors[0], 15U | 15U << 8 | 17U << 16);
  ASSERT_EQ(singers.size(), 1U);
  EXPECT_NEAR(lateral_of(a, singers[0].x, singers[0].y), 0.0F, 1e-5);
  EXPECT_NEAR(distance_of(a, singers[0].x, singers[0].y), 3.825F, 1e-4);
  EXPECT_FLOAT_EQ(singers[0].z, a.deck_z);

  crowd_layout::CrowdLists other;
  place_performers(other, s, a, 732);
  bool looks_differ = false;
  for (std::size_t l = 0; l < 3; ++l) {
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the size of
    // one.
    ASSERT_EQ(other[l].size(), lists[l].size());
    for (std::size_t i = 0; i < lists[l].size(); ++i) {
      EXPECT_EQ(other[l][i].pos_yaw, lists[l][i].pos_yaw);
      // One differing size is enough, since two seeds may give a single performer the same one.
      // Places and yaw must match exactly for everybody.
      looks_differ = looks_differ || other[l][i].style.x != lists[l][i].style.x;
    }
  }
  EXPECT_TRUE(looks_differ);
}

TEST(PlacePerformers, MaleSingerAndDancerMixChooseListsAndTrousers) {
  const StageArea a = hand_deck();
  struct Case {
    bool singer_female;
    std::uint8_t mix;
    std::array<std::size_t, 3> sizes;
  };
  // One singer and four dancers; mix 7 acts as alternating.
  for (const Case& c : std::vector<Case>{{false, 1, {1, 4, 0}}, {false, 2, {5, 0, 0}}, {true, 7, {2, 2, 1}}}) {
    project::PerformerSettings s = counts(1, 4);
    s.singer_female = c.singer_female;
    s.dancer_mix = c.mix;
    crowd_layout::CrowdLists lists;
    place_performers(lists, s, a, 731);
    EXPECT_EQ(lists[0].size(), c.sizes[0]);
    EXPECT_EQ(lists[1].size(), c.sizes[1]);
    EXPECT_EQ(lists[2].size(), c.sizes[2]);
    if (!c.singer_female) {
      // The male singer comes first in list 0, in dark trousers.
      EXPECT_EQ(lists[0][0].style.w, 4.0F);
      EXPECT_EQ(lists[0][0].colors[1], 12U | 12U << 8 | 15U << 16);
    }
  }
}

TEST(PlacePerformers, CustomListReplacesTheLayout) {
  const StageArea a = hand_deck();
  // These counts would place 28 people; the three figures expected below show that a custom list
  // makes them irrelevant.
  project::PerformerSettings s = counts(4, 24);
  project::Performer tall;
  tall.x = 1.0F;
  tall.d = 2.0F;
  tall.turn = 90.0F;
  tall.gesture = project::Gesture::Jump;
  tall.height = 2.0F;
  tall.walk = 20.0F;
  tall.singer = true;
  tall.female = true;
  tall.dress = true;
  tall.shirt = {2.0F, -1.0F, 0.5F};  // clamped per channel
  // Each performer starts as a copy of the one before, so fields not set again carry over: all
  // three share place, turn and shirt, and the man keeps the Sing gesture and the singer flag
  // turned off.
  project::Performer small = tall;
  small.height = 0.1F;
  small.walk = -3.0F;
  small.singer = false;
  small.dress = false;
  small.gesture = project::Gesture::Sing;
  project::Performer man = small;
  man.female = false;
  // NaN compares false with both bounds, so an ordinary clamp would let it through into the
  // figure's size.
  man.height = std::numeric_limits<float>::quiet_NaN();
  man.walk = std::numeric_limits<float>::quiet_NaN();
  s.custom = {tall, small, man};

  crowd_layout::CrowdLists lists;
  const std::vector<glm::vec3> singers = place_performers(lists, s, a, 731);  // 731 mod 3 = 2
  ASSERT_EQ(lists[2].size(), 1U);
  ASSERT_EQ(lists[1].size(), 1U);
  ASSERT_EQ(lists[0].size(), 1U);
  const render::CrowdInstance& t = lists[2][0];
  // Height 2.0 is held to 1.3 and walk 20 to 12; the final 11 is Jump.
  EXPECT_EQ(t.style, glm::vec4(1.3F, 12.0F, 1.0F, 11.0F));
  // Channels are clamped to 0..1, then scaled and cut off, not rounded: 0.5 * 255 = 127.5 gives
  // 127.
  EXPECT_EQ(t.colors[0], 255U | 0U << 8 | 127U << 16);
  EXPECT_EQ(t.colors[2], kTone2);
  EXPECT_EQ(t.colors[3], 0x050607U);
  // Lateral 1 and distance 2 are the world point (2, 4) here: 3 - 1 along the side axis and 2 + 2
  // along the facing.
  EXPECT_NEAR(lateral_of(a, t.pos_yaw.x, t.pos_yaw.y), 1.0F, 1e-5);
  EXPECT_NEAR(distance_of(a, t.pos_yaw.x, t.pos_yaw.y), 2.0F, 1e-5);
  EXPECT_FLOAT_EQ(t.pos_yaw.z, a.deck_z);
  // The turn is in degrees and is added to the stage's yaw without wrapping: pi + pi / 2, about
  // 4.71.
  EXPECT_NEAR(t.pos_yaw.w, std::atan2(0.0F, -1.0F) + std::numbers::pi_v<float> / 2.0F, 1e-5);

  EXPECT_EQ(lists[1][0].style, glm::vec4(0.7F, 0.0F, 1.0F, 4.0F));
  // The tone moves on by one with each list entry: (731 + 1) mod 3 = 0 here, and (731 + 2) mod 3 =
  // 1 for the man.
  EXPECT_EQ(lists[1][0].colors[2], kTone0);
  // Values that are not numbers end at the low bound.
  EXPECT_EQ(lists[0][0].style, glm::vec4(0.7F, 0.0F, 1.0F, 4.0F));
  EXPECT_EQ(lists[0][0].colors[2], kTone1);

  // Only the singer flag counts: the other two have the Sing gesture, yet their positions are not
  // returned.
  ASSERT_EQ(singers.size(), 1U);
  EXPECT_EQ(singers[0], glm::vec3(t.pos_yaw));
}

TEST(PlacePerformers, DisabledPlacesNobodyButPositionsForStillLaysOut) {
  const StageArea a = hand_deck();
  project::PerformerSettings s = counts(1, 4);
  s.enabled = false;
  crowd_layout::CrowdLists lists;
  EXPECT_TRUE(place_performers(lists, s, a, 731).empty());
  for (const auto& l : lists) EXPECT_TRUE(l.empty());
  EXPECT_TRUE(layout(s, a).empty());

  // Works from the same disabled settings for which layout has just returned nothing.
  const std::vector<project::Performer> custom = positions_for(s, a);
  ASSERT_EQ(custom.size(), 5U);
  EXPECT_TRUE(custom[0].singer);
  EXPECT_EQ(custom[0].gesture, project::Gesture::Sing);
  EXPECT_TRUE(custom[0].dress);
  EXPECT_NEAR(custom[0].d, 3.825F, 1e-4);
  EXPECT_NEAR(custom[1].x, 1.2F, 1e-4);
  EXPECT_EQ(custom[1].gesture, project::Gesture::Dance);
  EXPECT_FALSE(custom[1].female);  // place 1: a man
  EXPECT_TRUE(custom[2].female);
  EXPECT_FALSE(custom[2].dress);

  // Turned into a custom list, the layout stands where the automatic one did,
  // in the same figure lists.
  s.enabled = true;
  crowd_layout::CrowdLists automatic, edited;
  const auto auto_singers = place_performers(automatic, s, a, 731);
  s.custom = custom;
  const auto edited_singers = place_performers(edited, s, a, 731);
  ASSERT_EQ(auto_singers.size(), edited_singers.size());
  for (std::size_t i = 0; i < auto_singers.size(); ++i) {
    // A tolerance is needed because the custom positions went to stage coordinates and back, which
    // can round.
    EXPECT_NEAR(glm::length(auto_singers[i] - edited_singers[i]), 0.0F, 1e-5);
  }
  for (std::size_t l = 0; l < 3; ++l) {
    ASSERT_EQ(automatic[l].size(), edited[l].size());
    for (std::size_t i = 0; i < automatic[l].size(); ++i) {
      EXPECT_NEAR(glm::length(glm::vec3(automatic[l][i].pos_yaw) - glm::vec3(edited[l][i].pos_yaw)), 0.0F, 1e-5);
      // Only clothes are compared, since skin is picked differently: with seed 731 the first
      // automatic performer gets kTone0, the first custom one kTone2.
      EXPECT_EQ(automatic[l][i].colors[0], edited[l][i].colors[0]);
      EXPECT_EQ(automatic[l][i].colors[1], edited[l][i].colors[1]);
    }
  }
}

}  // namespace
}  // namespace tarnis::performers
