/*
 * Checks how the crowd and performer blocks are read from JSON and written again, as objects with
 * named keys and as arrays by position. The tests build a value or a text, pass it through the
 * shared helpers, and compare the result or the exact error message. Numbers that fit their type
 * are kept as read even where later use limits them, so a round trip returns them unchanged.
 * Optional keys fall back to the defaults of the struct, while a missing required key is an error.
 */
#include "project/audience.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_checks.hpp"

namespace tarnis::project {
namespace {

using checks::entries_of;
using checks::message;
using checks::read_ok;

// Holds the eight keys a crowd block cannot do without, and no others. The seed is the largest
// 32-bit unsigned value, so reading it through a signed 32-bit integer would fail.
const char* const kCrowdRequired =
    R"({"enabled": false, "density": 10, "lateral": [-3, 4.5], "distance": [2, 60], "floor_z": -1.5,
        "hands_up": 0.5, "seed": 4294967295, "color": [0.1, 0.2, 0.3]})";

TEST(CrowdSettings, RequiredKeysAloneGiveTheDefaultsAndWriteEveryKey) {
  const CrowdSettings crowd = read_ok<CrowdSettings>(kCrowdRequired);
  CrowdSettings expected;
  expected.enabled = false;
  expected.density = 10.0f;  // kept as read: the layout clamps it
  expected.lateral = {-3.0f, 4.5f};
  expected.distance = {2.0f, 60.0f};
  expected.floor_z = -1.5f;
  expected.hands_up = 0.5f;
  expected.seed = 4294967295u;
  expected.color = {0.1f, 0.2f, 0.3f};
  EXPECT_EQ(crowd, expected);

  const std::vector<checks::Entry> written = entries_of(crowd);
  // The count has to agree with the 25 elements named in the error text below; a new field changes
  // both.
  ASSERT_EQ(written.size(), 25u);
  EXPECT_EQ(written.front().first, "enabled");
  EXPECT_EQ(written.back().first, "sit");
  checks::expect_round_trip(crowd);

  // The first nine values in array form read alike; eight are too few.
  EXPECT_EQ(read_ok<CrowdSettings>(checks::array_of(written, 9)), expected);
  EXPECT_EQ(message<CrowdSettings>(checks::array_of(written, 8)),
            "invalid length 8, expected struct CrowdSettings with 25 elements");
}

TEST(CrowdSettings, EveryFieldRoundTripsAwayFromItsDefault) {
  // Each field set here differs from its default. One left at the default would compare equal even
  // if writing or reading skipped it.
  CrowdSettings c;
  c.floor_auto = false;
  c.mix = GenderMix::Men;
  c.clothes = ClothesMode::Uniform;
  c.dance = false;
  c.dance_amount = 2.0f;
  c.follow_lights = false;
  c.layout = CrowdLayout::BarriersOnly;
  c.outside = true;
  c.stands = false;
  c.stick_mode = StickMode::Solid;
  c.stick_share = 0.0f;
  c.stick_color = {0.0f, 1.0f, 0.5f};
  c.stick_bright = -1.0f;
  c.real_people = false;
  c.real_max = 50;
  c.phone_share = 0.6f;
  c.sit = false;
  checks::expect_round_trip(c);
}

