/*
 * Checks the editing rules for a hand-placed list of performers: adding and removing rows, arming
 * a row for placing, the dress across a switch of sex, and the step from the automatic layout to a
 * list and back. The rules change the caller's list, placing flag and row index in place, so a
 * test calls one and then reads its own variables back. The tests share no state: each builds its
 * rows or settings anew, and the table-driven ones start fresh for every case.
 */
#include "app/performer_rules.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "performers/hand_deck.hpp"
#include "performers/placement.hpp"

namespace tarnis::app {
namespace {

using project::Gesture;
using project::Performer;

// Fills in look, pose and position together, so the whole-row comparisons in the add test cover
// far more than x.
Performer singer_in_red() {
  Performer p;
  p.singer = true;
  p.female = true;
  p.dress = true;
  p.x = -2.5f;
  p.d = 3.25f;
  p.turn = 30.0f;
  p.gesture = Gesture::Point;
  p.shirt = {0.9f, 0.1f, 0.1f};
  p.pants = {0.2f, 0.3f, 0.4f};
  p.height = 1.1f;
  p.walk = 4.0f;
  return p;
}

// The copy takes everything from the last row except singer, which is cleared, and x, which moves
// 1.2 further: -2.5 gives -1.3, and 40 gives 41.2 with no clamping.
TEST(PerformerRules, AddedPerformerIsADancerCopiedFromTheLastOneFurtherAcross) {
  Performer dancer_man = singer_in_red();
  dancer_man.singer = false;
  dancer_man.female = false;
  dancer_man.x = 40.0f;  // at the drag's end: the copy goes past it, as read
  for (const Performer& last : {singer_in_red(), dancer_man}) {
    // The default row in front shows that the source is the last row, not the first.
    std::vector<Performer> custom{Performer{}, last};
    ASSERT_TRUE(add_performer(custom));
    ASSERT_EQ(custom.size(), 3u);
    Performer expected = last;
    expected.singer = false;
    expected.x = last.x + 1.2f;
    EXPECT_EQ(custom[2], expected);
    EXPECT_EQ(custom[1], last) << "the source row is left alone";
  }
  std::vector<Performer> empty;
  // With no row to copy from, the add reports false and leaves the list empty.
  EXPECT_FALSE(add_performer(empty));
  EXPECT_TRUE(empty.empty());
}

// remove_performer gets the flag but not the index being placed, so it ends placing whichever row
// goes. Erasing a row shifts those after it, and a kept index could then mean another person.
TEST(PerformerRules, RemovingAnyRowEndsPlacing) {
  struct Case {
    std::size_t remove;
    std::size_t placing_index;
    bool removed;
  };
  const std::vector<Case> cases{
      {0, 2, true},   // another row than the one being placed
      {1, 1, true},   // the row being placed
      {2, 0, true},   // the last row
      {3, 0, false},  // past the end: nothing removed, placing still ends
      {std::numeric_limits<std::size_t>::max(), 0, false},
  };
  for (const Case& c : cases) {
    std::vector<Performer> custom(3);
    // Each x records the row's original index, so the survivors identify themselves: removing row
    // 1 must leave 0 and 2.
    for (std::size_t i = 0; i < custom.size(); ++i) custom[i].x = static_cast<float>(i);
    bool placing = true;
    EXPECT_EQ(remove_performer(custom, c.remove, placing), c.removed) << c.remove;
    EXPECT_FALSE(placing) << c.remove;
    ASSERT_EQ(custom.size(), c.removed ? 2u : 3u) << c.remove;
    if (c.removed) {
      std::vector<float> xs;
      for (const Performer& p : custom) xs.push_back(p.x);
      std::vector<float> expected{0.0f, 1.0f, 2.0f};
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.remove));
      EXPECT_EQ(xs, expected) << c.remove;
    }
  }
  // The last row gone: back to the automatic layout.
  std::vector<Performer> one(1);
  bool placing = false;
  EXPECT_TRUE(remove_performer(one, 0, placing));
  EXPECT_TRUE(one.empty());
}

// Ending placing leaves the index as it was: {true, 2} pressed on row 2 becomes {false, 2}. The
// index therefore means nothing without the flag, and being_placed has to look at both.
TEST(PerformerRules, PlacingButtonArmsItsRowOrEndsPlacingOnTheSameRow) {
  struct Case {
    bool placing;
    std::size_t index;
    std::size_t row;
    bool placing_after;
    std::size_t index_after;
  };
  const std::vector<Case> cases{
      {false, 0, 2, true, 2},  // not placing: this row
      {true, 1, 2, true, 2},   // another row placed: this row instead
      {true, 2, 2, false, 2},  // this row placed: placing ends
      {false, 2, 2, true, 2},  // index left over from before: arms again
  };
  for (const Case& c : cases) {
    bool placing = c.placing;
    std::size_t index = c.index;
    toggle_placing(placing, index, c.row);
    EXPECT_EQ(placing, c.placing_after) << c.placing << " " << c.index;
    EXPECT_EQ(index, c.index_after) << c.placing << " " << c.index;
    EXPECT_EQ(being_placed(placing, index, c.row), c.placing_after);
  }
}

// The limit lies between 3 rows, still open, and 4, closed.
TEST(PerformerRules, ShortListsStartOpenLongOnesClosed) {
  const std::vector<std::pair<std::size_t, bool>> cases{{0, true}, {1, true}, {3, true}, {4, false}, {10000, false}};
  for (const auto& [count, open] : cases) EXPECT_EQ(row_starts_open(count), open) << count;
}

// set_female returns whether the value changed, hence false for the repeated call. shows_dress
// depends on both flags, so the stored dress survives while hidden.
TEST(PerformerRules, SwitchingToAManKeepsTheDressForTheWayBack) {
  Performer p = singer_in_red();
  EXPECT_TRUE(set_female(p, false));
  EXPECT_FALSE(shows_dress(p));
  EXPECT_TRUE(p.dress);
  EXPECT_FALSE(set_female(p, false));
  EXPECT_TRUE(set_female(p, true));
  EXPECT_TRUE(shows_dress(p));
  EXPECT_TRUE(p.dress);
}

TEST(PerformerRules, HandLayoutStartsFromTheAutomaticOneAndGoesBack) {
  const performers::StageArea deck = performers::testing::hand_deck();
  project::PerformerSettings settings;
  settings.enabled = false;  // the list is made as if they were shown
  settings.singers = 2;
  settings.dancers = 5;
  place_each_person(settings, deck);
  EXPECT_EQ(settings.custom, performers::positions_for(settings, deck));
  EXPECT_EQ(settings.custom.size(), 7u);

  // Placing must end along with the list, because its index would point into rows that are gone.
  bool placing = true;
  automatic_layout(settings, placing);
  EXPECT_TRUE(settings.custom.empty());
  EXPECT_FALSE(placing);
  EXPECT_EQ(settings.singers, 2u) << "the counts stay for the automatic layout";
}

}  // namespace
}  // namespace tarnis::app
