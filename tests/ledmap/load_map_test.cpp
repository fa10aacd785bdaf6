#include "ledmap/load_map.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ledmap/analyse_map.hpp"
#include "ledmap/map_drawing.hpp"
#include "ledmap/pdf_writer.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::ledmap {
namespace {

namespace fs = std::filesystem;
using test::PdfPage;
using test::PdfRect;

class LoadMap : public ::testing::Test {
 protected:
  fs::path write_pdf(const std::string& name, const std::optional<PdfPage>& page) {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(test::write_file(path.string(), test::pdf_document(page)));
    return path;
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(test::write_file(path.string(), bytes));
    return path;
  }

  test::TempDir dir_{"tarnis-ledmap"};
};

TEST(PdfRaster, ScaleAndPixelSize) {
  const struct {
    double w, h;
    std::uint32_t target;
    std::uint32_t width, height;
  } cases[] = {
      {842, 595, 1920, 1920, 1357},   // 1920 / 842 pixels per point
      {842, 595, 640, 1000, 707},     // never below 1000 pixels across
      {2000, 1000, 1920, 2000, 1000},  // wide pages at one pixel per point
      {1500, 100, 1920, 1500, 100},
      {100, 20000, 1920, 82, 16384},  // the longer side within 16384
      {14400, 14400, 1920, 8192, 8192},  // at most 2^26 pixels
  };
  for (const auto& c : cases) {
    const PdfRaster r = pdf_raster(c.w, c.h, c.target);
    EXPECT_EQ(r.width, c.width) << c.w << "x" << c.h;
    EXPECT_EQ(r.height, c.height) << c.w << "x" << c.h;
  }
  for (double w = 1.5; w < 1e7; w *= 3.7) {
    for (double h = 1.5; h < 1e7; h *= 5.3) {
      const PdfRaster r = pdf_raster(w, h, 1920);
      EXPECT_LE(r.width, kMaxPictureSide);
      EXPECT_LE(r.height, kMaxPictureSide);
      EXPECT_LE(std::uint64_t{r.width} * r.height, kMaxPicturePixels);
    }
  }
}

TEST_F(LoadMap, PdfPageSizes) {
  const struct {
    const char* name;
    PdfPage page;
    std::uint32_t width, height;
  } cases[] = {
      {"a4 landscape", {.media = {0, 0, 842, 595}}, 1920, 1357},
      {"wide page at scale 1", {.media = {0, 0, 2000, 1000}}, 2000, 1000},
      {"a4 rotated 90 counts 842 wide", {.media = {0, 0, 595, 842}, .rotate = 90}, 1920, 1357},
      {"rotated 270", {.media = {0, 0, 595, 842}, .rotate = 270}, 1920, 1357},
      {"rotated 180", {.media = {0, 0, 842, 595}, .rotate = 180}, 1920, 1357},
      {"rotate 45 reads as none", {.media = {0, 0, 842, 595}, .rotate = 45}, 1920, 1357},
      {"crop box inside the media box", {.media = {0, 0, 1000, 800}, .crop = {{100, 100, 900, 700}}}, 1920, 1440},
      {"crop box across the media box", {.media = {0, 0, 1000, 800}, .crop = {{-100, 100, 900, 700}}}, 1920, 1280},
      {"media box not at the origin", {.media = {-400, 300, 400, 900}}, 1920, 1440},
      {"flat page is A4", {.media = {0, 0, 842, 0}}, 1920, 2716},
      {"crop box without width is A4", {.media = {0, 0, 842, 595}, .crop = {{100, 100, 100, 500}}}, 1920, 2716},
      // Poppler itself reads an all-zero media box as none: US Letter.
      {"all-zero media box", {.media = {0, 0, 0, 0}}, 1920, 2485},
      {"large square page stays within 2^26 pixels", {.media = {0, 0, 14400, 14400}}, 8192, 8192},
  };
  for (const auto& c : cases) {
    const auto picture = load_map_image(write_pdf("page.pdf", c.page), 1920);
    ASSERT_TRUE(picture.ok()) << c.name << ": " << picture.error().text();
    EXPECT_EQ(picture->width, c.width) << c.name;
    EXPECT_EQ(picture->height, c.height) << c.name;
    EXPECT_EQ(picture->rgba.size(), std::size_t{c.width} * c.height * 4) << c.name;
    // Opaque white paper.
    EXPECT_EQ(picture->rgba[0], 255);
    EXPECT_EQ(picture->rgba[3], 255);
  }
}

TEST_F(LoadMap, PdfErrors) {
  const auto no_pages = load_map_image(write_pdf("empty.pdf", std::nullopt), 1920);
  ASSERT_FALSE(no_pages.ok());
  EXPECT_EQ(no_pages.error().text(), "PDF không có trang nào");

  const fs::path missing = dir_ / "missing.PDF";
  const auto unread = load_map_image(missing, 1920);
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().message(), "đọc " + missing.string());
  EXPECT_EQ(unread.error().causes().size(), 1U);

