#pragma once
// The interface's fonts. Inter (embedded at build time) carries Latin and
// Vietnamese; Symbola, read from the system at run time, is merged in for
// the symbol blocks of the Basic Multilingual Plane. Dear ImGui addresses
// only 16-bit characters, so the emoji the texts use (U+1F300..U+1F6FF) are
// rasterised from Symbola into private-use glyphs U+F000 + (c - U+1F300),
// and every text passes through drawable() on its way to ImGui.
//
// The atlas holds three fonts: the interface font (Fonts[0], ImGui's
// default), Inter Bold for the identity label (Fonts[1], Latin only) and
// ImGui's own ASCII face for monospace text such as the viewer's link
// (Fonts[2]). Characters
// of the Vietnamese source texts and the English table that neither Inter
// nor Symbola has (the full-width "＋") come from Noto CJK. The Chinese,
// Japanese and Korean fall-back fonts are merged into the interface font by
// the "fonts" thread (font_loader.hpp), after every source above, so they
// fill only what the base set lacks.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapped_file.hpp"

struct ImFontAtlas;
struct ImFont;

namespace tarnis::app {

// Pixel sizes at interface zoom 1.
inline constexpr float kTextPixels = 13.0f;
inline constexpr float kBoldPixels = 16.0f;

// A font merged into the interface font after the base sources: the bytes
// (kept alive by the caller until the atlas is built), the face of a
// collection, the characters wanted (ImGui's zero-ended range pairs) and
// the name it is registered under.
struct MergedFont {
  std::span<const std::uint8_t> bytes;
  int face = 0;
  std::span<const std::uint16_t> ranges;
  std::string name;
};

// A font file mapped read-only, once per process and path, and kept for
// the process's life: every atlas built later shares the mapping instead of
// reading the file again. None when the file cannot be mapped or is too
// large to be a font.
std::shared_ptr<const platform::MappedFile> mapped_font_file(const std::filesystem::path& path);

// Fills `atlas` (cleared first) with the base font set with the text at
// `pixel_size` (kTextPixels × the interface zoom; the bold in proportion)
// and `merged` after it, and builds it. A missing Symbola or Noto leaves
// their characters out.
void ui_font_definitions(ImFontAtlas& atlas, float pixel_size, std::span<const MergedFont> merged = {});

// The identity label's font of a set built above: Inter Bold, or the
// interface font when the set has no second font.
ImFont* bold_font(const ImFontAtlas& atlas);

// The monospace face of a set built above (ImGui's own ASCII font at the
// text size), or null when the set has none.
ImFont* mono_font(const ImFontAtlas& atlas);

// ImGui range pairs (zero-ended) of every Basic Multilingual Plane character
// of `texts`, one pair per run of consecutive characters; ill-formed bytes
// and characters above U+FFFF are left out.
std::vector<std::uint16_t> glyph_ranges_of(std::span<const std::string_view> texts);

// The characters of user texts (song files, model, tag and object names)
// that the interface font lacks. The panels' text wrappers note them as
// they lay a text out; the font loader (Fonts::poll) then builds a
// set that has them from the fall-back fonts, off the interface thread.
// Only what arrives is asked for, never whole script ranges. The record is
// the process's: each character is noted once, and every set built later
// is asked for all of them.
//
// Notes every character of `text` above U+007F that `font` has no glyph
// for, leaving out controls, private-use glyphs and U+FFFD.
void note_missing_glyphs(const ImFont& font, std::string_view text);
// Every character noted so far, as one UTF-8 text, and how many times the
// record has grown (0: nothing noted yet).
struct NotedGlyphs {
  std::string text;
  std::uint64_t generation = 0;
};
NotedGlyphs noted_glyphs();
// How many times the record has grown, without copying it.
std::uint64_t noted_glyphs_generation();

// `text` with every emoji of U+1F300..U+1F6FF replaced by its private-use
// glyph; the input itself when it has none.
std::string drawable(std::string_view text);

}  // namespace tarnis::app
