#pragma once
// Reading an LED map drawing into a picture: the first page of a PDF
// rendered by poppler, or a PNG or JPEG file (picture::decode); any other
// picture is refused as an unsupported format. Runs on a worker thread; nothing here is shared.
//
// Every drawing is hostile until read: a PDF is read whole only up to
// 256 MiB, a raster's size is checked against the picture bounds before its
// pixels are decoded, and a PDF page is rendered at a scale that keeps the
// picture inside the same bounds, in a child process with a memory limit
// and a deadline of its own (platform/bounded_run.hpp).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "i18n/shown.hpp"
#include "ledmap/picture.hpp"
#include "util/result.hpp"

namespace tarnis::ledmap {

// Picture bounds, shared with the other picture loaders.
inline constexpr std::uint32_t kMaxPictureSide = 16384;
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 26;
// The largest PDF read.
inline constexpr std::uint64_t kMaxPdfBytes = std::uint64_t{256} << 20;

// Why a drawing could not be read as a map: a message and its causes,
// outermost first ("đọc ảnh {}" above the decoder's reason), each kept as a
// deferred translation. The read runs on a worker and its failure is shown
// for as long as the user leaves it there: a language switch meanwhile
// reaches every line of it. Reasons of the system or a library (an errno
// text, poppler's own words) are shown as they are.
class MapError {
 public:
  explicit MapError(i18n::Deferred message) { chain_.push_back(std::move(message)); }
  // Every line of `error` as it stands: texts of no template.
  explicit MapError(const util::Error& error);

  // This error under an outer line.
  [[nodiscard]] MapError context(i18n::Deferred outer) &&;

  // As the interface shows it now: the outermost line, its causes, and
  // the whole chain joined by ": ".
  std::string message() const { return chain_.front().shown(); }
  std::vector<std::string> causes() const;
  std::string text() const { return i18n::shown(parts()); }
  // The chain as parts of a notice, ": " between them.
  std::vector<i18n::Deferred> parts() const;

  bool operator==(const MapError&) const = default;

 private:
  std::vector<i18n::Deferred> chain_;
};

// How a PDF page of `width` × `height` points (as displayed, rotation
// applied) is rendered when the composition is `target_width` pixels wide.
struct PdfRaster {
  double scale = 1.0;  // pixels per point
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// Pages at least 1500 points wide render at one pixel per point, narrower
// ones at max(target, 1000) pixels across; the scale then shrinks until the
// longer side is at most 16384 pixels and the picture at most 2^26 pixels.
// Pixel sizes are rounded up, as pdftoppm rounds them.
PdfRaster pdf_raster(double width, double height, std::uint32_t target_width);

// What drawing one PDF page may take: a damaged page (hundreds of
// thousands of nested graphics states) can ask for gigabytes and minutes.
struct PdfDrawBounds {
  std::uint64_t memory_bytes = 0;
  std::chrono::milliseconds time{0};
};
// The bounds of a page drawn at `raster`: 768 MiB besides three times the
// page's pixels (poppler's bitmap, its copy, ours), and ten seconds besides
// one more per four million pixels; several times what a sound page takes.
PdfDrawBounds pdf_draw_bounds(const PdfRaster& raster);

// The drawing at `path` as a picture. `target_width` (the composition's
// width) matters only for a PDF. The errors are the user's: "đọc {}" or
// "đọc ảnh {}" above the system's or the decoder's reason, or one of the PDF
// messages ("PDF không đọc được: {}", "PDF không có trang nào", "trang PDF
// rỗng", "kích thước ảnh PDF lạ"). A raster whose data was cut short or
// damaged (a JPEG not fully written or copied) decodes as far as it goes and
// comes back marked `incomplete`: its regions may be missing or cut, so the
// user is asked before they are used. A PDF page that goes past its bounds
// (`pdf_bounds`, else pdf_draw_bounds) is refused with what it went past:
// "Trang đầu của PDF cần hơn {} MB bộ nhớ để vẽ; tệp có thể bị hỏng",
// "Trang đầu của PDF vẽ lâu hơn {} giây; tệp có thể bị hỏng", or, when the
// renderer itself fails, "Trình vẽ PDF dừng bất thường ở trang đầu (tín
// hiệu {}); tệp có thể bị hỏng". No exception leaves this function.
util::Result<Picture, MapError> load_map_image(const std::filesystem::path& path, std::uint32_t target_width,
                                               const std::optional<PdfDrawBounds>& pdf_bounds = std::nullopt);

// Where the PNG copy of a drawing is kept: `folder` / "map_<stem>.png", the
// stem being the drawing's name up to its last "." with every character that
// is not a letter, a digit or "-" turned into "_" ("map" for a path without
// a file name): "LED Map (final).pdf" gives "map_LED_Map__final_.png".
std::filesystem::path map_image_path(const std::filesystem::path& folder, const std::filesystem::path& drawing);

}  // namespace tarnis::ledmap
