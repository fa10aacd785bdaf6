// The tree reader and writer for peers' messages. The reader is recursive;
// the depth limit keeps its stack small whatever a peer sends.

#include "project/json_dynamic.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "project/json_text.hpp"
#include "util/text.hpp"

namespace tarnis::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is no hex digit, so callers test for a negative result before they use
// it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the JSON number lexeme at the start of `text`, 0 when there is
// none.
std::size_t number_length(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i == n || !is_digit(text[i])) return 0;
  // A leading 0 stands alone. For "012" the result is 1, so number_from_text refuses it because
  // the lengths differ, and the parser stops at the left-over "12".
  if (text[i] == '0') {
    ++i;
  } else {
    while (i < n && is_digit(text[i])) ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    // A point or an exponent without a digit voids the whole lexeme instead of ending it early:
    // "1." gives 0, not 1.
    if (i == n || !is_digit(text[i])) return 0;
    while (i < n && is_digit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == n || !is_digit(text[i])) return 0;
    while (i < n && is_digit(text[i])) ++i;
  }
  return i;
}

// The double of a valid lexeme. Beyond the double range it is ±infinity,
// below it ±0: from_chars reports both as out of range, so the decimal
// magnitude tells them apart.
double lexeme_value(std::string_view lexeme) {
  double d = 0.0;
  const std::from_chars_result r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), d);
  // Past this line from_chars has left `d` untouched, so the result has to be worked out from the
  // digits.
  if (r.ec != std::errc::result_out_of_range) return d;
  const bool negative = lexeme.front() == '-';
  // Decimal exponent of the first non-zero digit, before the exponent part.
  long magnitude = 0;
  // Finds the power of ten of the first significant digit. "123.4e400" counts 3 integer digits, so
  // magnitude 2, and 2 + 400 means infinity. "0.0012e-400" counts 2 fraction zeros, so magnitude
  // -3, and -3 - 400 means zero.
  bool seen_point = false;
  bool found = false;
  long integer_digits = 0;
  long fraction_zeros = 0;
  std::size_t i = negative ? 1 : 0;
  for (; i < lexeme.size() && lexeme[i] != 'e' && lexeme[i] != 'E'; ++i) {
    const char c = lexeme[i];
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!found && c == '0') {
      if (seen_point) ++fraction_zeros;
      continue;
    }
    if (!found) {
      found = true;
      if (seen_point) magnitude = -(fraction_zeros + 1);
    }
    // Leading zeros never get here, so only digits from the first significant one up to the point
    // are counted.
    if (!seen_point) ++integer_digits;
  }
  if (found && integer_digits > 0) magnitude = integer_digits - 1;
  long exponent = 0;
  if (i < lexeme.size()) {
    ++i;
    bool exp_negative = false;
    if (lexeme[i] == '+' || lexeme[i] == '-') exp_negative = lexeme[i++] == '-';
    // The cap keeps a very long exponent from overflowing `long`, even a 32-bit one. It is still
    // far larger than any magnitude that fits in the 64 KiB parse_dynamic takes, so the sign of
    // the sum stays right.
    for (; i < lexeme.size(); ++i) exponent = std::min(exponent * 10 + (lexeme[i] - '0'), 100'000'000L);
    if (exp_negative) exponent = -exponent;
  }
  // Only the sign matters: a value that is out of range lies far from 1 in either direction.
  const double big = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -big : big;
}

}  // namespace

// Value names this struct as a friend. Parser is no friend, so it builds its numbers through here.
// Nothing checks that `text` and `value` agree; the caller hands over a matching pair.
struct DynamicAccess {
  static Value number(std::string text, double value) {
    Value v;
    v.data_ = Value::Number{std::move(text), value};
    return v;
  }
  // The pointer leads into `v` and must not be kept once `v` is changed or destroyed.
  static const std::string* number_text(const Value& v) {
    const auto* n = std::get_if<Value::Number>(&v.data_);
    return n ? &n->text : nullptr;
  }
  static std::optional<double> number_value(const Value& v) {
    const auto* n = std::get_if<Value::Number>(&v.data_);
    if (!n) return std::nullopt;
    return n->value;
  }
};

// The text is made once, here. From then on the writer copies it and operator== compares it; the
// double only serves number_if.
Value Value::number(double v) {
  if (!std::isfinite(v)) return Value();
  std::string text;
  detail::append_float(text, v, false);
  return DynamicAccess::number(std::move(text), v);
}

