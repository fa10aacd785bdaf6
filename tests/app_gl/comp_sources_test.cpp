// The comp source picker (the top bar's for the main comp, each row's for
// an extra comp) and the Multiple comps window, on the sample stage, with
// the stand-in NDI runtime announcing sources A, B and C. The tests named
// "NdiMissing" also run in a program whose NDI_LIB_DIR names an empty
// folder: no runtime is within reach there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/service_access.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "ndi_standin/standin.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/gl/gl_test.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

using test::ScopedEnv;

using project::CompSource;
using project::ImageFile;
using project::NdiStream;
using project::TestPattern;
using project::VideoFile;

constexpr std::string_view kPattern = "Test pattern (theo màn LED)";
constexpr std::string_view kMapEntry = "🗺 Hình map LED";
constexpr std::string_view kSearching = "Đang tìm nguồn NDI…";
constexpr std::string_view kLoadNdi = "🔌 Bật NDI (tìm nguồn Resolume)";
constexpr std::string_view kSyphonNote = "Syphon chỉ có trên macOS (cùng máy). Máy khác → dùng NDI.";
constexpr std::string_view kImageEntry = "🖼 Ảnh comp (PNG/JPG)…";
constexpr std::string_view kVideoEntry = "🎞 File video (cần ffmpeg)…";
constexpr std::string_view kAddComp = "➕ Thêm comp";
// The clock's step per frame where pictures must arrive: the frame loop
// takes the comps' pictures only in frames that render.
constexpr double kFrameStep = 0.05;

