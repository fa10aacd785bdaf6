#include <stb_image_write.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "i18n/i18n.hpp"
#include "ledmap/pdf_writer.hpp"
#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "session/session.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/shared_session.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::session {
namespace {

using Clock = std::chrono::steady_clock;

// One session for the suite: its renderer links every program on the
// software rasteriser, which is slow to repeat.
class CompInputsTest : public test::SharedSessionTest {
 protected:
  CompInputsTest() : SharedSessionTest([] { return Clock::now(); }) {}

  void SetUp() override {
    test::SharedSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    s().project = project::Project{};
    s().scene.reset();
    s().status_log.clear();
    s().main_input.reset();
    s().main_frame.reset();
    s().main_frames = 0;
    s().comp_inputs.clear();
    s().screen_lights.clear();
    s().extra_comps_capped_logged = false;
    s().renderer().composition().truncate_slots(0);
  }

  // Polls until `done` holds: the receivers are real threads (a video
  // file's is a decoding child process, slow to start on a loaded machine);
  // the bound only ends a wait for what never comes.
  static bool poll_until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      s().poll_video_inputs();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
};

project::ScreenConfig screen(std::string name, std::uint32_t input, std::array<float, 4> rect) {
  project::ScreenConfig sc;
  sc.name = std::move(name);
  sc.input = input;
  sc.rect = rect;
  return sc;
}

// A w x h frame of one colour, rows `stride` bytes apart (w x 4 when 0).
video::VideoFrame solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba, std::uint32_t stride = 0) {
  if (stride == 0) stride = w * 4;
  std::vector<std::uint8_t> buf(std::size_t{h} * stride, 0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w && x * 4 + 4 <= stride; ++x) std::copy(rgba.begin(), rgba.end(), &buf[y * stride + x * 4]);
  video::VideoFrame f;
  f.pixels = video::share_pixels(std::move(buf));
  f.width = w;
  f.height = h;
  f.stride = stride;
  f.seq = 1;
  f.rate = 30.0F;
  return f;
}

bool lit(const std::array<float, 3>& c) { return c[0] + c[1] + c[2] > 0.01F; }

