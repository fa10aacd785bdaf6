// The Songs tab on the headless App with a real decode: a click track made
// by ffmpeg is added through the (fake) dialog, analysed by the worker and
// played by the player on SDL's dummy output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/song_rules.hpp"
#include "app/song_time.hpp"
#include "app/songs_tab.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "pyro/pyro.hpp"
#include "song/auto_cues.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/gl/gl_test.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

// The clock stands still while a worker runs, and a loaded machine gives
// the frames and the worker the processor in any ratio: a count of frames
// is no measure of the worker's time, so only the wall-clock limit (far
// past any load) bounds a wait for it.
constexpr int kFramesForAWorker = 1'000'000;


// 30 s at 120 BPM, the first downbeat at 0.1 s: a short tick on every beat,
// louder on the first beat of each bar.
constexpr const char* kClickTrack =
    "aevalsrc='if(lt(mod(t+1.9,0.5),0.02),(0.3+0.6*lt(mod(t+1.9,2),0.02))*sin(2*PI*1200*t),0)':s=44100:d=30";

glm::vec2 centre(const ui::Rect& r) { return {0.5f * (r.x0 + r.x1), 0.5f * (r.y0 + r.y1)}; }

// Items showing `shown`, in drawing order.
std::vector<const ui::RecordedItem*> items_showing(const ui::Recorder& recorder, std::string_view shown) {
  std::vector<const ui::RecordedItem*> out;
  for (const ui::RecordedItem& item : recorder.items)
    if (item.shown == shown) out.push_back(&item);
  return out;
}

class SongsTabTest : public test::GlTest {
 protected:
  static void SetUpTestSuite() {
    if (!test::program_available("ffmpeg")) return;
    dir_ = new test::TempDir("tarnis-songs");
    if (test::run_ffmpeg({"-f", "lavfi", "-i", kClickTrack, "-ac", "2", (*dir_ / "click.wav").string()}) == 0)
      std::filesystem::copy_file(*dir_ / "click.wav", *dir_ / "other.wav");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    test::GlTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!test::program_available("ffmpeg")) {
      if (test::in_ci()) FAIL() << "ffmpeg is not installed";
      GTEST_SKIP() << "ffmpeg is not installed";
    }
    ASSERT_TRUE(std::filesystem::exists(*dir_ / "other.wav")) << "ffmpeg could not make the click track";
  }

  static std::filesystem::path track(const char* name) { return *dir_ / name; }

  // No model (nothing to render), the Songs tab shown.
  std::unique_ptr<test::AppHarness> open() {
    auto h = std::make_unique<test::AppHarness>(
        test::HarnessOptions{.args = {"/nonexistent/folder/missing.skp"}, .height = 1400.0f});
    if (!h->ok()) {
      ADD_FAILURE() << h->error();
      return nullptr;
    }
    App& app = h->app();
    if (!h->run_until([&] { return !app.documents().work().pending_load; })) return nullptr;
    test::use_quick_render(app);
    app.show_tab(LeftTab::Songs);
    h->frame();
    return h;
  }

  // Runs frames until the song being read is in the player.
  static bool decoded(test::AppHarness& h) {
    App& app = h.app();
    const bool done = h.run_until([&] { return !app.documents().work().pending_song; }, kFramesForAWorker,
                                  std::chrono::seconds(60));
    h.frame();
    return done && app.session().song_path.has_value();
  }

  static test::TempDir* dir_;
};

test::TempDir* SongsTabTest::dir_ = nullptr;