TEST(CrowdSettings, MalformedBlocksFail) {
  // The closing brace is left off on purpose, so that a case can append one more key and close the
  // object itself.
  const std::string base = R"({"enabled": true, "density": 1, "lateral": [-1, 1], "distance": [1, 2], "floor_z": 0,
                               "hands_up": 0.1, "seed": 1, "color": [1, 1, 1])";
  struct Case {
    std::string text;
    std::string message;
  };
  // Reading stops at the first fault. The second `lateral` is reported as a duplicate although
  // `[1]` is also too short, since the key is checked before its value. The three-number `lateral`
  // fails where it stands, before the keys missing after it are looked for. A value too many gives
  // "trailing characters", a value too few gives the length that was found.
  const Case cases[] = {
      {R"({"enabled": true, "density": 1, "lateral": [-1, 1], "distance": [1, 2], "floor_z": 0, "seed": 1,
           "color": [1, 1, 1]})",
       "missing field `hands_up`"},
      {R"({"enabled": true, "density": 1, "lateral": [-1, 1], "distance": [1, 2], "floor_z": 0, "hands_up": 0,
           "color": [1, 1, 1]})",
       "missing field `seed`"},
      {"{}", "missing field `enabled`"},
      {base + R"(, "stick_mode": "Strobe"})",
       "unknown variant `Strobe`, expected one of `Off`, `Blink`, `Wave`, `Visual`, `Solid`"},
      {base + R"(, "real_max": -1})", "invalid value: integer `-1`, expected u32"},
      {base + R"(, "lateral": [1]})", "duplicate field `lateral`"},
      {R"({"enabled": true, "density": 1, "lateral": [-1, 1, 2]})", "trailing characters"},
      {R"({"enabled": true, "density": 1, "lateral": [-1, 1], "distance": [1, 2], "floor_z": 0,
           "hands_up": 0.1, "seed": 1, "color": [1, 1]})",
       "invalid length 2, expected an array of length 3"},
      {"true", "invalid type: boolean `true`, expected struct CrowdSettings"},
  };
  for (const Case& c : cases) EXPECT_EQ(message<CrowdSettings>(c.text), c.message) << c.text;
}

TEST(PerformerSettings, DefaultsAndCustomPeople) {
  // The block of a new project, which is also the block of a document without it.
  const PerformerSettings fresh;
  EXPECT_TRUE(fresh.enabled);
  EXPECT_EQ(fresh.singers, 1u);
  EXPECT_EQ(fresh.dancers, 4u);
  EXPECT_TRUE(fresh.singer_female);
  EXPECT_EQ(fresh.dancer_mix, 0);
  EXPECT_TRUE(fresh.custom.empty());
  // The helper also returns the written text, which shows that an empty list is still written as
  // `[]` and not left out.
  const std::string text = checks::expect_round_trip(fresh);
  EXPECT_NE(text.find("\"custom\": []"), std::string::npos);

  // A person with only the required keys takes the defaults of the rest.
  const Performer p = read_ok<Performer>(
      R"({"singer": true, "female": false, "x": -2.5, "d": 3, "gesture": "ArmsUp", "shirt": [1, 0, 0],
          "pants": [0, 0, 1]})");
  EXPECT_FALSE(p.dress);
  EXPECT_EQ(p.turn, 0.0f);
  EXPECT_EQ(p.height, 1.0f);
  EXPECT_EQ(p.walk, 0.0f);
  EXPECT_EQ(p.gesture, Gesture::ArmsUp);
  EXPECT_EQ(p.pants, (std::array<float, 3>{0.0f, 0.0f, 1.0f}));

  PerformerSettings s;
  s.dancer_mix = 7;  // kept as read; it acts as 0
  // Two entries that start alike and then differ in the second show that each person is stored
  // separately and in order.
  s.custom = {p, p};
  s.custom[1].gesture = Gesture::Jump;
  s.custom[1].height = 2.0f;
  s.custom[1].walk = 12.0f;
  s.custom[1].dress = true;
  s.custom[1].turn = -180.0f;
  checks::expect_round_trip(s);

  EXPECT_EQ(message<Performer>(R"({"singer": true, "female": true, "x": 0, "d": 0, "shirt": [1, 1, 1],
                                      "pants": [1, 1, 1]})"),
            "missing field `gesture`");
  // The message gives the full count of 11 fields, not the smaller number that would be enough.
  EXPECT_EQ(message<Performer>("[true, false, false, 1]"),
            "invalid length 4, expected struct Performer with 11 elements");
  // The fifth place is `dancer_mix`, an 8-bit value: 7 above is accepted and kept, but 256 does
  // not fit the type and fails.
  EXPECT_EQ(message<PerformerSettings>(R"([true, 1, 4, true, 256])"), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(message<PerformerSettings>(R"([true, 1, 4, true, 2, [1, 1, 1]])"),
            "invalid length 6, expected struct PerformerSettings with 8 elements");
  // The other keys are missing too, but the unknown name is met first and is what gets reported.
  EXPECT_EQ(message<Performer>(R"({"gesture": "Bow"})"),
            "unknown variant `Bow`, expected one of `Sing`, `Dance`, `Wave`, `Clap`, `ArmsUp`, `Point`, `Idle`, `Jump`");
}

}  // namespace
}  // namespace tarnis::project
