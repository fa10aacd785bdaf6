// The interface's look: fonts, the dark style and the embedded pictures.
#include "app/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "app/embedded_images.hpp"
#include "app/style.hpp"

namespace tarnis::app {
namespace {

// The symbol font comes from fonts-symbola, which scripts/setup installs:
// missing in CI it is a fault, elsewhere the symbol checks are skipped.
bool symbola_installed() {
  for (const char* path : {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
                           "/usr/share/fonts/truetype/ancient-scripts/Symbola.ttf"})
    if (std::filesystem::exists(path)) return true;
  return false;
}

#define REQUIRE_SYMBOLA()                                                          \
  do {                                                                             \
    if (!symbola_installed()) {                                                    \
      if (std::getenv("CI") != nullptr) FAIL() << "fonts-symbola is not installed"; \
      GTEST_SKIP() << "fonts-symbola is not installed";                           \
    }                                                                              \
  } while (false)

class FontsTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = ImGui::CreateContext(); }
  void TearDown() override { ImGui::DestroyContext(context_); }

  ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }

  // The summed coverage of a glyph's pixels in the RGBA texture the window
  // uploads.
  long coverage(const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas().GetTexDataAsRGBA32(&pixels, &width, &height);
    const int x0 = static_cast<int>(std::lround(glyph.U0 * width)), x1 = static_cast<int>(std::lround(glyph.U1 * width));
    const int y0 = static_cast<int>(std::lround(glyph.V0 * height)), y1 = static_cast<int>(std::lround(glyph.V1 * height));
    long sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) sum += pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
    return sum;
  }

  ImGuiContext* context_ = nullptr;
};

TEST_F(FontsTest, InterCarriesVietnameseAndPunctuation) {
  atlas().AddFontDefault();  // cleared first: only our set remains
  ui_font_definitions(atlas(), 13.0f);
  ASSERT_TRUE(atlas().IsBuilt());
  ASSERT_EQ(atlas().Fonts.Size, 3);  // the interface font, the bold and the monospace
  EXPECT_EQ(mono_font(atlas()), atlas().Fonts[2]);
  const ImFont& font = *atlas().Fonts[0];
  EXPECT_STREQ(font.ConfigData[0].Name, "inter");
  EXPECT_FLOAT_EQ(font.FontSize, 13.0f);
  for (ImWchar c : {ImWchar(u'ệ'), ImWchar(u'Đ'), ImWchar(u'ữ'), ImWchar(u'—'), ImWchar(u'…'), ImWchar(u'→')}) {
    const ImFontGlyph* glyph = font.FindGlyphNoFallback(c);
    ASSERT_NE(glyph, nullptr) << std::hex << c;
    EXPECT_GT(coverage(*glyph), 0) << std::hex << c;
  }
}

TEST_F(FontsTest, SymbolsAndEmojiComeFromTheSymbolFont) {
  REQUIRE_SYMBOLA();
  ui_font_definitions(atlas(), 13.0f);
  const ImFont& font = *atlas().Fonts[0];
  for (ImWchar c : {ImWchar(0x21BA), ImWchar(0x2630), ImWchar(0x23F8), ImWchar(0x26A0), ImWchar(0x2B06)})
    EXPECT_NE(font.FindGlyphNoFallback(c), nullptr) << std::hex << c;
  // A character no font has is drawn as U+FFFD, not as "?".
  EXPECT_EQ(font.FallbackChar, ImWchar(0xFFFD));
  // Emoji selectors take no room.
  const ImFontGlyph* selector = font.FindGlyphNoFallback(0xFE0F);
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(selector->AdvanceX, 0.0f);

  // 💡 U+1F4A1 → U+F1A1, drawn into its rect and sitting on the line as the
  // letters do.
  const ImFontGlyph* bulb = font.FindGlyphNoFallback(0xF1A1);
  ASSERT_NE(bulb, nullptr);
  EXPECT_TRUE(bulb->Visible);
  EXPECT_GT(bulb->AdvanceX, 5.0f);
  EXPECT_GT(coverage(*bulb), 255 * 10);
  const ImFontGlyph* letter = font.FindGlyphNoFallback('H');
  ASSERT_NE(letter, nullptr);
  EXPECT_NEAR((bulb->Y0 + bulb->Y1) / 2, (letter->Y0 + letter->Y1) / 2, 13.0f * 0.25f);
  EXPECT_GE(bulb->Y0, 0.0f);
  EXPECT_LE(bulb->Y1, font.FontSize + 2.0f);
  // The first and last emoji of the block that the font has.
  EXPECT_NE(font.FindGlyphNoFallback(0xF000), nullptr);  // 🌀
  EXPECT_NE(font.FindGlyphNoFallback(0xF3A8), nullptr);  // 🚨 U+1F6A8
}

