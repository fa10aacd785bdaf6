#include "app/fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_truetype.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "i18n/tables.hpp"
#include "platform/os.hpp"
#include "util/font_face.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

// Inter Regular and Bold, taken from fonts-inter at build time. GCC 12 has no #embed,
// so the assembler pulls the file in (an MSVC build would need it as a
// resource). The symbols are hidden: only this file refers to them.
asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden tarnis_inter_regular_begin\n"
    ".type tarnis_inter_regular_begin, @object\n"
    "tarnis_inter_regular_begin:\n"
    ".incbin \"" TARNIS_INTER_FONT_FILE "\"\n"
    ".hidden tarnis_inter_regular_end\n"
    "tarnis_inter_regular_end:\n"
    ".byte 0\n"
    ".balign 16\n"
    ".hidden tarnis_inter_bold_begin\n"
    ".type tarnis_inter_bold_begin, @object\n"
    "tarnis_inter_bold_begin:\n"
    ".incbin \"" TARNIS_INTER_BOLD_FONT_FILE "\"\n"
    ".hidden tarnis_inter_bold_end\n"
    "tarnis_inter_bold_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const std::uint8_t tarnis_inter_regular_begin[];
extern "C" const std::uint8_t tarnis_inter_regular_end[];
extern "C" const std::uint8_t tarnis_inter_bold_begin[];
extern "C" const std::uint8_t tarnis_inter_bold_end[];

static_assert(sizeof(ImWchar) == sizeof(std::uint16_t), "range lists are 16-bit, as Dear ImGui 1.86 builds them");

namespace tarnis::app {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> inter_regular() {
  return {tarnis_inter_regular_begin,
          static_cast<std::size_t>(tarnis_inter_regular_end - tarnis_inter_regular_begin)};
}
std::span<const std::uint8_t> inter_bold() {
  return {tarnis_inter_bold_begin, static_cast<std::size_t>(tarnis_inter_bold_end - tarnis_inter_bold_begin)};
}

// The bold font draws the product's name: Latin letters and punctuation.
constexpr ImWchar kBoldRanges[] = {0x0020, 0x024F, 0x1E00, 0x1EFF, 0x2000, 0x206F, 0};

// Inter's share: the Latin letters with Vietnamese (Latin Extended
// Additional), Greek and Cyrillic for names, combining marks for names
// written decomposed, punctuation, super- and subscripts, currency (₫, €),
// letter-like symbols, and the arrows and operators the texts use inline
// (→, −, ≤, ≈), which then match the text around them.
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF, 0x2000, 0x206F,
    0x2070, 0x209F, 0x20A0, 0x20CF, 0x2100, 0x218F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0,
};

// Symbola's share, merged after Inter so that it fills only what Inter
// lacks: the symbol blocks the labels and buttons draw (⏸ ☰ ⚠ ✔ ▶ ⬆ ⟳
// ...), the joiners and variation selectors that travel with emoji (empty
// glyphs, so they take no room), and U+FFFD, which ImGui then draws for a
// character no font has.
// The enlarged symbols below are left out here: they are drawn apart.
constexpr ImWchar kSymbolRanges[] = {
    0x2000, 0x206F, 0x2100, 0x218F, 0x2190, 0x2315, 0x2317, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x27F1,
    0x27F4, 0x27FF, 0x2900, 0x297F, 0x2B00, 0x2BFF, 0xFE00, 0xFE0F, 0xFFFD, 0xFFFD, 0,
};

// Symbols of the buttons that Symbola draws far smaller than the letters
// beside them (its ⟲ is six pixels high in a 13-pixel line): drawn from
// the same font scaled up until their ink is kSymbolInk of the pixel size.
constexpr std::uint32_t kEnlargedSymbols[] = {0x2316 /* ⌖ */, 0x27F2 /* ⟲ */, 0x27F3 /* ⟳ */};
constexpr float kSymbolInk = 0.75f;

// Emoji live above U+FFFF, out of reach of 16-bit ImWchar: each one of the
// block is drawn as a private-use glyph instead.
constexpr std::uint32_t kEmojiFirst = 0x1F300;
constexpr std::uint32_t kEmojiLast = 0x1F6FF;
constexpr std::uint32_t kPrivateBase = 0xF000;

