// The camera timeline panel on the sample stage through the headless App:
// the bar's buttons, the key editor, the strip's clicks, drags and double
// clicks, the clock with and without a followed song, and a shot of the
// panel.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <imgui.h>

#include "app/timeline_ui/export_windows.hpp"
#include "app/timeline_ui/timeline_state.hpp"
#include "app/timeline_ui/timeline_rules.hpp"
#include "app/work/outputs.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "audio/decoded_audio.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

constexpr float kSongSeconds = 30.0f;

project::Camera turned(project::Camera c, float yaw) {
  c.yaw += yaw;
  return c;
}

glm::vec2 centre(const ui::Rect& r) { return {0.5f * (r.x0 + r.x1), 0.5f * (r.y0 + r.y1)}; }

class TimelineBarTest : public test::GlTest {
 protected:
  // Clicks the bar's control `id` (the quick toolbar has a "▶" of its own).
  static bool click_id(test::AppHarness& h, std::string_view id) {
    const ui::RecordedItem* item = h.recorder().find_id(id);
    return item != nullptr && h.click_at(centre(item->rect));
  }
  static const ui::RecordedItem* item_id(test::AppHarness& h, std::string_view id) {
    return h.recorder().find_id(id);
  }

  // The sample stage with the timeline panel shown.
  std::unique_ptr<test::AppHarness> open() {
    auto h = test::load_sample_stage();
    if (!h) return nullptr;
    h->app().outputs().set_timeline_shown(true);
    h->frame();
    return h;
  }

  // A 30 s song of silence in the player and in the play list, followed,
  // with an energy curve and three cues for its lane.
  static void load_song(App& app) {
    session::Session& s = app.session();
    project::SongShow song;
    song.path = "/timeline/test/song.wav";
    song.title = "song";
    for (int i = 0; i < 120; ++i) song.energy.push_back(0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.2f));
    for (const float t : {4.0f, 12.0f, 20.0f}) song.cues.push_back(project::Cue{.t = t});
    s.project.show.items.push_back(song);
    s.project.show.current = s.project.show.items.size() - 1;
    s.project.show.follow = true;
    audio::DecodedAudio silence;
    silence.rate = 48000;
    silence.samples.assign(static_cast<std::size_t>(kSongSeconds * 48000.0f) * 2, 0.0f);
    s.load_song_audio(song.path, silence, std::nullopt);
  }

  // The point of time t on the strip's camera lane as drawn last.
  static std::optional<glm::vec2> lane_point(test::AppHarness& h, float t) {
    const ui::RecordedItem* strip = h.recorder().find_id("timeline_strip");
    if (strip == nullptr) return std::nullopt;
    const StripSpan span{strip->rect.x0, strip->rect.y0, strip->rect.x1 - strip->rect.x0,
                         h.app().outputs().timeline_length()};
    return glm::vec2(span.x_of(t), span.top + kCameraLaneY);
  }

  // Keys at `times`, eye turned by the index; nothing selected.
  static void set_keys(App& app, std::initializer_list<float> times) {
    project::Timeline& timeline = app.session().project.timeline;
    timeline.keys.clear();
    for (const float t : times) {
      app.camera() = turned(app.camera(), 0.3f);
      timeline.set_key(t, app.camera());
    }
    test::staged_timeline(app).selected_key.reset();
  }
};

TEST_F(TimelineBarTest, OpensTheExportWindowsAndCloses) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  EXPECT_TRUE(h->recorder().drew("⏱ Timeline"));
  EXPECT_TRUE(h->recorder().drew("00:00.00 / 00:10.00"));  // no keys, no song: 10 s
  ASSERT_TRUE(click_id(*h, "timeline_video"));
  EXPECT_TRUE(app.panels().window<VideoExportWindow>().open);
  ASSERT_TRUE(click_id(*h, "timeline_still"));
  EXPECT_TRUE(app.panels().window<StillExportWindow>().open);
  ASSERT_TRUE(click_id(*h, "timeline_close"));
  EXPECT_FALSE(app.outputs().show_timeline());
  h->frame();
  EXPECT_EQ(h->recorder().find_id("timeline_strip"), nullptr);
  EXPECT_EQ(app.driver().layout.timeline.h, 0.0f);
}