TEST_F(FontsTest, AtlasStaysWithinTextureLimitsAtEveryZoom) {
  for (float size : {13.0f * 0.5f, 13.0f, 26.0f, 39.0f}) {
    ui_font_definitions(atlas(), size);
    ASSERT_TRUE(atlas().IsBuilt()) << size;
    EXPECT_LE(atlas().TexWidth, 4096) << size;
    EXPECT_LE(atlas().TexHeight, 4096) << size;
    EXPECT_FLOAT_EQ(atlas().Fonts[0]->FontSize, size);
  }
  // A broken zoom still gives a usable font instead of ImGui's assertion.
  for (float size : {0.0f, -3.0f, std::nanf("")}) {
    ui_font_definitions(atlas(), size);
    ASSERT_TRUE(atlas().IsBuilt());
    EXPECT_GT(atlas().Fonts[0]->FontSize, 0.0f);
  }
}

TEST(Drawable, RewritesTheEmojiBlockOnly) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"\xF0\x9F\x92\xA1 3 đèn", "\xEF\x86\xA1 3 đèn"},                // 💡 U+1F4A1 → U+F1A1
      {"a\xF0\x9F\x8C\x80z\xF0\x9F\x9B\xBF", "a\xEF\x80\x80z\xEF\x8F\xBF"},  // first and last of the block
      {"plain", "plain"},
      {"", ""},
      {"\xF0\x9F\x8B\xBF", "\xF0\x9F\x8B\xBF"},                      // U+1F2FF, just before the block
      {"\xF0\x9F\x9C\x80", "\xF0\x9F\x9C\x80"},                      // U+1F700, just after it
      {"\xF0\x9F\xA4\x96 bot", "\xF0\x9F\xA4\x96 bot"},              // 🤖 U+1F916
      {"\xF0\x9F\x92", "\xF0\x9F\x92"},                              // cut short
      {"\xF0\x9F\x92\x41\xA1", "\xF0\x9F\x92\x41\xA1"},              // broken continuation
      {"x\xFF\xF0\x9F", "x\xFF\xF0\x9F"},
  };
  for (const Case& c : cases) EXPECT_EQ(drawable(c.in), c.want) << c.in;
}

TEST(DarkStyle, FillsSpacingAndZoom) {
  ImGuiStyle style;
  apply_dark_style(style, 1.0f);
  struct Fill {
    ImGuiCol col;
    int r, g, b;
  };
  for (const Fill& f : {Fill{ImGuiCol_WindowBg, 26, 28, 33}, Fill{ImGuiCol_ChildBg, 22, 24, 28},
                        Fill{ImGuiCol_FrameBg, 12, 13, 16}, Fill{ImGuiCol_HeaderActive, 214, 98, 10}}) {
    const ImVec4& c = style.Colors[f.col];
    EXPECT_NEAR(c.x * 255, f.r, 0.01) << f.col;
    EXPECT_NEAR(c.y * 255, f.g, 0.01) << f.col;
    EXPECT_NEAR(c.z * 255, f.b, 0.01) << f.col;
  }
  EXPECT_EQ(style.ItemSpacing.x, 6.0f);
  EXPECT_EQ(style.ItemSpacing.y, 5.0f);

  // Applied again at another zoom (the user changed it), sizes follow the
  // new zoom alone.
  apply_dark_style(style, 2.0f);
  apply_dark_style(style, 2.0f);
  EXPECT_EQ(style.ItemSpacing.x, 12.0f);
  EXPECT_EQ(style.ItemSpacing.y, 10.0f);
  EXPECT_EQ(style.WindowPadding.x, ImGuiStyle().WindowPadding.x * 2.0f);
}

TEST(EmbeddedImages, IconAndLogoDecodeAtTheirSizes) {
  struct Case {
    std::span<const std::uint8_t> png;
    int side;
  };
  for (const Case& c : {Case{icon_png(), 256}, Case{logo_png(), 96}}) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(c.png.data(), static_cast<int>(c.png.size()), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << c.side;
    EXPECT_EQ(width, c.side);
    EXPECT_EQ(height, c.side);
    // A dark ground with the orange beam: the centre column holds orange,
    // the corners are transparent (the ground is a rounded square).
    bool orange = false;
    for (int y = 0; y < height; ++y) {
      const stbi_uc* p = pixels + (static_cast<std::size_t>(y) * width + width / 2) * 4;
      orange = orange || (p[0] > 150 && p[1] > 50 && p[1] < 150 && p[2] < 60 && p[3] == 255);
    }
    EXPECT_TRUE(orange) << c.side;
    EXPECT_EQ(pixels[3], 0) << c.side;
    stbi_image_free(pixels);
  }
}

}  // namespace
}  // namespace tarnis::app
