// The reader: one pass over the text straight into the record, without an
// intermediate tree. Failures unwind by a private exception that never leaves
// this file; read_into turns it into a json::Error with line and column.

#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "project/json.hpp"
#include "project/json_text.hpp"
#include "util/text.hpp"

namespace tarnis::json {

namespace {

// Values read into the record nest at most this deep; skipped values do
// not count.
constexpr int kMaxDepth = 127;

// Where the position of a failure points: at the byte that could not be
// taken, or just after the last byte that was taken.
struct Failure {
  std::string message;
  // Counted in bytes from the start of the text. Line and column are worked out from it in
  // to_error, so the reader need not count lines as it goes.
  std::size_t offset;
  bool after;
};

// Takes an int so that the -1 that peek() gives at the end of the text can be passed in and is
// simply no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end the plain run of a string: the quote, the backslash and
// the control bytes.
constexpr auto make_string_stops() {
  // Starts all false and marks 34 bytes: the 32 control bytes, the quote and the backslash. Bytes
  // from 0x80 up stay false, so multi-byte characters belong to the plain run. The index must be
  // an unsigned char.
  struct Table {
    bool v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = true;
  t.v['"'] = true;
  t.v['\\'] = true;
  return t;
}
constexpr auto kStringStop = make_string_stops();

// A number token as scanned: its bytes and its form.
struct Number {
  // Both pointers lead into the text being read; `begin` is on the minus sign when there is one.
  const char* begin;
  const char* end;
  bool integer;   // no fraction, no exponent
  bool negative;
};

// A number as a value of its own, for the messages and the integer kinds.
struct NumberValue {
  // Negative keeps the absolute value in `magnitude`, so even -9223372036854775808 fits.
  enum Kind { Unsigned, Negative, Float } kind;
  std::uint64_t magnitude = 0;  // Unsigned, Negative
  double real = 0.0;            // Float
};

// Whether a number that does not fit a float is too large (rather than too
// close to zero): the decimal exponent of its first significant digit.
bool beyond_range(const Number& n) {
  const char* q = n.begin + (n.negative ? 1 : 0);
  const char* int_end = q;
  while (int_end < n.end && is_digit(*int_end)) ++int_end;
  // `lead` is the power of ten of the first significant digit: 3 for 1234.5 and -4 for 0.00012.
  long long lead = 0;
  bool found = false;
  for (const char* d = q; d < int_end; ++d) {
    if (*d != '0') {
      lead = (int_end - d) - 1;
      found = true;
      break;
    }
  }
  const char* t = int_end;
  if (t < n.end && *t == '.') {
    ++t;
    const char* fraction = t;
    for (; t < n.end && is_digit(*t); ++t) {
      if (!found && *t != '0') {
        lead = -(t - fraction) - 1;
        found = true;
      }
    }
  }
  // All digits are zero, so the value is zero whatever the exponent says.
  if (!found) return false;
  if (t < n.end && (*t == 'e' || *t == 'E')) {
    ++t;
    const bool minus = *t == '-';
    if (*t == '+' || *t == '-') ++t;
    long long e = 0;
    // The cap keeps a very long exponent from overflowing; ten times the cap still fits a long
    // long.
    for (; t < n.end; ++t) e = std::min(e * 10 + (*t - '0'), 1000000000000LL);
    lead += minus ? -e : e;
  }
  // The sign is enough, since this is asked only about numbers that failed to convert, and those
  // lie far from 1.
  return lead >= 0;
}

// Names a number for the "found" half of a message. A float is shown by its value as append_float
// prints it, not by its spelling in the text.
std::string describe(const NumberValue& v) {
  std::string s;
  switch (v.kind) {
    case NumberValue::Unsigned: return "integer `" + std::to_string(v.magnitude) + "`";
    case NumberValue::Negative: return "integer `-" + std::to_string(v.magnitude) + "`";
    case NumberValue::Float:
      s = "floating point `";
      detail::append_float(s, v.real, false);
      s += '`';
      return s;
  }
  return s;
}

// A string inside a message: quoted, with quotes, backslashes and control
// characters escaped so the message stays on one line.
std::string quoted_for_message(std::string_view text) {
  std::string s = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static const char hex[] = "0123456789abcdef";
          s += "\\u{";
          if (c >= 0x10) s += hex[c >> 4];
          s += hex[c & 15];
          s += '}';
        } else {
          s += c;
        }
    }
  }
  s += '"';
  return s;
}