glm::vec2 centre(const ui::Rect& r) { return {(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f}; }

// The picker's texts in the last frame, from its first entry to its last.
std::vector<std::string> picker_texts(const ui::Recorder& recorder) {
  const auto& texts = recorder.texts;
  const auto first = std::find(texts.begin(), texts.end(), kPattern);
  if (first == texts.end()) return {};
  const auto last = std::find(first, texts.end(), kVideoEntry);
  return {first, last == texts.end() ? texts.end() : last + 1};
}

// The `n`th item (from 0) showing `shown`.
const ui::RecordedItem* nth_item(const ui::Recorder& recorder, std::string_view shown, std::size_t n) {
  for (const ui::RecordedItem& item : recorder.items) {
    if (item.shown == shown && item.kind != ui::ItemKind::Text && n-- == 0) return &item;
  }
  return nullptr;
}

bool drew_starting(const ui::Recorder& recorder, std::string_view prefix) {
  return std::any_of(recorder.texts.begin(), recorder.texts.end(),
                     [&](const std::string& t) { return t.starts_with(prefix); });
}

class CompSourcesTest : public test::GlTest {
 protected:
  void TearDown() override {
    h_.reset();
    i18n::set_language("vi");
  }

  // The sample stage with the Multiple comps window open.
  bool open(float height = 900.0f) {
    h_ = test::load_sample_stage({.width = 1280.0f, .height = height});
    if (!h_) return false;
    h_->app().session().project.render.render_scale = 0.25f;  // the view is not what is tested
    h_->app().panels().window<MultiCompWindow>().open = true;
    h_->frame();
    h_->frame();
    return true;
  }
  App& app() { return h_->app(); }
  session::Session& s() { return h_->app().session(); }

  // A click on the window's main-comp title, which closes an open picker.
  void close_picker() {
    // Draws first, so the check sees the present state and not the frame before the last click.
    // The pattern entry being drawn counts as an open picker.
    h_->frame();
    if (!h_->recorder().drew(i18n::tr(kPattern))) return;
    if (const ui::RecordedItem* title = h_->item(i18n::tr("Comp 1 (chính)"))) h_->click_at(centre(title->rect));
  }
  // Opens the top bar's source combo (it sits right of its label).
  bool open_main_picker() {
    close_picker();
    const ui::RecordedItem* label = h_->item(i18n::tr("Nguồn comp:"));
    if (label == nullptr) return false;
    // The combo is reached by position, 60 units right of the label's edge at mid height, so a
    // change to the top bar's layout can break this.
    h_->click_at({label->rect.x1 + 60.0f, (label->rect.y0 + label->rect.y1) * 0.5f});
    h_->frame();
    return h_->recorder().drew(i18n::tr(kPattern));
  }
  // Opens extra comp `index`'s source combo in the window.
  bool open_extra_picker(std::size_t index) {
    close_picker();
    // The id carries the index into extra_sources, so index 1 opens the picker of the row titled
    // Comp 3.
    const ui::RecordedItem* combo = h_->recorder().find_id("extra_src" + std::to_string(index));
    if (combo == nullptr) return false;
    h_->click_at(centre(combo->rect));
    h_->frame();
    return h_->recorder().drew(i18n::tr(kPattern));
  }
  bool click_nth(std::string_view shown, std::size_t n) {
    const ui::RecordedItem* item = nth_item(h_->recorder(), shown, n);
    return item != nullptr && h_->click_at(centre(item->rect));
  }
  // Extra comps as given, started.
  void set_extras(std::vector<CompSource> sources) {
    s().project.extra_sources = std::move(sources);
    s().restart_extra_comps();
    h_->frame();
  }

  std::unique_ptr<test::AppHarness> h_;
};

// With the stand-in runtime loaded through NDI_LIB_DIR; `names` announced.
class CompSourcesNdiTest : public CompSourcesTest {
 protected:
  void SetUp() override {
    CompSourcesTest::SetUp();
    env_.emplace("NDI_LIB_DIR", test::ndi_standin_dir().string());
  }
  void TearDown() override {
    // The app has to be gone first: while its session lives, its finder does too and the count
    // below would not reach 0.
    CompSourcesTest::TearDown();
    standin_.set("wake", 1);  // a finder need not finish its wait
    EXPECT_TRUE(video::testing::wait_until([&] { return standin_.count("finders") == 0; }))
        << "a finder outlived its session";
  }
  // Loads the runtime and waits until the finder lists every one of `names`.
  bool load_ndi(const std::vector<std::string>& names) {
    for (const std::string& name : names) standin_.add_source(name.c_str(), "127.0.0.1:5961");
    s().ensure_ndi();
    if (!s().ndi) return false;
    // The whole list must match, order included. With no names an empty list satisfies this at
    // once.
    return h_->run_until([&] { return *s().ndi_source_list() == names; }, 2000, std::chrono::seconds(10));
  }

  test::NdiStandIn standin_;
  std::optional<ScopedEnv> env_;
};

TEST_F(CompSourcesNdiTest, PickerListsItsEntriesInOrderAndHighlightsTheCurrentSource) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(load_ndi({"A", "B", "C"}));
  const auto tr = [](std::string_view text) { return std::string(i18n::tr(text)); };

  ASSERT_TRUE(open_main_picker());
  // No LED map is set yet and the runtime is loaded, so neither the map entry nor the load button
  // may appear between these.
  EXPECT_EQ(picker_texts(h_->recorder()),
            (std::vector<std::string>{tr(kPattern), "NDI  A", "NDI  B", "NDI  C", tr(kSyphonNote), tr(kImageEntry),
                                      tr(kVideoEntry)}));
  EXPECT_TRUE(h_->item(tr(kPattern))->selected);
  EXPECT_FALSE(h_->item("NDI  B")->selected);

  // The entry shows the prefix; the source it gives is the bare name.
  ASSERT_TRUE(h_->click("NDI  B"));
  EXPECT_EQ(s().project.source, CompSource(NdiStream{"B"}));
  ASSERT_TRUE(open_main_picker());
  EXPECT_TRUE(h_->item("NDI  B")->selected);
  EXPECT_FALSE(h_->item(tr(kPattern))->selected);
  EXPECT_FALSE(h_->item("NDI  A")->selected);

  // With a map, its picture is offered, and highlighted while it is the source.
  project::LedMap map;
  map.image = "/maps/stage_map.png";
  s().project.led_map = map;
  // The map entry has no source kind of its own: it stands for an ImageFile with the map's path,
  // and setting that is enough to highlight it.
  s().set_main_source(ImageFile{map.image});
  ASSERT_TRUE(open_main_picker());
  const std::vector<std::string> texts = picker_texts(h_->recorder());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[1], tr(kMapEntry));
  EXPECT_TRUE(h_->item(tr(kMapEntry))->selected);
  EXPECT_FALSE(h_->item("NDI  B")->selected);
  ASSERT_TRUE(h_->click(tr(kPattern)));
  EXPECT_EQ(s().project.source, CompSource(TestPattern{}));
}

TEST_F(CompSourcesNdiTest, PickerSaysItIsSearchingWhileNothingIsFound) {
  ASSERT_TRUE(open());
  // The runtime loads but no source is announced, which is what tells searching apart from the
  // state where the load button is offered.
  ASSERT_TRUE(load_ndi({}));
  ASSERT_TRUE(open_main_picker());
  const std::vector<std::string> texts = picker_texts(h_->recorder());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[1], i18n::tr(kSearching));
  EXPECT_FALSE(h_->recorder().drew(i18n::tr(kLoadNdi)));
}