TEST_F(TimelineBarTest, KeysAreRecordedReplacedUpdatedAndDeleted) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Timeline& timeline = app.session().project.timeline;

  // Nothing selected: the editor is there but disabled.
  ASSERT_NE(item_id(*h, "timeline_delete_key"), nullptr);
  EXPECT_FALSE(item_id(*h, "timeline_delete_key")->enabled);
  EXPECT_EQ(h->recorder().find_id("timeline_ease"), nullptr);

  ASSERT_TRUE(click_id(*h, "timeline_add_key"));
  ASSERT_EQ(timeline.keys.size(), 1u);
  EXPECT_EQ(app.outputs().camera_timeline().selected_key, 0u);
  EXPECT_TRUE(item_id(*h, "timeline_delete_key")->enabled);

  // The ease combo sets Hold.
  const ui::RecordedItem* ease = h->recorder().find_id("timeline_ease");
  ASSERT_NE(ease, nullptr);
  ASSERT_TRUE(h->click_at(centre(ease->rect)));
  h->frame();  // the list lays out all its entries from its second frame
  ASSERT_TRUE(h->click("Đứng yên rồi cắt"));
  EXPECT_EQ(timeline.keys[0].ease, project::Ease::Hold);

  // Within 0.02 s of it: the same key takes the new view and time, keeps
  // its ease.
  app.camera() = turned(app.camera(), 0.5f);
  app.outputs().place_playhead(0.015f);
  ASSERT_TRUE(click_id(*h, "timeline_add_key"));
  ASSERT_EQ(timeline.keys.size(), 1u);
  EXPECT_EQ(timeline.keys[0].t, 0.015f);
  EXPECT_EQ(timeline.keys[0].ease, project::Ease::Hold);
  EXPECT_NEAR(timeline.keys[0].eye[0], app.camera().eye().x, 1e-4f);

  app.outputs().place_playhead(5.0f);
  ASSERT_TRUE(click_id(*h, "timeline_add_key"));
  ASSERT_EQ(timeline.keys.size(), 2u);
  EXPECT_EQ(app.outputs().camera_timeline().selected_key, 1u);

  // "↻ Cập nhật" takes eye, target, fov and roll; time and ease stay.
  timeline.keys[1].ease = project::Ease::Linear;
  app.camera() = turned(app.camera(), 1.0f);
  app.camera().target = {1.0f, 2.0f, 3.0f};
  app.camera().fov_y_deg = 33.0f;
  app.camera().roll = 0.2f;
  ASSERT_TRUE(click_id(*h, "timeline_update_key"));
  const project::CamKey& updated = timeline.keys[1];
  EXPECT_EQ(updated.t, 5.0f);
  EXPECT_EQ(updated.ease, project::Ease::Linear);
  EXPECT_NEAR(updated.eye[0], app.camera().eye().x, 1e-4f);
  EXPECT_NEAR(updated.eye[1], app.camera().eye().y, 1e-4f);
  EXPECT_NEAR(updated.eye[2], app.camera().eye().z, 1e-4f);
  EXPECT_EQ(updated.target, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(updated.fov, 33.0f);
  EXPECT_EQ(updated.roll, 0.2f);

  ASSERT_TRUE(click_id(*h, "timeline_delete_key"));
  ASSERT_EQ(timeline.keys.size(), 1u);
  EXPECT_EQ(timeline.keys[0].t, 0.015f);
  EXPECT_FALSE(app.outputs().camera_timeline().selected_key);
  h->frame();
  EXPECT_FALSE(item_id(*h, "timeline_delete_key")->enabled);
}

TEST_F(TimelineBarTest, LoopPointsStartAndSeekPastTheEnd) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Timeline& timeline = app.session().project.timeline;

  app.outputs().place_playhead(5.0f);
  ASSERT_TRUE(click_id(*h, "timeline_loop_in"));
  app.outputs().place_playhead(5.03f);
  ASSERT_TRUE(click_id(*h, "timeline_loop_out"));
  EXPECT_EQ(timeline.loop_in, 5.0f);
  EXPECT_EQ(timeline.loop_out, 5.03f);
  EXPECT_TRUE(timeline.loop_on);
  ASSERT_TRUE(click_id(*h, "timeline_to_start"));
  EXPECT_EQ(app.outputs().camera_timeline().time, 0.0f);  // a range of 0.03 s is no loop

  timeline.loop_out = 8.0f;
  ASSERT_TRUE(click_id(*h, "timeline_to_start"));
  EXPECT_EQ(app.outputs().camera_timeline().time, 5.0f);

  app.outputs().timeline_seek(50.0f);
  EXPECT_EQ(app.outputs().camera_timeline().time, 10.0f);
  h->frame();
  EXPECT_TRUE(h->recorder().drew("00:10.00 / 00:10.00"));
}

