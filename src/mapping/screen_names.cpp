/*
 * Sorts free-text names by keyword into kabuki drops, gauzes and LED screens. Both public
 * functions search the normalised name, either for substrings, which also match inside longer
 * words, or for whole words. In is_screen_name the order of the tests is part of the rule, because
 * an early return settles names that a later test could judge otherwise.
 */
#include "mapping/screen_names.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "lights/kind_from_name.hpp"
#include "util/names.hpp"

namespace tarnis::mapping {

namespace {

using List = std::initializer_list<std::string_view>;

bool contains_any(std::string_view text, List keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view k) { return text.find(k) != std::string_view::npos; });
}

bool has_any_word(const std::vector<std::string_view>& words, List keywords) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return std::find(keywords.begin(), keywords.end(), w) != keywords.end();
  });
}

// "led" alone, or followed by a pitch or a number: ledp5, led3.
bool is_led_word(std::string_view w) {
  if (w == "led") return true;
  // The size test makes w[3] readable. "ledger" fails below, as its fourth letter is neither p nor
  // a digit.
  if (w.size() <= 3 || !w.starts_with("led")) return false;
  const char c = w[3];
  return c == 'p' || (c >= '0' && c <= '9');
}

}  // namespace

std::optional<ScreenKind> screen_kind_from_name(std::string_view name) {
  const std::string s = util::normalised_name(name);
  // Tested first, so a name holding both "kabuki" and "gauze" is Kabuki.
  if (s.find("kabuki") != std::string::npos) return ScreenKind::Kabuki;
  if (contains_any(s, {"gauze", "scrim", "goze", "man luoi"})) return ScreenKind::Gauze;
  return std::nullopt;
}

bool is_screen_name(std::string_view name) {
  if (lights::detect::kind_from_name(name) != lights::detect::kind_code::kNotALight) return false;
  const std::string s = util::normalised_name(name);
  if (contains_any(s, {"videowall", "video wall", "ledwall", "led wall", "absen", "unilumin", "infiled", "leyard",
                       "roe visual"})) {
    return true;
  }
  const std::vector<std::string_view> words = util::split_words(s);
  // Must stay ahead of the LED and screen words: "led frame" is turned down here, though
  // is_led_word would accept "led".
  if (has_any_word(words, {"cover", "khung", "frame", "truss", "ledger", "ledgers", "chan", "base", "support",
                           "mount"})) {
    return false;
  }
  if (s.find("o-ledger") != std::string::npos) return false;
  if (std::any_of(words.begin(), words.end(), is_led_word)) return true;
  if (has_any_word(words, {"screen", "screens", "lcd", "imag", "manhinh"})) return true;
  return contains_any(s, {"man hinh", "man led"});
}

}  // namespace tarnis::mapping