TEST_F(CompSourcesNdiTest, FileEntriesAskForTheirFileAndTheAnswerFeedsTheirComp) {
  ASSERT_TRUE(open());
  set_extras({TestPattern{}, TestPattern{}});
  test::FakeDialog& dialog = h_->dialog();

  struct Case {
    const char* what;
    std::optional<std::size_t> extra;  // none: the main comp
    std::string_view entry;
    const char* filter;
    std::vector<std::string> extensions;
    const char* file;
  };
  const Case cases[] = {
      {"picture for the main comp", std::nullopt, kImageEntry, "Ảnh", {"png", "jpg", "jpeg", "bmp"}, "/a/wall.png"},
      {"video for comp 3", 1, kVideoEntry, "Video", {"mp4", "mov", "avi", "mkv", "webm", "m4v"}, "/a/show.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t calls = dialog.calls().size();
    dialog.answer({c.file});
    ASSERT_TRUE(c.extra ? open_extra_picker(*c.extra) : open_main_picker());
    ASSERT_TRUE(h_->click(i18n::tr(c.entry)));
    // Waits for the call and for dialog_open to clear, so the answer has been handled before the
    // project is compared.
    ASSERT_TRUE(h_->run_until([&] { return dialog.calls().size() == calls + 1 && !app().documents().work().dialog_open; }));
    const test::FakeDialog::Call call = dialog.calls().back();
    EXPECT_EQ(call.mode, platform::DialogMode::PickFile);
    ASSERT_EQ(call.dialog.filters.size(), 1u);
    EXPECT_EQ(call.dialog.filters[0].name, c.filter);
    EXPECT_EQ(call.dialog.filters[0].extensions, c.extensions);
    const std::filesystem::path file = c.file;
    const CompSource expected = c.extra ? CompSource(VideoFile{file}) : CompSource(ImageFile{file});
    EXPECT_EQ(c.extra ? s().project.extra_sources[*c.extra] : s().project.source, expected);
  }
  EXPECT_EQ(s().project.extra_sources[0], CompSource(TestPattern{})) << "another comp took the file";

  // While a dialog is open, a file entry asks for nothing.
  test::staged_work(app()).dialog_open = true;
  const std::size_t calls = dialog.calls().size();
  ASSERT_TRUE(open_extra_picker(0));
  ASSERT_TRUE(h_->click(i18n::tr(kImageEntry)));
  h_->frame();
  EXPECT_EQ(dialog.calls().size(), calls);
}

TEST_F(CompSourcesNdiTest, AddingCompsTakesTheSourcesNotInUseThenThePattern) {
  ASSERT_TRUE(open());
  ASSERT_TRUE(load_ndi({"A", "B", "C"}));
  s().set_main_source(NdiStream{"B"});
  // B already feeds the main comp, so the first new comp gets A, the second skips B and gets C,
  // and the third finds nothing left and gets the pattern.
  const CompSource expected[] = {NdiStream{"A"}, NdiStream{"C"}, TestPattern{}};
  for (std::uint32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(h_->click(i18n::tr(kAddComp)));
    h_->frame();  // the window follows its rows a frame later
    h_->frame();
    ASSERT_EQ(s().project.extra_sources.size(), n);
    EXPECT_EQ(s().project.extra_sources.back(), expected[n - 1]);
    EXPECT_EQ(app().screen_map().pixel_map_comp, n) << "the pixel map shows the new comp";
  }
  ASSERT_TRUE(h_->click("🔌 NDI…"));
  EXPECT_TRUE(app().panels().window<NdiSettingsWindow>().open);
}

TEST_F(CompSourcesTest, RemovingACompMovesItsScreensAndThePixelMapAlong) {
  ASSERT_TRUE(open());
  ASSERT_GE(s().project.screens.size(), 3u);
  set_extras({TestPattern{}, TestPattern{}});
  s().project.screens[0].input = 1;
  s().project.screens[1].input = 2;
  s().project.screens[2].input = 0;
  h_->frame();
  // Removes extra_sources[0], which is input 1. The screen on it falls back to the main comp,
  // input 2 becomes 1 because the comp behind it moved up, and the screen on input 0 stays.
  ASSERT_TRUE(click_nth("✖", 0));
  h_->frame();
  EXPECT_EQ(s().project.extra_sources.size(), 1u);
  EXPECT_EQ(s().project.screens[0].input, 0u);
  EXPECT_EQ(s().project.screens[1].input, 1u);
  EXPECT_EQ(s().project.screens[2].input, 0u);
  EXPECT_EQ(nth_item(h_->recorder(), "✖", 1), nullptr) << "one row fewer";

  struct Case {
    std::uint32_t shown;
    std::size_t removed;
    std::uint32_t after;
  };
  // The first number counts the main comp as 0, the second is an index into the extras: in {1, 1,
  // 1} index 1 is input 2, so the map stays on 1; in {1, 0, 0} index 0 is the comp being shown, so
  // the map returns to the main comp.
  const Case cases[] = {{1, 1, 1}, {1, 0, 0}, {2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel map on comp " << c.shown << ", index " << c.removed << " removed");
    set_extras({TestPattern{}, TestPattern{}, TestPattern{}});
    app().screen_map().pixel_map_comp = c.shown;
    h_->frame();
    ASSERT_TRUE(click_nth("✖", c.removed));
    EXPECT_EQ(s().project.extra_sources.size(), 2u);
    EXPECT_EQ(app().screen_map().pixel_map_comp, c.after);
  }
}

TEST_F(CompSourcesTest, AFileAnswerForARemovedCompIsDropped) {
  ASSERT_TRUE(open());
  set_extras({TestPattern{}, TestPattern{}});
  const std::filesystem::path file = "/a/late.png";
  // Request 3 is for a third extra comp, while the project has two, as if the comp was removed
  // while its dialog was open. The answer is posted directly, with no dialog involved.
  test::post_answer(app().documents(), DialogChosen{DialogRequest{DialogPurpose::CompImage, 3}, {file}, false});
  h_->frame();
  EXPECT_EQ(s().project.extra_sources,
            (std::vector<CompSource>{TestPattern{}, TestPattern{}}));
  EXPECT_EQ(s().project.source, CompSource(TestPattern{}));
}

TEST_F(CompSourcesTest, LinesShowEachCompsPictureRateStatusAndScreens) {
  ASSERT_TRUE(open());
  test::TempDir dir;
  const std::filesystem::path clip = dir / "testsrc.mp4";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-pix_fmt",
                              "yuv420p", clip.string()}),
            0)
      << "ffmpeg makes the video fixture";
  // The main comp before any picture: the project's size and no receiver.
  s().main_input.reset();
  s().main_size.reset();
  s().comp_rate = 0.0f;
  s().project.comp_size = {1920, 1080};
  // The first extra names a file that does not exist, so its line stays at no picture; the second
  // has a real clip whose line can show size and rate.
  set_extras({ImageFile{dir / "missing.png"}, VideoFile{clip}});
  // Both screens go to the video comp: input 2 gets a count of 2 and input 1 a count of 0.
  s().project.screens[0].input = 2;
  s().project.screens[1].input = 2;
  h_->frame();
  EXPECT_TRUE(h_->recorder().drew("1920×1080 · 0 fps · "));
  EXPECT_TRUE(drew_starting(h_->recorder(), "chưa có hình · 0 fps · "));
  EXPECT_TRUE(h_->recorder().drew("2 màn nhận comp này"));
  EXPECT_TRUE(h_->recorder().drew("0 màn nhận comp này"));
  app().panels().panels_visible = false;  // frames as cheap as they go: the window alone
  // The line must show the comp's 25 fps as well as the clip's own rate, so this may run for many
  // frames, up to 30 s. The clock step keeps frames rendering, without which no picture is taken
  // over.
  const bool playing = h_->run_until(
      [&] { return h_->recorder().drew("320×240 · 25 fps · Video 320×240 @ 25.00 fps"); }, 100000,
      std::chrono::seconds(30), kFrameStep);
  std::string lines;
  for (const std::string& text : h_->recorder().texts)
    if (text.find(" fps") != std::string::npos) lines += "\n  " + text;
  EXPECT_TRUE(playing) << "the video comp's line within 30 s; the lines:" << lines;
}