  const auto garbage = load_map_image(write("garbage.pdf", "not a pdf at all"), 1920);
  ASSERT_FALSE(garbage.ok());
  EXPECT_TRUE(garbage.error().text().starts_with("PDF không đọc được: ")) << garbage.error().text();

  // Larger than 256 MiB: refused before it is read (a sparse file).
  const fs::path big = dir_ / "big.pdf";
  { std::ofstream(big) << "%PDF-1.4\n"; }
  fs::resize_file(big, kMaxPdfBytes + 1);
  const auto too_big = load_map_image(big, 1920);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error().text(), "đọc " + big.string() + ": file larger than 256 MiB");
}

// Each hostile PDF gives an error or a picture within the bounds.
TEST_F(LoadMap, HostilePdfs) {
  std::string good = test::pdf_document(PdfPage{.media = {0, 0, 842, 595}, .rects = {{10, 10, 100, 50, {1, 0, 0}}}});
  std::string bad_xref = good;
  const std::size_t xref = bad_xref.find("xref\n0 ");
  for (std::size_t i = xref + 10; i < bad_xref.size() && i < xref + 120; i += 7) bad_xref[i] = '9';
  std::string bad_startxref = good;
  bad_startxref.replace(bad_startxref.rfind("startxref\n") + 10, 3, "999999");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"corrupt xref", bad_xref},
      {"corrupt startxref", bad_startxref},
      {"truncated", good.substr(0, good.size() / 2)},
      {"header only", "%PDF-1.7\n"},
      {"empty file", ""},
      {"negative rotate", test::pdf_document(PdfPage{.media = {0, 0, 842, 595}, .rotate = -90})},
      {"huge numbers", test::pdf_document(PdfPage{.media = {0, 0, 1e300, 1e300}})},
  };
  for (const auto& [name, bytes] : cases) {
    const auto picture = load_map_image(write("hostile.pdf", bytes), 1920);
    if (!picture.ok()) continue;
    EXPECT_LE(picture->width, kMaxPictureSide) << name;
    EXPECT_LE(picture->height, kMaxPictureSide) << name;
    EXPECT_EQ(picture->rgba.size(), std::size_t{picture->width} * picture->height * 4) << name;
    EXPECT_TRUE(analyse_map(*picture).size() <= 1) << name;
  }
}

// A map drawn as rectangles with edges between pixels at the render scale.
PdfPage map_page() {
  PdfPage page{.media = {0, 0, 960, 540}};
  page.rects = {{20, 20, 300, 150, {220 / 255.0, 30 / 255.0, 30 / 255.0}},
                {340.25, 20.5, 280, 150, {30 / 255.0, 200 / 255.0, 60 / 255.0}},
                {20, 300, 900.75, 200.3, {50 / 255.0, 90 / 255.0, 230 / 255.0}},
                {600, 350, 10, 10, {1, 1, 1}}};
  return page;
}