TEST_F(SongsTabTest, AddedSongIsReadThenPlayedAndItsCuesRebuilt) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  project::SongList& list = s.project.show;
  EXPECT_TRUE(h->recorder().drew("Chưa có bài nào. Có thể kéo-thả file nhạc (mp3, wav, m4a, flac…) vào cửa sổ."));
  EXPECT_EQ(h->item("▶ Phát"), nullptr);

  h->dialog().answer({track("click.wav")});
  ASSERT_TRUE(h->click("➕ Thêm bài hát…"));
  ASSERT_TRUE(h->run_until([&] { return !list.items.empty(); }));
  const std::vector<test::FakeDialog::Call> calls = h->dialog().calls();
  ASSERT_EQ(calls.size(), 1u);
  const test::FakeDialog::Call& call = calls[0];
  EXPECT_EQ(call.mode, platform::DialogMode::PickFiles);
  ASSERT_EQ(call.dialog.filters.size(), 1u);
  EXPECT_EQ(call.dialog.filters[0].name, "Nhạc (MP3, WAV, M4A, AAC, FLAC, OGG, AIFF)");
  EXPECT_EQ(call.dialog.filters[0].extensions,
            (std::vector<std::string>{"mp3", "wav", "m4a", "aac", "flac", "ogg", "aif", "aiff", "caf"}));

  // The frame that added the entry started its worker: the row and the
  // loading line say so, and no transport yet.
  ASSERT_EQ(list.items.size(), 1u);
  ASSERT_TRUE(app.documents().work().pending_song);
  EXPECT_NE(h->item("⏳ click"), nullptr);
  EXPECT_TRUE(h->recorder().drew("Đang đọc và nghe bài hát…"));
  EXPECT_EQ(h->item("⏮"), nullptr);

  ASSERT_TRUE(decoded(*h));
  const project::SongShow& song = list.items[0];
  ASSERT_TRUE(song.analyzed);
  ASSERT_GT(song.cues.size(), 0u);
  const std::string row = "🔊 click  · 0:30.0  · 120 BPM · " + std::to_string(song.cues.size()) + " cue";
  ASSERT_NE(h->item(row), nullptr) << "bpm " << song.bpm << ", duration " << song.duration;
  EXPECT_TRUE(h->item(row)->selected);
  EXPECT_FALSE(h->recorder().drew("Đang đọc và nghe bài hát…"));
  for (const char* shown : {"⏮", "▶ Phát", "⏹", "🔈", "Nhịp:", "×2", "÷2", "Tap", "Phách đầu:", "= vị trí đang phát",
                            "✨ Tạo show tự động", "🗑 Xoá hết cue"})
    EXPECT_NE(h->item(shown), nullptr) << shown;
  EXPECT_TRUE(h->recorder().drew("0:00.0 / 0:30.0"));
  EXPECT_TRUE(h->recorder().drew(s.player.status()));
  EXPECT_EQ(s.player.status().rfind("Phát qua: ", 0), 0u) << s.player.status();

  ASSERT_TRUE(h->click("▶ Phát"));
  EXPECT_TRUE(s.player.is_playing());
  h->frame();
  EXPECT_NE(h->item("⏸ Dừng"), nullptr);
  ASSERT_TRUE(h->click("⏹"));
  EXPECT_FALSE(s.player.is_playing());
  EXPECT_EQ(s.player.position(), 0.0);

  ASSERT_TRUE(h->click("🗑 Xoá hết cue"));
  EXPECT_TRUE(song.cues.empty());
  ASSERT_TRUE(h->click("✨ Tạo show tự động"));
  const std::vector<project::PyroKind> kinds = pyro::kinds_in_use(pyro::kAllKinds, s.pyro_state.devices());
  EXPECT_EQ(song.cues, song::auto_show_cues(song.sections, song.bpm, song.duration, kinds));
  EXPECT_FALSE(song.cues.empty());
}

TEST_F(SongsTabTest, StripSeeksAndTempoRowsWriteTheSong) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  app.documents().add_songs({track("click.wav")});
  ASSERT_TRUE(decoded(*h));
  project::SongShow& song = s.project.show.items[0];

  // The strip lies between the status line and the tempo row; a drag from
  // its middle past its right edge ends on the song's last moment.
  const ui::RecordedItem* status = nullptr;
  for (const ui::RecordedItem& item : h->recorder().items)
    if (item.shown == s.player.status()) status = &item;
  const ui::RecordedItem* tempo = h->item("Nhịp:");
  ASSERT_TRUE(status && tempo);
  const float y = 0.5f * (status->rect.y1 + tempo->rect.y0);
  ASSERT_TRUE(h->drag({status->rect.x0 + 60.0f, y}, {5000.0f, y}));
  EXPECT_NEAR(s.player.position(), s.player.duration(), 1e-3);
  ASSERT_TRUE(h->click_at({status->rect.x0 + 0.5f, y}));
  EXPECT_LT(s.player.position(), 0.1);

  s.player.seek(10.3);
  song.bpm = 120.0f;
  ASSERT_TRUE(h->click("= vị trí đang phát"));
  EXPECT_NEAR(song.offset, 0.3f, 1e-3);
  song.bpm = 150.0f;
  ASSERT_TRUE(h->click("×2"));
  EXPECT_EQ(song.bpm, 240.0f);
  song.bpm = 60.0f;
  ASSERT_TRUE(h->click("÷2"));
  EXPECT_EQ(song.bpm, 40.0f);

  // Taps while paused sit at one position: nothing changes.
  song.bpm = 100.0f;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(h->click("Tap"));
  EXPECT_EQ(song.bpm, 100.0f);
  EXPECT_EQ(app.songs_tab().state().tap_times.size(), 5u);
}