// Hostile names and a project with a great many comps: drawn clipped, and
// the last comp still removable.
TEST_F(CompSourcesTest, AHundredThousandCompsStayQuickAndRemovable) {
  ASSERT_TRUE(open());
  std::vector<CompSource> many(100000, TestPattern{});
  // Format specifiers, the ## mark and braces must be drawn as plain characters, and the 4096
  // letters after them have to be clipped.
  many[0] = NdiStream{"%n%s##x {} " + std::string(4096, 'n')};
  s().project.extra_sources = many;
  h_->frame();
  h_->frame();
  EXPECT_TRUE(drew_starting(h_->recorder(), "NDI: %n%s##x {} nnn"));
  // A row has one remove button, so counting the buttons counts the drawn rows.
  const std::size_t drawn = std::count_if(h_->recorder().items.begin(), h_->recorder().items.end(),
                                          [](const ui::RecordedItem& item) { return item.shown == "✖"; });
  EXPECT_LT(drawn, 100u) << "only the rows in view are drawn";
  // Scroll to the end and remove the last comp.
  for (int i = 0; i < 4 && !h_->recorder().drew("Comp 100001"); ++i) {
    // The wheel acts on what is under the pointer, so the pointer goes over a row first. Once the
    // list has scrolled, the first row's combo may no longer be drawn and the first visible remove
    // button serves instead.
    const ui::RecordedItem* any_row = h_->recorder().find_id("extra_src0");
    if (any_row == nullptr) any_row = nth_item(h_->recorder(), "✖", 0);
    ASSERT_NE(any_row, nullptr);
    h_->move_to(centre(any_row->rect));
    h_->wheel(-1.0e6f);
    h_->frame();
    h_->frame();
  }
  // extra_sources[i] is titled Comp i + 2, so index 99999 is Comp 100001.
  ASSERT_TRUE(h_->recorder().drew("Comp 100001"));
  const std::size_t rows = std::count_if(h_->recorder().items.begin(), h_->recorder().items.end(),
                                         [](const ui::RecordedItem& item) { return item.shown == "✖"; });
  ASSERT_TRUE(click_nth("✖", rows - 1));
  EXPECT_EQ(s().project.extra_sources.size(), 99999u);
  EXPECT_EQ(s().project.extra_sources[0], many[0]);
}