// The default covers U64 and Usize, which are both treated as 64 bits wide.
std::uint64_t max_of(Kind kind) {
  switch (kind) {
    case Kind::U8: return 0xFF;
    case Kind::U16: return 0xFFFF;
    case Kind::U32: return 0xFFFFFFFF;
    default: return std::numeric_limits<std::uint64_t>::max();
  }
}

// The casts cut off high bits, so the caller compares `v` with max_of first. `out` must point to
// an integer of exactly the width that `kind` stands for.
void store_unsigned(Kind kind, void* out, std::uint64_t v) {
  switch (kind) {
    case Kind::U8: *static_cast<std::uint8_t*>(out) = static_cast<std::uint8_t>(v); break;
    case Kind::U16: *static_cast<std::uint16_t*>(out) = static_cast<std::uint16_t>(v); break;
    case Kind::U32: *static_cast<std::uint32_t*>(out) = static_cast<std::uint32_t>(v); break;
    default: *static_cast<std::uint64_t*>(out) = v; break;
  }
}

// Which fields of a record object have been seen.
class SeenSet {
 public:
  // Up to 256 fields fit the four inline words without an allocation. Beyond that big_ is filled,
  // and its being non-empty is what tells test and set which store to use.
  explicit SeenSet(std::size_t n) {
    if (n > kInline * 64) big_.assign(n, false);
  }
  // `i` must be below the count given to the constructor; for 70, the inline store looks at bit 6
  // of word 1.
  bool test(std::size_t i) const { return big_.empty() ? (bits_[i / 64] >> (i % 64)) & 1 : big_[i]; }
  void set(std::size_t i) {
    if (big_.empty()) {
      bits_[i / 64] |= std::uint64_t{1} << (i % 64);
    } else {
      big_[i] = true;
    }
  }

 private:
  static constexpr std::size_t kInline = 4;
  std::uint64_t bits_[kInline] = {};
  std::vector<bool> big_;
};

// Walks the text once with the cursor p_, guided by a TypeDesc: read() picks the method for the
// kind, and that method writes through `out` and calls read() for nested values. Each method may
// start before whitespace and ends just past its value. Failures are thrown as Failure, which
// leaves the target partly written and the reader of no further use. The order of calls is read(),
// then finish().
class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  void read(const TypeDesc& type, void* out);

  // read() stops right after the value, so text such as "1 2" is refused only here.
  void finish() {
    if (peek() != -1) fail_at(p_, "trailing characters");
  }

 private:
  [[noreturn]] void fail_at(const char* where, std::string message) const {
    throw Failure{std::move(message), static_cast<std::size_t>(where - begin_), false};
  }
  [[noreturn]] void fail_after(const char* where, std::string message) const {
    throw Failure{std::move(message), static_cast<std::size_t>(where - begin_), true};
  }

  // The next byte after whitespace, or -1 at the end of the text.
  int peek() {
    // p_ itself moves over the whitespace. After any result but -1 the byte is at *p_, not yet
    // taken, and peeking again gives the same answer.
    while (p_ < end_) {
      const char c = *p_;
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
      ++p_;
    }
    return -1;
  }

  // Takes the rest of null, true or false; the caller has matched and passed the first letter.
  // What follows the word is left to the next check.
  void ident(const char* rest) {
    for (; *rest; ++rest) {
      if (p_ == end_) fail_after(p_, "EOF while parsing a value");
      // The wrong byte counts as taken, so the position falls on it.
      if (*p_ != *rest) fail_after(p_ + 1, "expected ident");
      ++p_;
    }
  }

  // Called with p_ on the opening bracket and paired with leave() on every normal way out. The
  // limit is tested before the bracket is taken, so the 128th level is reported at its own
  // bracket.
  void enter() {
    if (++depth_ > kMaxDepth) fail_at(p_, "recursion limit exceeded");
    ++p_;
  }
  void leave() { --depth_; }

  std::string_view string_token();
  void escape();
  std::uint32_t hex4();
  Number number_token();
  NumberValue number_value(const Number& n);
  double to_double(const Number& n);
  [[noreturn]] void invalid_type(const std::string& expected);

  bool next_element(bool& first);
  void end_fixed();
  bool next_key(bool& first);
  void colon();

  void read_bool(void* out);
  void read_unsigned(const TypeDesc& type, void* out);
  void read_float(const TypeDesc& type, void* out);
  void read_list(const TypeDesc& type, void* out);
  void read_fixed(const TypeDesc& type, void* out);
  void read_pair(const TypeDesc& type, void* out);
  void read_map(const TypeDesc& type, void* out);
  void read_record(const TypeDesc& type, void* out);
  void read_record_array(const RecordDesc& record, void* out);
  void read_enum(const TypeDesc& type, void* out);
  void read_unit();
  void skip_value();

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  // A key view may point here, so such a view must be used up before the value after it is read.
  std::string scratch_;
  // One bit for each open bracket, used by skip_value. Words stay from one call to the next, so
  // their old bits mean nothing.
  std::vector<std::uint64_t> skip_stack_;
};

