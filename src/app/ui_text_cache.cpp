#include "app/ui_text_cache.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/fonts.hpp"

namespace tarnis::app::ui::detail {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
constexpr std::size_t kGlyphsKept = 512;

// A slot of a small table found by a text's address and length: the labels
// of a frame are mostly the same texts at the same addresses (the
// translation tables' own, literals) frame after frame, so a slot finds
// them without hashing their bytes. A hit still compares the bytes: a text
// at a reused address is looked up anew.
constexpr std::size_t kSlots = 256;
std::size_t slot_of(std::string_view text) {
  const auto address = reinterpret_cast<std::uintptr_t>(text.data());
  return static_cast<std::size_t>(((address >> 3) ^ (text.size() * 0x9E3779B1u)) * 0x9E3779B1u >> 8) % kSlots;
}

// A table of measures found as Glyphs finds its texts, by address and
// length; wider than that one, as the texts of every panel pass through it.
constexpr std::size_t kMeasuredSlots = 1024;
std::size_t measured_slot_of(std::string_view text) {
  const auto address = reinterpret_cast<std::uintptr_t>(text.data());
  return static_cast<std::size_t>(((address >> 3) ^ (text.size() * 0x9E3779B1u)) * 0x9E3779B1u >> 8) %
         kMeasuredSlots;
}

// The panels draw the same texts at the same places frame after frame, and
// laying a text's glyphs out (decoding it, finding each glyph, placing its
// quad) costs more than anything else a label does. ImGui's vertices and
// indices for a text depend only on the text, the font and its size, the
// position, the colour, the clip rectangle it is culled against, whether it
// is clipped glyph by glyph and its wrap width: a text drawn twice with all
// of those the same has its quads kept, and from then on they are written
// into the draw list as they were rather than laid out again. The fonts changing
// (font_epoch) makes every kept text stale.
//
// Kept texts are found by the text's address, length and position, as
// Glyphs finds its texts. A text is kept only once it comes back unchanged,
// so a text that moves every frame (a scrolled list) is laid out by ImGui
// each time without copying its quads, and a kept text in use is never
// pushed out by one that is not.
constexpr std::size_t kDrawnSlots = 1024;
// A kept text unused for this many frames gives its slot up to another.
constexpr int kDrawnStale = 8;

// One glyph as ImGui draws it: a rectangle of four vertices, corners
// (x0, y0) and (x1, y1) with texture corners (u0, v0) and (u1, v1), made of
// two triangles. Kept as the rectangle alone, less than half the vertices'
// size: a panel's kept texts stay in the processor's nearest cache.
struct GlyphQuad {
  float x0, y0, x1, y1, u0, v0, u1, v1;
  ImU32 colour;
};

// The quads of what AddText appended, `vertices` and `indices` counted from
// its first vertex; false when it is anything else than such rectangles.
bool as_quads(const ImDrawVert* vertices, int vertex_count, const ImDrawIdx* indices, int index_count,
              unsigned int first, std::vector<GlyphQuad>& quads) {
  if (vertex_count % 4 != 0 || index_count != vertex_count / 4 * 6) return false;
  quads.clear();
  quads.reserve(static_cast<std::size_t>(vertex_count / 4));
  for (int k = 0; k < vertex_count / 4; ++k) {
    const ImDrawVert* v = vertices + 4 * k;
    const ImDrawIdx* i = indices + 6 * k;
    const auto at = static_cast<ImDrawIdx>(first + 4u * static_cast<unsigned int>(k));
    const GlyphQuad q{v[0].pos.x, v[0].pos.y, v[2].pos.x, v[2].pos.y, v[0].uv.x, v[0].uv.y, v[2].uv.x, v[2].uv.y,
                      v[0].col};
    const auto is = [](const ImDrawVert& d, float x, float y, float u, float w, ImU32 c) {
      return d.pos.x == x && d.pos.y == y && d.uv.x == u && d.uv.y == w && d.col == c;
    };
    if (!is(v[1], q.x1, q.y0, q.u1, q.v0, q.colour) || !is(v[2], q.x1, q.y1, q.u1, q.v1, q.colour) ||
        !is(v[3], q.x0, q.y1, q.u0, q.v1, q.colour))
      return false;
    if (i[0] != at || i[1] != static_cast<ImDrawIdx>(at + 1) || i[2] != static_cast<ImDrawIdx>(at + 2) ||
        i[3] != at || i[4] != static_cast<ImDrawIdx>(at + 2) || i[5] != static_cast<ImDrawIdx>(at + 3))
      return false;
    quads.push_back(q);
  }
  return true;
}

struct DrawnText {
  std::string shown;
  std::uint64_t epoch = 0;
  const ImFont* font = nullptr;
  float font_size = 0.0f;
  ImVec2 pos;
  ImU32 colour = 0;
  ImVec4 clip;  // the rectangle ImGui culls the glyphs against
  bool fine_clip = false;
  float wrap = 0.0f;
  int seen = -1;  // the ImGui frame that drew it last
  bool kept = false;
  std::vector<GlyphQuad> quads;

