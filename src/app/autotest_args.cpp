#include "app/autotest_args.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

#include "app/list_helpers.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

// Whether a decimal number that lies outside the 32-bit range (syntax already
// checked, sign removed) is too large for it rather than too small. Such a
// number is at least 1e38 or below 1e-45, so the order of magnitude of its
// first non-zero digit, moved by the exponent, tells the two apart.
bool beyond_largest(std::string_view digits) {
  const std::size_t exp_at = digits.find_first_of("eE");
  const std::string_view mantissa = digits.substr(0, exp_at);
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  std::int64_t order = 0;
  if (const std::size_t nz = whole.find_first_not_of('0'); nz != std::string_view::npos) {
    order = static_cast<std::int64_t>(whole.size() - nz) - 1;
  } else {
    order = -static_cast<std::int64_t>(fraction.find_first_not_of('0')) - 1;
  }
  if (exp_at != std::string_view::npos) {
    std::string_view e = digits.substr(exp_at + 1);
    const bool negative = e.starts_with('-');
    if (e.starts_with('-') || e.starts_with('+')) e.remove_prefix(1);
    std::int64_t exponent = 0;
    for (const char c : e) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    order += negative ? -exponent : exponent;
  }
  return order >= 0;
}

}  // namespace

CommandLine split_command(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), util::trim(line.substr(blank + 1))};
}

std::optional<float> parse_number(std::string_view word) {
  std::string_view body = word;
  bool negative = false;
  if (body.starts_with('+') || body.starts_with('-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // from_chars takes neither a "+" nor a second sign; "nan(...)" is a C form.
  if (body.empty() || body.front() == '+' || body.front() == '-' ||
      body.find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = beyond_largest(body) ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

float arg_number(std::string_view arg, std::size_t n) {
  const std::vector<std::string_view> words = split_words(arg);
  if (n >= words.size()) return 0.0f;
  return parse_number(words[n]).value_or(0.0f);
}

std::uint32_t count_from(float number) {
  if (!(number > 0.0f)) return 0;  // not-a-number too
  if (number >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(number);
}

std::uint64_t index_from(float number) {
  if (!(number > 0.0f)) return 0;
  if (number >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(number);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars accepts no sign for an unsigned type, so "+-1" and "++1" fail.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tarnis::app
