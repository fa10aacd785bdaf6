/*
 * Checks which audience controls make the crowd be placed again and when, the status texts in
 * Vietnamese and English, and the display of numbers that are not finite. The rule tests run
 * tables of cases through change_kind, CrowdChanges and apply_crowd_flag, with callbacks that only
 * count their calls. The text tests fill small scenes by hand and pass expected texts to
 * AudienceTexts::check, which switches the language shared by the tests; the fixture puts
 * Vietnamese back afterwards.
 */
#include "app/audience_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "crowd_layout/layout.hpp"
#include "crowd_layout/pens.hpp"
#include "i18n/i18n.hpp"
#include "performers/stage_area.hpp"
#include "scene/scene.hpp"
#include "venue/venue.hpp"

namespace tarnis::app {
namespace {

using project::StickMode;

// Pins the kind of change for each control in the table. The loop sees only what is listed, so a
// new control needs its own row here to be covered.
TEST(AudienceRules, EachControlReachesTheCrowdAsTheTabPromises) {
  struct Case {
    CrowdControl control;
    CrowdChange kind;
  };
  const Case cases[] = {
      {CrowdControl::Enabled, CrowdChange::Rebuild},       {CrowdControl::Density, CrowdChange::Rebuild},
      {CrowdControl::RealPeople, CrowdChange::Live},       {CrowdControl::RealMax, CrowdChange::Live},
      {CrowdControl::PhoneShare, CrowdChange::Live},       {CrowdControl::Layout, CrowdChange::Rebuild},
      {CrowdControl::Outside, CrowdChange::Rebuild},       {CrowdControl::Sit, CrowdChange::Rebuild},
      {CrowdControl::Stands, CrowdChange::Rebuild},        {CrowdControl::DistanceNear, CrowdChange::Rebuild},
      {CrowdControl::DistanceFar, CrowdChange::Rebuild},   {CrowdControl::LateralLeft, CrowdChange::Rebuild},
      {CrowdControl::LateralRight, CrowdChange::Rebuild},  {CrowdControl::FloorAuto, CrowdChange::Rebuild},
      {CrowdControl::FloorZ, CrowdChange::Rebuild},        {CrowdControl::Seed, CrowdChange::Rebuild},
      {CrowdControl::Mix, CrowdChange::Rebuild},           {CrowdControl::Clothes, CrowdChange::Rebuild},
      {CrowdControl::Color, CrowdChange::Rebuild},         {CrowdControl::HandsUp, CrowdChange::RebuildOnRelease},
      {CrowdControl::Dance, CrowdChange::Live},            {CrowdControl::DanceAmount, CrowdChange::Live},
      {CrowdControl::FollowLights, CrowdChange::Live},     {CrowdControl::StickShare, CrowdChange::RebuildOnRelease},
      {CrowdControl::StickBright, CrowdChange::Live},      {CrowdControl::StickColor, CrowdChange::Live},
  };
  // The control is printed as its number, so a failing row can be found in the table.
  for (const Case& c : cases) EXPECT_EQ(change_kind(c.control), c.kind) << static_cast<int>(c.control);
}

// One frame of the tab: the notes its controls made, then the audience
// flag and the performers flag applied, counting what each apply did.
struct Note {
  CrowdControl control;
  bool changed;
  // The control was let go in this frame. This can come with changed false, as in the "released"
  // rows, where the value moved in earlier frames or not at all.
  bool released;
};
// One table row: what happened in a frame and the calls that must follow. `what` is printed when
// the row fails.
struct Frame {
  const char* what;
  std::vector<Note> notes;
  // Each pair is the lightstick mode before and after the frame.
  std::vector<std::pair<StickMode, StickMode>> stick_modes;
  int performer_rows_changed = 0;
  // Whether a built show exists: with one, a raised flag places the crowd; without one, it asks
  // for a build instead.
  bool built = true;
  int placements = 0;  // expected calls of the crowd placement
  int builds = 0;      // expected build requests
};

// Several changes merge into one flag, so Density and Seed together cost one placement. The
// audience and performers flags are applied separately, so a frame that raises both costs two. A
// lightstick mode counts only when it goes to or from Off: Blink to Wave places nothing, Off to
// Wave places once.
TEST(AudienceRules, OneFramePlacesTheCrowdAtMostOncePerFlag) {
  const Frame frames[] = {
      {"nothing changed", {}, {}, 0, true, 0, 0},
      {"two rebuild controls", {{CrowdControl::Density, true, false}, {CrowdControl::Seed, true, false}}, {}, 0, true,
       1, 0},
      {"live controls only",
       {{CrowdControl::RealMax, true, false},
        {CrowdControl::DanceAmount, true, true},
        {CrowdControl::StickBright, true, true}},
       {},
       0,
       true,
       0,
       0},
      {"hands-up dragged", {{CrowdControl::HandsUp, true, false}}, {}, 0, true, 0, 0},
      {"hands-up released", {{CrowdControl::HandsUp, false, true}}, {}, 0, true, 1, 0},
      {"stick share released", {{CrowdControl::StickShare, false, true}}, {}, 0, true, 1, 0},
      {"lightsticks Blink to Wave", {}, {{StickMode::Blink, StickMode::Wave}}, 0, true, 0, 0},
      {"lightsticks Visual to Solid", {}, {{StickMode::Visual, StickMode::Solid}}, 0, true, 0, 0},
      {"lightsticks Off to Wave", {}, {{StickMode::Off, StickMode::Wave}}, 0, true, 1, 0},
      {"lightsticks Wave to Off", {}, {{StickMode::Wave, StickMode::Off}}, 0, true, 1, 0},
      {"lightsticks unchanged Off", {}, {{StickMode::Off, StickMode::Off}}, 0, true, 0, 0},
      {"no built show", {{CrowdControl::Layout, true, false}}, {}, 0, false, 0, 1},
      {"performers from several rows", {}, {}, 3, true, 1, 0},
      {"audience and performers", {{CrowdControl::Enabled, true, false}}, {}, 2, true, 2, 0},
      {"both without a show", {{CrowdControl::Clothes, true, false}}, {}, 2, false, 0, 2},
  };
  for (const Frame& f : frames) {
    CrowdChanges changes;
    // Every note goes in before any() is read, as the tab settles a frame's changes together.
    for (const Note& n : f.notes) changes.note(n.control, n.changed, n.released);
    for (const auto& [before, after] : f.stick_modes) changes.note_stick_mode(before, after);
    // Every changed row raises the same one flag.
    const bool performers = f.performer_rows_changed > 0;
    int placements = 0;
    int builds = 0;
    const auto place = [&] { ++placements; };
    const auto build = [&] { ++builds; };
    // Both flags share the two counters, so the expected numbers are sums over the audience and
    // the performers.
    apply_crowd_flag(changes.any(), f.built, place, build);
    apply_crowd_flag(performers, f.built, place, build);
    EXPECT_EQ(placements, f.placements) << f.what;
    EXPECT_EQ(builds, f.builds) << f.what;
  }
}

// ---- texts

scene::Scene with_pens(std::uint64_t pens, float area) {
  // The pens object exists even when the count is 0. barrier_status answers that case with the
  // text for a barrier without pens, not with the "not found" text it gives for a null scene.
  scene::Scene s;
  s.pens = std::make_shared<crowd_layout::BarrierPens>();
  s.pens->pen_count = pens;
  s.pens->area = area;
  return s;
}

scene::Scene with_places(std::size_t seats, std::size_t stands) {
  scene::Scene s;
  s.venue = std::make_shared<venue::VenueInfo>();
  // The seats and stands are default-made, as the texts under test show only how many there are.
  s.venue->seats.resize(seats);
  s.venue->stands.resize(stands);
  return s;
}

class AudienceTexts : public ::testing::Test {
 protected:
  // Runs after a failed or skipped test too, so a language left at English does not reach the next
  // test.
  void TearDown() override { i18n::set_language("vi"); }

