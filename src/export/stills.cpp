/*
 * Builds numbered file names for image sequences and writes float pictures to disk as OpenEXR or
 * Radiance HDR. save_float_image checks the sizes first, then opens one OutFile that both writers
 * send their bytes through: OpenEXR by way of ExrStream, stb by way of the write_to_file callback.
 * OutFile keeps the first error, so a failed write that a writer cannot report still surfaces in
 * close(), which has to be checked before success is returned. rgb_from_half_rgba stands apart and
 * turns half-float texels into the floats save_float_image takes.
 */
#include "export/stills.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <stb_image_write.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>

#include "platform/file.hpp"
#include "util/text.hpp"

namespace tarnis::export_ {
namespace {

namespace fs = std::filesystem;

std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return util::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// Goes through char8_t so the bytes are read as UTF-8; a plain std::string would be taken in the
// native narrow encoding, which on Windows need not be UTF-8.
fs::path path_of_utf8(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// A file we write ourselves, so that every failure (open, write, close) is
// seen and named: the image writers below report none of their own.
class OutFile {
 public:
  explicit OutFile(const fs::path& path) : path_(path) {
    errno = 0;
    file_ = platform::open_file(path, "wb");
    if (file_ == nullptr) error_ = errno;
  }
  ~OutFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would close the same handle a second time.
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  std::FILE* handle() const { return file_; }

  // Once a write has failed, later ones are refused, so error_ keeps the first cause. errno is
  // cleared because fwrite need not set it; a short write that leaves it at 0 counts as EIO.
  bool write(const void* bytes, std::size_t size) {
    if (file_ == nullptr || failed()) return false;
    errno = 0;
    if (std::fwrite(bytes, 1, size, file_) != size) error_ = errno != 0 ? errno : EIO;
    return !failed();
  }

  // Closes the file: success only when every byte reached it.
  util::Result<> close() {
    if (file_ != nullptr) {
      errno = 0;
      // fclose flushes what stdio still buffers, so a full disk may show only here. Clearing the
      // handle keeps the destructor from closing it again.
      const bool flushed = std::fclose(file_) == 0;
      file_ = nullptr;
      if (!flushed && !failed()) error_ = errno != 0 ? errno : EIO;
    }
    if (!failed()) return {};
    return error();
  }

  bool failed() const { return error_ != 0; }
  util::Error error() const { return util::Error(utf8_of(path_)).caused_by(errno_text(error_)); }

 private:
  fs::path path_;
  std::FILE* file_ = nullptr;
  int error_ = 0;
};

// OpenEXR's output stream over our file: a failed write throws, which the
// library passes up to writePixels.
class ExrStream final : public Imf::OStream {
 public:
  explicit ExrStream(OutFile& file, const std::string& name) : Imf::OStream(name.c_str()), file_(file) {}

  void write(const char c[], int n) override {
    if (n < 0 || !file_.write(c, static_cast<std::size_t>(n))) throw std::runtime_error("write failed");
  }
  std::uint64_t tellp() override {
    return static_cast<std::uint64_t>(platform::file_tell(file_.handle()));
  }
  void seekp(std::uint64_t pos) override {
    const int failed = platform::file_seek(file_.handle(), static_cast<std::int64_t>(pos), SEEK_SET);
    if (failed != 0) throw std::runtime_error("seek failed");
  }

 private:
  // Borrowed: the OutFile must outlive the stream.
  OutFile& file_;
};

void write_exr(OutFile& file, const std::string& name, std::uint32_t width, std::uint32_t height,
               std::span<const float> rgb) {
  Imf::Header header(static_cast<int>(width), static_cast<int>(height));
  Imf::FrameBuffer frame;
  // The three slices share one interleaved buffer, starting 0, 4 and 8 bytes in. At width 100 a
  // pixel is 12 bytes and a row 1200.
  const std::size_t x_stride = 3 * sizeof(float);
  const std::size_t y_stride = x_stride * width;
  // The library reads from the slices of an output file, never writes.
  char* base = const_cast<char*>(reinterpret_cast<const char*>(rgb.data()));
  const char* channels[] = {"R", "G", "B"};
  for (std::size_t c = 0; c < 3; ++c) {
    header.channels().insert(channels[c], Imf::Channel(Imf::FLOAT));
    frame.insert(channels[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), x_stride, y_stride));
  }
  ExrStream stream(file, name);
  // Declared after the stream so that it is destroyed first: its destructor still writes the line
  // offset table through it. The library swallows exceptions there, but a failed write stays
  // recorded in the OutFile.
  Imf::OutputFile out(stream, header);
  out.setFrameBuffer(frame);
  out.writePixels(static_cast<int>(height));
}

// stb's callback returns nothing, so a failed write cannot stop the encoder; the remaining calls
// then do nothing and close() reports the error.
void write_to_file(void* context, void* data, int size) {
  if (size > 0) static_cast<OutFile*>(context)->write(data, static_cast<std::size_t>(size));
}

bool is_exr(const fs::path& path) {
  const std::string ext = utf8_of(path.extension());
  // Setting bit 0x20 folds ASCII capitals, 'E' (0x45) to 'e' (0x65), so ".EXR" matches too. The
  // size test comes first to keep the indices in range.
  return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' &&
         (ext[3] | 0x20) == 'r';
}

float half_to_float(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1Fu;
  const std::uint32_t mantissa = h & 0x3FFu;
  if (exponent == 0) {  // zero and subnormals: mantissa x 2^-24, exact in a float
    const float v = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -v : v;
  }
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));  // infinities, NaN
  // Moves the exponent bias from 15 to 127, hence 112, and widens the mantissa from 10 to 23 bits.
  // For 1.0, 0x3C00, exponent 15 becomes 127 and the result is 0x3F800000.
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

}  // namespace

