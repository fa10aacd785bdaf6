#pragma once
// The rules behind the comp source picker and the Multiple comps window,
// apart from any frame: which entries the picker lists and in what order,
// the state lines of the comps, the screens each comp feeds, the source a
// new comp starts with, and which comp the pixel map shows after a removal.
//
// Comp numbers: 0 is the main comp, k >= 1 the extra comp stored at entry
// k - 1 of the project's extra sources (the interface shows them one
// higher: "Comp 1 (chính)", "Comp 2"...).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_dialog.hpp"
#include "project/screen.hpp"
#include "project/sources.hpp"

namespace tarnis::app {

// One line or block of the picker, top to bottom.
enum class PickerEntry : std::uint8_t {
  TestPattern,   // selectable "Test pattern (theo màn LED)"
  MapPicture,    // selectable "🗺 Hình map LED"
  Separator,
  NdiSearching,  // "Đang tìm nguồn NDI…"
  NdiSources,    // one selectable per found source, in list order
  NdiLoad,       // "🔌 Bật NDI (tìm nguồn Resolume)"
  NdiLoadError,  // the last load error, light red
  SyphonNote,    // "Syphon chỉ có trên macOS (cùng máy). Máy khác → dùng NDI."
  ImageFile,     // "🖼 Ảnh comp (PNG/JPG)…"
  VideoFile,     // "🎞 File video (cần ffmpeg)…"
};

// What the picker depends on besides the comp's current source.
struct PickerFacts {
  bool has_map = false;     // the project has an LED map
  bool ndi_loaded = false;  // the NDI runtime is loaded
  bool no_sources = true;   // the finder lists nothing (or there is no finder)
  bool load_error = false;  // a failed NDI load left its text
};

// The entries in their fixed order; a small list, kept off the heap.
struct PickerLayout {
  std::array<PickerEntry, 12> entries{};
  std::size_t count = 0;
  const PickerEntry* begin() const { return entries.data(); }
  const PickerEntry* end() const { return entries.data() + count; }
};
PickerLayout picker_layout(const PickerFacts& facts);

// How a found NDI source is listed: "NDI  " (two blanks, not translated)
// and the name as the network gave it.
inline constexpr std::string_view kNdiEntryPrefix = "NDI  ";

// The open-file dialog of the picker's file entries: one filter, "Ảnh"
// over png, jpg, jpeg, bmp, or "Video" over mp4, mov, avi, mkv, webm, m4v,
// each in the interface's language (a Japanese interface says 動画).
platform::FileDialog comp_file_dialog(bool video);

// The comp number a dialog for extra comp `index` carries; an index the
// number cannot hold gives a number no comp has, so its answer is dropped.
std::uint32_t extra_comp_number(std::size_t index);

// The main comp's line: "{}×{} · {:.0} fps · {}" of the size last received
// (else the project's comp size), the rate and the receiver's status text.
std::string main_comp_line(std::optional<std::pair<std::uint32_t, std::uint32_t>> received,
                           std::array<std::uint32_t, 2> comp_size, float rate, std::string_view status);

// An extra comp's line: "{} · {:.0} fps{} · {}" of its picture size (or
// "chưa có hình", translated), the rate, " · GPU trực tiếp" (translated)
// when a direct texture feeds it, and the status text.
std::string extra_comp_line(std::optional<std::pair<std::uint32_t, std::uint32_t>> size, float rate,
                            bool gpu_direct, std::string_view status);

// The number of screens each comp feeds, in one pass over the screens:
// `counts` becomes comps + 1 long, index = comp number; a screen naming no
// existing comp counts nowhere. The caller keeps `counts` between frames.
void count_screens_per_comp(std::span<const project::ScreenConfig> screens, std::size_t extra_comps,
                            std::vector<std::uint32_t>& counts);

// The source "➕ Thêm comp" appends: the first found NDI source (in list
// order) that neither the main comp nor any extra comp already takes, else
// the test pattern.
project::CompSource new_comp_source(std::span<const std::string> names, const project::CompSource& main,
                                    std::span<const project::CompSource> extras);

// The comp the pixel map shows after extra comp `removed` (0-based) went:
// the main comp when it showed the removed comp or any later one, else the
// same.
std::uint32_t pixel_map_comp_after_removal(std::uint32_t shown, std::size_t removed);

}  // namespace tarnis::app