TEST_F(CompInputsTest, TestPatternMainCompFillsSlotZeroAndLightsItsScreens) {
  s().project.screens = {screen("LED", 0, {0, 0, 1920, 1080}), screen("side", 1, {0, 0, 100, 100})};
  s().set_main_source(project::TestPattern{});
  ASSERT_TRUE(poll_until([] { return s().main_frames > 0; }));

  const auto& slots = s().renderer().composition().slots();
  ASSERT_GE(slots.size(), 1U);
  EXPECT_EQ(slots[0].w, 1920U);
  EXPECT_EQ(slots[0].h, 1080U);
  EXPECT_EQ(s().main_size, (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
  ASSERT_EQ(s().screen_lights.size(), 2U);
  EXPECT_TRUE(lit(s().screen_lights[0]));
  EXPECT_FALSE(lit(s().screen_lights[1]));  // comp 2 has no frame yet: stays black
  ASSERT_TRUE(s().main_frame);
  EXPECT_GT(s().comp_delay_ms, 0.0F);
}

// The pattern applied again after a width edit: the running pattern draws
// the new width in the same slot, and the comp's signal never drops.
TEST_F(CompInputsTest, PatternAppliedAgainDrawsTheNewWidthWithoutARestart) {
  s().project.comp_size = {800, 360};
  s().project.screens = {screen("LED", 0, {0, 0, 640, 360})};
  s().set_main_source(project::TestPattern{});
  // Row 100 at x = 400 and x = 560: inside the card, later outside it,
  // where the background shows (the band is narrower than their distance).
  const auto background_shown = [] {
    if (!s().main_frame || s().main_frame->width != 800) return false;
    const auto px = [](std::uint32_t x) {
      const std::uint8_t* p = s().main_frame->bytes().data() + 100 * s().main_frame->stride + x * 4;
      return p[0] == 14 && p[1] == 14 && p[2] == 18;
    };
    return px(400) || px(560);
  };
  ASSERT_TRUE(poll_until([] { return s().main_frames > 0; }));
  EXPECT_FALSE(background_shown());
  const std::shared_ptr<video::FrameSlot> slot = s().main_input->slot();

  s().project.screens[0].rect[2] = 320.0F;
  s().set_main_source(project::TestPattern{});
  EXPECT_EQ(s().main_input->slot(), slot) << "handed to the running pattern";
  EXPECT_TRUE(s().main_signal);
  EXPECT_TRUE(std::holds_alternative<project::TestPattern>(s().project.source));
  EXPECT_TRUE(poll_until(background_shown));

  // Another source still replaces the input.
  s().set_main_source(project::NoSignal{});
  EXPECT_NE(s().main_input->slot(), slot);
  EXPECT_FALSE(s().main_signal);
}

TEST_F(CompInputsTest, ExtraCompSwitchedToThePatternKeepsItsVideoSize) {
  if (!test::program_available("ffmpeg")) {
    if (test::in_ci()) FAIL() << "ffmpeg is missing";
    GTEST_SKIP() << "ffmpeg is missing";
  }
  test::TempDir dir;
  const auto clip = dir / "testsrc.mp4";
  ASSERT_EQ(test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-pix_fmt", "yuv420p",
                              clip.string()}),
            0);
  s().project.screens = {screen("wall", 1, {0, 0, 320, 240})};
  ASSERT_EQ(s().add_comp(project::VideoFile{clip}), 1U);
  ASSERT_TRUE(poll_until([] { return s().comp_inputs.at(0).frames > 0; }));
  EXPECT_EQ(s().comp_inputs[0].size, (std::pair<std::uint32_t, std::uint32_t>{320, 240}));
  EXPECT_GT(s().comp_inputs[0].rate, 0.0F);

  s().set_extra_source(0, project::TestPattern{});
  EXPECT_EQ(s().comp_inputs[0].rate, 0.0F);
  const auto before = s().comp_inputs[0].frames;
  ASSERT_TRUE(poll_until([&] { return s().comp_inputs[0].frames > before; }));
  ASSERT_TRUE(s().comp_inputs[0].last_frame);
  EXPECT_EQ(s().comp_inputs[0].last_frame->width, 320U);  // not the project's 1920 x 1080
  EXPECT_EQ(s().comp_inputs[0].last_frame->height, 240U);
  ASSERT_GE(s().renderer().composition().slots().size(), 2U);
  EXPECT_EQ(s().renderer().composition().slots()[1].w, 320U);
  EXPECT_EQ(s().renderer().composition().slots()[1].h, 240U);
}