std::string repeated(std::size_t count, std::string_view each) {
  std::string out;
  out.reserve(count * each.size());
  for (std::size_t i = 0; i < count; ++i) out += each;
  return out;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator ends the drawing child itself when it runs
// out, or lets it run to its deadline: the page is refused all the same,
// under another of the refusals.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A damaged page that asks for ever more graphics states (the q operator
// nested without end) or for minutes of drawing is refused with what it
// went past, and nothing of it reaches the caller.
TEST_F(LoadMap, PdfPageBeyondItsBoundsIsRefused) {
  const PdfPage base{.media = {0, 0, 842, 595}, .rects = {{10, 10, 100, 50, {1, 0, 0}}}};
  PdfPage nested_states = base;
  nested_states.more_content = repeated(292'402, "q\n");
  PdfPage nested_transforms = base;
  nested_transforms.more_content = repeated(200'000, "q 1 0 0 1 0.001 0 cm 0.5 g\n");
  PdfPage long_drawing = base;
  long_drawing.more_content = repeated(1'000'000, "0.2 0.4 0.6 rg 1 1 800 500 re f\n");
  // The deadline is far beyond what 128 MiB take to fill; it ends the draw
  // where a sanitizer's allocator never lets an allocation fail.
  const PdfDrawBounds small_memory{std::uint64_t{128} << 20, std::chrono::seconds(20)};
  const PdfDrawBounds short_time{std::uint64_t{1} << 30, std::chrono::milliseconds(300)};
  const std::string memory = "Trang đầu của PDF cần hơn 128 MB bộ nhớ để vẽ; tệp có thể bị hỏng";
  const std::string time = "Trang đầu của PDF vẽ lâu hơn 1 giây; tệp có thể bị hỏng";
  const struct {
    const char* name;
    const PdfPage& page;
    PdfDrawBounds bounds;
    std::string refusal;
  } cases[] = {
      {"292,402 nested states", nested_states, small_memory, memory},
      {"200,000 nested transforms", nested_transforms, small_memory, memory},
      {"a million page-sized fills", long_drawing, short_time, time},
  };
  for (const auto& c : cases) {
    // A sanitizer's allocator does not answer to the address-space limit,
    // and the page draws within the deadline there: the memory bound is
    // tested in the plain tree.
    if (kSanitized && c.refusal == memory) continue;
    const auto picture = load_map_image(write_pdf("hostile.pdf", c.page), 1920, c.bounds);
    ASSERT_FALSE(picture.ok()) << c.name;
    EXPECT_EQ(picture.error().text(), c.refusal) << c.name;
  }
  // The same page with its states closed again is a sound page.
  PdfPage closed = base;
  closed.more_content = repeated(2'000, "q\n") + repeated(2'000, "Q\n");
  const auto sound = load_map_image(write_pdf("closed.pdf", closed), 1920, small_memory);
  ASSERT_TRUE(sound.ok()) << sound.error().text();
  EXPECT_EQ(sound->width, 1920u);
}

// Sound pages of every kind load within the default bounds: many shapes,
// labels in a standard font, the largest picture the reader makes, and the
// same pages as cairo writes them (compressed streams, embedded fonts).
TEST_F(LoadMap, SoundPdfsLoadWithinTheDefaultBounds) {
  if (!test::program_available("pdftocairo")) {
    if (test::in_ci()) FAIL() << "pdftocairo (poppler-utils) is missing";
    GTEST_SKIP() << "pdftocairo (poppler-utils) is missing";
  }
  PdfPage labelled = PdfPage{.media = {0, 0, 842, 595}};
  PdfPage many = PdfPage{.media = {0, 0, 1191, 842}};
  for (int i = 0; i < 40; ++i) {
    const double x = 20.0 + (i % 8) * 100.0;
    const double y = 20.0 + (i / 8) * 100.0;
    labelled.rects.push_back({x, y, 90, 60, {0.9, 0.1 + i * 0.02, 0.2}});
    labelled.labels.push_back({x + 4, y + 30, 9, fmt::format("Screen {} / 1920 x 1080", i + 1)});
  }
  for (int i = 0; i < 6'000; ++i) {
    many.rects.push_back({(i % 100) * 11.5, (i / 100) * 13.0, 10, 12, {(i % 7) / 7.0, (i % 11) / 11.0, 0.5}});
  }
  PdfPage largest = PdfPage{.media = {0, 0, 14400, 14400}};
  largest.rects = {{100, 100, 14000, 6000, {1, 0, 0}}, {100, 7000, 14000, 7000, {0, 0, 1}}};
  const struct {
    const char* name;
    PdfPage page;
    bool through_cairo;
  } cases[] = {{"rectangles", map_page(), true},
               {"labels", labelled, true},
               {"6,000 shapes", many, true},
               {"largest picture", largest, false}};
  for (const auto& [name, page, through_cairo] : cases) {
    std::vector<fs::path> pdfs{write_pdf(std::string(name) + ".pdf", page)};
    if (through_cairo) {
      pdfs.push_back(dir_ / (std::string(name) + " cairo.pdf"));
      ASSERT_EQ(test::run_program("pdftocairo", {"-pdf", pdfs[0].string(), pdfs[1].string()}), 0) << name;
    }
    const PdfRaster raster = pdf_raster(page.media[2], page.media[3], 1920);
    for (const fs::path& pdf : pdfs) {
      const auto picture = load_map_image(pdf, 1920);
      ASSERT_TRUE(picture.ok()) << pdf << ": " << picture.error().text();
      EXPECT_EQ(picture->width, raster.width) << pdf;
      EXPECT_EQ(picture->height, raster.height) << pdf;
    }
  }
}

TEST_F(LoadMap, RasterMatchesPdftoppm) {
  if (!test::program_available("pdftoppm")) {
    if (test::in_ci()) FAIL() << "pdftoppm (poppler-utils) is missing";
    GTEST_SKIP() << "pdftoppm (poppler-utils) is missing";
  }
  PdfPage rotated = map_page();
  rotated.media = {0, 0, 960, 540};
  rotated.crop = {{30, 10, 900, 530}};
  rotated.rotate = 90;
  const std::pair<const char*, PdfPage> cases[] = {{"plain", map_page()}, {"cropped and rotated", rotated}};
  for (const auto& [name, page] : cases) {
    const fs::path pdf = write_pdf("map.pdf", page);
    const auto picture = load_map_image(pdf, 1920);
    ASSERT_TRUE(picture.ok()) << picture.error().text();
    // The same resolution, crop box and pixel size; pdftoppm's own rounding
    // of the size is pinned with -W and -H.
    const double width_pt = page.crop ? (*page.crop)[2] - (*page.crop)[0] : page.media[2];
    const double height_pt = page.crop ? (*page.crop)[3] - (*page.crop)[1] : page.media[3];
    const PdfRaster raster = page.rotate ? pdf_raster(height_pt, width_pt, 1920) : pdf_raster(width_pt, height_pt, 1920);
    const fs::path out = dir_ / "reference";
    ASSERT_EQ(test::run_program("pdftoppm", {"-r", fmt::format("{}", 72 * raster.scale), "-cropbox", "-singlefile",
                                             "-png", "-W", std::to_string(raster.width), "-H",
                                             std::to_string(raster.height), pdf.string(), out.string()}),
              0);
    int w = 0;
    int h = 0;
    int n = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> ref(stbi_load((out.string() + ".png").c_str(), &w, &h, &n, 4),
                                                  stbi_image_free);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(static_cast<std::uint32_t>(w), picture->width) << name;
    ASSERT_EQ(static_cast<std::uint32_t>(h), picture->height) << name;
    int worst = 0;
    for (std::size_t i = 0; i < picture->rgba.size(); ++i) {
      worst = std::max(worst, std::abs(int{picture->rgba[i]} - int{ref.get()[i]}));
    }
    EXPECT_LE(worst, 1) << name;
  }
}

TEST_F(LoadMap, PdfRegionsEqualThoseOfTheSameDrawingAsPng) {
  const PdfPage page = map_page();
  const auto from_pdf = load_map_image(write_pdf("map.pdf", page), 1920);
  ASSERT_TRUE(from_pdf.ok()) << from_pdf.error().text();
  ASSERT_EQ(from_pdf->width, 1920U);
  // The same rectangles drawn in pixels (2 per point), edges rounded.
  test::MapDrawing drawing(1920, 1080, test::kWhite);
  for (const PdfRect& r : page.rects) {
    const int x0 = static_cast<int>(std::lround(r.x * 2));
    const int y0 = static_cast<int>(std::lround(r.y * 2));
    drawing.fill(x0, y0, static_cast<int>(std::lround((r.x + r.w) * 2)) - x0,
                 static_cast<int>(std::lround((r.y + r.h) * 2)) - y0,
                 {static_cast<std::uint8_t>(std::lround(r.rgb[0] * 255)),
                  static_cast<std::uint8_t>(std::lround(r.rgb[1] * 255)),
                  static_cast<std::uint8_t>(std::lround(r.rgb[2] * 255))});
  }
  const fs::path png = dir_ / "map.png";
  ASSERT_TRUE(drawing.write_png(png));
  const auto from_png = load_map_image(png, 1920);
  ASSERT_TRUE(from_png.ok()) << from_png.error().text();
  const auto a = analyse_map(*from_pdf);
  const auto b = analyse_map(*from_png);
  ASSERT_EQ(a.size(), 3U);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].rect, b[i].rect) << i;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[i].color[c], b[i].color[c], 1) << i;
  }
}