std::optional<Value> Value::number_from_text(std::string_view text) {
  // The empty text needs its own test, because number_length gives 0 for it and 0 would equal its
  // size. Comparing the lengths also refuses trailing bytes, such as the space in "1 ".
  if (text.empty() || number_length(text) != text.size()) return std::nullopt;
  return DynamicAccess::number(std::string(text), lexeme_value(text));
}

// An optional that holds false still tests as true, so callers must look at the content as well.
std::optional<bool> Value::bool_if() const {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<double> Value::number_if() const { return DynamicAccess::number_value(*this); }

// The view points into this Value's own string and ends with it.
std::string_view Value::number_text() const {
  const std::string* text = DynamicAccess::number_text(*this);
  return text ? std::string_view(*text) : std::string_view();
}

// The transparent comparator of Object lets the view be looked up without building a std::string.
// A member holding null gives a valid pointer, unlike a missing key.
const Value* Value::find(std::string_view key) const {
  const Object* object = object_if();
  if (!object) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

namespace {

// Recursive descent over one cursor, pos_. Each token method starts with pos_ on the first byte of
// its token and leaves it just past the last. On false, error_ is set and pos_ stays at the byte
// to report, so callers must return at once without moving it. run() is meant to be called once.
class Parser {
 public:
  // Only a view is kept, so the text must outlive the parser. The finished tree holds copies and
  // does not depend on it.
  explicit Parser(std::string_view text) : text_(text) {}

  util::Result<Value> run() {
    skip_space();
    // Read straight into the result: no Value is moved on the way out.
    util::Result<Value> out(Value{});
    if (!value(*out, 0)) return fail();
    skip_space();
    if (pos_ != text_.size()) {
      error_ = "unexpected text after the value";
      return fail();
    }
    return out;
  }

 private:
  // The offset counts from 0: {"a":1,} is reported at byte 7, the brace where a key was expected.
  util::Error fail() const {
    return util::Error("invalid JSON at byte " + std::to_string(pos_) + ": " + error_);
  }

  // Returns false so that a failed check can record its message and unwind in one statement.
  bool stop(const char* message) {
    error_ = message;
    return false;
  }

  void skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    // substr cuts off at the end of the text, so a shortened "tru" compares unequal instead of
    // being read past its end. What follows the word is not looked at; in "truex" the caller trips
    // over the x.
    if (text_.substr(pos_, word.size()) != word) return stop("invalid literal");
    pos_ += word.size();
    return true;
  }

  // Does not skip leading whitespace, so callers do that first. `depth` is the number of arrays
  // and objects already open; only a bracket raises it, and scalars fit at any level.
  bool value(Value& out, int depth) {
    if (pos_ == text_.size()) return stop("expected a value");
    switch (text_[pos_]) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 't':
        // `out` is set before the word is checked. If the check fails, run() drops the whole tree,
        // so the early value is never seen.
        out = Value(true);
        return literal("true");
      case 'f':
        out = Value(false);
        return literal("false");
      case 'n':
        out = Value();
        return literal("null");
      default: {
        const std::size_t n = number_length(text_.substr(pos_));
        // A malformed number such as "-" ends here too, reported at its first byte.
        if (n == 0) return stop("expected a value");
        const std::string_view lexeme = text_.substr(pos_, n);
        out = DynamicAccess::number(std::string(lexeme), lexeme_value(lexeme));
        pos_ += n;
        return true;
      }
    }
  }

  bool array(Value& out, int depth) {
    // Tested before the bracket is taken, so the error points at the bracket that goes too deep:
    // 32 open ones pass, the 33rd stops.
    if (depth > kDynamicMaxDepth) return stop("nested too deeply");
    ++pos_;
    Value::Array items;
    skip_space();
    // The empty array is handled apart because the loop demands a value on every round. That is
    // also what refuses [1,]: after the comma, value() meets the "]".
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      out = Value(std::move(items));
      return true;
    }
    for (;;) {
      skip_space();
      Value item;
      if (!value(item, depth)) return false;
      items.push_back(std::move(item));
      skip_space();
      if (pos_ == text_.size()) return stop("unterminated array");
      const char c = text_[pos_++];
      if (c == ']') break;
      if (c != ',') {
        // The byte was already taken as a separator; stepping back makes the error name it.
        --pos_;
        return stop("expected ',' or ']'");
      }
    }
    out = Value(std::move(items));
    return true;
  }

  bool object(Value& out, int depth) {
    if (depth > kDynamicMaxDepth) return stop("nested too deeply");
    ++pos_;
    Value::Object members;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      out = Value(std::move(members));
      return true;
    }
    for (;;) {
      skip_space();
      // Covers the first key and the key after a comma, so a trailing comma fails here.
      if (pos_ == text_.size() || text_[pos_] != '"') return stop("expected a key");
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (pos_ == text_.size() || text_[pos_] != ':') return stop("expected ':'");
      ++pos_;
      skip_space();
      Value item;
      if (!value(item, depth)) return false;
      members.insert_or_assign(std::move(key), std::move(item));  // the last of a repeated key wins
      skip_space();
      if (pos_ == text_.size()) return stop("unterminated object");
      const char c = text_[pos_++];
      if (c == '}') break;
      if (c != ',') {
        --pos_;
        return stop("expected ',' or '}'");
      }
    }
    out = Value(std::move(members));
    return true;
  }

  bool hex4(std::uint32_t& out) {
    // pos_ never exceeds the size, so the subtraction cannot wrap. pos_ moves only after all four
    // digits are good, which leaves an error at the first digit.
    if (text_.size() - pos_ < 4) return stop("invalid \\u escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
      if (h < 0) return stop("invalid \\u escape");
      out = out * 16 + static_cast<std::uint32_t>(h);
    }
    pos_ += 4;
    return true;
  }

  // The whole text was checked as UTF-8 before, so raw bytes go through.
  bool string(std::string& out) {
    ++pos_;
    // `run` marks the first byte not yet copied. For ab\ncd the loop appends "ab" at the
    // backslash, then the line feed, and "cd" at the closing quote.
    std::size_t run = pos_;
    for (;;) {
      if (pos_ == text_.size()) return stop("unterminated string");
      const char c = text_[pos_];
      if (c == '"') {
        out.append(text_.substr(run, pos_ - run));
        ++pos_;
        return true;
      }
      // Without the cast, bytes of multi-byte characters would be negative where char is signed
      // and would pass for control characters.
      if (static_cast<unsigned char>(c) < 0x20) return stop("control character in string");
      if (c != '\\') {
        ++pos_;
        continue;
      }
      out.append(text_.substr(run, pos_ - run));
      ++pos_;
      if (pos_ == text_.size()) return stop("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return stop("lone surrogate escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") return stop("lone surrogate escape");
            pos_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return stop("lone surrogate escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          util::append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          --pos_;
          return stop("invalid escape");
      }
      // The next plain run starts after the complete escape, including both halves of a pair.
      run = pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

// The size is checked first, which bounds the work of the two passes that follow. The UTF-8 check
// must come before parsing, because Parser copies raw string bytes unchecked.
util::Result<Value> parse_dynamic(std::string_view text) {
  if (text.size() > kDynamicMaxBytes) {
    return util::Error("invalid JSON: longer than " + std::to_string(kDynamicMaxBytes) + " bytes");
  }
  if (const auto bad = util::first_invalid_utf8(text)) {
    return util::Error("invalid JSON at byte " + std::to_string(*bad) + ": not UTF-8");
  }
  return Parser(text).run();
}

namespace {

// Recurses as deep as the tree. The kind selects the branch, so the pointer or optional
// dereferenced in it is set.
void write_to(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += *value.bool_if() ? "true" : "false";
      return;
    case Value::Kind::Number:
      // The stored text goes out as it is, without being formatted from the double again.
      out += value.number_text();
      return;
    case Value::Kind::String:
      detail::append_quoted(out, *value.string_if());
      return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : *value.array_if()) {
        if (!first) out += ',';
        first = false;
        write_to(out, item);
      }
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      // The map iterates in key order, which gives the output its fixed order.
      for (const auto& [key, item] : *value.object_if()) {
        if (!first) out += ',';
        first = false;
        detail::append_quoted(out, key);
        out += ':';
        write_to(out, item);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string write_dynamic(const Value& value) {
  std::string out;
  write_to(out, value);
  return out;
}

}  // namespace tarnis::json