TEST_F(TimelineBarTest, ClockPlaysLoopsAndStopsAtTheEnd) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Timeline& timeline = app.session().project.timeline;
  set_keys(app, {0.0f, 8.0f});

  ASSERT_TRUE(click_id(*h, "timeline_play"));
  EXPECT_TRUE(app.outputs().camera_timeline().playing);
  h->frame();
  ASSERT_NE(item_id(*h, "timeline_play"), nullptr);
  EXPECT_EQ(item_id(*h, "timeline_play")->shown, "⏸");
  // A 2 s gap between frames moves the playhead 0.25 s, and the view
  // follows the keys.
  h->advance(2.0);
  h->frame();
  EXPECT_FLOAT_EQ(app.outputs().camera_timeline().time, 0.25f);
  const std::optional<project::Camera> keyed = timeline.evaluate(0.25f);
  ASSERT_TRUE(keyed);
  EXPECT_EQ(app.camera(), *keyed);

  // A valid loop jumps back at its out point.
  timeline.loop_on = true;
  timeline.loop_in = 1.0f;
  timeline.loop_out = 2.0f;
  for (int i = 0; i < 8; ++i) {
    h->advance(0.25);
    h->frame();
  }
  EXPECT_GE(app.outputs().camera_timeline().time, 1.0f);
  EXPECT_LT(app.outputs().camera_timeline().time, 2.0f);
  EXPECT_TRUE(app.outputs().camera_timeline().playing);

  // Without it the clock runs on past the out point and stops at L (10 s).
  // Each frame is 0.25 s on the test's clock, so the steps are the same
  // however long a frame takes to draw; the seek spares the frames between.
  timeline.loop_on = false;
  const auto step = [&] {
    h->advance(0.25);
    h->frame();
  };
  ASSERT_FLOAT_EQ(app.outputs().camera_timeline().time, 1.25f);
  for (int i = 0; i < 4; ++i) step();
  EXPECT_FLOAT_EQ(app.outputs().camera_timeline().time, 2.25f);
  EXPECT_TRUE(app.outputs().camera_timeline().playing);
  app.outputs().timeline_seek(9.5f);
  step();
  EXPECT_FLOAT_EQ(app.outputs().camera_timeline().time, 9.75f);
  EXPECT_TRUE(app.outputs().camera_timeline().playing);
  step();
  EXPECT_FALSE(app.outputs().camera_timeline().playing);
  EXPECT_GE(app.outputs().camera_timeline().time, 10.0f);
  EXPECT_LT(app.outputs().camera_timeline().time, 10.3f);
  h->frame();
  EXPECT_EQ(item_id(*h, "timeline_play")->shown, "▶");
}

TEST_F(TimelineBarTest, PlayFollowsTheSong) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  load_song(app);
  h->frame();
  EXPECT_TRUE(h->recorder().drew("00:00.00 / 00:30.00"));

  // A paused followed song holds the playhead at its position.
  app.outputs().timeline_seek(3.0f);
  h->frame();
  EXPECT_EQ(app.outputs().camera_timeline().time, 3.0f);
  ASSERT_TRUE(click_id(*h, "timeline_play"));
  EXPECT_TRUE(s.player.is_playing());
  EXPECT_GE(s.player.position(), 3.0);
  EXPECT_LT(s.player.position(), 8.0);  // the output runs on real time
  EXPECT_TRUE(app.outputs().camera_timeline().playing);

  // The clock takes the song's position.
  s.player.seek(12.0);
  h->frame();
  EXPECT_GE(app.outputs().camera_timeline().time, 12.0f);
  EXPECT_LT(app.outputs().camera_timeline().time, 17.0f);

  ASSERT_TRUE(click_id(*h, "timeline_play"));
  EXPECT_FALSE(s.player.is_playing());
  h->frame();
  EXPECT_FALSE(app.outputs().camera_timeline().playing);

  // A seek past the song's end: the playhead at L, the song at its end.
  s.project.timeline.length = 60.0f;
  app.outputs().timeline_seek(50.0f);
  EXPECT_EQ(app.outputs().camera_timeline().time, 50.0f);
  EXPECT_NEAR(s.player.position(), kSongSeconds, 1e-3);
}