// Saturated red and blue are as dark as the background by luma; every
// coloured box is a screen, whatever the format the map comes in.
TEST_F(LoadMap, EveryColouredBoxIsARegionInEveryFormat) {
  using test::Rgb;
  const Rgb colours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},  {255, 255, 0},
                         {255, 0, 255}, {0, 255, 255}, {255, 128, 0}};
  test::MapDrawing drawing(1920, 1080);
  for (int i = 0; i < 7; ++i) drawing.fill(60 + i * 260, 300 + (i % 2) * 200, 220, 160, colours[i]);
  const fs::path png = dir_ / "seven.png";
  ASSERT_TRUE(drawing.write_png(png));
  const fs::path jpeg = dir_ / "seven.jpg";
  const Picture& p = drawing.picture();
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) rgb.insert(rgb.end(), &p.rgba[i], &p.rgba[i + 3]);
  ASSERT_NE(stbi_write_jpg(jpeg.c_str(), 1920, 1080, 3, rgb.data(), 90), 0);

  PdfPage page{.media = {0, 0, 960, 540}};
  page.rects = {{20, 20, 200, 120, {1, 0, 0}},
                {260, 20, 200, 120, {0, 1, 0}},
                {500, 20, 200, 120, {0, 0, 1}},
                {20, 300, 200, 120, {1, 1, 0}}};
  const fs::path pdf = write_pdf("four.pdf", page);

  const std::pair<fs::path, std::size_t> cases[] = {{png, 7}, {jpeg, 7}, {pdf, 4}};
  for (const auto& [path, count] : cases) {
    const auto picture = load_map_image(path, 1920);
    ASSERT_TRUE(picture.ok()) << picture.error().text();
    const auto regions = analyse_map(*picture);
    ASSERT_EQ(regions.size(), count) << path.filename();
    // One region per box: each has a box's colour and size (on black, the
    // edges grow up to 3 pixels over the dark surround).
    for (const project::MapRegion& r : regions) {
      EXPECT_NEAR(r.rect[2], count == 7 ? 222 : 400, 6) << path.filename();
      EXPECT_GE(std::max({r.color[0], r.color[1], r.color[2]}), 240) << path.filename();
    }
  }
}

