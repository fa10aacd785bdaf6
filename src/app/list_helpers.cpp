/*
 * Splits text into lines and words and builds small lists for the application shell, keeping no
 * state. Word splitting walks the bytes and asks a UTF-8 decoder whether a blank starts at each
 * one, and picking a single word reuses that split. Lines are returned as owned strings, while
 * words are views into the caller's text.
 */
#include "app/list_helpers.hpp"

#include "util/text.hpp"

namespace tarnis::app {

namespace {

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte length of the white-space code point that starts at text[pos], or 0.
// Every White_Space code point lies below U+3001, so only one- to three-byte
// sequences can be one; anything else, ill-formed bytes included, is part of
// a word.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return util::is_white_space(b0) ? 1 : 0;
  const std::size_t left = text.size() - pos;
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so the range begins at 0xC2.
  // Example: C2 A0 gives 2 << 6 | 0x20 = 0xA0, the no-break space, and the result is 2.
  if (b0 >= 0xC2 && b0 <= 0xDF && left >= 2 && is_continuation(byte(pos + 1))) {
    const char32_t cp = (char32_t{b0} & 0x1F) << 6 | (char32_t{byte(pos + 1)} & 0x3F);
    return util::is_white_space(cp) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && left >= 3 && is_continuation(byte(pos + 1)) && is_continuation(byte(pos + 2))) {
    // Example: E3 80 80 gives 0x3000, the ideographic space, so 3 is returned; E0 80 A0 gives
    // 0x20, which is below 0x800 and so counts as part of a word.
    const char32_t cp =
        (char32_t{b0} & 0x0F) << 12 | (char32_t{byte(pos + 1)} & 0x3F) << 6 | (char32_t{byte(pos + 2)} & 0x3F);
    // An overlong form of a blank is not a blank.
    return cp >= 0x800 && util::is_white_space(cp) ? 3 : 0;
  }
  return 0;
}

}  // namespace

std::vector<std::string> autotest_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a line feed the rest was the last line, and emptying the text ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = util::trim(line);
    // Tested after trimming, so an indented "#" line is dropped too; the empty test must precede
    // front().
    if (line.empty() || line.front() == '#') continue;
    lines.emplace_back(line);
  }
  return lines;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (pos < text.size()) {
    const std::size_t blank = white_space_at(text, pos);
    if (blank == 0) {
      // Stepping one byte is enough inside a longer character: its continuation bytes are no valid
      // lead bytes, so none is taken for a blank.
      ++pos;
      continue;
    }
    // Equal positions mean a leading blank or two in a row, which yield no word.
    if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
    pos += blank;
    word_start = pos;
  }
  if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
  return words;
}

std::string_view word_at(std::string_view text, std::size_t n) {
  const std::vector<std::string_view> words = split_words(text);
  return n < words.size() ? words[n] : std::string_view{};
}

// Example: nothing received, a 1280 x 720 project and extras {none, 640 x 360} give 1280 x 720,
// 1920 x 1080, 640 x 360.
std::vector<CompSize> comp_sizes(std::optional<CompSize> main_received, CompSize project_size,
                                 std::span<const std::optional<CompSize>> extras) {
  constexpr CompSize kDefaultExtra{1920, 1080};
  std::vector<CompSize> sizes;
  sizes.reserve(extras.size() + 1);
  sizes.push_back(main_received.value_or(project_size));
  for (const auto& extra : extras) sizes.push_back(extra.value_or(kDefaultExtra));
  return sizes;
}

std::string indexed_id(std::string_view literal, std::size_t index) {
  std::string id(literal);
  id += std::to_string(index);
  return id;
}

}  // namespace tarnis::app