// Frames are published by hand into a receiver-less input: nothing races.
TEST_F(CompInputsTest, MalformedFramesAreDroppedBeforeAnythingReadsThem) {
  s().project.screens = {screen("LED", 0, {0, 0, 64, 32})};
  s().main_input = video::VideoInput::new_(project::NoSignal{});
  video::VideoFrame no_pixels = solid(64, 32, {1, 1, 1, 255});
  no_pixels.pixels.reset();
  struct Case {
    const char* what;
    video::VideoFrame frame;
    bool taken;
  };
  const Case cases[] = {
      {"short buffer: stride below the row", solid(64, 32, {255, 0, 0, 255}, 100), false},
      {"0 x 0", solid(0, 0, {0, 0, 0, 0}), false},
      {"no pixels", no_pixels, false},
      {"padded rows", solid(64, 32, {0, 255, 0, 255}, 300), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto frames = s().main_frames;
    s().main_input->slot()->publish(c.frame);
    EXPECT_EQ(s().poll_video_inputs(), c.taken);
    EXPECT_EQ(s().main_frames, frames + (c.taken ? 1 : 0));
  }
  ASSERT_TRUE(s().main_frame);
  EXPECT_EQ(s().main_frame->stride, 300U);  // fits the limit: handed on as it came
  ASSERT_EQ(s().screen_lights.size(), 1U);
  EXPECT_GT(s().screen_lights[0][1], 0.5F);  // green, never the dropped red
  EXPECT_LT(s().screen_lights[0][0], 0.01F);
}

TEST_F(CompInputsTest, RemovingACompRenumbersScreensSlotsAndLabels) {
  s().project.source = project::TestPattern{};
  for (int i = 0; i < 3; ++i) s().add_comp(project::NoSignal{});
  ASSERT_EQ(s().comp_inputs.size(), 3U);
  s().project.screens = {screen("main", 0, {0, 0, 10, 10}), screen("on 2", 1, {0, 0, 40, 20}),
                         screen("on 3", 2, {0, 0, 60, 30}), screen("on 4", 3, {0, 0, 80, 40})};
  const std::array<std::array<std::uint8_t, 4>, 3> colours{{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}};
  for (std::uint32_t i = 0; i < 3; ++i) s().comp_inputs[i].input->slot()->publish(solid(40 + 20 * i, 20 + 10 * i, colours[i]));
  ASSERT_TRUE(s().poll_video_inputs());
  ASSERT_EQ(s().renderer().composition().slots().size(), 4U);
  const render::CompSlot third = s().renderer().composition().slots()[3];

  s().remove_comp(0);

  std::vector<std::uint32_t> inputs;
  for (const auto& sc : s().project.screens) inputs.push_back(sc.input);
  EXPECT_EQ(inputs, (std::vector<std::uint32_t>{0, 0, 1, 2}));
  ASSERT_EQ(s().renderer().composition().slots().size(), 3U);
  EXPECT_EQ(s().renderer().composition().slots()[1].w, 60U);
  EXPECT_EQ(s().renderer().composition().slots()[2], third);
  ASSERT_EQ(s().comp_inputs.size(), 2U);
  EXPECT_EQ(s().comp_inputs[0].last_frame->width, 60U);
  ASSERT_EQ(s().screen_lights.size(), 4U);
  EXPECT_GT(s().screen_lights[2][1], 0.5F);  // still green from its comp's last frame
  EXPECT_GT(s().screen_lights[3][2], 0.5F);

  EXPECT_EQ(s().comp_label(0), "Comp 1 (chính) · Test pattern");
  EXPECT_EQ(s().comp_label(2), "Comp 3 · Không có");
  EXPECT_EQ(s().comp_label(3), "Comp 4 (đã xoá)");
  EXPECT_EQ(s().comp_label(9), "Comp 10 (đã xoá)");

  s().remove_comp(5);  // past the end: nothing
  EXPECT_EQ(s().project.extra_sources.size(), 2U);
}

TEST_F(CompInputsTest, AtMostSixtyFourExtraCompsStartAndTheCapIsLoggedOnce) {
  s().project.extra_sources.assign(66, project::NoSignal{});
  s().restart_extra_comps();
  s().restart_extra_comps();
  EXPECT_EQ(s().comp_inputs.size(), kMaxExtraComps);
  EXPECT_EQ(s().project.extra_sources.size(), 66U);  // the rest stay in the project
  EXPECT_EQ(std::count(s().status_log.begin(), s().status_log.end(), "Chỉ chạy 64 comp phụ đầu tiên"), 1);
}

std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A black drawing with one red block at `x`.
void write_drawing(const std::filesystem::path& p, int x) {
  std::filesystem::create_directories(p.parent_path());
  const int w = 64, h = 32;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 0);
  for (int y = 8; y < 24; ++y)
    for (int i = x; i < x + 16; ++i) px[(std::size_t(y) * w + i) * 4] = 255;
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  ASSERT_NE(stbi_write_png(p.c_str(), w, h, 4, px.data(), w * 4), 0);
}