// A string at p_ (on its opening quote); the view points into the text, or
// into scratch_ when the string holds escapes, and lives until the next
// string is read.
std::string_view Reader::string_token() {
  ++p_;
  const char* start = p_;
  while (p_ < end_ && !kStringStop.v[static_cast<unsigned char>(*p_)]) ++p_;
  if (p_ == end_) fail_at(p_, "EOF while parsing a string");
  // The common case: no escape was met, so the view points into the text and nothing is copied.
  if (*p_ == '"') {
    std::string_view s(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return s;
  }
  // The run stopped at a backslash or a control byte. What was passed so far moves to scratch_,
  // and the loop below goes on from there.
  scratch_.assign(start, p_);
  for (;;) {
    if (p_ == end_) fail_at(p_, "EOF while parsing a string");
    const char c = *p_;
    if (c == '"') {
      ++p_;
      return scratch_;
    }
    if (c == '\\') {
      escape();
    } else if (static_cast<unsigned char>(c) < 0x20) {
      fail_at(p_, "control character (\\u0000-\\u001F) found while parsing a string");
    } else {
      // `c` is no stop byte here, so the run holds at least one byte and the loop always advances.
      const char* run = p_;
      while (p_ < end_ && !kStringStop.v[static_cast<unsigned char>(*p_)]) ++p_;
      scratch_.append(run, p_);
    }
  }
}

std::uint32_t Reader::hex4() {
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    if (p_ == end_) fail_at(p_, "unexpected end of hex escape");
    const int v = hex_value(*p_);
    if (v < 0) {
      if (i == 0) fail_at(p_, "invalid escape");
      fail_at(p_, "unexpected end of hex escape");
    }
    n = n * 16 + static_cast<std::uint32_t>(v);
    ++p_;
  }
  return n;
}

// Starts with p_ on the backslash and appends the decoded character to scratch_, so string_token
// must have copied the text before it there first.
void Reader::escape() {
  ++p_;  // the backslash
  if (p_ == end_) fail_at(p_, "EOF while parsing a string");
  const char c = *p_;
  switch (c) {
    case '"': scratch_ += '"'; break;
    case '\\': scratch_ += '\\'; break;
    case '/': scratch_ += '/'; break;
    case 'b': scratch_ += '\b'; break;
    case 'f': scratch_ += '\f'; break;
    case 'n': scratch_ += '\n'; break;
    case 'r': scratch_ += '\r'; break;
    case 't': scratch_ += '\t'; break;
    case 'u': {
      ++p_;
      std::uint32_t cp = hex4();
      if (cp >= 0xDC00 && cp <= 0xDFFF) fail_after(p_, "lone leading surrogate in hex escape");
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail_after(p_, "lone leading surrogate in hex escape");
        p_ += 2;
        const std::uint32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) fail_after(p_, "lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      util::append_utf8(scratch_, static_cast<char32_t>(cp));
      // hex4 has already passed the last digit. Falling through to the shared step below would
      // swallow the byte after the escape.
      return;
    }
    default: fail_at(p_, "invalid escape");
  }
  ++p_;
}