// The symbol font: read once per process (it is never written while the
// program runs) and shared by every atlas built later, so that a zoom change
// or the "fonts" thread does not read three megabytes again.
const std::vector<unsigned char>& symbol_font() {
  static const std::vector<unsigned char> bytes = [] {
    const auto log = util::logger("tarnis::app");
    const std::vector<fs::path> candidates =
        platform::kWindows ? std::vector<fs::path>{"C:\\Windows\\Fonts\\seguisym.ttf"}
                           : std::vector<fs::path>{"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
                                                   "/usr/share/fonts/truetype/ancient-scripts/Symbola.ttf",
                                                   "/usr/share/fonts/truetype/Symbola.ttf",
                                                   "/usr/local/share/fonts/Symbola.ttf"};
    constexpr std::uintmax_t kMaxBytes = 64u << 20;
    for (const fs::path& path : candidates) {
      std::error_code error;
      const std::uintmax_t size = fs::file_size(path, error);
      if (error || size == 0 || size > kMaxBytes) continue;
      std::ifstream in(path, std::ios::binary);
      std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // ImGui stops the program on a font it cannot open: check it first.
      stbtt_fontinfo info;
      if (data.size() != size || stbtt_GetFontOffsetForIndex(data.data(), 0) != 0 ||
          !stbtt_InitFont(&info, data.data(), 0)) {
        log->debug("symbol font {} is not a font stb_truetype can read", path.string());
        continue;
      }
      log->debug("symbol font: {}", path.string());
      return data;
    }
    log->debug("no symbol font (fonts-symbola): symbols and emoji are left out");
    return std::vector<unsigned char>();
  }();
  return bytes;
}

// The characters of the Vietnamese source texts and the English table
// that Inter and Symbola lack come from Noto CJK (the full-width "＋"):
// the whole list is handed to it, and ImGui's builder takes from a merged
// font only what the sources before it do not have.
struct TextFill {
  std::span<const std::uint8_t> bytes;  // empty: no Noto CJK on this machine
  std::vector<ImWchar> ranges;
};
const TextFill& text_fill() {
  static const TextFill fill = [] {
    TextFill out;
    const fs::path path = platform::kWindows ? "C:\\Windows\\Fonts\\msyh.ttc"
                                             : "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    // The same mapping as the fall-back fonts' loader takes for Noto.
    const std::shared_ptr<const platform::MappedFile> mapped = mapped_font_file(path);
    if (!mapped || !util::font_face_ok(mapped->bytes(), 0)) return out;

    const std::span<const i18n::EmbeddedText> tables = i18n::embedded_tables();
    if (tables.empty()) return out;
    const i18n::Table english = i18n::parse_table(tables[0].text);
    std::vector<std::string_view> texts;
    texts.reserve(english.size() * 2);
    for (const auto& [source, translation] : english) {
      texts.push_back(source);
      texts.push_back(translation);
    }
    out.ranges = glyph_ranges_of(texts);
    out.bytes = mapped->bytes();  // the mapping stays for the process's life
    return out;
  }();
  return fill;
}

// ImGui's own line ascent for a font at `pixel_size` (its stb_truetype
// builder's rounding), which places glyphs from the top of the line.
// ImGui sizes a font by its line height (ascent - descent), and CJK fonts
// have tall lines for their size: at Inter's pixel size their characters
// come out a fifth smaller than the letters beside them. Merged fonts get
// the pixel size that gives them Inter's em instead.
float em_units_per_line(const std::uint8_t* font, int offset) {
  stbtt_fontinfo info;
  if (offset < 0 || !stbtt_InitFont(&info, font, offset)) return 0.0f;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  return static_cast<float>(ascent - descent) * stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
}
float em_matched_size(std::span<const std::uint8_t> font, int face, float inter_pixels) {
  const float inter_lines = em_units_per_line(inter_regular().data(), 0);
  const float lines = em_units_per_line(font.data(), stbtt_GetFontOffsetForIndex(font.data(), face));
  if (!(inter_lines > 0.0f) || !(lines > 0.0f)) return inter_pixels;
  return inter_pixels / inter_lines * lines;
}

float line_ascent(const std::uint8_t* font, float pixel_size) {
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, font, stbtt_GetFontOffsetForIndex(font, 0))) return pixel_size;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  const float scale = stbtt_ScaleForPixelHeight(&info, pixel_size);
  return std::floor(static_cast<float>(ascent) * scale + (ascent > 0 ? 1.0f : -1.0f));
}