TEST_F(CompInputsTest, LedMapCopyNeverReplacesAnotherDrawingsPicture) {
  test::TempDir dir;
  const auto maps = dir / "project" / "maps";
  write_drawing(dir / "a" / "X.png", 4);
  write_drawing(dir / "b" / "X.png", 40);

  auto first = load_led_map(dir / "a" / "X.png", maps, 1920);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->map.image, maps / "map_X.png");
  EXPECT_EQ(first->map.source, dir / "a" / "X.png");
  EXPECT_EQ(first->map.size, (std::array<std::uint32_t, 2>{64, 32}));
  const std::string first_png = file_bytes(first->map.image);
  ASSERT_FALSE(first_png.empty());

  auto second = load_led_map(dir / "b" / "X.png", maps, 1920);
  ASSERT_TRUE(second) << second.error().text();
  const std::string name = second->map.image.filename().string();
  EXPECT_EQ(second->map.image.parent_path(), maps);
  ASSERT_EQ(name.size(), std::string("map_X_12345678.png").size()) << name;
  EXPECT_EQ(name.substr(0, 6), "map_X_");
  EXPECT_TRUE(std::all_of(name.begin() + 6, name.begin() + 14, [](char c) { return std::isxdigit(c) != 0; })) << name;
  EXPECT_EQ(file_bytes(maps / "map_X.png"), first_png);  // the first drawing's copy is untouched

  auto again = load_led_map(dir / "a" / "X.png", maps, 1920);  // its own copy: same name
  ASSERT_TRUE(again);
  EXPECT_EQ(again->map.image, maps / "map_X.png");
  auto again2 = load_led_map(dir / "b" / "X.png", maps, 1920);  // the hash is stable
  ASSERT_TRUE(again2);
  EXPECT_EQ(again2->map.image, second->map.image);

  const auto before = std::distance(std::filesystem::directory_iterator(maps), {});
  EXPECT_FALSE(load_led_map(dir / "missing.png", maps, 1920));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(maps), {}), before);

  // Installing: the comp takes the map's size (clamped), no scene assigns nothing.
  struct Case {
    std::array<std::uint32_t, 2> size, comp;
  };
  for (const Case& c : {Case{{64, 32}, {64, 32}}, Case{{5, 100000}, {16, 16384}}}) {
    project::LedMap map = first->map;
    map.size = c.size;
    const auto installed = s().set_led_map(map);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->assigned, 0U);
    EXPECT_EQ(s().project.comp_size, c.comp);
    ASSERT_TRUE(s().project.led_map);
    EXPECT_EQ(s().project.led_map->size, c.size);
  }
}

// A map that finds nothing replaces nothing: the loader refuses it without
// writing a copy, and an install of a map without regions changes nothing.
// A new map names the screens that sat on the old map's regions and sit on
// none of its own.
TEST_F(CompInputsTest, AMapWithoutRegionsReplacesNothing) {
  test::TempDir dir;
  const auto maps = dir / "maps";
  struct Drawing {
    const char* name;
    std::array<std::uint8_t, 3> ground, box;
    std::size_t regions;
  };
  for (const Drawing& d : {Drawing{"black.png", {0, 0, 0}, {0, 0, 0}, 0},
                           Drawing{"white.png", {255, 255, 255}, {255, 255, 255}, 0},
                           Drawing{"grey_on_white.png", {255, 255, 255}, {64, 64, 64}, 1}}) {
    const int w = 64, h = 32;
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 255);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool in_box = x >= 8 && x < 40 && y >= 8 && y < 24;
        std::copy_n((in_box ? d.box : d.ground).begin(), 3, &px[(std::size_t(y) * w + x) * 4]);
      }
    }
    const auto path = dir / d.name;
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0);
    const auto map = load_led_map(path, maps, 1920);
    if (d.regions == 0) {
      ASSERT_FALSE(map) << d.name;
      EXPECT_EQ(map.error().text(),
                "không tìm thấy vùng màn LED nào trên map (chỉ có nền?) — map, comp và các màn giữ nguyên");
      EXPECT_FALSE(std::filesystem::exists(maps / (std::string("map_") + d.name))) << d.name;
    } else {
      ASSERT_TRUE(map) << d.name << ": " << map.error().text();
      ASSERT_EQ(map->map.regions.size(), d.regions);
      EXPECT_EQ(map->map.regions[0].rect, (std::array<float, 4>{8, 8, 32, 16}));
    }
  }

  project::LedMap old_map;
  old_map.size = {1000, 500};
  old_map.regions = {{.rect = {0, 0, 100, 50}}, {.rect = {200, 0, 100, 50}}};
  s().project.screens = {screen("Left", 0, {0, 0, 100, 50}), screen("Right", 0, {200, 0, 100, 50}),
                         screen("Free", 0, {5, 5, 10, 10})};
  ASSERT_TRUE(s().set_led_map(old_map));
  const project::Project before = s().project;

  project::LedMap empty = old_map;
  empty.size = {640, 360};
  empty.regions.clear();
  EXPECT_FALSE(s().set_led_map(empty));
  EXPECT_EQ(s().project.comp_size, before.comp_size);
  EXPECT_EQ(s().project.led_map, before.led_map);
  EXPECT_EQ(s().project.screens, before.screens);

  project::LedMap next = old_map;
  next.regions = {{.rect = {200, 0, 100, 50}}, {.rect = {400, 0, 100, 50}}};
  const auto installed = s().set_led_map(next);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->orphans, (std::vector<std::size_t>{0}));  // "Right" still sits on a region
}

