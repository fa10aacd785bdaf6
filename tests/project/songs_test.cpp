/*
 * Checks how a song list is written as JSON and read back. One table pairs cue actions with their
 * compact text; the round-trip test reads and writes each entry on its own, then makes it a cue of
 * one song, so the same data also passes through a whole list. The other tests read hand-written
 * JSON, where absent optional keys have to give defaults and malformed text has to give an exact
 * message.
 */
#include "project/songs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_checks.hpp"

namespace tarnis::project {
namespace {

using checks::message;
using checks::read_ok;

// One cue of every action, and the compact form each is written in.
struct ActionCase {
  CueAction action;
  const char* text;
};
// An action without data is written as a bare string, one with data as an object with a single
// key. Pyro appears twice because its kind is optional, and an unset kind is written as null. 255
// is the largest look number; MalformedSongsFail shows 256 refused.
const std::vector<ActionCase>& action_cases() {
  static const std::vector<ActionCase> cases = {
      {cue::AutoLooks{}, R"("AutoLooks")"},
      {cue::Look{255}, R"({"Look":255})"},
      {cue::Color{ColorMode::Single}, R"({"Color":"Single"})"},
      {cue::Strobes{true}, R"({"Strobes":true})"},
      {cue::Blinders{false}, R"({"Blinders":false})"},
      {cue::Lasers{true}, R"({"Lasers":true})"},
      {cue::Level{0.5f}, R"({"Level":0.5})"},
      {cue::Haze{0.0f}, R"({"Haze":0.0})"},
      {cue::Pyro{std::nullopt}, R"({"Pyro":null})"},
      {cue::Pyro{PyroKind::Co2}, R"({"Pyro":"Co2"})"},
      {cue::Fabric{}, R"("Fabric")"},
  };
  return cases;
}

TEST(SongList, EveryCueActionRoundTrips) {
  SongShow song;
  song.path = "/music/Bài hát 1.mp3";
  // The inner quotes have to be escaped on writing and restored on reading.
  song.title = "Bài hát \"một\"";
  song.duration = 215.25f;
  song.bpm = 128.0f;
  song.offset = 0.48f;
  song.sections = {{0.0f, 30.5f, 0.2f}, {30.5f, 215.25f, 0.9f}};
  song.energy = {0.0f, 0.5f, 1.0f, 0.25f};
  song.analyzed = true;
  // Cue times step by 0.5, which a float holds exactly, so the sums carry no rounding.
  float t = 0.0f;
  for (const ActionCase& c : action_cases()) {
    EXPECT_EQ(json::write_compact(c.action).value(), c.text);
    EXPECT_EQ(read_ok<CueAction>(c.text), c.action) << c.text;
    song.cues.push_back({t, c.action});
    t += 0.5f;
  }
  SongList list;
  // The default song sends empty lists and default values through the same round trip as the full
  // one.
  list.items = {song, SongShow{}};
  list.current = 1;
  list.volume = 2.0f;  // kept as read; the player takes 1.5
  list.auto_next = true;
  list.follow = false;
  checks::expect_round_trip(list);
}

TEST(SongList, MissingKeysTakeTheirDefaults) {
  EXPECT_EQ(read_ok<SongList>("{}"), SongList{});
  // An array is read by position, so an empty one lacks each field just as an empty object does.
  EXPECT_EQ(read_ok<SongList>("[]"), SongList{});
  const SongList fresh;
  EXPECT_TRUE(fresh.items.empty());
  EXPECT_EQ(fresh.current, 0u);
  EXPECT_EQ(fresh.volume, 0.8f);
  EXPECT_FALSE(fresh.auto_next);
  EXPECT_TRUE(fresh.follow);

  const SongList bare =
      read_ok<SongList>(R"({"items": [{"path": "a.wav", "title": "A", "duration": 3, "bpm": 90, "offset": 0}]})");
  ASSERT_EQ(bare.items.size(), 1u);
  EXPECT_FALSE(bare.items[0].analyzed);
  EXPECT_TRUE(bare.items[0].sections.empty() && bare.items[0].energy.empty() && bare.items[0].cues.empty());
  // The required five fields come first in the positional form, so the array may stop after them.
  EXPECT_EQ(read_ok<SongShow>(R"(["a.wav", "A", 3, 90, 0])"), bare.items[0]);
}

TEST(SongList, MalformedSongsFail) {
  // The text stops inside the open cues array. Each case adds its cue and the closing brackets;
  // the sections case closes the cues first.
  const std::string song = R"({"items": [{"path": "a.wav", "title": "A", "duration": 3, "bpm": 90, "offset": 0, "cues": [)";
  struct Case {
    std::string text;
    std::string message;
  };
  // A value is checked as it is read, before absent keys are looked for: the song whose path is 1
  // also lacks a title, yet the type error is reported.
  const Case cases[] = {
      {R"({"items": [{"path": "a.wav", "title": "A", "duration": 3, "bpm": 90}]})", "missing field `offset`"},
      {R"({"items": [["a.wav", "A", 3, 90]]})", "invalid length 4, expected struct SongShow with 9 elements"},
      {R"({"items": [{"path": 1}]})", "invalid type: integer `1`, expected path string"},
      {song + R"({"t": 1, "action": "Look"}]}]})", "invalid type: unit variant, expected newtype variant"},
      {song + R"({"t": 1, "action": {"Look": 256}}]}]})", "invalid value: integer `256`, expected u8"},
      {song + R"({"t": 1, "action": {"Strobes": true, "Lasers": true}}]}]})", "expected value"},
      {song + R"({"t": 1, "action": {"Pyro": "CO2"}}]}]})",
       "unknown variant `CO2`, expected one of `Spark`, `Co2`, `Flame`, `Confetti`, `Waterfall`, `Firework`"},
      {song + R"({"t": 1, "action": "Blackout"}]}]})",
       "unknown variant `Blackout`, expected one of `AutoLooks`, `Look`, `Color`, `Strobes`, `Blinders`, `Lasers`, "
       "`Level`, `Haze`, `Pyro`, `Fabric`"},
      {song + R"({"t": 1, "action": {"Color": "Blue"}}]}]})",
       "unknown variant `Blue`, expected one of `Comp`, `Single`, `Rainbow`, `White`"},
      {song + R"({"t": 1}]}]})", "missing field `action`"},
      {song + R"([1]]}]})", "invalid length 1, expected struct Cue with 2 elements"},
      {song + R"(], "sections": [[0, 1]]}]})", "invalid length 2, expected struct Section with 3 elements"},
      {R"({"items": {}})", "invalid type: map, expected a sequence"},
      {R"("show")", "invalid type: string \"show\", expected struct SongList"},
  };
  for (const Case& c : cases) EXPECT_EQ(message<SongList>(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace tarnis::project