  bool same(std::string_view text, std::uint64_t at_epoch, const ImFont* at_font, float at_size, ImVec2 at,
            ImU32 at_colour, const ImVec4& at_clip, bool at_fine_clip, float at_wrap) const {
    return epoch == at_epoch && font == at_font && font_size == at_size && pos.x == at.x && pos.y == at.y &&
           colour == at_colour && clip.x == at_clip.x && clip.y == at_clip.y && clip.z == at_clip.z &&
           clip.w == at_clip.w && fine_clip == at_fine_clip && wrap == at_wrap && shown == text;
  }
};

std::size_t drawn_slot_of(std::string_view text, ImVec2 pos) {
  const auto address = reinterpret_cast<std::uintptr_t>(text.data());
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::memcpy(&x, &pos.x, sizeof x);
  std::memcpy(&y, &pos.y, sizeof y);
  std::uint64_t h = (address >> 3) ^ (text.size() * 0x9E3779B97F4A7C15u);
  h = (h ^ x) * 0x9E3779B97F4A7C15u;
  h = (h ^ y) * 0x9E3779B97F4A7C15u;
  return static_cast<std::size_t>(h >> 32) % kDrawnSlots;
}

}  // namespace

void note_missing(std::string_view shown) {
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (atlas != nullptr && !atlas->Fonts.empty()) note_missing_glyphs(*atlas->Fonts[0], shown);
}

Glyphs::Glyphs(std::string_view shown) : view_(shown) {
  note_missing(shown);
  if (shown.find("\xF0\x9F") == std::string_view::npos) return;
  thread_local std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> converted;
  thread_local std::uint64_t generation = 1;  // of `converted`, which a clear empties
  struct Slot {
    const std::string* key = nullptr;  // in `converted`, whose nodes stay put until cleared
    const std::string* glyphs = nullptr;
    std::uint64_t generation = 0;
  };
  thread_local std::array<Slot, kSlots> slots{};
  Slot& slot = slots[slot_of(shown)];
  if (slot.generation == generation && *slot.key == shown) {
    view_ = *slot.glyphs;
    return;
  }
  auto it = converted.find(shown);
  if (it == converted.end()) {
    if (converted.size() >= kGlyphsKept) {
      converted.clear();
      ++generation;
    }
    it = converted.emplace(std::string(shown), drawable(shown)).first;
  }
  slot = Slot{&it->first, &it->second, generation};
  view_ = it->second;
}

std::uint64_t font_epoch() {
  struct Seen {
    const ImGuiContext* context = nullptr;
    int frame = -1;
    std::uint64_t atlas = 0;
    std::uint64_t epoch = 1;
  };
  thread_local Seen seen;
  const ImGuiContext& g = *GImGui;
  if (seen.context == &g && seen.frame == g.FrameCount) return seen.epoch;
  std::uint64_t sum = 0xcbf29ce484222325u;
  const auto mix = [&sum](std::uint64_t v) { sum = (sum ^ v) * 0x100000001b3u; };
  const auto bits = [](float f) {
    std::uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return std::uint64_t{u};
  };
  if (const ImFontAtlas* atlas = g.IO.Fonts) {
    mix(reinterpret_cast<std::uintptr_t>(atlas));
    for (const ImFont* font : atlas->Fonts) {
      mix(reinterpret_cast<std::uintptr_t>(font));
      mix(bits(font->FontSize));
      mix(bits(font->FallbackAdvanceX));
      mix(reinterpret_cast<std::uintptr_t>(font->Glyphs.Data));
      mix(static_cast<std::uint64_t>(font->Glyphs.Size));
      mix(reinterpret_cast<std::uintptr_t>(font->IndexAdvanceX.Data));
      mix(static_cast<std::uint64_t>(font->IndexAdvanceX.Size));
      for (const int c : {' ', '0', 'W', 'i', 'm'})
        if (c < font->IndexAdvanceX.Size) mix(bits(font->IndexAdvanceX.Data[c]));
      // Where a few glyphs sit in the atlas: kept quads hold texture
      // coordinates, which an atlas packed anew changes.
      for (const ImWchar c : {ImWchar{'0'}, ImWchar{'W'}, ImWchar{'m'}, ImWchar{0xFFFD}})
        if (const ImFontGlyph* glyph = font->FindGlyphNoFallback(c)) {
          mix(bits(glyph->U0));
          mix(bits(glyph->V0));
        }
    }
    mix(static_cast<std::uint64_t>(atlas->TexWidth));
    mix(static_cast<std::uint64_t>(atlas->TexHeight));
  }
  if (seen.context != &g || sum != seen.atlas) ++seen.epoch;
  seen.context = &g;
  seen.frame = g.FrameCount;
  seen.atlas = sum;
  return seen.epoch;
}