// Scans with `q` and moves p_ only once the whole number is accepted; a failure points at the byte
// that broke the form. The byte after the number is not judged here.
Number Reader::number_token() {
  const char* b = p_;
  const char* q = p_;
  const bool negative = *q == '-';
  if (negative) ++q;
  if (q == end_ || !is_digit(*q)) fail_at(q, "invalid number");
  if (*q == '0') {
    ++q;
    // A zero must not be followed by another digit, so 01 fails at the 1.
    if (q < end_ && is_digit(*q)) fail_at(q, "invalid number");
  } else {
    while (q < end_ && is_digit(*q)) ++q;
  }
  bool integer = true;
  if (q < end_ && *q == '.') {
    integer = false;
    ++q;
    if (q == end_ || !is_digit(*q)) fail_at(q, "invalid number");
    while (q < end_ && is_digit(*q)) ++q;
  }
  if (q < end_ && (*q == 'e' || *q == 'E')) {
    integer = false;
    ++q;
    if (q < end_ && (*q == '+' || *q == '-')) ++q;
    if (q == end_ || !is_digit(*q)) fail_at(q, "invalid number");
    while (q < end_ && is_digit(*q)) ++q;
  }
  p_ = q;
  return {b, q, integer, negative};
}

double Reader::to_double(const Number& n) {
  double d = 0.0;
  const std::from_chars_result r = std::from_chars(n.begin, n.end, d);
  // Both directions report the same error code. 1e999 is too large and fails, while -1e-999 is too
  // close to zero and becomes -0.0, keeping its sign.
  if (r.ec == std::errc::result_out_of_range) {
    if (beyond_range(n)) fail_after(n.end, "number out of range");
    d = n.negative ? -0.0 : 0.0;
  }
  return d;
}

// Integers that fit are integers; the rest (fractions, exponents, -0, beyond
// the integer ranges) are floats.
NumberValue Reader::number_value(const Number& n) {
  if (n.integer) {
    std::uint64_t u = 0;
    // The sign is skipped because from_chars takes no minus for an unsigned type.
    // 18446744073709551616 does not fit and goes on as a float.
    const std::from_chars_result r = std::from_chars(n.begin + (n.negative ? 1 : 0), n.end, u);
    if (r.ec == std::errc{}) {
      if (!n.negative) return {NumberValue::Unsigned, u};
      // Negative integers reach down to -2^63. -0 has magnitude 0 and falls through, so that the
      // float can keep its sign.
      if (u != 0 && u <= (std::uint64_t{1} << 63)) return {NumberValue::Negative, u};
    }
  }
  NumberValue v{NumberValue::Float};
  v.real = to_double(n);
  return v;
}

// The value at p_ is of the wrong kind: name what it is.
void Reader::invalid_type(const std::string& expected) {
  // A scalar is read to its end so that the message can name it and the position falls after it.
  // If it is malformed, its own error is thrown instead. Arrays and objects are reported at their
  // bracket without a look inside.
  std::string found;
  switch (peek()) {
    case -1: fail_at(p_, "EOF while parsing a value");
    case 'n': ++p_; ident("ull"); found = "null"; break;
    case 't': ++p_; ident("rue"); found = "boolean `true`"; break;
    case 'f': ++p_; ident("alse"); found = "boolean `false`"; break;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      const Number n = number_token();
      found = describe(number_value(n));
      break;
    }
    case '"': found = "string " + quoted_for_message(string_token()); break;
    case '[': fail_at(p_, "invalid type: sequence, expected " + expected);
    case '{': fail_at(p_, "invalid type: map, expected " + expected);
    default: fail_at(p_, "expected value");
  }
  fail_after(p_, "invalid type: " + found + ", expected " + expected);
}

// Arrays: true when another element follows (p_ on it); false on the "]".
bool Reader::next_element(bool& first) {
  int c = peek();
  // The bracket is not taken; the caller steps over it.
  if (c == ']') return false;
  if (first) {
    if (c == -1) fail_at(p_, "EOF while parsing a list");
    // `first` must start as true for each array. Once it is cleared, every further call demands a
    // comma before the next element.
    first = false;
    return true;
  }
  if (c != ',') {
    if (c == -1) fail_at(p_, "EOF while parsing a list");
    fail_at(p_, "expected `,` or `]`");
  }
  ++p_;
  c = peek();
  if (c == ']') fail_at(p_, "trailing comma");
  if (c == -1) fail_at(p_, "EOF while parsing a value");
  return true;
}

// After the last element an array of fixed length takes.
void Reader::end_fixed() {
  // Unlike next_element, this takes the closing bracket itself.
  int c = peek();
  if (c == ']') {
    ++p_;
    return;
  }
  // Too many elements fail in any case; the look past the comma only picks the message, so that
  // [1,2,] is told apart from [1,2,3].
  if (c == ',') {
    ++p_;
    c = peek();
    if (c == ']') fail_at(p_, "trailing comma");
    if (c == -1) fail_at(p_, "EOF while parsing a list");
    fail_at(p_, "trailing characters");
  }
  if (c == -1) fail_at(p_, "EOF while parsing a list");
  fail_at(p_, "trailing characters");
}

