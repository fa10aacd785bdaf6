#include "resolume/screen_setup.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "util/text.hpp"

namespace tarnis::resolume {

namespace {

// ---- Errors with a position -------------------------------------------------

util::Error positioned(std::string_view text, std::size_t offset, std::string_view message) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column = line_start == std::string_view::npos ? offset + 1 : offset - line_start;
  return util::Error(fmt::format("{} at line {} column {}", message, line, column));
}

// The offset of the first byte that is not well-formed UTF-8. ASCII runs
// are passed over eight bytes at a time; the stretches between them are
// checked whole (an ASCII byte never falls inside a sequence).
std::optional<std::size_t> invalid_utf8_offset(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    for (std::uint64_t words[4]{}; i + 32 <= n; i += 32) {
      std::memcpy(words, bytes + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0) break;
    }
    for (std::uint64_t word = 0; i + 8 <= n; i += 8) {
      std::memcpy(&word, bytes + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (i < n && bytes[i] < 0x80) ++i;
    std::size_t end = i;
    while (end < n && bytes[end] >= 0x80) ++end;
    if (end > i) {
      if (const auto bad = util::first_invalid_utf8(text.substr(i, end - i))) return i + *bad;
    }
    i = end;
  }
  return std::nullopt;
}

// How often `c` occurs: blocks of 255 bytes counted into one byte each,
// a loop the compiler turns into wide compares.
std::size_t count_of(std::string_view text, char c) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < text.size(); i += 255) {
    const std::size_t end = std::min(text.size(), i + 255);
    unsigned char block = 0;
    for (std::size_t k = i; k < end; ++k) block = static_cast<unsigned char>(block + (text[k] == c ? 1 : 0));
    total += block;
  }
  return total;
}

// The offset of the `limit`+1-th `c`, when there are more than `limit`.
std::optional<std::size_t> beyond_count(std::string_view text, char c, std::size_t limit) {
  if (count_of(text, c) <= limit) return std::nullopt;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c && ++seen > limit) return i;
  }
  return std::nullopt;
}

// The checks made before any reader sees the text: its size and encoding.
std::optional<util::Error> check_encoding(std::string_view text) {
  if (text.size() > kMaxDocumentBytes) {
    return positioned(text, kMaxDocumentBytes, fmt::format("document larger than {} MiB", kMaxDocumentBytes >> 20));
  }
  if (const auto bad = invalid_utf8_offset(text)) {
    return positioned(text, *bad, fmt::format("invalid UTF-8 at byte {}", *bad));
  }
  // XML has no U+0000, and pugixml would read it as the end of the text.
  if (const void* nul = std::memchr(text.data(), 0, text.size())) {
    return positioned(text, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()), "NUL character");
  }
  return std::nullopt;
}

// The counts that bound how many nodes and attributes pugixml can
// allocate, checked before it sees the text. (The depth is checked by the
// walk: pugixml's parser does not recurse, and a million nested elements
// cost it no more than a million flat ones.) A count cannot pass its bound
// in a shorter document.
std::optional<util::Error> check_counts(std::string_view text) {
  if (const auto at = text.size() <= kMaxTags ? std::nullopt : beyond_count(text, '<', kMaxTags)) {
    return positioned(text, *at, fmt::format("more than {} tags", kMaxTags));
  }
  if (const auto at = text.size() <= kMaxEquals ? std::nullopt : beyond_count(text, '=', kMaxEquals)) {
    return positioned(text, *at, fmt::format("more than {} attributes", kMaxEquals));
  }
  return std::nullopt;
}

// ---- Values -----------------------------------------------------------------

bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Entity and character references resolved (pugixml has already turned
// tab, CR and LF into spaces). An unknown entity, a bare "&" or a reference
// to a character XML does not allow: nothing.
std::optional<std::string> decode_references(std::string_view raw) {
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    out.append(raw.substr(0, amp));
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp + 1);
    const std::size_t semi = raw.find(';');
    if (semi == std::string_view::npos) return std::nullopt;
    const std::string_view ref = raw.substr(0, semi);
    raw.remove_prefix(semi + 1);
    if (ref == "lt") {
      out += '<';
    } else if (ref == "gt") {
      out += '>';
    } else if (ref == "amp") {
      out += '&';
    } else if (ref == "apos") {
      out += '\'';
    } else if (ref == "quot") {
      out += '"';
    } else if (ref.size() >= 2 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !is_xml_char(cp)) {
        return std::nullopt;
      }
      util::append_utf8(out, static_cast<char32_t>(cp));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// One start tag as the walk sees it, from whichever reader: its name and
// its attributes in document order, each value as the XML reader left it
// (tab, carriage return and line feed already spaces, references not yet
// resolved). Views into memory that lives until the tag has been handled.
struct Attr {
  std::string_view name;
  std::string_view value;
  bool reference = true;  // false: the value holds no "&" for sure
  bool padded = false;    // kValuePadding bytes from the value's start are readable
};

struct Tag {
  std::string_view name;
  std::span<const Attr> attributes;
  std::size_t offset = 0;  // of the tag's "<" in the text

  // The first of repeated attributes counts.
  const Attr* find(std::string_view key) const {
    for (const Attr& a : attributes) {
      if (a.name == key) return &a;
    }
    return nullptr;
  }
};

// The attribute's value: nothing when absent, empty when it cannot be
// normalised.
std::optional<std::string> attribute(const Tag& tag, std::string_view name) {
  const Attr* a = tag.find(name);
  if (!a) return std::nullopt;
  return decode_references(a->value).value_or(std::string());
}

std::string attribute_or_empty(const Tag& tag, std::string_view name) {
  return attribute(tag, name).value_or(std::string());
}

// Plain decimals ("-12.5", "1080", ".5") of at most 15 digits, read
// exactly: the digits as an integer below 2^53 divided by a power of ten
// that a double holds exactly is one correctly rounded division, as
// from_chars would give. Nothing for any other shape.
std::optional<double> plain_decimal(std::string_view t) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = t.data();
  const char* const end = p + t.size();
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  const char* const whole = p;
  while (p != end && static_cast<unsigned>(*p - '0') <= 9) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  std::ptrdiff_t decimals = 0;
  const bool dot = p != end && *p == '.';
  if (dot) {
    const char* const fraction = ++p;
    while (p != end && static_cast<unsigned>(*p - '0') <= 9) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    decimals = p - fraction;
  }
  const std::ptrdiff_t digits = (p - whole) - (dot ? 1 : 0);
  if (p != end || digits == 0 || digits > 15) return std::nullopt;
  const double value = static_cast<double>(mantissa) / kPowers[decimals];
  return negative ? -value : value;
}

// A value with this many readable bytes from its start (its own, then
// whatever follows in the document) can be read eight bytes at a time.
constexpr std::size_t kValuePadding = 32;