std::filesystem::path sequence_frame_path(const std::filesystem::path& chosen, std::uint32_t number,
                                          std::string_view extension) {
  // "out/show/" names the same last component as "out/show".
  fs::path named = chosen;
  while (named.has_relative_path() && named.filename().empty()) named = named.parent_path();

  std::string stem = "render";
  fs::path folder = chosen;  // a root or nothing: the name goes inside it
  if (named.has_relative_path()) {
    // Digits and underscores are stripped in any mix, so "v1_2" gives "v". A name of digits alone,
    // such as "0001.png", leaves an empty stem and frame 7 becomes "_00007.png".
    stem = utf8_of(named.filename().stem());
    folder = named.parent_path();
    while (!stem.empty() && (stem.back() == '_' || (stem.back() >= '0' && stem.back() <= '9'))) stem.pop_back();
  }
  const std::string name = fmt::format("{}_{:05}.{}", stem, number, extension);
  return folder / path_of_utf8(name);
}

util::Result<> save_float_image(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                                std::span<const float> rgb) {
  // Checked before anything is made: both formats take the sides as int,
  // and the values must be there for every pixel.
  constexpr std::uint32_t kMaxSide = std::numeric_limits<int>::max();
  const std::uint64_t row_values = std::uint64_t{width} * 3;
  // The order matters: height is known to be non-zero before the division, and the product is
  // known to fit before it is compared with rgb.size().
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      row_values > std::numeric_limits<std::uint64_t>::max() / height || rgb.size() < row_values * height) {
    return util::Error("bad picture size");
  }

  OutFile file(path);
  if (!file.is_open()) return file.error();
  const std::string name = utf8_of(path);
  util::Result<> written;
  if (is_exr(path)) {
    try {
      write_exr(file, name, width, height, rgb);
    } catch (const std::exception& e) {
      // ExrStream throws a bare "write failed", so the system error kept by the file is preferred
      // when there is one.
      written = file.failed() ? file.error() : util::Error(name).caused_by(e.what());
    }
  } else if (stbi_write_hdr_to_func(write_to_file, &file, static_cast<int>(width), static_cast<int>(height), 3,
                                    rgb.data()) == 0) {
    written = util::Error(name).caused_by("Radiance HDR could not be written");
  }
  // Closed after a failure too, because Windows refuses to remove a file that is still open. An
  // earlier error wins over the one from closing.
  util::Result<> closed = file.close();
  if (written && !closed) written = std::move(closed).error();
  if (!written) {
    std::error_code ignored;
    fs::remove(path, ignored);  // a torn picture is worse than none
  }
  return written;
}

std::vector<float> rgb_from_half_rgba(std::span<const std::uint8_t> texels) {
  const std::size_t pixels = texels.size() / 8;
  std::vector<float> rgb(pixels * 3);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t c = 0; c < 3; ++c) {
      std::uint16_t h = 0;
      // memcpy because the bytes need not be aligned for 16-bit reads. Pixel 2's green is read at
      // byte 18 and stored at rgb[7].
      std::memcpy(&h, texels.data() + 8 * p + 2 * c, sizeof h);
      const float v = half_to_float(h);
      rgb[3 * p + c] = v > 0.0f ? v : 0.0f;  // NaN fails the test too
    }
  }
  return rgb;
}

}  // namespace tarnis::export_
