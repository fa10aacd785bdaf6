/*
 * Turns single numbers and strings into JSON text, appended to a buffer that the caller owns and
 * that is not cleared here. append_float lets to_chars find the shortest digits, splits them into
 * a digit run and a decimal exponent, and then lays them out itself. append_quoted looks each byte
 * up in a table built at compile time and copies the stretches between escapes whole. The two
 * share no state.
 */
#include "project/json_text.hpp"

#include <charconv>
#include <cstdlib>

namespace tarnis::json::detail {

void append_float(std::string& out, double value, bool single) {
  char buf[64];
  // Narrowing back to float matters: 0.1f formatted as a double would come out as
  // 0.10000000149011612.
  const std::to_chars_result r =
      single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value), std::chars_format::scientific)
             : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  // The shortest form reads [-]d[.ddd]e(+|-)xx.
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[32];
  int n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;
  const bool negative_exponent = *p == '-';
  ++p;
  int e = 0;
  for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
  if (negative_exponent) e = -e;
  while (n > 1 && digits[n - 1] == '0') --n;
  // In scientific form only zero has a leading 0 digit. The sign is already out, so negative zero
  // becomes -0.0.
  if (digits[0] == '0') {
    out += "0.0";
    return;
  }
  const int low = single ? -6 : -5;
  const int high = single ? 12 : 15;
  if (e >= low && e <= high) {
    // 1500 has digits 15 and e = 3, so two zeros and ".0" follow.
    if (e >= n - 1) {
      out.append(digits, static_cast<std::size_t>(n));
      out.append(static_cast<std::size_t>(e - n + 1), '0');
      out += ".0";
    } else if (e >= 0) {
      out.append(digits, static_cast<std::size_t>(e + 1));
      out += '.';
      out.append(digits + e + 1, static_cast<std::size_t>(n - e - 1));
    } else {
      // 0.00125 has digits 125 and e = -3, so two zeros come before them.
      out += "0.";
      out.append(static_cast<std::size_t>(-e - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out += 'e';
  out += e < 0 ? '-' : '+';
  char exp[8];
  const std::to_chars_result er = std::to_chars(exp, exp + sizeof exp, std::abs(e));
  out.append(exp, er.ptr);
}

namespace {

// 0: written as is; otherwise the letter of a short escape, or 'u'.
constexpr auto make_escape_table() {
  struct Table {
    char v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = 'u';
  t.v[0x08] = 'b';
  t.v[0x09] = 't';
  t.v[0x0A] = 'n';
  t.v[0x0C] = 'f';
  t.v[0x0D] = 'r';
  t.v['"'] = '"';
  t.v['\\'] = '\\';
  return t;
}
constexpr auto kEscape = make_escape_table();

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  for (; p < end; ++p) {
    // The cast keeps bytes from 0x80 up from indexing below the table. Their entry is 0, so UTF-8
    // sequences pass unchanged.
    const char esc = kEscape.v[static_cast<unsigned char>(*p)];
    if (esc == 0) continue;
    out.append(run, p);
    out += '\\';
    out += esc;
    if (esc == 'u') {
      static const char hex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(*p);
      out += "00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
    run = p + 1;
  }
  out.append(run, end);
  out += '"';
}

}  // namespace tarnis::json::detail