TEST_F(SongsTabTest, RemovingEntriesKeepsTheCurrentSongAndUnloadsTheLoadedOne) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  session::Session& s = app.session();
  project::SongList& list = s.project.show;
  app.documents().add_songs({track("click.wav"), track("other.wav")});
  ASSERT_TRUE(decoded(*h));
  app.documents().load_song(1, false);
  ASSERT_TRUE(decoded(*h));
  ASSERT_EQ(s.song_path, track("other.wav"));
  ASSERT_EQ(list.current, 1u);

  // The entry before the current one goes: the current song keeps its
  // transport from the next frame on. (The rows come first; the cue grid
  // below has "🗑" buttons of its own.)
  auto removes = items_showing(h->recorder(), "🗑");
  ASSERT_GE(removes.size(), 2u);
  ASSERT_TRUE(h->click_at(centre(removes[0]->rect)));
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.current, 0u);
  EXPECT_EQ(s.song_path, track("other.wav"));
  h->frame();
  EXPECT_NE(h->item("⏮"), nullptr);

  // The loaded song goes: the player is empty and the tab shows the empty
  // list.
  s.player.play();
  removes = items_showing(h->recorder(), "🗑");
  ASSERT_GE(removes.size(), 1u);
  ASSERT_TRUE(h->click_at(centre(removes[0]->rect)));
  EXPECT_TRUE(list.items.empty());
  EXPECT_FALSE(s.song_path);
  EXPECT_FALSE(s.player.is_playing());
  EXPECT_EQ(s.player.duration(), 0.0);
  h->frame();
  EXPECT_EQ(h->item("⏮"), nullptr);
  EXPECT_TRUE(h->recorder().drew("Chưa có bài nào. Có thể kéo-thả file nhạc (mp3, wav, m4a, flac…) vào cửa sổ."));
}

// A picture to look at: a song of 200 cues with sections, energy and every
// kind of dot, in both languages (set TARNIS_SHOT_DIR).
TEST_F(SongsTabTest, ShotOfASongWithTwoHundredCues) {
  const char* out = std::getenv("TARNIS_SHOT_DIR");
  if (out == nullptr) GTEST_SKIP() << "TARNIS_SHOT_DIR is not set";
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  app.documents().add_songs({track("click.wav")});
  ASSERT_TRUE(decoded(*h));
  project::SongShow& song = app.session().project.show.items[0];
  song.cues.clear();
  song.sections.clear();
  const float levels[] = {0.1f, 0.3f, 0.5f, 0.8f, 1.0f, 0.4f};
  for (int i = 0; i < 6; ++i) song.sections.push_back({5.0f * i, 5.0f * (i + 1), levels[i]});
  const std::vector<project::CueAction> actions = cue_action_choices();
  for (int i = 0; i < 200; ++i) {
    const project::CueAction action = actions.empty() ? project::CueAction{project::cue::Pyro{}}
                                                      : actions[static_cast<std::size_t>(i) % actions.size()];
    song.cues.push_back({0.15f * static_cast<float>(i), action});
  }
  app.session().player.seek(12.0);
  h->frame();
  h->frame();
  EXPECT_TRUE(h->shot(std::filesystem::path(out) / "songs_tab.png"));
  app.documents().set_language("en");
  h->frame();
  h->frame();
  EXPECT_TRUE(h->shot(std::filesystem::path(out) / "songs_tab_en.png"));
  app.documents().set_language("vi");
}

}  // namespace
}  // namespace tarnis::app