// Objects: true when another key follows (p_ on its quote); false on "}".
bool Reader::next_key(bool& first) {
  // As with arrays, the closing brace is left for the caller to take.
  int c = peek();
  if (c == '}') return false;
  if (first) {
    first = false;
  } else if (c == ',') {
    ++p_;
    c = peek();
    if (c == '}') fail_at(p_, "trailing comma");
    if (c == -1) fail_at(p_, "EOF while parsing a value");
  } else {
    if (c == -1) fail_at(p_, "EOF while parsing an object");
    fail_at(p_, "expected `,` or `}`");
  }
  // Only the first key can meet the end of the text here; after a comma that was caught above. The
  // quote test below serves both paths.
  if (c == -1) fail_at(p_, "EOF while parsing an object");
  if (c != '"') fail_at(p_, "key must be a string");
  return true;
}

void Reader::colon() {
  const int c = peek();
  if (c == ':') {
    ++p_;
    return;
  }
  if (c == -1) fail_at(p_, "EOF while parsing an object");
  fail_at(p_, "expected `:`");
}

// `out` must point to a live object of the very type that `type` describes, since each branch
// casts the pointer without a check.
void Reader::read(const TypeDesc& type, void* out) {
  switch (type.kind) {
    case Kind::Bool: read_bool(out); return;
    case Kind::U8: case Kind::U16: case Kind::U32: case Kind::U64: case Kind::Usize:
      read_unsigned(type, out);
      return;
    case Kind::F32: case Kind::F64: read_float(type, out); return;
    case Kind::String:
      if (peek() != '"') invalid_type(type.expected);
      // assign copies the bytes, which is needed because the view ends with the next string.
      static_cast<std::string*>(out)->assign(string_token());
      return;
    case Kind::Path: {
      if (peek() != '"') invalid_type(type.expected);
      // The char8_t view built from this makes the path take the bytes as UTF-8 on every platform,
      // not in the narrow encoding of the system.
      const std::string_view s = string_token();
      *static_cast<std::filesystem::path*>(out) =
          std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(s.data()), s.size()));
      return;
    }
    case Kind::Optional:
      // The letter n alone decides for null, so with nested optionals the outermost one is
      // emptied. Otherwise emplace makes the inner object first and read() then fills it.
      if (peek() == 'n') {
        ++p_;
        ident("ull");
        type.optional->reset(out);
      } else {
        read(type.inner(), type.optional->emplace(out));
      }
      return;
    case Kind::List: read_list(type, out); return;
    case Kind::Fixed: read_fixed(type, out); return;
    case Kind::Pair: read_pair(type, out); return;
    case Kind::Map: read_map(type, out); return;
    case Kind::Record: read_record(type, out); return;
    case Kind::Enum: read_enum(type, out); return;
  }
}

void Reader::read_bool(void* out) {
  const int c = peek();
  if (c == 't') {
    ++p_;
    ident("rue");
    *static_cast<bool*>(out) = true;
  } else if (c == 'f') {
    ++p_;
    ident("alse");
    *static_cast<bool*>(out) = false;
  } else {
    invalid_type("a boolean");
  }
}

void Reader::read_unsigned(const TypeDesc& type, void* out) {
  const int c = peek();
  if (c != '-' && !is_digit(c)) invalid_type(type.expected);
  const Number n = number_token();
  const NumberValue v = number_value(n);
  // The form of the number matters, not just its value: 1.0 is a float and gives an invalid type
  // below, while 300 for a U8 or -1 gives an invalid value.
  if (v.kind == NumberValue::Unsigned && v.magnitude <= max_of(type.kind)) {
    store_unsigned(type.kind, out, v.magnitude);
    return;
  }
  if (v.kind == NumberValue::Float) fail_after(p_, "invalid type: " + describe(v) + ", expected " + type.expected);
  fail_after(p_, "invalid value: " + describe(v) + ", expected " + type.expected);
}