// Eight bytes as a little-endian word: byte 0 is the first character.
std::uint64_t load_word(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

// 0x80 in each byte of `word` that is not an ASCII digit. `digits` holds
// each byte xor '0', which is the digit's value for a digit.
std::uint64_t non_digit_bytes(std::uint64_t digits) {
  return (((digits & (0x7F * kEveryByte)) + (0x76 * kEveryByte)) | digits) & (0x80 * kEveryByte);
}

// The first `count` (0..8) digit values of `digits` as one number, the
// first the most significant: the eight digits combined in pairs, quads and
// the whole by three multiplications instead of a digit-by-digit loop.
std::uint64_t digits_value(std::uint64_t digits, std::size_t count) {
  const std::uint64_t kept = count == 0 ? 0 : digits & (~0ULL >> (64 - 8 * count));
  // Leading zero digits in front: the number's last digit in byte 7.
  std::uint64_t v = kept << ((8 * (8 - count)) & 63);
  v = v * 10 + (v >> 8);
  constexpr std::uint64_t kLow = 0x000000FF000000FFULL;
  return (((v & kLow) * (100 + (1000000ULL << 32))) + (((v >> 16) & kLow) * (1 + (10000ULL << 32)))) >> 32;
}

// The common shape of a set-up's numbers, "-131.22484", "240", ".5": an
// optional "-", at most eight digits, an optional "." and at most eight
// more, fifteen digits in all, read a word at a time with the same exact
// division as plain_decimal. False for any other shape (the caller reads
// those the long way); `t` must have kValuePadding readable bytes. The
// answer goes through `out`: an optional<double> returned from here is
// stored in parts and read back whole, a stall on every number.
inline bool padded_decimal(std::string_view t, double& out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  static constexpr std::uint64_t kScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  if constexpr (std::endian::native != std::endian::little) return false;
  if (t.empty() || t.size() > 18) return false;
  const bool negative = t[0] == '-';
  const char* const whole = t.data() + (negative ? 1 : 0);
  const std::size_t rest = t.size() - (negative ? 1 : 0);
  const std::uint64_t whole_digits = load_word(whole) ^ (0x30 * kEveryByte);
  const std::uint64_t whole_stop = non_digit_bytes(whole_digits);
  const std::size_t w = std::min<std::size_t>(whole_stop == 0 ? 8 : std::countr_zero(whole_stop) / 8, rest);
  // Whole numbers and decimals alternate in a set-up: both take the same
  // road, without a branch to mispredict (a whole number's "fraction" is
  // the padding after it, counted as no digits).
  const bool dot = w < rest;
  const std::size_t f = dot ? rest - w - 1 : 0;
  const std::uint64_t fraction_digits = load_word(whole + w + 1) ^ (0x30 * kEveryByte);
  const std::uint64_t fraction_stop = non_digit_bytes(fraction_digits);
  const std::size_t fraction_run = fraction_stop == 0 ? 8 : std::countr_zero(fraction_stop) / 8;
  if ((dot && whole[w] != '.') || f > 8 || fraction_run < f) return false;
  if (w + f == 0 || w + f > 15) return false;
  const std::uint64_t mantissa = digits_value(whole_digits, w) * kScales[f] + digits_value(fraction_digits, f);
  const double value = static_cast<double>(static_cast<std::int64_t>(mantissa)) / kPowers[f];  // below 2^53
  out = negative ? -value : value;
  return true;
}

bool ascii_graphic(char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; }

// A decimal number, white space around it allowed; nothing when it is not
// one or not finite as a float.
std::optional<float> number(std::string_view text) {
  if (text.empty() || !ascii_graphic(text.front()) || !ascii_graphic(text.back())) text = util::trim(text);
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  if (const auto plain = plain_decimal(text)) {
    value = *plain;
  } else {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  }
  const auto narrowed = static_cast<float>(value);
  if (!std::isfinite(narrowed)) return std::nullopt;
  return narrowed;
}

// The number in a value that padded_decimal does not read (spaces, a
// "+", an exponent, references, many digits); false when there is none.
// Kept out of line so that the common road stays small.
[[gnu::noinline]] bool read_number_slowly(std::string_view raw, bool reference, float& out) {
  std::optional<float> value;
  if (!reference || raw.find('&') == std::string_view::npos) {
    value = number(raw);
  } else if (const std::optional<std::string> decoded = decode_references(raw)) {
    value = number(*decoded);
  }
  if (value) out = *value;
  return value.has_value();
}

// The number in an attribute value as a float; false when there is none.
// (Through `out`, not an optional<float>: that comes back in parts stored
// and read back whole, a stall on each of a set-up's many vertices.)
inline bool read_number(std::string_view raw, bool reference, bool padded, float& out) {
  if (double fast = 0; padded && !reference && padded_decimal(raw, fast)) {
    out = static_cast<float>(fast);
    return std::isfinite(out);
  }
  return read_number_slowly(raw, reference, out);
}

std::optional<float> number_value(std::string_view raw, bool reference = true, bool padded = false) {
  float value = 0;
  return read_number(raw, reference, padded, value) ? std::optional<float>(value) : std::nullopt;
}

std::optional<float> number_attribute(const Tag& tag, std::string_view name) {
  const Attr* a = tag.find(name);
  if (!a) return std::nullopt;
  return number_value(a->value, a->reference, a->padded);
}

// An unsigned integer with an optional "+"; nothing for anything else or
// an overflow.
template <typename T>
std::optional<T> unsigned_integer(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `text` equal to the literal `word`: a compare of known length, which the
// compiler does inline, where string_view's == calls memcmp.
template <std::size_t N>
bool named(std::string_view text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

bool boolean(std::string_view text) { return text != "0"; }

std::uint8_t flip_value(std::string_view text) {
  return static_cast<std::uint8_t>(unsigned_integer<std::uint8_t>(util::trim(text)).value_or(0) & 3U);
}

// "controlWidth" and the like: truncated toward zero, negative 0.
std::uint32_t count_attribute(const Tag& tag, std::string_view name) {
  const std::optional<float> value = number_attribute(tag, name);
  if (!value || *value <= 0) return 0;
  if (*value >= 4294967295.0F) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(*value);
}

std::uint32_t rounded_size(float value) {
  const float r = std::round(value);
  if (r >= 4294967295.0F) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// "width" and "height" when both are numbers of at least 1.
std::optional<Size> size_attributes(const Tag& tag) {
  const std::optional<float> w = number_attribute(tag, "width");
  const std::optional<float> h = number_attribute(tag, "height");
  if (!w || !h || *w < 1 || *h < 1) return std::nullopt;
  return Size{rounded_size(*w), rounded_size(*h)};
}

// ---- The walk ---------------------------------------------------------------

enum class Collect { Nothing, InputRect, OutputRect, InputContour, MaskContour, HomographySrc, HomographyDst, Bezier };

struct Frame {
  std::string_view name;  // into the parsed document
  int params = -1;        // stack index of the nearest open "Params", this one included
  int group = -1;         // a "Params" element's "name": its index in the walk's group names
};

struct OpenSlice {
  Slice slice;
  std::size_t depth = 0;  // open elements around the slice element
};

struct OpenMask {
  project::Mask mask{{}, true};
  bool enabled = true;
};

float manhattan(const Point& a, const Point& b) { return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]); }

util::Error not_advanced_output() {
  return util::Error(std::string(i18n::tr("không phải file Advanced Output của Resolume")));
}

// The walk over the elements of a document, fed by one of the readers
// below: `enter` for each start tag (an empty-element tag is entered and
// left at once), `leave` for each end tag, `finish` at the end.
class Walker {
 public:
  explicit Walker(std::string_view text) : text_(text) {}

  std::size_t open_elements() const { return stack_.size(); }
  std::string_view open_name() const { return parent_name(); }

  void enter(const Tag& tag) {
    const std::string_view name = tag.name;
    start(tag, name);
    Frame frame{name, stack_.empty() ? -1 : stack_.back().params};
    if (named(name, "Params")) {
      frame.params = static_cast<int>(stack_.size());
      frame.group = static_cast<int>(group_names_.size());
      group_names_.push_back(attribute_or_empty(tag, "name"));
    }
    stack_.push_back(frame);
  }

  // An empty-element tag: entered and left at once. A vertex, the most
  // common of them, only adds its point.
  void enter_and_leave(const Tag& tag) {
    if (named(tag.name, "v")) {
      if (mode_ != Collect::Nothing && points_.size() < kMaxPoints) vertex(tag);
      return;
    }
    enter(tag);
    leave();
  }

  // A vertex tag read by the plain reader straight from its two values.
  void vertex(const Attr& x, const Attr& y) {
    if (mode_ != Collect::Nothing && points_.size() < kMaxPoints) add_vertex(x, y);
  }

  void leave() {
    const std::string_view name = stack_.back().name;
    if (stack_.back().group >= 0) group_names_.pop_back();
    stack_.pop_back();
    end(name);
  }

  util::Result<ScreenSetup> finish() {
    while (!stack_.empty()) leave();
    if (!root_seen_ && setup_.slices.empty()) return not_advanced_output();
    return std::move(setup_);
  }

  util::Error too_deep(std::size_t offset) const {
    return positioned(text_, offset, fmt::format("elements nested deeper than {} levels", kMaxDepth));
  }

 private:
  std::string_view parent_name() const { return stack_.empty() ? std::string_view() : stack_.back().name; }

  void start(const Tag& node, std::string_view name) {
    if (named(name, "v")) {  // most elements of a set-up
      if (mode_ != Collect::Nothing && points_.size() < kMaxPoints) vertex(node);
      return;
    }
    const std::string_view parent = parent_name();
    if (named(name, "XmlState")) {
      if (setup_.name.empty()) setup_.name = attribute_or_empty(node, "name");
    } else if (named(name, "versionInfo")) {
      auto part = [&](const char* key) { return attribute(node, key).value_or("?"); };
      setup_.version = part("majorVersion") + "." + part("minorVersion") + "." + part("microVersion");
    } else if (named(name, "ScreenSetup")) {
      if (!root_seen_) setup_.preset_file = std::string(util::trim(attribute_or_empty(node, "presetFile")));
      root_seen_ = true;
    } else if (named(name, "CurrentCompositionTextureSize")) {
      if (auto size = size_attributes(node)) setup_.comp_size = size;
    } else if (named(name, "Screen")) {
      if (named(parent, "screens")) {
        Screen screen;
        if (auto n = attribute(node, "name")) screen.name = std::move(*n);
        setup_.screens.push_back(std::move(screen));
        screen_ = setup_.screens.size() - 1;
        inside_screen_ = true;
      }
    } else if (name.size() >= 13 && name.starts_with("OutputDevice")) {
      if (inside_screen_) {
        Screen& screen = setup_.screens[screen_];
        screen.output = output_device_from(name.substr(12));
        screen.output_name = attribute_or_empty(node, "name");
        if (auto size = size_attributes(node)) screen.output_size = size;
      }
    } else if (named(name, "Slice") || named(name, "Polygon")) {
      if (named(parent, "layers") && !slice_) open_slice(node, named(name, "Polygon"));
    } else if (named(name, "Mask") || named(name, "Crop")) {
      if (named(parent, "layers") && !slice_) ++setup_.other_layers;
    } else if (named(name, "DmxSlice")) {
      if (named(parent, "layers") && !slice_) ++setup_.dmx_slices;
    } else if (named(name, "InputRect") || named(name, "OutputRect")) {
      if (slice_ && stack_.size() == slice_->depth + 1) {
        const bool input = named(name, "InputRect");
        collect(input ? Collect::InputRect : Collect::OutputRect);
        (input ? slice_->slice.input_orientation : slice_->slice.output_orientation) =
            number_attribute(node, "orientation").value_or(0.0F);
      }
    } else if (named(name, "InputContour")) {
      if (slice_) collect(Collect::InputContour);
    } else if (named(name, "SliceMask")) {
      if (slice_) mask_ = OpenMask{};
    } else if (named(name, "Contour")) {
      if (mask_) collect(Collect::MaskContour);
    } else if (named(name, "BezierWarper")) {
      if (slice_) {
        bezier_width_ = count_attribute(node, "controlWidth");
        bezier_height_ = count_attribute(node, "controlHeight");
      }
    } else if (named(name, "vertices")) {
      if (named(parent, "BezierWarper")) collect(Collect::Bezier);
    } else if (named(name, "src") || named(name, "dst")) {
      if (named(parent, "Homography")) collect(named(name, "src") ? Collect::HomographySrc : Collect::HomographyDst);
    } else if (named(name, "Param") || named(name, "ParamRange") || named(name, "ParamChoice")) {
      parameter(node);
    }
  }

  void end(std::string_view name) {
    if (named(name, "v")) return;
    if (named(name, "InputRect") || named(name, "OutputRect")) {
      if (mode_ == Collect::InputRect || mode_ == Collect::OutputRect) {
        if (slice_ && points_.size() >= 4) {
          Quad& quad = mode_ == Collect::InputRect ? slice_->slice.input_quad : slice_->slice.output_quad;
          std::copy_n(points_.begin(), 4, quad.begin());
        }
        mode_ = Collect::Nothing;
      }
    } else if (named(name, "InputContour")) {
      if (mode_ == Collect::InputContour) {
        mode_ = Collect::Nothing;
        if (slice_ && points_.size() >= 3) slice_->slice.masks.push_back(project::Mask{{points_}, true});
      }
    } else if (named(name, "Contour")) {
      if (mode_ == Collect::MaskContour) {
        mode_ = Collect::Nothing;
        if (mask_ && points_.size() >= 3) mask_->mask.contours.push_back(points_);
      }
    } else if (named(name, "SliceMask")) {
      if (mask_) {
        if (slice_ && mask_->enabled && !mask_->mask.contours.empty()) {
          slice_->slice.masks.push_back(std::move(mask_->mask));
        }
        mask_.reset();
      }
    } else if (named(name, "vertices")) {
      if (mode_ == Collect::Bezier) {
        bezier_ = points_;
        mode_ = Collect::Nothing;
      }
    } else if (named(name, "src") || named(name, "dst")) {
      if (mode_ == Collect::HomographySrc || mode_ == Collect::HomographyDst) {
        (mode_ == Collect::HomographySrc ? homography_src_ : homography_dst_) = points_;
        mode_ = Collect::Nothing;
      }
    } else if (named(name, "Slice") || named(name, "Polygon")) {
      if (slice_ && stack_.size() == slice_->depth) finish_slice();
    } else if (named(name, "Screen")) {
      if (inside_screen_ && named(parent_name(), "screens")) {
        for (Slice& s : setup_.slices) {
          if (s.screen == screen_) s.screen_name = setup_.screens[screen_].name;
        }
        inside_screen_ = false;
      }
    }
  }

  // A vertex's "x" and "y", found in one pass over its attributes (the
  // first of each counts).
  void vertex(const Tag& node) {
    const Attr* x = nullptr;
    const Attr* y = nullptr;
    for (const Attr& a : node.attributes) {
      if (a.name.size() != 1) continue;
      if (a.name[0] == 'x' && !x) x = &a;
      if (a.name[0] == 'y' && !y) y = &a;
      if (x && y) break;
    }
    if (x && y) add_vertex(*x, *y);
  }

  void add_vertex(const Attr& x, const Attr& y) {
    Point p{};
    if (read_number(x.value, x.reference, x.padded, p[0]) && read_number(y.value, y.reference, y.padded, p[1])) {
      points_.push_back(p);
    }
  }

  void collect(Collect mode) {
    points_.clear();
    mode_ = mode;
  }

  void open_slice(const Tag& node, bool polygon) {
    OpenSlice open;
    open.depth = stack_.size();
    Slice& s = open.slice;
    s.unique_id = unsigned_integer<std::uint64_t>(attribute_or_empty(node, "uniqueId")).value_or(0);
    s.screen = inside_screen_ ? screen_ : 0;
    if (s.screen < setup_.screens.size()) s.screen_name = setup_.screens[s.screen].name;
    s.polygon = polygon;
    slice_ = std::move(open);
    homography_src_.clear();
    homography_dst_.clear();
    bezier_.clear();
    bezier_width_ = 0;
    bezier_height_ = 0;
  }

  void parameter(const Tag& node) {
    const int at = stack_.empty() ? -1 : stack_.back().params;
    const std::string_view group =
        at >= 0 ? std::string_view(group_names_[static_cast<std::size_t>(stack_[static_cast<std::size_t>(at)].group)])
                : std::string_view();
    const std::string_view owner = at >= 1 ? stack_[static_cast<std::size_t>(at) - 1].name : std::string_view();
    const std::string key = attribute_or_empty(node, "name");
    if (mask_) {
      if (!named(group, "Input Mask")) return;
      if (named(key, "Enabled")) mask_->enabled = boolean(attribute_or_empty(node, "value"));
      // An inverted mask hides what lies inside its contours.
      if (named(key, "Invert")) mask_->mask.keep_inside = !boolean(attribute_or_empty(node, "value"));
      return;
    }
    if (slice_) {
      const bool belongs = (at >= 0 && static_cast<std::size_t>(at) == slice_->depth + 1) || named(owner, "Slice") ||
                           named(owner, "Polygon");
      if (!belongs) return;
      Slice& s = slice_->slice;
      if (named(group, "Input") && named(key, "Input Source")) {
        s.source = attribute_or_empty(node, "value");
      } else if (named(group, "Common") && named(key, "Name")) {
        s.name = attribute_or_empty(node, "value");
      } else if (named(group, "Common") && named(key, "Enabled")) {
        s.enabled = boolean(attribute_or_empty(node, "value"));
      } else if (named(group, "Output") && named(key, "Flip")) {
        s.flip = flip_value(attribute_or_empty(node, "value"));
      }
      return;
    }
    if (inside_screen_ && named(group, "Params") && named(owner, "Screen")) {
      Screen& screen = setup_.screens[screen_];
      if (named(key, "Name")) {
        std::string value = attribute_or_empty(node, "value");
        if (!value.empty()) screen.name = std::move(value);
      } else if (named(key, "Enabled")) {
        screen.enabled = boolean(attribute_or_empty(node, "value"));
      }
    }
  }

  void finish_slice() {
    Slice s = std::move(slice_->slice);
    slice_.reset();
    if (s.name.empty()) s.name = "Slice " + std::to_string(setup_.slices.size() + 1);
    float min_x = s.input_quad[0][0];
    float min_y = s.input_quad[0][1];
    float max_x = min_x;
    float max_y = min_y;
    for (const Point& p : s.input_quad) {
      min_x = std::min(min_x, p[0]);
      min_y = std::min(min_y, p[1]);
      max_x = std::max(max_x, p[0]);
      max_y = std::max(max_y, p[1]);
    }
    s.input_bounds = {min_x, min_y, max_x - min_x, max_y - min_y};
    s.warped = warped(s.output_quad);
    setup_.slices.push_back(std::move(s));
  }

  bool warped(const Quad& out) const {
    if (!homography_src_.empty() && homography_src_.size() == homography_dst_.size()) {
      for (std::size_t i = 0; i < homography_src_.size(); ++i) {
        if (manhattan(homography_src_[i], homography_dst_[i]) > 0.75F) return true;
      }
      return false;
    }
    const std::uint64_t w = bezier_width_;
    const std::uint64_t h = bezier_height_;
    if (w < 2 || h < 2 || bezier_.size() != w * h) return false;
    for (std::size_t i = 0; i < bezier_.size(); ++i) {
      const float u = static_cast<float>(i % w) / static_cast<float>(w - 1);
      const float v = static_cast<float>(i / w) / static_cast<float>(h - 1);
      Point top{};
      Point bottom{};
      Point expected{};
      for (int k = 0; k < 2; ++k) {
        top[k] = out[0][k] + (out[1][k] - out[0][k]) * u;
        bottom[k] = out[3][k] + (out[2][k] - out[3][k]) * u;
        expected[k] = top[k] + (bottom[k] - top[k]) * v;
      }
      if (manhattan(bezier_[i], expected) > 1.0F) return true;
    }
    return false;
  }

  std::string_view text_;
  ScreenSetup setup_;
  bool root_seen_ = false;
  std::vector<Frame> stack_;
  std::vector<std::string> group_names_;  // of the open "Params" elements, outermost first
  std::size_t screen_ = 0;
  bool inside_screen_ = false;
  std::optional<OpenSlice> slice_;
  std::optional<OpenMask> mask_;
  Collect mode_ = Collect::Nothing;
  std::vector<Point> points_;
  std::vector<Point> homography_src_;
  std::vector<Point> homography_dst_;
  std::vector<Point> bezier_;
  std::uint32_t bezier_width_ = 0;
  std::uint32_t bezier_height_ = 0;
};

// ---- The readers -------------------------------------------------------------

// pugixml's document, walked by its own traversal (a loop over the parent
// links, no recursion) that hands over each node in document order with its
// depth; the elements left open above that depth end there. Every document
// can take this road; it alone words the errors of a malformed one.
class DocumentVisitor : public pugi::xml_tree_walker {
 public:
  explicit DocumentVisitor(Walker& walker) : walker_(walker) {}

  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element) return true;
    const auto level = static_cast<std::size_t>(depth());
    while (walker_.open_elements() > level) walker_.leave();
    // The node's offset is its name's; the tag starts one before.
    const auto offset = static_cast<std::size_t>(std::max<std::ptrdiff_t>(node.offset_debug() - 1, 0));
    if (level >= kMaxDepth) {
      error_ = walker_.too_deep(offset);
      return false;
    }
    attributes_.clear();
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      attributes_.push_back({a.name(), a.value()});
    }
    walker_.enter(Tag{node.name(), attributes_, offset});
    return true;
  }

  std::optional<util::Error> error_;

 private:
  Walker& walker_;
  std::vector<Attr> attributes_;
};

