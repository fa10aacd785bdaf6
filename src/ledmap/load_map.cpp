#include "ledmap/load_map.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "i18n/i18n.hpp"
#include "picture/decode.hpp"
#include "platform/bounded_run.hpp"
#include "platform/file.hpp"
#include "platform/memory.hpp"
#include "util/log.hpp"
#include "util/read_error.hpp"
#include "util/text.hpp"

namespace tarnis::ledmap {

namespace fs = std::filesystem;

namespace {

// A4 portrait, the page taken when a PDF's boxes leave no page.
constexpr double kA4Width = 595.28;
constexpr double kA4Height = 841.89;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_reading(const fs::path& path) {
  return File(platform::open_file(path, "rb"));
}

MapError stored_error(std::string_view tpl) { return MapError(i18n::deferred(tpl)); }
template <typename T>
MapError stored_error(std::string_view tpl, const T& value) {
  return MapError(i18n::deferred(tpl, value));
}

// The extension after the last "." of the file name, lower-cased; empty for
// a name without one or whose only dot comes first.
std::string extension_of(const fs::path& path) {
  const std::string name = util::file_name_text(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return util::to_lower(std::string_view(name).substr(dot + 1));
}

// The whole file, refused beyond `limit` bytes (checked while reading, so a
// file that grows meanwhile is refused too).
util::Result<std::vector<char>> read_at_most(const fs::path& path, std::uint64_t limit) {
  errno = 0;
  File file = open_for_reading(path);
  if (!file) return util::os_error(errno != 0 ? errno : EIO);
  std::vector<char> bytes;
  std::error_code ec;
  const auto hint = fs::file_size(path, ec);
  if (!ec && hint > limit) return util::Error("file larger than " + std::to_string(limit >> 20) + " MiB");
  if (!ec) bytes.reserve(static_cast<std::size_t>(hint));
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    if (bytes.size() + got > limit) return util::Error("file larger than " + std::to_string(limit >> 20) + " MiB");
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) {
      if (std::ferror(file.get())) return util::os_error(errno != 0 ? errno : EIO);
      break;
    }
  }
  return bytes;
}

// Poppler reports through one process-wide function: its messages go to
// our log, and the last one of this thread explains a document that fails
// to open. A damaged document can raise millions of them: the first
// kPopplerMessagesLogged of one load are logged, the rest only counted.
constexpr std::uint64_t kPopplerMessagesLogged = 20;
thread_local std::string last_poppler_message;
thread_local std::uint64_t poppler_messages = 0;

void poppler_message(const std::string& message, void*) {
  last_poppler_message = message;
  if (++poppler_messages <= kPopplerMessagesLogged) util::logger("tarnis::ledmap")->warn("poppler: {}", message);
}

// Starts the count of one load; its end logs how many were not shown.
struct PopplerMessages {
  PopplerMessages() {
    last_poppler_message.clear();
    poppler_messages = 0;
  }
  ~PopplerMessages() {
    if (poppler_messages > kPopplerMessagesLogged) {
      util::logger("tarnis::ledmap")
          ->warn("poppler: {} more messages of this document not logged", poppler_messages - kPopplerMessagesLogged);
    }
    poppler_messages = 0;
  }
  PopplerMessages(const PopplerMessages&) = delete;
  PopplerMessages& operator=(const PopplerMessages&) = delete;
};

// In the child that draws a page: nothing is logged there.
void quiet_poppler_message(const std::string&, void*) {}

void route_poppler_messages() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(&poppler_message, nullptr); });
}

