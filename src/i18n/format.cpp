#include "i18n/format.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"
#include "util/log.hpp"
#include "util/result.hpp"

namespace tarnis::i18n {

namespace detail {

namespace {

// Formats one value under a format spec written in the template. fmt
// rejects a format spec that does not fit the value by throwing; here that
// is a false return, so that the placeholder stays as written.
template <typename V>
bool write_spec(std::string& out, std::string_view spec, const V& value) {
  std::string pattern;
  pattern.reserve(spec.size() + 3);
  pattern += "{:";
  pattern += spec;
  pattern += '}';
  const std::size_t mark = out.size();
  try {
    fmt::format_to(std::back_inserter(out), fmt::runtime(pattern), value);
    return true;
  } catch (const fmt::format_error&) {
    out.resize(mark);
    return false;
  }
}

// Debug output of a number is its plain output.
std::string_view without_debug(std::string_view spec) {
  if (!spec.empty() && spec.back() == '?') spec.remove_suffix(1);
  return spec;
}

// Whether a format spec gives a precision and no presentation type. A
// precision then counts decimals, as the templates mean it ("{:.1}" of
// 3.14159 is "3.1"), where fmt alone would count significant digits.
bool precision_without_type(std::string_view spec) {
  std::size_t i = 0;
  // Fill and alignment; the fill may be any one character, in UTF-8.
  auto is_align = [&](std::size_t at) { return at < spec.size() && (spec[at] == '<' || spec[at] == '>' || spec[at] == '^'); };
  std::size_t fill = 1;
  if (!spec.empty()) {
    const auto lead = static_cast<unsigned char>(spec[0]);
    fill = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  }
  if (is_align(fill)) {
    i = fill + 1;
  } else if (is_align(0)) {
    i = 1;
  }
  if (i < spec.size() && (spec[i] == '+' || spec[i] == '-' || spec[i] == ' ')) ++i;
  if (i < spec.size() && spec[i] == '#') ++i;
  while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') ++i;  // zero padding and width
  if (i >= spec.size() || spec[i] != '.') return false;
  ++i;
  const std::size_t digits = i;
  while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') ++i;
  if (i == digits) return false;
  if (i < spec.size() && spec[i] == 'L') ++i;
  return i == spec.size();
}

}  // namespace

bool write_signed(std::string& out, std::int64_t value, std::string_view spec) {
  spec = without_debug(spec);
  if (spec.empty()) {
    fmt::format_to(std::back_inserter(out), "{}", value);
    return true;
  }
  return write_spec(out, spec, value);
}

bool write_unsigned(std::string& out, std::uint64_t value, std::string_view spec) {
  spec = without_debug(spec);
  if (spec.empty()) {
    fmt::format_to(std::back_inserter(out), "{}", value);
    return true;
  }
  return write_spec(out, spec, value);
}

bool write_float(std::string& out, double value, bool is_float, std::string_view spec) {
  spec = without_debug(spec);
  std::string decimals;
  if (precision_without_type(spec)) {
    decimals.assign(spec).push_back('f');
    spec = decimals;
  }
  if (spec.empty()) {
    if (is_float) {
      fmt::format_to(std::back_inserter(out), "{}", static_cast<float>(value));
    } else {
      fmt::format_to(std::back_inserter(out), "{}", value);
    }
    return true;
  }
  if (is_float) return write_spec(out, spec, static_cast<float>(value));
  return write_spec(out, spec, value);
}

bool write_text(std::string& out, std::string_view text, std::string_view spec) {
  if (spec.empty()) {
    out += text;
    return true;
  }
  return write_spec(out, spec, text);
}

bool write_error(std::string& out, const util::Error& error, std::string_view spec) {
  if (spec == "#") return write_text(out, error.text(), {});
  return write_text(out, error.message(), spec);
}

bool write_optional(std::string& out, const void* value, WriteFn write, std::string_view spec) {
  const bool debug = !spec.empty() && spec.back() == '?';
  if (!value) {
    out += "None";
    return true;
  }
  if (!debug) return write(out, value, spec);
  // The value keeps the "?": a text inside reads quoted, as a debug view should.
  out += "Some(";
  if (!write(out, value, spec)) return false;
  out += ')';
  return true;
}

}  // namespace detail

namespace {

std::string_view spec_of(std::string_view written) {
  const std::size_t colon = written.find(':');
  return colon == std::string_view::npos ? std::string_view() : written.substr(colon + 1);
}

// The value for a placeholder key: "#<n>" is the n-th positional value (a
// number read as a number, so "{01}" is the second), any other key a named one.
const FormatArg* find_arg(std::string_view key, const FormatArg* args, std::size_t count) {
  if (key.size() > 1 && key[0] == '#') {
    std::size_t index = 0;
    const char* first = key.data() + 1;
    const char* last = key.data() + key.size();
    const auto [end, error] = std::from_chars(first, last, index);
    if (error == std::errc() && end == last) {
      for (std::size_t i = 0; i < count; ++i) {
        if (!args[i].name.empty()) continue;
        if (index == 0) return &args[i];
        --index;
      }
      return nullptr;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!args[i].name.empty() && args[i].name == key) return &args[i];
  }
  return nullptr;
}

// A template is a literal of the code, so a faulty one is reported once,
// however often a frame draws it.
void warn_once(std::string_view tpl, std::string_view what) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> warned;
  {
    std::lock_guard lock(mutex);
    if (warned.find(tpl) != warned.end()) return;
    warned.emplace(tpl);
  }
  util::logger("tarnis::i18n")->warn("message template \"{}\": {}", tpl, what);
}

}  // namespace

std::string format_erased(std::string_view tpl, const FormatArg* args, std::size_t count) {
  const std::optional<std::vector<Piece>> pieces = parse_template(tpl);
  if (!pieces) {
    warn_once(tpl, "an opening brace has no closing one; shown as written");
    return std::string(tpl);
  }
  std::string out;
  out.reserve(tpl.size() + 8 * count);
  std::string left;  // the placeholders left as written, for the warning
  for (const Piece& piece : *pieces) {
    if (!piece.placeholder) {
      out += piece.text;
      continue;
    }
    const FormatArg* arg = find_arg(piece.text, args, count);
    const std::size_t mark = out.size();
    if (arg && arg->write(out, arg->value, spec_of(piece.written))) continue;
    out.resize(mark);
    out += '{';
    out += piece.written;
    out += '}';
    if (!left.empty()) left += ", ";
    left += '{';
    left += piece.written;
    left += arg ? "} (format spec does not fit the value)" : "} (no value)";
  }
  if (!left.empty()) warn_once(tpl, "left as written: " + left);
  return out;
}

}  // namespace tarnis::i18n