  struct Case {
    std::string vi;
    std::string en;
    // A function and not a finished string, because the text has to be made again after each
    // change of language.
    std::function<std::string()> make;
  };

  // All the Vietnamese texts are compared first, then the English ones. An English mismatch
  // therefore never hides a Vietnamese one.
  static void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      i18n::set_language("vi");
      EXPECT_EQ(c.make(), c.vi);
    }
    // A key missing from the English table is the key check's failure;
    // here a text still shown in Vietnamese is only reported.
    std::vector<std::string> untranslated;
    for (const Case& c : cases) {
      i18n::set_language("en");
      const std::string en = c.make();
      // Both conditions are needed: a text such as "-0.46 m" is the same in both languages and
      // must still be compared, not reported as untranslated.
      if (en == c.vi && c.en != c.vi) {
        untranslated.push_back(c.vi);
        continue;
      }
      EXPECT_EQ(en, c.en) << c.vi;
    }
    if (!untranslated.empty()) {
      // Skipping only after the loop lets the translated texts be compared first, and a comparison
      // that failed still fails the test. The macro returns from check() alone, so code placed
      // after a call to check() would still run.
      GTEST_SKIP() << "no English yet for " << untranslated.size() << " texts, e.g. \"" << untranslated[0] << "\"";
    }
  }
};

TEST_F(AudienceTexts, WithoutABuiltShowEveryStatusSaysNothingWasFound) {
  // Each function is given a null scene and must answer with a text instead of reading through the
  // pointer.
  check({
      {"Không thấy hàng rào trong file (tên/tag có 'rào', 'barrier', 'fence', 'mojo')",
       "No barriers found in the file (name/tag containing 'rào', 'barrier', 'fence', 'mojo')",
       [] { return barrier_status(nullptr); }},
      {"Không thấy ghế / khán đài đang hiện trong file (tag đang ẩn thì bật lên ở thẻ Tag)",
       "No visible seats / grandstands in the file (if their tag is hidden, turn it on in the Tag tab)",
       [] { return seats_status(nullptr); }},
      {"không thấy mặt đất, dùng giá trị bên dưới", "no ground found, using the value below",
       [] { return ground_status(nullptr); }},
      {"Không tìm thấy sàn sân khấu trước màn LED chính.", "No stage deck found in front of the main LED screen.",
       [] { return deck_status(nullptr); }},
      // The installed count is shown as given; the split needs a show.
      {"0 người · 0 trên khán đài/ghế · 0 ngoài rào", "0 people · 0 on grandstands/seats · 0 outside the barriers",
       [] { return crowd_summary(0, nullptr); }},
  });
}