struct EmojiRect {
  int rect = 0;   // the atlas's custom rect
  int glyph = 0;  // the symbol font's glyph
  float scale = 0.0f;
};

// Reserves a custom rect glyph `code` drawing `glyph` of the symbol font at
// `scale`, on the baseline of the merged symbols.
void reserve_glyph(std::vector<EmojiRect>& rects, ImFontAtlas& atlas, ImFont* font, const stbtt_fontinfo& symbols,
                   int glyph, ImWchar code, float scale, float ascent) {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&symbols, glyph, scale, scale, &x0, &y0, &x1, &y1);
  if (x1 <= x0 || y1 <= y0) return;
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&symbols, glyph, &advance, &bearing);
  // A glyph reaching left of its origin (Symbola's ⟲) is moved right so it
  // does not overlap the letter before it.
  const float shift = static_cast<float>(std::max(0, -x0));
  const int rect = atlas.AddCustomRectFontGlyph(font, code, x1 - x0, y1 - y0, static_cast<float>(advance) * scale + shift,
                                                ImVec2(static_cast<float>(x0) + shift, ascent + static_cast<float>(y0)));
  rects.push_back({rect, glyph, scale});
}

// One custom rect per emoji the symbol font has, sized and placed as the
// merged symbols of the same font are (same scale, same baseline).
std::vector<EmojiRect> reserve_emoji(ImFontAtlas& atlas, ImFont* font, const stbtt_fontinfo& symbols, float scale,
                                     float ascent, float pixel_size) {
  std::vector<EmojiRect> rects;
  for (std::uint32_t c = kEmojiFirst; c <= kEmojiLast; ++c) {
    const int glyph = stbtt_FindGlyphIndex(&symbols, static_cast<int>(c));
    if (glyph == 0) continue;
    reserve_glyph(rects, atlas, font, symbols, glyph, static_cast<ImWchar>(kPrivateBase + (c - kEmojiFirst)), scale,
                  ascent);
  }
  for (const std::uint32_t c : kEnlargedSymbols) {
    const int glyph = stbtt_FindGlyphIndex(&symbols, static_cast<int>(c));
    if (glyph == 0) continue;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&symbols, glyph, scale, scale, &x0, &y0, &x1, &y1);
    if (y1 <= y0) continue;
    const float grow = std::max(1.0f, kSymbolInk * pixel_size / static_cast<float>(y1 - y0));
    reserve_glyph(rects, atlas, font, symbols, glyph, static_cast<ImWchar>(c), scale * grow, ascent);
  }
  return rects;
}

}  // namespace

namespace {
constexpr const char* kMonoFontName = "imgui-mono";

// ImGui's own font is stored compressed and its decompressor keeps its
// cursor in static variables: two atlases built at once (the font job's on
// its worker, the interface's on its thread) would write into each other's
// output and stop the program on ImGui's bounds assertion.
void add_imgui_font(ImFontAtlas& atlas, const ImFontConfig& config) {
  static std::mutex decompressing;
  const std::lock_guard lock(decompressing);
  atlas.AddFontDefault(&config);
}
}  // namespace

