#pragma once
// The panels' widgets (ui.hpp) lay out and draw the same texts frame after
// frame: this cache keeps what a text costs to make again. Emoji converted
// to the font set's glyphs, sizes measured, and the quads of texts drawn
// at the same place, each kept with the fonts they were made in. For the
// widgets' own files only; panels use ui.hpp.

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace tarnis::app::ui::detail {

// Never a null pointer: ImGui reads a null end as "up to the NUL".
inline const char* begin_of(std::string_view s) { return s.empty() ? "" : s.data(); }
inline const char* end_of(std::string_view s) { return begin_of(s) + s.size(); }

// A user's text in a script the fonts in force lack (a Japanese song
// file, a Korean tag) is noted as it is laid out, so that the font loader
// brings its glyphs; meanwhile ImGui draws U+FFFD for them. Texts drawn
// from kept quads are not laid out again, so the cost falls on new texts.
void note_missing(std::string_view shown);

// Emoji reach ImGui as the private-use glyphs the font set gives them;
// a text without any (most) goes as it is. The converted texts are kept
// per thread (the same labels come back every frame), forgotten all at
// once when many have gathered.
class Glyphs {
 public:
  explicit Glyphs(std::string_view shown);
  Glyphs(const Glyphs&) = delete;
  Glyphs& operator=(const Glyphs&) = delete;
  const char* begin() const { return begin_of(view_); }
  const char* end() const { return end_of(view_); }

 private:
  std::string_view view_;  // valid until a later Glyphs forgets the kept texts
};

// A number that changes whenever a measure taken before may no longer hold:
// another ImGui context, or a font of the atlas rebuilt or swapped (the
// font loader swaps the whole atlas in, the zoom rebuilds it). The atlas is
// looked at once a frame, on its first measure: each font's address, size,
// glyph tables, the advances of a few letters and where a few glyphs sit
// in the atlas' texture.
std::uint64_t font_epoch();

// Whether a text `width` points wide (as CalcTextSize rounds it up) stays
// on its lines when wrapped at `wrap`: ImGui then breaks none of them, and
// measures and draws it exactly as unwrapped, without looking for the
// places to break. A point to spare for ImGui's wrapping, which adds up
// the font's own units.
inline bool fits_unwrapped(float width, float wrap) { return width + 1.0f < wrap; }

// `wrap` > 0: lines broken to that width, as ImGui wraps. A panel measures
// its labels several times a frame (to wrap its row, to size its control,
// to fit its text) and the same labels frame after frame: an unwrapped
// text's size is kept with the font and size it was measured in, until the
// fonts change (font_epoch).
ImVec2 text_size(std::string_view shown, float wrap = 0.0f);

// As ImDrawList::AddText(font, size, pos, colour, text, wrap, clip), with
// `shown` as the wrappers give it (emoji not yet converted). A text drawn
// twice alike (text, font, size, position, colour, clip, wrap) has its
// quads kept and written as they were from then on.
void add_text(ImDrawList* list, ImVec2 pos, ImU32 colour, std::string_view shown, const ImVec4* clip, float wrap);

}  // namespace tarnis::app::ui::detail