util::Result<Picture, MapError> load_pdf(const fs::path& path, std::uint32_t target_width,
                                         const std::optional<PdfDrawBounds>& bounds_override) {
  auto bytes = read_at_most(path, kMaxPdfBytes);
  if (!bytes) return MapError(bytes.error()).context(i18n::deferred(i18n::key("đọc {}"), path));
  route_poppler_messages();
  const PopplerMessages messages;
  // Poppler keeps a pointer to the bytes: they outlive the document.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size())));
  if (!doc) {
    const std::string why = last_poppler_message.empty() ? "the document cannot be opened" : last_poppler_message;
    return stored_error(i18n::key("PDF không đọc được: {}"), why);
  }
  if (doc->is_locked()) return stored_error(i18n::key("PDF không đọc được: {}"), "the document is password-protected");
  if (doc->pages() < 1) return stored_error(i18n::key("PDF không có trang nào"));
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  if (!page) return stored_error(i18n::key("PDF không đọc được: {}"), "the first page cannot be read");

  const poppler::rectf media = page->page_rect(poppler::media_box);
  const poppler::rectf crop = page->page_rect(poppler::crop_box);
  double width = std::min(media.right(), crop.right()) - std::max(media.left(), crop.left());
  double height = std::min(media.bottom(), crop.bottom()) - std::max(media.top(), crop.top());
  if (!std::isfinite(width) || !std::isfinite(height) || std::abs(width) <= 1.0 / 4096 ||
      std::abs(height) <= 1.0 / 4096) {
    width = kA4Width;
    height = kA4Height;
  } else {
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
  }
  const poppler::page::orientation_enum orientation = page->orientation();
  if (orientation == poppler::page::landscape || orientation == poppler::page::seascape) std::swap(width, height);
  if (width <= 1.0 || height <= 1.0) return stored_error(i18n::key("trang PDF rỗng"));

  const PdfRaster raster = pdf_raster(width, height, target_width);
  const PdfDrawBounds bounds = bounds_override ? *bounds_override : pdf_draw_bounds(raster);
  const std::size_t stride = std::size_t{raster.width} * 4;
  Picture picture;
  picture.width = raster.width;
  picture.height = raster.height;
  const std::size_t size = stride * raster.height;
  // A large page picture is hundreds of megabytes: fault it in by large pages.
  picture.rgba.reserve(size);
  platform::advise_large_pages(picture.rgba.data(), size);
  picture.rgba.resize(size);
  // A damaged page can ask for gigabytes and minutes: it is drawn in a
  // child process within bounds, whose B, G, R, A rows land in the picture.
  std::optional<poppler::image> image;
  std::vector<std::uint8_t> packed;  // rows of a padded image, end to end
  const platform::BoundedRun run = platform::run_bounded(
      picture.rgba, platform::RunBounds{bounds.memory_bytes, bounds.time}, [&]() -> platform::WorkResult {
        // Nothing here may log: the logger's lock may be held by a thread
        // that is not in this process.
        poppler::set_debug_error_function(&quiet_poppler_message, nullptr);
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_paper_color(0xffffffffU);
        renderer.set_image_format(poppler::image::format_argb32);
        // The page is cut to exactly the pixel size worked out above, so a
        // page whose boxes gave way to A4 still renders at A4's size.
        const double dpi = 72.0 * raster.scale;
        image = renderer.render_page(page.get(), dpi, dpi, 0, 0, static_cast<int>(raster.width),
                                     static_cast<int>(raster.height));
        if (!image->is_valid() || image->format() != poppler::image::format_argb32 ||
            image->width() != static_cast<int>(raster.width) || image->height() != static_cast<int>(raster.height) ||
            image->bytes_per_row() < image->width() * 4) {
          return std::string("size");
        }
        const auto* rows = reinterpret_cast<const std::uint8_t*>(image->const_data());
        const auto from_stride = static_cast<std::size_t>(image->bytes_per_row());
        if (from_stride == stride) return std::span<const std::uint8_t>(rows, size);
        packed.resize(size);
        for (std::uint32_t y = 0; y < raster.height; ++y) {
          std::memcpy(packed.data() + stride * y, rows + from_stride * y, stride);
        }
        return std::span<const std::uint8_t>(packed);
      });
  const auto megabytes = static_cast<std::uint64_t>(bounds.memory_bytes >> 20);
  switch (run.end) {
    case platform::RunEnd::Done: break;
    case platform::RunEnd::Failed: return stored_error(i18n::key("kích thước ảnh PDF lạ"));
    case platform::RunEnd::OutOfMemory:
      return stored_error(i18n::key("Trang đầu của PDF cần hơn {} MB bộ nhớ để vẽ; tệp có thể bị hỏng"), megabytes);
    case platform::RunEnd::OutOfTime:
      return stored_error(i18n::key("Trang đầu của PDF vẽ lâu hơn {} giây; tệp có thể bị hỏng"),
                          static_cast<std::int64_t>((bounds.time.count() + 999) / 1000));
    case platform::RunEnd::Crashed:
      return stored_error(i18n::key("Trình vẽ PDF dừng bất thường ở trang đầu (tín hiệu {}); tệp có thể bị hỏng"),
                          run.signal);
    case platform::RunEnd::NotStarted:
      return stored_error(i18n::key("PDF không đọc được: {}"), run.reason);
  }
  // argb32 is B, G, R, A in memory: blue and red change places.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, raster.height, 64), [&](const auto& rows) {
    std::uint8_t* px = picture.rgba.data() + stride * rows.begin();
    std::uint8_t* const end_px = picture.rgba.data() + stride * rows.end();
    for (; px != end_px; px += 4) std::swap(px[0], px[2]);
  });
  return picture;
}