void ui_font_definitions(ImFontAtlas& atlas, float pixel_size, std::span<const MergedFont> merged) {
  const auto log = util::logger("tarnis::app");
  // A broken zoom must not reach ImGui, which stops the program on a font
  // size it cannot use.
  if (!(pixel_size >= 1.0f)) pixel_size = 1.0f;
  pixel_size = std::min(pixel_size, 96.0f);
  atlas.Clear();
  // The packed glyphs fill a little over half of the next power of two; the
  // GL back end takes any height, so the upload need not carry the rest.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

  const std::span<const std::uint8_t> inter = inter_regular();
  ImFontConfig text;
  text.FontDataOwnedByAtlas = false;  // static bytes of the program
  std::snprintf(text.Name, sizeof text.Name, "inter");
  // ImGui takes the bytes as writable but only reads them.
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(inter.data()), static_cast<int>(inter.size()),
                                            pixel_size, &text, kTextRanges);

  std::vector<EmojiRect> emoji;
  stbtt_fontinfo symbols{};
  float emoji_scale = 0.0f;
  const std::vector<unsigned char>& symbol_bytes = symbol_font();
  if (!symbol_bytes.empty()) {
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.FontDataOwnedByAtlas = false;  // kept by symbol_font() for the whole run
    // Symbols are drawn whole, seldom at sub-pixel steps; one sample across
    // keeps the atlas a third as wide at large zooms.
    merge.OversampleH = 1;
    std::snprintf(merge.Name, sizeof merge.Name, "symbola");
    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(symbol_bytes.data()), static_cast<int>(symbol_bytes.size()),
                               pixel_size, &merge, kSymbolRanges);
    if (stbtt_InitFont(&symbols, symbol_bytes.data(), 0)) {
      emoji_scale = stbtt_ScaleForPixelHeight(&symbols, pixel_size);
      emoji = reserve_emoji(atlas, font, symbols, emoji_scale, line_ascent(inter.data(), pixel_size), pixel_size);
    }
  }

  const TextFill& fill = text_fill();
  if (!fill.bytes.empty() && fill.ranges.size() > 1) {
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.FontDataOwnedByAtlas = false;  // kept by text_fill() for the whole run
    std::snprintf(merge.Name, sizeof merge.Name, "noto-fill");
    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(fill.bytes.data()), static_cast<int>(fill.bytes.size()),
                               em_matched_size(fill.bytes, 0, pixel_size), &merge, fill.ranges.data());
  }

  // The fall-back fonts come last, so they only fill what the rest lacks.
  for (const MergedFont& m : merged) {
    if (m.ranges.size() < 2 || m.ranges.back() != 0) continue;  // ImGui reads up to the zero
    ImFontConfig merge;
    merge.MergeMode = true;
    merge.FontDataOwnedByAtlas = false;  // the caller keeps the bytes until the build
    merge.FontNo = m.face;
    // Ideographs are dense and drawn at whole pixels: sub-pixel samples
    // across would triple the rasterising and the atlas width for nothing
    // the eye sees at these sizes.
    merge.OversampleH = 1;
    std::snprintf(merge.Name, sizeof merge.Name, "%s", m.name.c_str());
    atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(m.bytes.data()), static_cast<int>(m.bytes.size()),
                               em_matched_size(m.bytes, m.face, pixel_size), &merge,
                               reinterpret_cast<const ImWchar*>(m.ranges.data()));
  }

  const std::span<const std::uint8_t> bold = inter_bold();
  ImFontConfig heading;
  heading.FontDataOwnedByAtlas = false;  // static bytes of the program
  std::snprintf(heading.Name, sizeof heading.Name, "inter-bold");
  atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bold.data()), static_cast<int>(bold.size()),
                             pixel_size * (kBoldPixels / kTextPixels), &heading, kBoldRanges);

  // A monospace face for addresses and keys: ImGui's own ASCII font, at the
  // text size so it zooms with the interface.
  ImFontConfig mono;
  mono.SizePixels = pixel_size;
  std::snprintf(mono.Name, sizeof mono.Name, "%s", kMonoFontName);
  add_imgui_font(atlas, mono);

  if (!atlas.Build()) {
    log->error("the interface font atlas could not be built; falling back to ImGui's own font");
    atlas.Clear();
    ImFontConfig fallback;
    fallback.SizePixels = pixel_size;
    add_imgui_font(atlas, fallback);
    atlas.Build();
    return;
  }

  // The rects are placed now: draw the emoji into them (coverage only; the
  // text colour tints them like any glyph).
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  for (const EmojiRect& e : emoji) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(e.rect);
    if (!r->IsPacked()) continue;
    stbtt_MakeGlyphBitmap(&symbols, pixels + static_cast<std::size_t>(r->Y) * width + r->X, r->Width, r->Height, width,
                          e.scale, e.scale, e.glyph);
  }
  log->debug("font atlas {}x{} at {} px, {} emoji", width, height, pixel_size, emoji.size());
}

ImFont* mono_font(const ImFontAtlas& atlas) {
  for (ImFont* font : atlas.Fonts)
    if (font->ConfigData != nullptr && std::string_view(font->ConfigData->Name) == kMonoFontName) return font;
  return nullptr;
}