TEST_F(TimelineBarTest, StripScrubsDragsKeysAndFlies) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Timeline& timeline = app.session().project.timeline;
  set_keys(app, {2.0f, 6.0f});
  const project::CamKey first = timeline.keys[0];
  h->frame();

  // A click away from the keys scrubs; the selection stays as it was.
  const std::optional<glm::vec2> at5 = lane_point(*h, 5.0f);
  ASSERT_TRUE(at5);
  ASSERT_TRUE(h->click_at(*at5));
  EXPECT_NEAR(app.outputs().camera_timeline().time, 5.0f, 0.05f);
  EXPECT_FALSE(app.outputs().camera_timeline().selected_key);

  // The key at 2 s dragged past the one at 6 s: the list keeps its order
  // until the release, then sorts with the dragged key still selected.
  const glm::vec2 from = *lane_point(*h, 2.0f);
  const glm::vec2 to = *lane_point(*h, 8.0f);
  h->move_to(from);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  EXPECT_EQ(app.outputs().camera_timeline().selected_key, 0u);
  for (int i = 1; i <= 6; ++i) {
    h->move_to(from + (to - from) * (static_cast<float>(i) / 6.0f));
    h->frame();
  }
  EXPECT_NEAR(timeline.keys[0].t, 8.0f, 0.05f);
  EXPECT_EQ(timeline.keys[0].eye, first.eye);
  EXPECT_EQ(timeline.keys[1].t, 6.0f);
  h->hold_button(0, false);
  h->frame();
  EXPECT_EQ(timeline.keys[0].t, 6.0f);
  EXPECT_EQ(timeline.keys[1].eye, first.eye);
  EXPECT_EQ(app.outputs().camera_timeline().selected_key, 1u);

  // A double click on a key starts a flight to its view.
  app.view().flight.reset();
  const glm::vec2 key6 = *lane_point(*h, 6.0f);
  const project::Camera before = app.camera();
  ASSERT_TRUE(h->double_click_at(key6));
  ASSERT_TRUE(app.view().flight);
  EXPECT_EQ(app.view().flight->to, *timeline.evaluate(6.0f));
  EXPECT_EQ(app.view().flight->from, before);
  // Started at 0; the view steps it once per frame since.
  EXPECT_LE(app.view().flight->t, 2.0f / 30.0f + 1e-6f);
  EXPECT_EQ(app.outputs().camera_timeline().selected_key, 0u);
}

TEST_F(TimelineBarTest, ClosingThePanelMidDragSortsTheKeys) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Timeline& timeline = app.session().project.timeline;
  set_keys(app, {2.0f, 6.0f});
  h->frame();
  const glm::vec2 from = *lane_point(*h, 2.0f);
  const glm::vec2 to = *lane_point(*h, 8.0f);
  h->move_to(from);
  h->frame();
  h->hold_button(0, true);
  h->frame();
  for (int i = 1; i <= 4; ++i) {
    h->move_to(from + (to - from) * (static_cast<float>(i) / 4.0f));
    h->frame();
  }
  ASSERT_GT(timeline.keys[0].t, timeline.keys[1].t);
  app.outputs().set_timeline_shown(false);  // Tab or the top bar while the button is held
  h->frame();
  EXPECT_LT(timeline.keys[0].t, timeline.keys[1].t);
  EXPECT_EQ(app.outputs().camera_timeline().selected_key, 1u);
  EXPECT_FALSE(app.outputs().camera_timeline().drag_key);
  h->hold_button(0, false);
  h->frame();
}

// The panel with the song lane, a selected key, a grey Hold segment, the
// loop and the playhead draws with its key button.
TEST_F(TimelineBarTest, PanelWithKeysHoldLoopAndPlayhead) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_TRUE(h->run_until([&] { return app.fonts().in_force() == app.fonts().started(); }, 400, std::chrono::seconds(30)));
  load_song(app);
  project::Timeline& timeline = app.session().project.timeline;
  set_keys(app, {0.0f, 6.0f, 14.0f, 22.0f});
  timeline.keys[1].ease = project::Ease::Hold;
  test::staged_timeline(app).selected_key = 2;
  timeline.loop_on = true;
  timeline.loop_in = 10.0f;
  timeline.loop_out = 18.0f;
  app.outputs().timeline_seek(9.0f);
  app.notifier().clear();  // the load's toast would cover the strip
  h->frame();
  h->frame();
  EXPECT_TRUE(h->recorder().drew("＋ Key camera"));
}