void append_to(void* out, void* data, int size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A JPEG cut short (a copy stopped part way, a download not finished) is
// decoded as far as it goes and marked incomplete, so that the user is
// asked before its regions are used: its lower screens would be lost or
// cut. A whole JPEG and a PNG are not marked, nor is a JPEG whose pixel
// data is all there beside stray bytes between its markers or without its
// end marker.
TEST_F(LoadMap, CutShortJpegIsMarkedIncomplete) {
  test::MapDrawing drawing(960, 540);
  for (int i = 0; i < 7; ++i) drawing.fill(30 + i * 130, 40 + i * 60, 110, 80, {220, 40, 40});
  const Picture& p = drawing.picture();
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) rgb.insert(rgb.end(), &p.rgba[i], &p.rgba[i + 3]);
  std::string whole;
  stbi_write_jpg_to_func(append_to, &whole, 960, 540, 3, rgb.data(), 90);
  ASSERT_TRUE(drawing.write_png(dir_ / "whole.png"));
  const struct {
    const char* name;
    fs::path path;
    bool incomplete;
  } cases[] = {
      {"whole JPEG", write("whole.jpg", whole), false},
      {"JPEG cut at 60 %", write("cut.jpg", whole.substr(0, whole.size() * 6 / 10)), true},
      {"JPEG with stray bytes after its start", write("stray.jpg", whole.substr(0, 2) + "stray" + whole.substr(2)),
       false},
      {"JPEG without its end marker", write("open.jpg", whole.substr(0, whole.size() - 2)), false},
      {"PNG", dir_ / "whole.png", false},
  };
  for (const auto& c : cases) {
    const auto picture = load_map_image(c.path, 1920);
    ASSERT_TRUE(picture.ok()) << c.name << ": " << picture.error().text();
    EXPECT_EQ(picture->incomplete, c.incomplete) << c.name;
    if (!c.incomplete) {
      EXPECT_EQ(analyse_map(*picture).size(), 7U) << c.name;
    }
  }
}