TEST_F(CompSourcesTest, ScreenshotsOfTheWindowAndThePicker) {
  ASSERT_TRUE(open(720.0f));
  test::TempDir dir;
  const std::filesystem::path picture = dir / "wall.png";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", picture.string()}), 0);
  set_extras({TestPattern{}, ImageFile{picture}});
  project::LedMap map;
  // No file is written at this path; the map entry needs the map to be set, not its picture to
  // exist.
  map.image = dir / "map.png";
  s().project.led_map = map;
  ASSERT_TRUE(h_->run_until([&] { return s().comp_inputs.size() == 2 && s().comp_inputs[1].size.has_value(); },
                            2000, std::chrono::seconds(10), kFrameStep));
  for (const char* language : {"vi", "en"}) {
    app().documents().set_language(language);
    h_->frame();
    h_->frame();
    const ui::RecordedItem* main_comp = h_->item(i18n::tr("Comp 1 (chính)"));
    ASSERT_NE(main_comp, nullptr);
    ASSERT_TRUE(open_extra_picker(1));
    EXPECT_TRUE(h_->recorder().drew(i18n::tr(kMapEntry)));
    EXPECT_TRUE(h_->recorder().drew(i18n::tr(kLoadNdi)));
    close_picker();
  }
}

// No runtime within reach: the picker offers to load it and says why it
// failed; a later click tries again (here finding the stand-in).
TEST_F(CompSourcesTest, NdiMissingPickerOffersTheLoadAndShowsItsError) {
  ASSERT_TRUE(open());
  ASSERT_FALSE(video::ndi::NdiLib::load()) << "an NDI runtime is within reach of this run";
  ASSERT_TRUE(open_main_picker());
  std::vector<std::string> texts = picker_texts(h_->recorder());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[1], i18n::tr(kLoadNdi));
  EXPECT_EQ(texts[2], i18n::tr(kSyphonNote)) << "no error before a load was tried";

  ASSERT_TRUE(h_->click(i18n::tr(kLoadNdi)));
  h_->frame();
  ASSERT_TRUE(s().ndi_error);
  EXPECT_FALSE(s().ndi);
  texts = picker_texts(h_->recorder());
  ASSERT_GE(texts.size(), 3u);
  // The picker stays open after the load entry is clicked, and the error takes the place directly
  // below that entry.
  EXPECT_EQ(texts[2], *s().ndi_error);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "NDI  A"), 0);

  {
    const ScopedEnv env("NDI_LIB_DIR", test::ndi_standin_dir().string());
    test::NdiStandIn standin;
    ASSERT_TRUE(h_->click(i18n::tr(kLoadNdi)));
    h_->frame();
    EXPECT_TRUE(s().ndi);
    EXPECT_FALSE(s().ndi_error);
    EXPECT_TRUE(h_->recorder().drew(i18n::tr(kSearching)));
    h_.reset();
    standin.set("wake", 1);
    EXPECT_TRUE(video::testing::wait_until([&] { return standin.count("finders") == 0; }));
  }
}

}  // namespace
}  // namespace tarnis::app