ImFont* bold_font(const ImFontAtlas& atlas) {
  if (atlas.Fonts.Size > 1) return atlas.Fonts[1];
  return atlas.Fonts.Size > 0 ? atlas.Fonts[0] : nullptr;
}

std::vector<std::uint16_t> glyph_ranges_of(std::span<const std::string_view> texts) {
  std::vector<bool> wanted(0x10000, false);
  for (const std::string_view text : texts) {
    for (const char32_t c : util::decode_utf8(text)) {
      if (c > 0 && c < 0x10000) wanted[c] = true;
    }
  }
  std::vector<std::uint16_t> ranges;
  for (std::uint32_t c = 1; c < 0x10000; ++c) {
    if (!wanted[c]) continue;
    std::uint32_t last = c;
    while (last + 1 < 0x10000 && wanted[last + 1]) ++last;
    ranges.push_back(static_cast<std::uint16_t>(c));
    ranges.push_back(static_cast<std::uint16_t>(last));
    c = last;
  }
  ranges.push_back(0);
  return ranges;
}

namespace {

struct MissingRecord {
  std::mutex mutex;
  std::bitset<0x10000> noted;
  std::string text;  // the noted characters, in the order they came
  std::atomic<std::uint64_t> generation{0};
};
MissingRecord& missing_record() {
  static MissingRecord record;
  return record;
}

// Characters a font could draw: not controls, surrogates, private-use
// glyphs (the emoji stand-ins), variation selectors or the replacement
// character itself.
bool drawable_character(unsigned int c) {
  if (c < 0xA0) return false;
  if (c >= 0xD800 && c <= 0xF8FF) return false;
  if (c >= 0xFE00 && c <= 0xFE0F) return false;
  if (c >= 0x200B && c <= 0x200F) return false;
  return c < 0xFFF0;
}

}  // namespace

void note_missing_glyphs(const ImFont& font, std::string_view text) {
  // Most texts are ASCII: one pass over the bytes decides.
  if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, at, end);
    if (length <= 0) break;
    at += length;
    if (!drawable_character(c) || font.FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) continue;
    MissingRecord& record = missing_record();
    const std::lock_guard lock(record.mutex);
    if (record.noted.test(c)) continue;
    record.noted.set(c);
    util::append_utf8(record.text, static_cast<char32_t>(c));
    record.generation.fetch_add(1, std::memory_order_release);
  }
}

NotedGlyphs noted_glyphs() {
  MissingRecord& record = missing_record();
  const std::lock_guard lock(record.mutex);
  return {record.text, record.generation.load(std::memory_order_acquire)};
}

std::uint64_t noted_glyphs_generation() { return missing_record().generation.load(std::memory_order_acquire); }

std::string drawable(std::string_view text) {
  // Every emoji of the block begins F0 9F in UTF-8.
  if (text.find("\xF0\x9F") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (byte(i) == 0xF0 && i + 3 < text.size() && (byte(i + 1) & 0xC0) == 0x80 && (byte(i + 2) & 0xC0) == 0x80 &&
        (byte(i + 3) & 0xC0) == 0x80) {
      // The lead byte F0 adds no bits of its own.
      const std::uint32_t c = (std::uint32_t(byte(i + 1) & 0x3F) << 12) | (std::uint32_t(byte(i + 2) & 0x3F) << 6) |
                              std::uint32_t(byte(i + 3) & 0x3F);
      if (c >= kEmojiFirst && c <= kEmojiLast) {
        const std::uint32_t p = kPrivateBase + (c - kEmojiFirst);
        out += static_cast<char>(0xE0 | (p >> 12));
        out += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (p & 0x3F));
        i += 4;
        continue;
      }
    }
    out += text[i];
    ++i;
  }
  return out;
}

std::shared_ptr<const platform::MappedFile> mapped_font_file(const fs::path& path) {
  static std::mutex mutex;
  static std::map<fs::path, std::shared_ptr<const platform::MappedFile>> mapped;
  const std::lock_guard lock(mutex);
  if (const auto found = mapped.find(path); found != mapped.end()) return found->second;
  std::shared_ptr<const platform::MappedFile> file = platform::MappedFile::open(path, util::kMaxFontFileBytes);
  // A file that is not there now may be installed later: only mappings are kept.
  if (file) mapped.emplace(path, file);
  return file;
}

}  // namespace tarnis::app