// The largest raster drawing read: far beyond what a picture within the
// pixel bounds needs, even uncompressed.
constexpr std::uint64_t kMaxRasterBytes = std::uint64_t{256} << 20;

util::Result<Picture, MapError> load_raster(const fs::path& path) {
  auto under_context = [&](MapError error) {
    return std::move(error).context(i18n::deferred(i18n::key("đọc ảnh {}"), path));
  };
  auto bytes = read_at_most(path, kMaxRasterBytes);
  if (!bytes) return under_context(MapError(bytes.error()));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  auto decoded = picture::decode(std::span(data, bytes->size()), picture::kPngJpeg,
                                 picture::Limits{kMaxPictureSide, kMaxPicturePixels});
  if (!decoded) return under_context(MapError(decoded.error()));
  Picture out;
  out.width = decoded->width;
  out.height = decoded->height;
  out.rgba = std::move(decoded->rgba);
  out.incomplete = decoded->incomplete;
  return out;
}

fs::path path_from_utf8(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace

PdfRaster pdf_raster(double width, double height, std::uint32_t target_width) {
  double scale = width >= 1500.0 ? 1.0 : std::max<double>(target_width, 1000.0) / width;
  const double longer = std::max(width, height);
  if (longer * scale > kMaxPictureSide) scale *= kMaxPictureSide / (longer * scale);
  const double area = width * scale * height * scale;
  if (area > static_cast<double>(kMaxPicturePixels)) scale *= std::sqrt(static_cast<double>(kMaxPicturePixels) / area);
  PdfRaster raster;
  // Rounding up may still step over a bound by a pixel: shrink a little more.
  for (int attempt = 0; attempt < 64; ++attempt) {
    // A hair below the exact product, so that 842 pt at 1920 / 842 pixels
    // per point is 1920 pixels and not 1921.
    const double w = std::max(std::ceil(width * scale - 1e-6), 1.0);
    const double h = std::max(std::ceil(height * scale - 1e-6), 1.0);
    raster = {scale, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    if (w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= static_cast<double>(kMaxPicturePixels)) break;
    scale *= 0.9999;
  }
  return raster;
}

MapError::MapError(const util::Error& error) {
  chain_.push_back(i18n::Deferred{{}, error.message()});
  for (const std::string& cause : error.causes()) chain_.push_back(i18n::Deferred{{}, cause});
}

MapError MapError::context(i18n::Deferred outer) && {
  chain_.insert(chain_.begin(), std::move(outer));
  return std::move(*this);
}

std::vector<std::string> MapError::causes() const {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < chain_.size(); ++i) out.push_back(chain_[i].shown());
  return out;
}

std::vector<i18n::Deferred> MapError::parts() const {
  std::vector<i18n::Deferred> out;
  for (const i18n::Deferred& line : chain_) {
    if (!out.empty()) out.push_back(i18n::Deferred{{}, ": "});
    out.push_back(line);
  }
  return out;
}

PdfDrawBounds pdf_draw_bounds(const PdfRaster& raster) {
  const std::uint64_t pixels = std::uint64_t{raster.width} * raster.height;
  PdfDrawBounds bounds;
  bounds.memory_bytes = (std::uint64_t{768} << 20) + 3 * 4 * pixels;
  bounds.time = std::chrono::milliseconds(10'000 + static_cast<std::int64_t>(pixels / 4'000));
  return bounds;
}

util::Result<Picture, MapError> load_map_image(const fs::path& path, std::uint32_t target_width,
                                               const std::optional<PdfDrawBounds>& pdf_bounds) {
  // A drawing within every bound can still meet a machine short of memory.
  try {
    if (extension_of(path) == "pdf") return load_pdf(path, target_width, pdf_bounds);
    return load_raster(path);
  } catch (const std::bad_alloc&) {
    return stored_error(i18n::key("Không đủ bộ nhớ để đọc {}"), path);
  }
}

fs::path map_image_path(const fs::path& folder, const fs::path& drawing) {
  const std::string name = util::file_name_text(drawing);
  std::string stem = "map";
  if (!name.empty()) {
    const std::size_t dot = name.rfind('.');
    stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }
  std::string safe;
  for (const char32_t cp : util::decode_utf8(stem)) {
    if (util::is_alphanumeric(cp) || cp == U'-') {
      util::append_utf8(safe, cp);
    } else {
      safe += '_';
    }
  }
  return folder / path_from_utf8("map_" + safe + ".png");
}

}  // namespace tarnis::ledmap