ImVec2 text_size(std::string_view shown, float wrap) {
  struct Measured {
    std::string text;
    std::uint64_t epoch = 0;
    const ImFont* font = nullptr;
    float font_size = 0.0f;
    ImVec2 size;
  };
  thread_local std::array<Measured, kMeasuredSlots> slots{};
  const ImGuiContext& g = *GImGui;
  const std::uint64_t epoch = font_epoch();
  Measured& slot = slots[measured_slot_of(shown)];
  if (slot.epoch != epoch || slot.font != g.Font || slot.font_size != g.FontSize || slot.text != shown) {
    const Glyphs glyphs(shown);
    slot.size = ImGui::CalcTextSize(glyphs.begin(), glyphs.end(), /*hide_text_after_double_hash=*/false, -1.0f);
    slot.text.assign(shown);
    slot.epoch = epoch;
    slot.font = g.Font;
    slot.font_size = g.FontSize;
  }
  if (wrap <= 0.0f || fits_unwrapped(slot.size.x, wrap)) return slot.size;
  const Glyphs glyphs(shown);
  return ImGui::CalcTextSize(glyphs.begin(), glyphs.end(), /*hide_text_after_double_hash=*/false, wrap);
}

void add_text(ImDrawList* list, ImVec2 pos, ImU32 colour, std::string_view shown, const ImVec4* clip, float wrap) {
  const ImGuiContext& g = *GImGui;
  // The rectangle AddText culls against: the list's, narrowed to `clip`.
  ImVec4 culled = list->_CmdHeader.ClipRect;
  if (clip != nullptr) {
    culled.x = std::max(culled.x, clip->x);
    culled.y = std::max(culled.y, clip->y);
    culled.z = std::min(culled.z, clip->z);
    culled.w = std::min(culled.w, clip->w);
  }
  const bool fine_clip = clip != nullptr;
  const std::uint64_t epoch = font_epoch();
  thread_local std::array<DrawnText, kDrawnSlots> slots{};
  DrawnText& slot = slots[drawn_slot_of(shown, pos)];
  bool keep = false;
  if (slot.same(shown, epoch, g.Font, g.FontSize, pos, colour, culled, fine_clip, wrap)) {
    slot.seen = g.FrameCount;
    if (slot.kept) {
      const auto quad_count = static_cast<int>(slot.quads.size());
      if (quad_count == 0) return;
      list->PrimReserve(6 * quad_count, 4 * quad_count);
      ImDrawVert* v = list->_VtxWritePtr;
      ImDrawIdx* i = list->_IdxWritePtr;
      unsigned int at = list->_VtxCurrentIdx;
      for (const GlyphQuad& q : slot.quads) {
        v[0].pos = ImVec2(q.x0, q.y0);
        v[0].uv = ImVec2(q.u0, q.v0);
        v[0].col = q.colour;
        v[1].pos = ImVec2(q.x1, q.y0);
        v[1].uv = ImVec2(q.u1, q.v0);
        v[1].col = q.colour;
        v[2].pos = ImVec2(q.x1, q.y1);
        v[2].uv = ImVec2(q.u1, q.v1);
        v[2].col = q.colour;
        v[3].pos = ImVec2(q.x0, q.y1);
        v[3].uv = ImVec2(q.u0, q.v1);
        v[3].col = q.colour;
        i[0] = static_cast<ImDrawIdx>(at);
        i[1] = static_cast<ImDrawIdx>(at + 1);
        i[2] = static_cast<ImDrawIdx>(at + 2);
        i[3] = static_cast<ImDrawIdx>(at);
        i[4] = static_cast<ImDrawIdx>(at + 2);
        i[5] = static_cast<ImDrawIdx>(at + 3);
        v += 4;
        i += 6;
        at += 4;
      }
      list->_VtxWritePtr = v;
      list->_IdxWritePtr = i;
      list->_VtxCurrentIdx = at;
      return;
    }
    keep = true;
  } else if (!slot.kept || g.FrameCount - slot.seen > kDrawnStale || slot.seen > g.FrameCount) {
    slot.shown.assign(shown);
    slot.epoch = epoch;
    slot.font = g.Font;
    slot.font_size = g.FontSize;
    slot.pos = pos;
    slot.colour = colour;
    slot.clip = culled;
    slot.fine_clip = fine_clip;
    slot.wrap = wrap;
    slot.seen = g.FrameCount;
    slot.kept = false;
  }
  const Glyphs glyphs(shown);
  const int vertices_before = list->VtxBuffer.Size;
  const int indices_before = list->IdxBuffer.Size;
  const int commands_before = list->CmdBuffer.Size;
  const unsigned int first = list->_VtxCurrentIdx;
  list->AddText(g.Font, g.FontSize, pos, colour, glyphs.begin(), glyphs.end(), wrap, clip);
  // A text that started a new draw command (past 65,536 vertices) is not
  // kept: its indices restart from the new command's first vertex.
  if (!keep || list->CmdBuffer.Size != commands_before ||
      list->_VtxCurrentIdx - first != static_cast<unsigned int>(list->VtxBuffer.Size - vertices_before))
    return;
  slot.kept = as_quads(list->VtxBuffer.Data + vertices_before, list->VtxBuffer.Size - vertices_before,
                       list->IdxBuffer.Data + indices_before, list->IdxBuffer.Size - indices_before, first, slot.quads);
}

}  // namespace tarnis::app::ui::detail
