#pragma once
// The interface's fonts. Inter (embedded at build time) carries Latin and
// Vietnamese; Symbola, read from the system at run time, is merged in for
// the symbol blocks of the Basic Multilingual Plane. Dear ImGui addresses
// only 16-bit characters, so the emoji the texts use (U+1F300..U+1F6FF) are
// rasterised from Symbola into private-use glyphs U+F000 + (c - U+1F300),
// and every text passes through drawable() on its way to ImGui.

#include <string>
#include <string_view>

struct ImFontAtlas;

namespace tarnis::app {

// Fills `atlas` (cleared first) with the base font set at `pixel_size`
// (13 × the interface zoom). A missing Symbola leaves the symbols out.
void ui_font_definitions(ImFontAtlas& atlas, float pixel_size);

// `text` with every emoji of U+1F300..U+1F6FF replaced by its private-use
// glyph; the input itself when it has none.
std::string drawable(std::string_view text);

}  // namespace tarnis::app