void Reader::read_float(const TypeDesc& type, void* out) {
  const int c = peek();
  if (c != '-' && !is_digit(c)) invalid_type(type.expected);
  const Number n = number_token();
  if (type.kind == Kind::F64) {
    *static_cast<double*>(out) = to_double(n);
    return;
  }
  float f = 0.0f;
  // Converts straight from the text to f32; going through a double could round twice.
  const std::from_chars_result r = std::from_chars(n.begin, n.end, f);
  if (r.ec == std::errc::result_out_of_range) {
    if (beyond_range(n)) {
      // Called only for its failure, the result is dropped: 1e999 throws here, while 1e39 returns
      // and becomes FLT_MAX.
      to_double(n);  // fails beyond the f64 range
      // Beyond the f32 range: the largest f32, so the value stays finite.
      f = n.negative ? -FLT_MAX : FLT_MAX;
    } else {
      f = n.negative ? -0.0f : 0.0f;
    }
  }
  *static_cast<float*>(out) = f;
}

void Reader::read_list(const TypeDesc& type, void* out) {
  if (peek() != '[') invalid_type(type.expected);
  enter();
  const ListOps& ops = *type.list;
  // Reading replaces what the list held. The pointer from append serves one element and is not
  // kept across the next append.
  ops.clear(out);
  const TypeDesc& inner = type.inner();
  bool first = true;
  while (next_element(first)) read(inner, ops.append(out));
  // next_element left p_ on the "]".
  ++p_;
  leave();
}

void Reader::read_fixed(const TypeDesc& type, void* out) {
  if (peek() != '[') invalid_type(type.expected);
  enter();
  const TypeDesc& inner = type.inner();
  bool first = true;
  for (std::size_t i = 0; i < type.count; ++i) {
    if (!next_element(first)) {
      // The array closed too early. Stepping over the bracket puts the position on it; [5] with a
      // count of 3 gives "invalid length 1".
      ++p_;
      fail_after(p_, "invalid length " + std::to_string(i) + ", expected " + type.expected);
    }
    // Elements lie `stride` bytes apart: with a stride of 4 the third one is written at offset 8.
    read(inner, static_cast<char*>(out) + i * type.stride);
  }
  end_fixed();
  leave();
}

// Works like read_fixed with a length of 2, but each half has its own descriptor and accessor.
void Reader::read_pair(const TypeDesc& type, void* out) {
  if (peek() != '[') invalid_type(type.expected);
  enter();
  bool first = true;
  for (int i = 0; i < 2; ++i) {
    if (!next_element(first)) {
      ++p_;
      fail_after(p_, "invalid length " + std::to_string(i) + ", expected " + type.expected);
    }
    if (i == 0) {
      read(type.inner(), type.pair->first(out));
    } else {
      read(type.inner2(), type.pair->second(out));
    }
  }
  end_fixed();
  leave();
}

void Reader::read_map(const TypeDesc& type, void* out) {
  if (peek() != '{') invalid_type(type.expected);
  enter();
  const MapOps& ops = *type.map;
  ops.clear(out);
  const TypeDesc& inner = type.inner();
  bool first = true;
  while (next_key(first)) {
    // The slot is fetched before the value is read, because the key view does not outlive the next
    // string. There is no check for repeated keys as in read_record; ops.slot decides what happens
    // to them.
    void* slot = ops.slot(out, string_token());
    colon();
    read(inner, slot);
  }
  ++p_;
  leave();
}

// A record comes either as an object with named fields or as an array with the fields in
// descriptor order.
void Reader::read_record(const TypeDesc& type, void* out) {
  const int c = peek();
  if (c == '[') {
    read_record_array(*type.record, out);
    return;
  }
  if (c != '{') invalid_type(type.expected);
  enter();
  const RecordDesc& record = *type.record;
  const std::size_t n = record.fields.size();
  SeenSet seen(n);
  // The field expected next. Keys in descriptor order match at the first comparison. After a jump
  // the hint follows: with fields a, b, c, d, a text starting at c searches once, then finds d at
  // once.
  std::size_t hint = 0;
  bool first = true;
  while (next_key(first)) {
    const std::string_view key = string_token();
    std::size_t index = n;
    if (hint < n && record.fields[hint].key == key) {
      index = hint;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (record.fields[i].key == key) {
          index = i;
          break;
        }
      }
    }
    // An unknown key is passed over, even when repeated, but its value must still be well-formed.
    if (index == n) {
      colon();
      skip_value();
      continue;
    }
    if (seen.test(index)) fail_after(p_, "duplicate field `" + std::string(key) + "`");
    seen.set(index);
    // `key` is not used from here on, since reading the value may overwrite the buffer behind it.
    hint = index + 1;
    colon();
    const FieldDesc& field = record.fields[index];
    read(field.type(), field.member(out));
  }
  ++p_;
  leave();
  // Settles the fields the text did not name. This runs after the closing brace, so a missing
  // required field is reported there, and only the first one in descriptor order.
  for (std::size_t i = 0; i < n; ++i) {
    if (seen.test(i)) continue;
    const FieldDesc& field = record.fields[i];
    switch (field.rule) {
      case Rule::Default: field.assign(field.member(out), field.default_value); break;
      case Rule::OptionalNone: field.type().optional->reset(field.member(out)); break;
      case Rule::Required: fail_after(p_, "missing field `" + std::string(field.key) + "`");
    }
  }
}