std::string png_bytes(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 200);
  std::string out;
  stbi_write_png_to_func(append_to, &out, static_cast<int>(w), static_cast<int>(h), 4, rgba.data(),
                         static_cast<int>(w * 4));
  return out;
}

std::string jpeg_bytes(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3, 90);
  std::string out;
  stbi_write_jpg_to_func(append_to, &out, static_cast<int>(w), static_cast<int>(h), 3, rgb.data(), 90);
  return out;
}

// The PNG with another size written into its header (the pixels stay).
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
  std::string png = png_bytes(16, 16);
  for (int i = 0; i < 4; ++i) {
    png[static_cast<std::size_t>(16 + i)] = static_cast<char>(w >> (24 - 8 * i));
    png[static_cast<std::size_t>(20 + i)] = static_cast<char>(h >> (24 - 8 * i));
  }
  return png;
}

std::string jpeg_claiming(std::uint32_t w, std::uint32_t h) {
  std::string jpeg = jpeg_bytes(16, 16);
  const std::size_t sof = jpeg.find("\xFF\xC0");
  jpeg[sof + 5] = static_cast<char>(h >> 8);
  jpeg[sof + 6] = static_cast<char>(h);
  jpeg[sof + 7] = static_cast<char>(w >> 8);
  jpeg[sof + 8] = static_cast<char>(w);
  return jpeg;
}

TEST_F(LoadMap, RasterDrawings) {
  const auto png = load_map_image(write("m.png", png_bytes(40, 30)), 1920);
  ASSERT_TRUE(png.ok()) << png.error().text();
  EXPECT_EQ(png->width, 40U);
  EXPECT_EQ(png->height, 30U);
  EXPECT_EQ(png->rgba[0], 200);
  const auto jpeg = load_map_image(write("m.JPG", jpeg_bytes(40, 30)), 1920);
  ASSERT_TRUE(jpeg.ok()) << jpeg.error().text();
  EXPECT_EQ(jpeg->width, 40U);
  // No extension: decoded by content.
  EXPECT_TRUE(load_map_image(write("noext", png_bytes(8, 8)), 1920).ok());

  // Beyond the bounds: refused from the header, before any pixel is decoded.
  const std::pair<const char*, std::string> too_large[] = {
      {"png wider than 16384", png_claiming(16385, 16)},
      {"png over 2^26 pixels", png_claiming(9000, 9000)},
      {"jpeg over 2^26 pixels", jpeg_claiming(60000, 60000)},
  };
  for (const auto& [name, bytes] : too_large) {
    const fs::path path = write("large.png", bytes);
    const auto refused = load_map_image(path, 1920);
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error().message(), "đọc ảnh " + path.string()) << name;
    EXPECT_NE(refused.error().text().find("vượt quá giới hạn"), std::string::npos) << refused.error().text();
  }

  const fs::path missing = dir_ / "missing.png";
  const auto unread = load_map_image(missing, 1920);
  ASSERT_FALSE(unread.ok());
  EXPECT_EQ(unread.error().message(), "đọc ảnh " + missing.string());
}

// Truncated and lying raster files give an error or a picture of the size
// their header gives.
TEST_F(LoadMap, HostileRasters) {
  const std::string png = png_bytes(64, 48);
  const std::string jpeg = jpeg_bytes(64, 48);
  const std::pair<const char*, std::string> cases[] = {
      {"png cut in the header", png.substr(0, 20)},
      {"png cut in the pixels", png.substr(0, png.size() / 2)},
      {"png claiming more pixels", png_claiming(4000, 3000)},
      {"png claiming zero width", png_claiming(0, 16)},
      {"jpeg cut in the header", jpeg.substr(0, 30)},
      {"jpeg cut in the pixels", jpeg.substr(0, jpeg.size() / 2)},
      {"jpeg claiming more pixels", jpeg_claiming(4000, 3000)},
      {"text", "hello"},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : cases) {
    const auto picture = load_map_image(write("hostile.png", bytes), 1920);
    if (!picture.ok()) {
      EXPECT_TRUE(picture.error().message().starts_with("đọc ảnh ")) << name;
      continue;
    }
    EXPECT_EQ(picture->rgba.size(), std::size_t{picture->width} * picture->height * 4) << name;
  }
}