// A drawing cut short is decoded once and comes back marked; the PNG copy
// its read wrote goes again when the user drops it, but never a copy the
// read found already there, nor the one the project's map shows.
TEST_F(CompInputsTest, CutShortDrawingIsMarkedAndItsDroppedCopyRemoved) {
  test::TempDir dir;
  const auto maps = dir / "maps";
  std::vector<std::uint8_t> rgb(std::size_t{320} * 180 * 3, 0);
  for (int y = 20; y < 160; ++y)
    for (int x = 20; x < 300; ++x) rgb[(std::size_t(y) * 320 + x) * 3] = 220;
  std::string jpeg;
  stbi_write_jpg_to_func(
      [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
      &jpeg, 320, 180, 3, rgb.data(), 90);
  const auto cut = dir / "cut.jpg";
  { std::ofstream(cut, std::ios::binary) << jpeg.substr(0, jpeg.size() * 7 / 10); }

  auto read = load_led_map(cut, maps, 1920);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_TRUE(read->incomplete);
  ASSERT_TRUE(read->copy_made);
  EXPECT_EQ(*read->copy_made, read->map.image);
  auto again = load_led_map(cut, maps, 1920);  // the same copy is there already
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->copy_made);
  discard_led_map_copy(s().project, read->copy_made);
  EXPECT_FALSE(std::filesystem::exists(read->map.image));

  // The project's own map keeps its picture.
  read = load_led_map(cut, maps, 1920);
  ASSERT_TRUE(read && read->copy_made);
  s().project.led_map = read->map;
  discard_led_map_copy(s().project, read->copy_made);
  EXPECT_TRUE(std::filesystem::exists(read->map.image));
  s().project.led_map.reset();

  write_drawing(dir / "whole.png", 4);
  const auto whole = load_led_map(dir / "whole.png", maps, 1920);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->incomplete);
}

// A map read's failure is made on a worker and shown for as long as the user
// leaves it: every line of it follows a language switch made afterwards.
TEST_F(CompInputsTest, MapErrorsFollowALanguageSwitch) {
  struct Restore {
    ~Restore() { i18n::set_language("vi"); }
  } restore;
  test::TempDir dir;
  const auto no_pages = dir / "empty.pdf";
  { std::ofstream(no_pages, std::ios::binary) << test::pdf_document(std::nullopt); }
  const auto missing = dir / "missing.png";
  i18n::set_language("de");
  const auto empty = load_led_map(no_pages, dir / "maps", 1920);
  const auto unread = load_led_map(missing, dir / "maps", 1920);
  ASSERT_FALSE(empty);
  ASSERT_FALSE(unread);
  EXPECT_EQ(empty.error().text(), "PDF enthält keine Seiten");
  EXPECT_EQ(unread.error().message(), "lese Bild " + missing.string());
  i18n::set_language("en");
  EXPECT_EQ(empty.error().text(), "the PDF has no pages");
  EXPECT_EQ(unread.error().message(), "reading the picture " + missing.string());
  i18n::set_language("vi");
  EXPECT_EQ(empty.error().text(), "PDF không có trang nào");
}

}  // namespace
}  // namespace tarnis::session
