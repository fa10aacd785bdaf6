#include "lights/kind_from_name.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::lights::detect {

namespace {

using Words = std::vector<std::string_view>;
using List = std::initializer_list<std::string_view>;

bool contains_any(std::string_view text, List keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view k) { return text.find(k) != std::string_view::npos; });
}

bool has_word(const Words& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool has_any_word(const Words& words, List keywords) {
  return std::any_of(keywords.begin(), keywords.end(), [&](std::string_view k) { return has_word(words, k); });
}

bool has_word_starting(const Words& words, std::string_view prefix) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return w.starts_with(prefix); });
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A lamp rating written as a word: digits and one letter, "7r" (a 7R
// discharge lamp) or, next to "beam", "moving" or "den", "230w".
bool has_lamp_token(const Words& words) {
  const bool watt_context = has_any_word(words, {"beam", "moving", "den"});
  for (std::string_view w : words) {
    if (w.size() < 2) continue;
    const std::string_view digits = w.substr(0, w.size() - 1);
    if (!std::all_of(digits.begin(), digits.end(), is_ascii_digit)) continue;
    std::uint64_t number = 0;
    bool fits = true;
    for (char c : digits) {
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
      if (number > 0xFFFFFFFFull) {
        fits = false;
        break;
      }
    }
    if (!fits) continue;
    const char letter = w.back();
    if (letter == 'r' && number >= 2 && number <= 30) return true;
    if (letter == 'w' && watt_context && number >= 150 && number <= 700) return true;
  }
  return false;
}

bool has_vl_model(const Words& words) {
  return std::any_of(words.begin(), words.end(), [](std::string_view w) {
    return w.size() > 2 && w.starts_with("vl") && std::all_of(w.begin() + 2, w.end(), is_ascii_digit);
  });
}

// "đèn" (lamp) and "đen" (black) both fold to "den": the folded word counts
// as a lamp only when the name does not say "đen" without also saying "đèn".
bool den_means_lamp(std::string_view name, const Words& words) {
  if (!has_word(words, "den")) return false;
  const std::string lower = util::to_lower(name);
  if (lower.find("đèn") != std::string::npos) return true;
  return !has_word(util::split_words(lower), "đen");
}

// Given names that hold a hint inside them ("Laura" holds "aura", of the
// MAC Aura). SketchUp's scale figures are components named after a person;
// such a word takes no part in the tests, so a figure stays a figure while
// "MACAURA" and "Aura XB" keep their kind.
constexpr std::array<std::string_view, 3> kGivenNames = {"laura", "maura", "isaura"};

// The folded name with every given-name word blanked out.
std::string without_given_names(std::string folded) {
  for (std::string_view w : util::split_words(folded)) {
    if (std::find(kGivenNames.begin(), kGivenNames.end(), w) == kGivenNames.end()) continue;
    const auto at = static_cast<std::size_t>(w.data() - folded.data());
    std::fill_n(folded.begin() + static_cast<std::ptrdiff_t>(at), w.size(), ' ');
  }
  return folded;
}

}  // namespace

std::uint8_t kind_from_name(std::string_view name) {
  using namespace kind_code;
  const std::string s = without_given_names(util::normalised_name(name));
  const Words words = util::split_words(s);

  // Furniture, effects, sound, rigging and decoration are not lights, unless
  // the name also says what kind of light it carries.
  if ((contains_any(s, {"trang tri", "decor", "barrier", "smoke", "hazer", "sparkular", "co2", "confetti", "flame",
                        "speaker", "subwoofer", "chair", "table"}) ||
       has_any_word(words, {"fog", "haze", "khoi", "loa", "ghe", "truss", "clamp", "motor", "hoist", "pa", "sub"})) &&
      !contains_any(s, {"spot", "wash", "beam", "strobe", "blinder", "moving", "par", "laser", "follow"})) {
    return kNotALight;
  }

  if (contains_any(s, {"follow", "super trouper", "cyrano", "lancelot", "topaze", "lycian", "den theo"})) {
    return kFollow;
  }

  if (contains_any(s, {"strobe", "atomic", "x-strobe", "den nhay", "den chop", "chop sang"}) ||
      has_word_starting(words, "jdc") || has_word(words, "stormy")) {
    return kStrobe;
  }

  if (contains_any(s, {"matrix", "ma tran", "cuepix", "nexus", "jarag", "pixel panel", "pixelpanel", "matrix blinder",
                       "led matrix"}) ||
      (has_any_word(words, {"3x3", "4x4", "5x5", "6x6", "7x7", "8x8"}) &&
       !has_any_word(words, {"truss", "man", "screen", "khung", "san"}))) {
    return kMatrix;
  }

  if (contains_any(s, {"blinder", "molefay", "mat cu", "4-lite", "2-lite", "8-lite", "4 lite", "2 lite"}) ||
      has_any_word(words, {"dwe", "mole"})) {
    return kBlinder;
  }

  if (contains_any(s, {"laser", "lazer", "lasershow", "showlaser"}) || has_any_word(words, {"kvant", "ilda"})) {
    return kLaser;
  }

  if (contains_any(s, {"katana", "batten", "sunstrip", "ledbar", "led bar", "pixelbar", "pixel bar", "pixel line",
                       "pixelline", "pixel tube", "led tube", "magicblade", "magic blade", "wall washer",
                       "wallwasher", "led strip", "thanh led", "led mang", "may den led", "astera", "titan tube",
                       "helios", "chorus line", "colorstrike", "color strike"}) ||
      has_any_word(words, {"bar", "pixel", "tube", "cyc"})) {
    return kBatten;
  }

  if (contains_any(s, {"wash", "aura", "spiider", "tarrantula", "b-eye", "b eye", "impression", "quantum",
                       "magicpanel", "magicdot", "magicring", "rush par", "zoom led"}) ||
      has_any_word(words, {"k10", "k15", "k20", "k25", "beye", "x4bar", "x5", "levante", "khamsin", "perseo",
                           "diablo", "domino", "ghibli", "huracan", "mistral", "zonda", "eurus", "kyalami",
                           "rivale"}) ||
      (has_word(words, "pc") && !has_word(words, "par"))) {
    return kWash;
  }

  if (contains_any(s, {"beam", "sharpy", "3in1", "3n1", "hybrid", "pointe", "spikie", "xtylos", "skybeam", "cobra"}) ||
      has_lamp_token(words)) {
    return kBeam;
  }

  if (contains_any(s, {"spot", "profile", "bmfl", "mythos", "scenius", "axcor", "forte", "esprite", "viper", "encore",
                       "maverick", "rogue", "proteus", "artiste", "fuze", "smarty", "moving", "dau quay", "den xoay",
                       "ellipsoidal", "source four", "lightning"}) ||
      has_any_word(words, {"mh", "mac", "leko", "t1", "t2", "era", "erp"}) || has_vl_model(words)) {
    return kSpot;
  }

  if (has_word(words, "par") || has_word_starting(words, "parled") || has_word_starting(words, "par64") ||
      has_word_starting(words, "par56") || has_word(words, "cob") || contains_any(s, {"fresnel", "led par"}) ||
      den_means_lamp(name, words) ||
      has_any_word(words, {"light", "lights", "lighting", "fixture", "fixtures", "lamp", "lantern", "spotlight",
                           "luminaire"}) ||
      contains_any(s, {"anh sang"})) {
    return kPar;
  }

  return kNotALight;
}

}  // namespace tarnis::lights::detect
