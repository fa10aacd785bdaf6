/*
 * Checks how a song entry is made from a path and how a song's cue list is read during playback.
 * cue_state_at folds the cues up to a time into one lasting state, while triggers_between returns
 * the one-shot events crossed in a step. Both go through the cues in list order, which need not be
 * time order.
 */
#include "song/cues.hpp"

#include <gtest/gtest.h>

#include "timeline/cues.hpp"

namespace tarnis::song {
namespace {

using project::Cue;
using project::CueAction;
namespace cue = project::cue;

TEST(SongEntry, TitleIsTheFileNameWithoutItsLastExtension) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/music/show.final.mp3", "show.final"},
      {"/music/.mp3", ".mp3"},
      {"intro", "intro"},
      {"/music/a.", "a"},
      {"/music/", ""},
      {"/music/..", ""},
      {"/music/b\xff.wav", "b\xef\xbf\xbd"},  // an ill-formed byte is replaced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const project::SongShow s = song_show_from_path(c.path);
    EXPECT_EQ(s.title, c.title);
    // The path keeps its raw bytes, even the ill-formed one; only the title is repaired.
    EXPECT_EQ(s.path, std::filesystem::path(c.path));
    EXPECT_EQ(s.bpm, 120.0f);
    EXPECT_EQ(s.duration, 0.0f);
    EXPECT_FALSE(s.analyzed);
    EXPECT_TRUE(s.cues.empty());
  }
}

project::SongShow song(std::vector<Cue> cues) {
  project::SongShow s;
  s.cues = std::move(cues);
  return s;
}

TEST(CueState, LaterCueInTheListWinsWhateverItsTime) {
  const project::SongShow s = song({
      {5.0f, cue::Look{3}},
      {2.0f, cue::Look{7}},  // earlier in time, later in the list
      {1.0f, cue::Strobes{true}},
      {1.5f, cue::Level{0.5f}},
      {3.0f, cue::Haze{0.8f}},
      {4.0f, cue::Color{project::ColorMode::White}},
      {4.0f, cue::Pyro{}},
      {9.0f, cue::AutoLooks{}},
      {9.0f, cue::Blinders{false}},
  });
  // Before the first cue, at 1 s, the state is the default one.
  EXPECT_EQ(cue_state_at(s, 0.5f), CueState{});
  // Look 7 at 2 s beats look 3 at 5 s because it stands later in the list. The Pyro at 4 s leaves
  // no trace in the state.
  CueState at6;
  at6.look = 7;
  at6.strobes = true;
  at6.level = 0.5f;
  at6.haze = 0.8f;
  at6.color = project::ColorMode::White;
  EXPECT_EQ(cue_state_at(s, 6.0f), at6);
  CueState at9 = at6;
  // AutoLooks clears the chosen look instead of setting one, and a cue exactly at the asked time
  // already counts.
  at9.look.reset();
  at9.blinders = false;
  EXPECT_EQ(cue_state_at(s, 9.0f), at9);
}

TEST(CueState, ACueWithinATenthOfAMillisecondAlreadyApplies) {
  // The first cue is 0.05 ms ahead and applies; the second is 10 ms ahead and doesn't.
  const project::SongShow s = song({{10.00005f, cue::Look{2}}, {10.01f, cue::Lasers{true}}});
  const CueState st = cue_state_at(s, 10.0f);
  EXPECT_EQ(st.look, std::optional<std::uint8_t>(2));
  EXPECT_FALSE(st.lasers);
}

TEST(CueTriggers, OnlyEventsCrossedInOneStep) {
  const project::SongShow s = song({
      {10.0f, cue::Pyro{project::PyroKind::Flame}},
      {10.5f, cue::Pyro{}},
      {10.2f, cue::Look{1}},
      {10.3f, cue::Fabric{}},
  });
  // The flame at the start of the step is left out and the look is no event. The Pyro at 10.5 s
  // precedes the Fabric at 10.3 s, as in the list.
  EXPECT_EQ(triggers_between(s, 10.0f, 10.5f), (std::vector<CueAction>{cue::Pyro{}, cue::Fabric{}}));
  EXPECT_TRUE(triggers_between(s, 10.0f, 11.5f).empty());  // a jump
  EXPECT_TRUE(triggers_between(s, 10.5f, 10.0f).empty());  // backwards
  EXPECT_TRUE(triggers_between(s, 10.0f, 10.0f).empty());
  // A step of exactly one second is not yet a jump. As the end counts and the start doesn't, steps
  // 9 to 10 and 10 to 10.5 fire the flame once.
  EXPECT_EQ(triggers_between(s, 9.0f, 10.0f), (std::vector<CueAction>{cue::Pyro{project::PyroKind::Flame}}));

  // Without the one-second guard: a cue at t1 counts, one at t0 does not.
  EXPECT_EQ(timeline::cue_actions_between(s.cues, 9.0f, 10.5f),
            (std::vector<CueAction>{cue::Pyro{project::PyroKind::Flame}, cue::Pyro{}, cue::Fabric{}}));
  EXPECT_TRUE(timeline::cue_actions_between(s.cues, 10.5f, 10.5f).empty());
}

}  // namespace
}  // namespace tarnis::song