util::Result<ScreenSetup> read_with_pugixml(std::string_view text) {
  pugi::xml_document doc;
  // References are decoded by us (an unknown entity empties the value
  // instead of failing the document); DTD entities are never expanded.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_wconv_attribute, pugi::encoding_utf8);
  // An empty or comment-only document holds no set-up at all, which is
  // what the user needs to hear rather than the parser's wording.
  if (parsed.status == pugi::status_no_document_element) return not_advanced_output();
  if (!parsed) return positioned(text, static_cast<std::size_t>(std::max<std::ptrdiff_t>(parsed.offset, 0)), parsed.description());
  Walker walker(text);
  DocumentVisitor visitor(walker);
  doc.traverse(visitor);
  if (visitor.error_) return std::move(*visitor.error_);
  return walker.finish();
}

// The plain reader: one pass straight over the text, no document built, for
// the shape the media server writes: an optional XML declaration at the
// start, then one element tree of start, end and empty-element tags with
// double- or single-quoted attributes and text between them. Anything else
// (a comment, a doctype, CDATA, a processing instruction, a name outside
// ASCII, a tab or line break inside an attribute value, text outside the
// root, nesting past kMaxDepth) and every error gives nothing, and the
// document goes to pugixml: on what this reader accepts, both give the same
// tags with the same attribute values, so the set-up is the same.
class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : text_(text) {}

  std::optional<util::Result<ScreenSetup>> read() {
    Walker walker(text_);
    const std::size_t n = text_.size();
    std::size_t tags = 0;  // "<" characters met
    if (text_.starts_with("<?xml ")) {
      const std::size_t end = text_.find("?>");
      if (end == std::string_view::npos) return std::nullopt;
      tags = count_of(text_.substr(0, end), '<');
      at_ = end + 2;
    }
    bool root_done = false;
    bool root_seen = false;
    while (at_ < n) {
      if (text_[at_] != '<') {
        const std::size_t next = std::min(text_.find('<', at_), n);
        if (walker.open_elements() == 0 && !blank(text_.substr(at_, next - at_))) return std::nullopt;
        at_ = next;
        continue;
      }
      const std::size_t tag_at = at_;
      ++at_;
      if (at_ >= n || ++tags > kMaxTags) return std::nullopt;
      if (text_[at_] == '/') {
        ++at_;
        const std::string_view name = read_name();
        skip_space();
        if (name.empty() || at_ >= n || text_[at_] != '>' || walker.open_elements() == 0 ||
            walker.open_name() != name) {
          return std::nullopt;
        }
        ++at_;
        walker.leave();
        root_done = walker.open_elements() == 0;
        continue;
      }
      if (root_done || walker.open_elements() >= kMaxDepth) return std::nullopt;
      const std::string_view name = read_name();
      if (name.empty()) return std::nullopt;
      root_seen = true;
      if (named(name, "v") && plain_vertex(walker)) {
        root_done = walker.open_elements() == 0;
        continue;
      }
      attributes_.clear();
      bool empty_element = false;
      for (;;) {
        const bool spaced = skip_space();
        if (at_ >= n) return std::nullopt;
        if (text_[at_] == '>') {
          ++at_;
          break;
        }
        if (text_[at_] == '/') {
          if (at_ + 1 >= n || text_[at_ + 1] != '>') return std::nullopt;
          at_ += 2;
          empty_element = true;
          break;
        }
        if (!spaced) return std::nullopt;
        const std::string_view key = read_name();
        if (key.empty() || at_ + 1 >= n || text_[at_] != '=') return std::nullopt;
        const char quote = text_[at_ + 1];
        if (quote != '"' && quote != '\'') return std::nullopt;
        const std::size_t value_at = at_ + 2;
        std::size_t close = value_at;
        bool reference = false;
        for (; close < n && text_[close] != quote; ++close) {
          const std::uint8_t classes = kClasses[static_cast<unsigned char>(text_[close])];
          if ((classes & kNotInValue) != 0) return std::nullopt;
          reference = reference || (classes & kAmpersand) != 0;
        }
        if (close >= n) return std::nullopt;
        attributes_.push_back({key, text_.substr(value_at, close - value_at), reference, n - value_at >= kValuePadding});
        at_ = close + 1;
      }
      if (empty_element) {
        walker.enter_and_leave(Tag{name, attributes_, tag_at});
        root_done = walker.open_elements() == 0;
      } else {
        walker.enter(Tag{name, attributes_, tag_at});
      }
    }
    if (!root_seen || walker.open_elements() != 0) return std::nullopt;
    return walker.finish();
  }

 private:
  enum : std::uint8_t { kSpace = 1, kNameStart = 2, kNameChar = 4, kNotInValue = 8, kAmpersand = 16 };
  static constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (const char c : {' ', '\t', '\n', '\r'}) classes[static_cast<unsigned char>(c)] |= kSpace;
    for (int c = 0; c < 256; ++c) {
      const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
      if (start) classes[c] |= kNameStart | kNameChar;
      if ((c >= '0' && c <= '9') || c == '-' || c == '.') classes[c] |= kNameChar;
    }
    for (const char c : {'<', '\t', '\n', '\r'}) classes[static_cast<unsigned char>(c)] |= kNotInValue;
    classes[static_cast<unsigned char>('&')] |= kAmpersand;
    return classes;
  }();
  static bool is(char c, std::uint8_t what) { return (kClasses[static_cast<unsigned char>(c)] & what) != 0; }
  static bool space(char c) { return is(c, kSpace); }
  static bool blank(std::string_view t) { return std::all_of(t.begin(), t.end(), space); }

  // The rest of a vertex tag as the server writes it, ` x="…" y="…"/>`,
  // read without the general attribute loop and handed to the walk as
  // one; false (nothing read) for any other spelling, which that loop reads.
  bool plain_vertex(Walker& walker) {
    const std::size_t n = text_.size();
    std::size_t at = at_;
    Attr values[2];
    for (Attr& value : values) {
      const char key = &value == values ? 'x' : 'y';
      if (at + 4 > n || text_[at] != ' ' || text_[at + 1] != key || text_[at + 2] != '=' || text_[at + 3] != '"') {
        return false;
      }
      const std::size_t value_at = at + 4;
      std::size_t close = value_at;
      for (; close < n && text_[close] != '"'; ++close) {
        if (is(text_[close], kNotInValue | kAmpersand)) return false;
      }
      if (close >= n) return false;
      value = Attr{{}, text_.substr(value_at, close - value_at), false, n - value_at >= kValuePadding};
      at = close + 1;
    }
    if (at + 2 > n || text_[at] != '/' || text_[at + 1] != '>') return false;
    at_ = at + 2;
    walker.vertex(values[0], values[1]);
    return true;
  }

  bool skip_space() {
    const std::size_t from = at_;
    while (at_ < text_.size() && space(text_[at_])) ++at_;
    return at_ > from;
  }

  // A name of ASCII letters, digits and "_:-." not starting with a digit,
  // "-" or "."; empty when none stands here (or it runs into a byte past
  // ASCII, which ends the plain reading).
  std::string_view read_name() {
    const std::size_t from = at_;
    if (at_ >= text_.size() || !is(text_[at_], kNameStart)) return {};
    while (at_ < text_.size() && is(text_[at_], kNameChar)) ++at_;
    if (at_ < text_.size() && static_cast<unsigned char>(text_[at_]) >= 0x80) return {};
    return text_.substr(from, at_ - from);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<Attr> attributes_;
};

}  // namespace