// A crowded show: 10,000 keys over two hours (every third a Hold) and a
// two-hour song of 28,800 energy values and 2,000 cues. The strip shows the
// keys across its width, and frames where only the playhead
// moves paint the rest of it pixel for pixel alike. The picture is written
// as timeline_crowded.png for a look.
TEST_F(TimelineBarTest, CrowdedStripPaintsAlikeWhileThePlayheadMoves) {
  constexpr float kShow = 7200.0f;
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_TRUE(h->run_until([&] { return app.fonts().in_force() == app.fonts().started(); }, 400, std::chrono::seconds(30)));
  session::Session& s = app.session();
  project::Timeline& timeline = s.project.timeline;
  timeline.keys.clear();
  for (int i = 0; i < 10000; ++i) {
    project::CamKey key;
    key.t = kShow * static_cast<float>(i) / 10000.0f;
    key.ease = i % 3 == 0 ? project::Ease::Hold : project::Ease::Smooth;
    timeline.keys.push_back(key);
  }
  timeline.loop_on = true;
  timeline.loop_in = 600.0f;
  timeline.loop_out = 1800.0f;
  test::staged_timeline(app).selected_key = 2;
  project::SongShow song;
  song.path = "/timeline/test/two-hours.wav";
  song.duration = kShow;
  for (int i = 0; i < 28800; ++i) song.energy.push_back(0.5f + 0.5f * std::sin(0.01f * static_cast<float>(i)));
  for (int i = 0; i < 2000; ++i) song.cues.push_back(project::Cue{.t = 3.6f * static_cast<float>(i)});
  s.project.show.items.push_back(song);
  s.song_path = song.path;
  app.notifier().clear();

  const auto strip_at = [&](float t, int frames) -> std::optional<Screenshot> {
    app.outputs().place_playhead(t);
    for (int i = 0; i < frames; ++i) h->frame();
    return h->picture();
  };
  // The first frame after the edit paints the strip afresh; later ones copy
  // what they kept.
  const std::optional<Screenshot> first = strip_at(1000.0f, 1);
  const std::optional<Screenshot> second = strip_at(5000.0f, 3);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->width, second->width);
  EXPECT_TRUE(h->shot(std::filesystem::path(::testing::TempDir()) / "timeline_crowded.png"));
  const ui::RecordedItem* strip = h->recorder().find_id("timeline_strip");
  ASSERT_NE(strip, nullptr);
  const float scale = static_cast<float>(first->width) / ImGui::GetIO().DisplaySize.x;
  const StripSpan span{strip->rect.x0, strip->rect.y0, strip->rect.x1 - strip->rect.x0, app.outputs().timeline_length()};
  const auto pixel = [&](const Screenshot& shot, float x, float y) {
    const std::size_t at = (static_cast<std::size_t>(y * scale) * shot.width + static_cast<std::size_t>(x * scale)) * 4;
    return glm::u8vec4(shot.rgba[at], shot.rgba[at + 1], shot.rgba[at + 2], shot.rgba[at + 3]);
  };
  const float playheads[] = {span.x_of(1000.0), span.x_of(5000.0)};
  int keyed = 0, columns = 0, differing = 0;
  for (float x = span.left + 8.0f; x < span.left + span.width - 8.0f; x += 1.0f) {
    ++columns;
    for (float dy = -3.0f; dy <= 3.0f; dy += 1.0f) {
      const glm::u8vec4 p = pixel(*second, x, span.top + kCameraLaneY + dy);
      // Diamonds two points apart blend their fill with their black
      // outlines: the key colour's hue, darker.
      const float r = p.r;
      if (r > 50.0f && std::abs(p.g / r - 200.0f / 240.0f) < 0.06f && std::abs(p.b / r - 0.5f) < 0.08f) {
        ++keyed;
        break;
      }
    }
    if (std::abs(x - playheads[0]) < 3.0f || std::abs(x - playheads[1]) < 3.0f) continue;
    for (float y = span.top; y < span.top + kTimelineStripHeight; y += 1.0f)
      if (pixel(*first, x, y) != pixel(*second, x, y)) ++differing;
  }
  EXPECT_GT(keyed, columns * 9 / 10);
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace tarnis::app