void Reader::read_record_array(const RecordDesc& record, void* out) {
  enter();
  const std::size_t n = record.fields.size();
  bool first = true;
  for (std::size_t i = 0; i < n; ++i) {
    const FieldDesc& field = record.fields[i];
    if (!next_element(first)) {
      ++p_;
      // The array ended before field i, so every remaining field must have a default; here even an
      // OptionalNone field counts as missing. With four fields of which only the third has a
      // default, [1,2] fills the third and fails with "invalid length 3".
      for (std::size_t j = i; j < n; ++j) {
        const FieldDesc& rest = record.fields[j];
        if (rest.rule != Rule::Default) {
          fail_after(p_, "invalid length " + std::to_string(j) + ", expected struct " + record.name + " with " +
                             std::to_string(n) + " elements");
        }
        rest.assign(rest.member(out), rest.default_value);
      }
      leave();
      return;
    }
    read(field.type(), field.member(out));
  }
  end_fixed();
  leave();
}

// One name stands alone, two are joined by "or", and more follow "one of" in descriptor order.
std::string unknown_variant(std::string_view name, const EnumDesc& e) {
  std::string s = "unknown variant `" + std::string(name) + "`, expected ";
  const std::size_t n = e.alts.size();
  if (n == 1) return s + "`" + e.alts[0].name + "`";
  if (n == 2) return s + "`" + e.alts[0].name + "` or `" + e.alts[1].name + "`";
  s += "one of ";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += "`" + e.alts[i].name + "`";
  }
  return s;
}

// Gives the number of alternatives when the name is unknown, so callers compare with that size
// before they index.
std::size_t find_variant(const EnumDesc& e, std::string_view name) {
  for (std::size_t i = 0; i < e.alts.size(); ++i) {
    if (e.alts[i].name == name) return i;
  }
  return e.alts.size();
}

// An alternative without a payload may be a plain string. Otherwise it is an object with the name
// as its single key.
void Reader::read_enum(const TypeDesc& type, void* out) {
  const EnumDesc& e = *type.enumeration;
  int c = peek();
  if (c == '"') {
    const std::string_view name = string_token();
    const std::size_t index = find_variant(e, name);
    if (index == e.alts.size()) fail_after(p_, unknown_variant(name, e));
    if (e.alts[index].payload) fail_after(p_, "invalid type: unit variant, expected newtype variant");
    e.emplace(out, index);
    return;
  }
  if (c != '{') {
    if (c == -1) fail_at(p_, "EOF while parsing a value");
    fail_at(p_, "expected value");
  }
  enter();
  c = peek();
  if (c == -1) fail_at(p_, "EOF while parsing a value");
  if (c == '}') fail_at(p_, "expected value");
  if (c != '"') fail_at(p_, "key must be a string");
  const std::string_view name = string_token();
  const std::size_t index = find_variant(e, name);
  if (index == e.alts.size()) fail_after(p_, unknown_variant(name, e));
  colon();
  // Switches `out` to the named alternative before the payload is read, so a payload that fails
  // leaves the new alternative behind, partly read.
  void* payload = e.emplace(out, index);
  if (e.alts[index].payload) {
    read(e.alts[index].payload(), payload);
  } else {
    // In the object form an alternative without a payload must be given null.
    read_unit();
  }
  c = peek();
  if (c == -1) fail_at(p_, "EOF while parsing an object");
  // A comma fails here as well, which keeps the object to one key.
  if (c != '}') fail_at(p_, "expected value");
  ++p_;
  leave();
}

void Reader::read_unit() {
  if (peek() != 'n') invalid_type("unit");
  ++p_;
  ident("ull");
}