i18n::Deferred no_slices_message(const ScreenSetup& setup) {
  if (setup.dmx_slices > 0) {
    return i18n::deferred(i18n::key("File XML chỉ có slice DMX — slice DMX không nằm trên màn hình nào."));
  }
  return i18n::deferred(i18n::key("File XML không có slice nào."));
}

std::string slice_label(const Slice& slice) { return slice.screen_name + " / " + slice.name; }

OutputDevice output_device_from(std::string_view rest) {
  std::string lower(rest);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "ndi") return OutputDevice::Ndi;
  if (lower == "syphon") return OutputDevice::Syphon;
  if (lower == "spout") return OutputDevice::Spout;
  if (lower == "display") return OutputDevice::Display;
  if (lower == "virtual") return OutputDevice::Virtual;
  if (lower.find("syphon") != std::string::npos) return OutputDevice::Syphon;
  if (lower.find("spout") != std::string::npos) return OutputDevice::Spout;
  if (lower.find("ndi") != std::string::npos) return OutputDevice::Ndi;
  return OutputDevice::None_;
}

util::Result<ScreenSetup> parse_screen_setup(std::string_view text) {
  if (auto error = check_encoding(text)) return std::move(*error);
  // The plain reader meets every "<" of what it reads and gives up past
  // kMaxTags of them, so below kMaxEquals bytes, where the "=" count cannot
  // fail, the counts are left to the documents that go to pugixml. Above,
  // both are counted first, so that their errors come in the same order.
  const bool counted = text.size() > kMaxEquals;
  if (counted) {
    if (auto error = check_counts(text)) return std::move(*error);
  }
  if (auto plain = PlainReader(text).read()) return std::move(*plain);
  if (!counted) {
    if (auto error = check_counts(text)) return std::move(*error);
  }
  return read_with_pugixml(text);
}

}  // namespace tarnis::resolume
