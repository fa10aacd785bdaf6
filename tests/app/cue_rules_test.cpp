/*
 * Checks the rules behind a song's cue list: a position is snapped to the tempo grid, the new cue
 * joins the list in time order, and the delete, sort and jump requests of the grid are carried out
 * on the song. Broken numbers are fed in throughout, since tempo, offset and times may come from a
 * file. The menu's actions form one fixed list: the selected entry is an index into it, and the
 * labels are compared with it entry by entry. Labels depend on a program-wide language, so the
 * label tests set it through a guard first.
 */
#include "app/cue_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/songs_tab.hpp"
#include "i18n/i18n.hpp"

namespace tarnis::app {
namespace {

namespace cue = project::cue;
using project::ColorMode;
using project::CueAction;
using project::PyroKind;

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN compares false with every number, so a clamp written as plain comparisons can let it
// through. The tables below therefore give it results of its own.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Sets the language for one test. Leaving the scope always goes back to "vi", not to whatever was
// set before, so guards should not be nested. Copying is deleted because a copy would reset the
// language a second time.
struct Language {
  explicit Language(std::string_view code) { i18n::set_language(code); }
  // Runs on an early return too, so a failed ASSERT does not leave English set for later tests.
  ~Language() { i18n::set_language("vi"); }
  Language(const Language&) = delete;
  Language& operator=(const Language&) = delete;
};

// The default action serves tests that look only at times.
project::Cue at(float t, CueAction action = cue::AutoLooks{}) { return {t, action}; }

TEST(CueRules, SnapTakesTheNearestBeatFromTheFirstDownbeat) {
  struct Case {
    float bpm;
    float offset;
    double position;
    float want;
  };
  // The position is turned into beats from the offset, rounded, and turned back into seconds. At
  // 120 BPM a beat lasts 0.5 s. At the 1 BPM floor it lasts 60 s, so 50 s is 0.83 beats and goes
  // to 60, while 20 s is 0.33 beats and goes to 0. With a broken offset 10.33 s is 20.66 beats, so
  // 21 beats or 10.5 s. A position that is not a number lands on the offset itself.
  const Case cases[] = {
      {120.0f, 0.1f, 10.33, 10.1f},  // 20.46 beats → 20
      {120.0f, 0.3f, 0.0, 0.0f},     // −0.6 beats → −1: −0.2 s, kept at 0
      {120.0f, 1.25f, 1.0, 0.75f},   // −0.5 beats: halves go away from zero, a beat before the downbeat
      {120.0f, 0.0f, 0.25, 0.5f},    // +0.5 beats → 1
      {60.0f, 0.0f, 7.4, 7.0f},
      {0.0f, 0.0f, 50.0, 60.0f},     // the tempo counts as at least 1 BPM
      {-30.0f, 0.0f, 20.0, 0.0f},
      // What a file may carry: the tempo reads as 120, the offset as 0.
      {kNaN, 0.1f, 10.33, 10.1f},
      {kInf, 0.1f, 10.33, 10.1f},
      {120.0f, kNaN, 10.33, 10.5f},
      {120.0f, -kInf, 10.33, 10.5f},
      {120.0f, 0.1f, std::nan(""), 0.1f},
  };
  for (const Case& c : cases) {
    const float t = snap_to_beat(c.position, c.bpm, c.offset);
    EXPECT_NEAR(t, c.want, 1e-5f) << c.bpm << " BPM, offset " << c.offset << ", at " << c.position;
  }
}

TEST(CueRules, AddedCueJoinsTheListInTimeOrder) {
  project::SongShow song;
  song.bpm = 120.0f;
  song.offset = 0.1f;
  song.cues = {at(5.1f, cue::Look{1}), at(12.1f, cue::Look{2})};
  // (10.33 − 0.1) / 0.5 is 20.46 beats, so the cue is written at 10.1 and belongs between the two
  // already there, not at the end.
  add_cue_at(song, cue::Pyro{PyroKind::Co2}, 10.33);
  // Equal times keep the order they were added in.
  add_cue_at(song, cue::Fabric{}, 5.0);
  // 5.0 s is 9.8 beats after the offset and snaps to 5.1, the time of Look 1. The fabric cue
  // therefore has to come second of the two.
  const std::vector<project::Cue> want{at(5.1f, cue::Look{1}), at(5.1f, cue::Fabric{}),
                                       at(10.1f, cue::Pyro{PyroKind::Co2}), at(12.1f, cue::Look{2})};
  ASSERT_EQ(song.cues.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(song.cues[i].t, want[i].t, 1e-5f) << i;
    EXPECT_EQ(song.cues[i].action, want[i].action) << i;
  }
}

TEST(CueRules, GridRequestsDeleteThenSortThenJump) {
  struct Case {
    const char* what;
    CueRequests requests;
    std::vector<float> want_times;
    // Empty when no jump was asked for, which differs from a jump to 0.
    std::optional<double> want_seek;
  };
  // A dragged time left the list out of order: 1, 3, 2.
  const Case cases[] = {
      // The index names the row as drawn, before the sort moves it.
      {"delete then sort", {.remove = 1, .sort = true}, {1.0f, 2.0f}, std::nullopt},
      {"sort only", {.sort = true}, {1.0f, 2.0f, 3.0f}, std::nullopt},
      {"delete without sort", {.remove = 0}, {3.0f, 2.0f}, std::nullopt},
      {"delete past the end", {.remove = 3, .sort = true}, {1.0f, 2.0f, 3.0f}, std::nullopt},
      {"jump after a delete of its own row", {.remove = 2, .jump = 2.0f}, {1.0f, 3.0f}, 1.5},
      {"jump near the start", {.jump = 0.2f}, {1.0f, 3.0f, 2.0f}, 0.0},
      {"jump to a time that is not a number", {.jump = kNaN}, {1.0f, 3.0f, 2.0f}, 0.0},
  };
  for (const Case& c : cases) {
    project::SongShow song;
    song.cues = {at(1.0f), at(3.0f), at(2.0f)};
    const std::optional<double> seek = apply_cue_requests(song, c.requests);
    std::vector<float> times;
    for (const project::Cue& q : song.cues) times.push_back(q.t);
    EXPECT_EQ(times, c.want_times) << c.what;
    // Stops here when only one side has a value. After that, testing seek alone is enough to read
    // both.
    ASSERT_EQ(seek.has_value(), c.want_seek.has_value()) << c.what;
    if (seek) {
      EXPECT_DOUBLE_EQ(*seek, *c.want_seek) << c.what;
    }
  }
}

TEST(CueRules, FieldRangeAndWrittenTimes) {
  struct Limit {
    float duration;
    float want;
  };
  // The limit is the upper end of the time field's range. A length of zero, below zero or not
  // finite gives 0.1, so the range never becomes empty.
  for (const Limit& c : {Limit{200.0f, 200.0f}, Limit{0.0f, 0.1f}, Limit{-5.0f, 0.1f}, Limit{kNaN, 0.1f},
                         Limit{kInf, 0.1f}})
    EXPECT_FLOAT_EQ(cue_time_limit(c.duration), c.want) << c.duration;

  struct Written {
    float t;
    float want;
  };
  // An infinite time goes to the limit, unlike an infinite duration above, but NaN goes to 0.
  for (const Written& c : {Written{12.5f, 12.5f}, Written{-3.0f, 0.0f}, Written{99.0f, 30.0f}, Written{kNaN, 0.0f},
                           Written{kInf, 30.0f}})
    EXPECT_FLOAT_EQ(clamp_cue_time(c.t, 30.0f), c.want) << c.t;
}

TEST(CueRules, MenuChoiceAndSelectedEntry) {
  EXPECT_EQ(clamp_choice(0, 33), 0u);
  EXPECT_EQ(clamp_choice(32, 33), 32u);
  EXPECT_EQ(clamp_choice(40, 33), 32u);
  // An empty menu also answers 0, so the result is a valid index only when the count is above
  // zero.
  EXPECT_EQ(clamp_choice(5, 0), 0u);

  const std::vector<CueAction> choices = cue_action_choices();
  struct Case {
    CueAction action;
    std::size_t want;  // 33: nothing selected
  };
  // The automatic entry is 0 and Look n sits at n + 1, so Look 11 is entry 12. An action the menu
  // lacks gives 33, the size of the list, which must not be used as an index.
  const Case cases[] = {
      {cue::AutoLooks{}, 0},
      {cue::Look{11}, 12},
      {cue::Level{-0.0f}, 24},  // floats compare as numbers
      {cue::Pyro{PyroKind::Co2}, 27},
      {cue::Haze{0.5f}, 33},
      {cue::Color{ColorMode::Single}, 33},
      {cue::Look{12}, 33},
      {cue::Level{0.25f}, 33},
  };
  for (const Case& c : cases) EXPECT_EQ(choice_of(choices, c.action), c.want) << c.action.index();
}

TEST(CueLabels, TheThirtyThreeActionsInOrder) {
  const Language vi("vi");
  struct Want {
    CueAction action;
    std::string_view label;
  };
  // The row number is the menu index used by choice_of, so moving a row here means the indices in
  // the test above change too. A Pyro without a kind fires every effect and has its own entry
  // before the single kinds.
  const Want want[] = {
      {cue::AutoLooks{}, "Đèn tự đổi kiểu"},
      {cue::Look{0}, "Kiểu: Xòe quạt"},
      {cue::Look{1}, "Kiểu: Quét chéo"},
      {cue::Look{2}, "Kiểu: Sóng lượn"},
      {cue::Look{3}, "Kiểu: Vòng tròn cầu vồng"},
      {cue::Look{4}, "Kiểu: Ballyhoo"},
      {cue::Look{5}, "Kiểu: Chase màu"},
      {cue::Look{6}, "Kiểu: Đập theo nhịp"},
      {cue::Look{7}, "Kiểu: Dịu nhẹ"},
      {cue::Look{8}, "Kiểu: Quét khán giả"},
      {cue::Look{9}, "Kiểu: Tâm sân khấu"},
      {cue::Look{10}, "Kiểu: Chẵn lẻ"},
      {cue::Look{11}, "Kiểu: Theo comp"},
      {cue::Color{ColorMode::Comp}, "Màu: theo comp"},
      {cue::Color{ColorMode::Rainbow}, "Màu: cầu vồng"},
      {cue::Color{ColorMode::White}, "Màu: trắng"},
      {cue::Strobes{true}, "Strobe bật"},
      {cue::Strobes{false}, "Strobe tắt"},
      {cue::Blinders{true}, "Blinder bật"},
      {cue::Blinders{false}, "Blinder tắt"},
      {cue::Lasers{true}, "Laser bật"},
      {cue::Lasers{false}, "Laser tắt"},
      {cue::Level{1.0f}, "Độ sáng 100%"},
      {cue::Level{0.5f}, "Độ sáng 50%"},
      {cue::Level{0.0f}, "Tắt đèn (blackout)"},
      {cue::Pyro{}, "💥 Bắn tất cả hiệu ứng"},
      {cue::Pyro{PyroKind::Spark}, "✨ Pháo sáng lạnh"},
      {cue::Pyro{PyroKind::Co2}, "💨 CO2"},
      {cue::Pyro{PyroKind::Flame}, "🔥 Lửa"},
      {cue::Pyro{PyroKind::Confetti}, "🎊 Kim tuyến"},
      {cue::Pyro{PyroKind::Waterfall}, "🌠 Thác pháo"},
      {cue::Pyro{PyroKind::Firework}, "🎆 Pháo hoa"},
      {cue::Fabric{}, "Thả / kéo màn gauze-kabuki"},
  };
  const std::vector<CueAction> choices = cue_action_choices();
  // Must stop the test on a mismatch, because the loop indexes the table by the menu's length.
  ASSERT_EQ(choices.size(), std::size(want));
  for (std::size_t i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(choices[i], want[i].action) << "entry " << i + 1;
    EXPECT_EQ(show_control_labels(choices[i]), want[i].label) << "entry " << i + 1;
  }
}

TEST(CueLabels, ActionsTheMenuDoesNotOffer) {
  const Language vi("vi");
  struct Want {
    CueAction action;
    std::string_view label;
  };
  // Such actions can still be in a song, so they need a readable label. A look number past the
  // list shows a question mark. Levels of 0.001 and below, negative ones included, read as
  // blackout, whereas haze at zero stays a percentage.
  const Want want[] = {
      {cue::Look{12}, "Kiểu: ?"},
      {cue::Look{255}, "Kiểu: ?"},
      {cue::Level{0.0005f}, "Tắt đèn (blackout)"},
      {cue::Level{0.001f}, "Tắt đèn (blackout)"},
      {cue::Level{-1.0f}, "Tắt đèn (blackout)"},
      {cue::Level{0.25f}, "Độ sáng 25%"},
      {cue::Haze{0.5f}, "Khói 50%"},
      {cue::Haze{0.0f}, "Khói 0%"},
      {cue::Color{ColorMode::Single}, "Màu: một màu"},
  };
  for (const Want& w : want) EXPECT_EQ(show_control_labels(w.action), w.label);
}

TEST(CueLabels, SymbolsNamesAndSwitchTemplatesStayInEnglish) {
  const Language en("en");
  // "CO2" is the same word everywhere; the switch templates are not
  // translated, only the state.
  EXPECT_EQ(show_control_labels(cue::Pyro{PyroKind::Co2}), "💨 CO2");
  EXPECT_EQ(show_control_labels(cue::Strobes{false}), "Strobe off");
}

}  // namespace
}  // namespace tarnis::app
