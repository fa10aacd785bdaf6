#include "app/timeline_ui/kept_drawing.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

namespace tarnis::app {

// What a drawn vertex depends on besides the painting itself.
struct KeptDrawing::Settings {
  const ImDrawListSharedData* data = nullptr;
  ImVec2 white_pixel;
  ImVec4 thin_line;  // the atlas's textures of 1- and 2-point lines
  ImVec4 thick_line;
  ImDrawListFlags flags = 0;
  float fringe = 1.0f;

  static Settings of(const ImDrawList& list) {
    Settings s;
    s.data = list._Data;
    s.white_pixel = list._Data->TexUvWhitePixel;
    if (list._Data->TexUvLines != nullptr) {
      s.thin_line = list._Data->TexUvLines[1];
      s.thick_line = list._Data->TexUvLines[2];
    }
    s.flags = list.Flags;
    s.fringe = list._FringeScale;
    return s;
  }
  bool operator==(const Settings& o) const {
    const auto same = [](ImVec4 a, ImVec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
    return data == o.data && white_pixel.x == o.white_pixel.x && white_pixel.y == o.white_pixel.y &&
           same(thin_line, o.thin_line) && same(thick_line, o.thick_line) && flags == o.flags && fringe == o.fringe;
  }
};

KeptDrawing::KeptDrawing() = default;
KeptDrawing::~KeptDrawing() = default;

namespace {

// Appends `from`'s vertices and indices to `into`'s current command. The
// commands of `from` that share a vertex offset index one run of vertices
// (up to 65,536 with 16-bit indices); each run is reserved at once, so
// `into` starts a new vertex offset between runs where it must.
void append(ImDrawList& into, const ImDrawList& from) {
  const int commands = from.CmdBuffer.Size;
  for (int c = 0; c < commands;) {
    const unsigned int offset = from.CmdBuffer[c].VtxOffset;
    int end = c + 1;
    while (end < commands && from.CmdBuffer[end].VtxOffset == offset) ++end;
    const unsigned int first_index = from.CmdBuffer[c].IdxOffset;
    const unsigned int index_end = from.CmdBuffer[end - 1].IdxOffset + from.CmdBuffer[end - 1].ElemCount;
    const unsigned int vertex_end =
        end < commands ? from.CmdBuffer[end].VtxOffset : static_cast<unsigned int>(from.VtxBuffer.Size);
    c = end;
    const int indices = static_cast<int>(index_end - first_index);
    const int vertices = static_cast<int>(vertex_end - offset);
    if (indices <= 0 || vertices <= 0) continue;
    into.PrimReserve(indices, vertices);
    const auto base = static_cast<ImDrawIdx>(into._VtxCurrentIdx);
    std::memcpy(into._VtxWritePtr, from.VtxBuffer.Data + offset, static_cast<std::size_t>(vertices) * sizeof(ImDrawVert));
    const ImDrawIdx* source = from.IdxBuffer.Data + first_index;
    for (int i = 0; i < indices; ++i) into._IdxWritePtr[i] = static_cast<ImDrawIdx>(source[i] + base);
    into._VtxWritePtr += vertices;
    into._IdxWritePtr += indices;
    into._VtxCurrentIdx += static_cast<unsigned int>(vertices);
  }
}

}  // namespace

void KeptDrawing::draw(ImDrawList* into, Key key, const std::function<void(Painter&)>& paint) {
  const Settings now = Settings::of(*into);
  const bool same = settings_ && *settings_ == now && key == key_;
  if (!same) {
    // A new key: most likely one frame of a drag, whose next frame has a
    // key of its own again. Painting straight into the list costs no copy.
    settings_ = std::make_unique<Settings>(now);
    key_ = key;
    kept_valid_ = false;
    DrawListPainter painter(into);
    paint(painter);
    ++paints_;
    return;
  }
  if (!kept_valid_) {
    if (!kept_ || kept_->_Data != into->_Data) kept_ = std::make_unique<ImDrawList>(into->_Data);
    kept_->_ResetForNewFrame();
    kept_->Flags = into->Flags;
    kept_->_FringeScale = into->_FringeScale;
    kept_->PushClipRectFullScreen();
    kept_->PushTextureID(into->_CmdHeader.TextureId);
    DrawListPainter painter(kept_.get());
    paint(painter);
    kept_valid_ = true;
    ++paints_;
  }
  append(*into, *kept_);
}

}  // namespace tarnis::app