// Skips one well-formed value of any depth without recursion: the kind of
// each open bracket is kept as one bit.
void Reader::skip_value() {
  // Counted apart from depth_, so the limit on nesting does not apply to skipped values.
  std::size_t depth = 0;
  auto push = [&](bool object) {
    const std::size_t word = depth / 64;
    if (word >= skip_stack_.size()) skip_stack_.push_back(0);
    const std::uint64_t bit = std::uint64_t{1} << (depth % 64);
    // The bit is set or cleared explicitly, because the word may still hold bits of brackets
    // closed earlier.
    skip_stack_[word] = object ? (skip_stack_[word] | bit) : (skip_stack_[word] & ~bit);
    ++depth;
  };
  // Needs at least one open bracket; at depth 0 the index would wrap.
  auto top_is_object = [&] { return (skip_stack_[(depth - 1) / 64] >> ((depth - 1) % 64)) & 1; };
  auto object_key = [&] {
    // p_ is where a key must start; the key, then the colon.
    const int c = peek();
    if (c == -1) fail_at(p_, "EOF while parsing an object");
    if (c != '"') fail_at(p_, "key must be a string");
    string_token();
    colon();
  };
  for (;;) {
    // A value starts here.
    const int c = peek();
    switch (c) {
      case -1: fail_at(p_, "EOF while parsing a value");
      case 'n': ++p_; ident("ull"); break;
      case 't': ++p_; ident("rue"); break;
      case 'f': ++p_; ident("alse"); break;
      case '-': case '0': case '1': case '2': case '3': case '4':
      // Only the form is checked, so a skipped 1e999 passes although a float field would refuse
      // it.
      case '5': case '6': case '7': case '8': case '9': number_token(); break;
      case '"': string_token(); break;
      case '[':
      case '{': {
        const bool object = c == '{';
        push(object);
        ++p_;
        const int d = peek();
        // An empty array or object is closed on the spot. The break then treats it as a finished
        // value.
        if (d == (object ? '}' : ']')) {
          ++p_;
          --depth;
          break;
        }
        if (d == -1) fail_at(p_, object ? "EOF while parsing an object" : "EOF while parsing a list");
        if (object) object_key();
        // Back to the top, where the first element or the first entry's value starts.
        continue;
      }
      default: fail_at(p_, "expected value");
    }
    // After a value: close brackets until another element or entry starts.
    for (;;) {
      // The outermost value is complete, and p_ is just past it.
      if (depth == 0) return;
      const bool object = top_is_object();
      const int d = peek();
      if (d == ',') {
        ++p_;
        const int e = peek();
        if (e == (object ? '}' : ']')) fail_at(p_, "trailing comma");
        // For an array the end of the text is left to the outer loop, which reports the same
        // message.
        if (object) {
          if (e == -1) fail_at(p_, "EOF while parsing a value");
          object_key();
        }
        // Leaves only the inner loop; the next value is read at the top of the outer one.
        break;
      }
      if (d == (object ? '}' : ']')) {
        ++p_;
        --depth;
        continue;
      }
      if (d == -1) fail_at(p_, object ? "EOF while parsing an object" : "EOF while parsing a list");
      fail_at(p_, object ? "expected `,` or `}`" : "expected `,` or `]`");
    }
  }
}

// Lines count from 1, and columns count bytes rather than characters.
Error to_error(std::string_view text, const Failure& f) {
  const std::size_t k = std::min(f.offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = k - line_start;
  // Offset 3 in "[1,x" becomes column 4, the x itself. With `after` it stays column 3, the last
  // byte taken. At the end of the text nothing is added, so the position falls on the last byte.
  if (!f.after && k < text.size()) ++column;
  return Error{f.message, line, column};
}

}  // namespace

std::string Error::text() const {
  // Real lines start at 1, so 0 marks an error without a position.
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The UTF-8 check comes first because the reader copies string bytes without looking at them. On
// failure `out` keeps whatever was read up to then, so a caller must not take it for a complete
// record.
std::optional<Error> read_into(std::string_view text, const TypeDesc& type, void* out) {
  if (util::first_invalid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
  Reader reader(text);
  try {
    reader.read(type, out);
    reader.finish();
  } catch (const Failure& failure) {
    return to_error(text, failure);
  }
  return std::nullopt;
}

Result<std::string> read_string(std::string_view text) { return read_value<std::string>(text); }

}  // namespace tarnis::json