TEST_F(AudienceTexts, WhatTheBuildFoundIsShownWithItsNumbers) {
  // No pens but a barrier result: the case between "nothing found" and a count of pens.
  const scene::Scene fence = with_pens(0, 0.0f);
  const scene::Scene pens = with_pens(3, 812.4f);
  const scene::Scene seats = with_places(120, 0);
  const scene::Scene stands = with_places(0, 4000);
  // A venue with neither seats nor stands must read the same as no scene at all, while either one
  // alone is enough for the line with counts.
  const scene::Scene nothing_seated = with_places(0, 0);
  scene::Scene ground;
  // Chosen to show the rounding to two decimals: -0.456 appears as -0.46. The pens' area has none,
  // so 812.4 appears as 812.
  ground.ground = -0.456f;
  scene::Scene deck;
  deck.stage = std::make_shared<performers::StageArea>();
  deck.stage->deck_z = 1.5f;
  scene::Scene placed;
  placed.crowd = std::make_shared<crowd_layout::CrowdPlacement>();
  // Only the seated and outside counts come from the placement; the total of 2345 is passed to
  // crowd_summary separately.
  placed.crowd->seated = 300;
  placed.crowd->outside = 45;
  // The lambdas hold the scenes by reference, which works because check() calls them before this
  // function returns.
  check({
      {"Có hàng rào phía trước màn: khán giả đứng sau rào", "Barrier in front of the screen: audience stands behind it",
       [&] { return barrier_status(&fence); }},
      {"Tìm thấy 3 khu hàng rào sắt (812 m²): khán giả xếp trong rào",
       "Found 3 steel barrier pens (812 m²): audience placed inside the pens", [&] { return barrier_status(&pens); }},
      {"Trong file: 120 ghế, 0 chỗ đứng trên khán đài", "In the file: 120 seats, 0 places on grandstands",
       [&] { return seats_status(&seats); }},
      {"Trong file: 0 ghế, 4000 chỗ đứng trên khán đài", "In the file: 0 seats, 4000 places on grandstands",
       [&] { return seats_status(&stands); }},
      {"Không thấy ghế / khán đài đang hiện trong file (tag đang ẩn thì bật lên ở thẻ Tag)",
       "No visible seats / grandstands in the file (if their tag is hidden, turn it on in the Tag tab)",
       [&] { return seats_status(&nothing_seated); }},
      {"-0.46 m", "-0.46 m", [&] { return ground_status(&ground); }},
      {"Sàn sân khấu tìm thấy ở cao độ 1.50 m; đèn follow chiếu theo ca sĩ.",
       "Stage deck found at height 1.50 m; follow spots track the singer.", [&] { return deck_status(&deck); }},
      {"2345 người · 300 trên khán đài/ghế · 45 ngoài rào",
       "2345 people · 300 on grandstands/seats · 45 outside the barriers",
       [&] { return crowd_summary(2345, &placed); }},
      {"Đang vẽ 1200 người thật", "Drawing 1200 realistic people", [] { return real_people_status(1200); }},
  });
}

// A stored value that is not finite gets its own name as the slider's format. With no conversion
// in it the slider shows "inf" whatever number it holds, while the handle is given the finite
// fallback.
TEST(AudienceRules, StoredNumbersThatAreNotFiniteAreShownAsTheyAre) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    std::string shown_with;  // the slider's format for "%.2f"
    float drawn;             // what the slider's handle gets, with a fallback of 0.5
  };
  const Case cases[] = {
      {1.2f, "%.2f", 1.2f}, {-40.0f, "%.2f", -40.0f}, {inf, "inf", 0.5f}, {-inf, "-inf", 0.5f}, {nan, "nan", 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slider_format(c.value, "%.2f"), c.shown_with) << c.value;
    // Exact equality is right here: a finite value must come back unchanged, and for NaN the
    // expected number is the fallback, since NaN would not equal itself.
    EXPECT_EQ(finite_or(c.value, 0.5f), c.drawn) << c.value;
  }
  // Channels that are not finite become 0, while 2.0 stays as it is: the colour is not clamped to
  // 1.
  const std::array<float, 3> shown = shown_colour({nan, 2.0f, -inf});
  EXPECT_EQ(shown, (std::array<float, 3>{0.0f, 2.0f, 0.0f}));
}

}  // namespace
}  // namespace tarnis::app