// Three 1080p walls side by side: an everyday map size (and the resize of
// the working copy at ratios that once aborted the program).
TEST_F(LoadMap, WideMapLoadsAndGivesItsWalls) {
  for (const auto& [w, h] : {std::pair{5760U, 1080U}, std::pair{1080U, 5760U}}) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0);
    const bool wide = w > h;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint32_t along = wide ? x : y;
        const std::uint32_t across = wide ? y : x;
        std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
        p[3] = 255;
        // Walls of 1920 with a 40-pixel black gap between them.
        if (along % 1920 < 40 || across < 40 || across >= 1040) continue;
        // Light colours: the background rule is not what this test is about.
        static constexpr std::uint8_t kWalls[3][3] = {{230, 200, 60}, {60, 220, 120}, {90, 170, 240}};
        for (int c = 0; c < 3; ++c) p[c] = kWalls[along / 1920][c];
      }
    }
    std::string png;
    stbi_write_png_to_func(append_to, &png, static_cast<int>(w), static_cast<int>(h), 4, rgba.data(),
                           static_cast<int>(w * 4));
    const auto picture = load_map_image(write("walls.png", png), 1920);
    ASSERT_TRUE(picture.ok()) << picture.error().text();
    EXPECT_EQ(picture->width, w);
    EXPECT_EQ(picture->height, h);
    EXPECT_EQ(analyse_map(*picture).size(), 3U) << w << "x" << h;
  }
}

TEST_F(LoadMap, RasterErrorsNameTheRealFormat) {
  std::string bmp = "BM";
  bmp.resize(64, '\0');
  const auto refused = load_map_image(write("map.bmp", bmp), 1920);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().causes().back(), "định dạng ảnh không được hỗ trợ");
  // A JPEG whose data is cut before its frame is a damaged JPEG, never a PNG.
  const std::string jpeg = jpeg_bytes(64, 48);
  const auto damaged = load_map_image(write("map.png", jpeg.substr(0, jpeg.find("\xFF\xC0"))), 1920);
  ASSERT_FALSE(damaged.ok());
  EXPECT_TRUE(damaged.error().causes().back().starts_with("ảnh JPEG bị hỏng: ")) << damaged.error().text();
}

// A damaged PDF can raise a warning per token: one load logs 20 of them and
// then one line with the count of the rest.
TEST_F(LoadMap, PopplerWarningsOfOneLoadAreCapped) {
  std::string pdf = "%PDF-1.4\n";
  for (int i = 0; i < 20000; ++i) pdf += "<<";
  test::LogCapture log("tarnis::ledmap", 64);
  (void)load_map_image(write("chatty.pdf", pdf), 1920);
  const std::vector<std::string> lines = log.messages();
  std::size_t poppler = 0;
  for (const std::string& line : lines) poppler += line.starts_with("poppler: ") ? 1 : 0;
  ASSERT_FALSE(lines.empty());
  EXPECT_LE(poppler, 21U);
  EXPECT_NE(lines.back().find("more messages of this document not logged"), std::string::npos) << lines.back();
}

TEST(MapImagePath, CopyNames) {
  const struct {
    const char* drawing;
    const char* copy;
  } cases[] = {
      {"/maps/LED Map (final).pdf", "map_LED_Map__final_.png"},
      {"plan.v2.png", "map_plan_v2.png"},
      {"noext", "map_noext.png"},
      {".hidden", "map__hidden.png"},
      {"x-y_z.JPG", "map_x-y_z.png"},
      {"Màn hình trái.pdf", "map_Màn_hình_trái.png"},
      {"舞台 1.png", "map_舞台_1.png"},
      {"\xff\xfe.png", "map___.png"},
      {"/maps/", "map_map.png"},
      {"", "map_map.png"},
      {"/maps/..", "map_map.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(map_image_path("/data/maps", c.drawing), fs::path("/data/maps") / c.copy) << c.drawing;
  }
}

}  // namespace
}  // namespace tarnis::ledmap
