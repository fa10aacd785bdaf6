// Every message keeps its values through the translation: for each key with
// placeholders and each language whose table has it, the message formatted
// from the key with distinctive values comes back from tr_fmt as that
// language's template filled with the same values. A table that lacks a key
// is skipped here (the key check names the missing keys).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/tables.hpp"
#include "util/result.hpp"

namespace tarnis::i18n {
namespace {

using ::testing::HasSubstr;

std::string_view spec_of(std::string_view written) {
  const std::size_t colon = written.find(':');
  return colon == std::string_view::npos ? std::string_view() : written.substr(colon + 1);
}

// One value per placeholder key of a source template, of the kind its
// format spec asks for ("{:.1}" a double, "{:#x}" an unsigned, "{e:#}" an
// error, anything else a text), each distinct from the others and from any
// text a template holds.
class Samples {
 public:
  explicit Samples(const std::vector<Piece>& source) {
    for (const Piece& piece : source) {
      if (!piece.placeholder || values_.contains(piece.text)) continue;
      const int n = static_cast<int>(values_.size());
      const std::string_view spec = spec_of(piece.written);
      Value& v = values_[piece.text];
      if (spec == "#") {
        v.kind = Kind::Error;
      } else if (spec.find_first_of("xXbod") != std::string_view::npos) {
        v.kind = Kind::Whole;
      } else if (spec.find('.') != std::string_view::npos) {
        v.kind = Kind::Number;
      }
      v.text = "zQ" + std::to_string(n) + "Qz";
      v.number = 86000.0 + 1111.0 * n + 0.375;  // ".0" gives 86000, ".3" 86000.375
      v.whole = 0xC0DE00u + static_cast<std::uint64_t>(n);
      v.error = util::Error(v.text);
    }
  }

  // `tpl` formatted with the values, as tr_format would.
  std::string format(std::string_view tpl) const {
    // Numbered and empty keys are the positional values "#0", "#1"... (a
    // number read as a number): unnamed arguments in that order, with a
    // filler for a number no placeholder uses.
    std::vector<const Value*> positional;
    for (const auto& [key, value] : values_) {
      if (!key.starts_with('#')) continue;
      const std::size_t index = std::stoul(key.substr(1));
      if (positional.size() <= index) positional.resize(index + 1, nullptr);
      positional[index] = &value;
    }
    const std::string filler = "unused";
    std::vector<FormatArg> args;
    for (const Value* value : positional) args.push_back(value == nullptr ? make_arg(filler) : value->arg({}));
    for (const auto& [key, value] : values_) {
      if (!key.starts_with('#')) args.push_back(value.arg(key));
    }
    return format_erased(tpl, args.data(), args.size());
  }

  // The text a placeholder piece becomes: its key's value under its spec.
  std::string text_of(const Piece& piece) const {
    const Value& value = values_.at(piece.text);
    const std::string tpl = "{:" + std::string(spec_of(piece.written)) + "}";
    const FormatArg arg = value.arg({});
    return format_erased(tpl, &arg, 1);
  }

 private:
  enum class Kind { Text, Number, Whole, Error };
  struct Value {
    Kind kind = Kind::Text;
    std::string text;
    double number = 0.0;
    std::uint64_t whole = 0;
    util::Error error{""};

    FormatArg arg(std::string_view name) const {
      FormatArg a;
      switch (kind) {
        case Kind::Text:
          a = make_arg(text);
          break;
        case Kind::Number:
          a = make_arg(number);
          break;
        case Kind::Whole:
          a = make_arg(whole);
          break;
        case Kind::Error:
          a = make_arg(error);
          break;
      }
      a.name = name;
      return a;
    }
  };
  std::map<std::string, Value> values_;
};

// The pieces with each placeholder replaced through `value_of`; false
// (with `out` unfinished) when it has no value for a key.
template <typename ValueOf>
bool fill(const std::vector<Piece>& pieces, ValueOf&& value_of, std::string& out) {
  for (const Piece& piece : pieces) {
    if (!piece.placeholder) {
      out += piece.text;
      continue;
    }
    const std::string* value = value_of(piece);
    if (value == nullptr) return false;
    out += *value;
  }
  return true;
}

// What went wrong for one key in one language, or nothing.
std::string round_trip_fault(std::string_view key, const std::vector<Piece>& source, std::string_view translation) {
  const std::optional<std::vector<Piece>> translated = parse_template(translation);
  if (!translated) return "the translation does not parse";
  const Samples samples(source);

  // Each occurrence in the message has its own spec; a key captured twice
  // keeps its later text, as tr_fmt does.
  std::vector<std::string> texts;
  std::map<std::string, std::string> captured;
  for (const Piece& piece : source) {
    if (!piece.placeholder) continue;
    texts.push_back(samples.text_of(piece));
    captured[piece.text] = texts.back();
  }
  for (const std::vector<Piece>* pieces : {&source, &*translated}) {
    for (const Piece& piece : *pieces) {
      for (const auto& [name, text] : captured) {
        if (!piece.placeholder && piece.text.find(text) != std::string::npos) {
          return "the sample value \"" + text + "\" occurs in a template: choose another";
        }
      }
    }
  }

  std::string expected_message;
  std::size_t next = 0;
  const auto in_order = [&](const Piece&) { return &texts[next++]; };
  fill(source, in_order, expected_message);
  const std::string message = samples.format(key);
  if (message != expected_message) return "formatted as \"" + message + "\", not \"" + expected_message + "\"";

  std::string expected;
  const auto by_key = [&](const Piece& piece) -> const std::string* {
    const auto found = captured.find(piece.text);
    return found == captured.end() ? nullptr : &found->second;
  };
  const bool complete = fill(*translated, by_key, expected);
  if (!complete) return "the translation \"" + std::string(translation) + "\" names a placeholder the key lacks";

  const std::string result = tr_fmt(key, message);
  if (result != expected) return "tr_fmt gave \"" + result + "\" for \"" + message + "\", not \"" + expected + "\"";
  return {};
}

TEST(RoundTrip, EveryLanguageKeepsTheValuesOfItsMessages) {
  const std::array<Table, LANGS.size()> tables = load_tables();
  std::vector<std::string> faults;
  for (std::size_t lang = 0; lang < LANGS.size(); ++lang) {
    const std::string_view code = LANGS[lang].code;
    set_language(code);
    std::size_t checked = 0, missing = 0;
    for (const auto& [key, english] : tables[1]) {
      const std::optional<std::vector<Piece>> source = parse_template(key);
      if (!source || source->size() < 3) continue;  // no placeholder (or no template: the key check's)
      // Vietnamese shows the key itself.
      std::string_view translation = key;
      if (lang != 0) {
        const auto found = tables[lang].find(key);
        if (found == tables[lang].end()) {
          ++missing;
          continue;
        }
        translation = found->second;
      }
      ++checked;
      if (std::string fault = round_trip_fault(key, *source, translation); !fault.empty()) {
        faults.push_back(std::string(code) + " \"" + key + "\": " + fault);
      }
    }
    std::printf("%.*s: %zu templates checked, %zu not in the table\n", static_cast<int>(code.size()), code.data(),
                checked, missing);
    if (lang == 0) {
      EXPECT_GT(checked, 0u) << "no key of en.json has a placeholder";
    }
  }
  set_language("vi");
  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " messages lose or mangle their values:\n" << all;
}

// The check itself: a message left untranslated, a translation naming a
// key of its own and one that does not parse are reported.
TEST(RoundTrip, FaultsOfATranslationAreReported) {
  const std::string_view key = "Map: {name} · {}×{} · {:.1} vùng";
  const std::optional<std::vector<Piece>> source = parse_template(key);
  ASSERT_TRUE(source);
  set_language("vi");  // tr_fmt gives the message back as it is
  EXPECT_EQ(round_trip_fault(key, *source, key), "");
  EXPECT_THAT(round_trip_fault(key, *source, "Map: {name} · {}×{} · {} areas"), HasSubstr("tr_fmt gave \"Map: zQ0Qz"))
      << "Vietnamese left standing where a translation exists";
  EXPECT_THAT(round_trip_fault(key, *source, "Map: {nom} · {}×{} · {} zones"), HasSubstr("names a placeholder"));
  EXPECT_THAT(round_trip_fault(key, *source, "Map: {name} · {}×{} · {:.1} vùng {"), HasSubstr("does not parse"));
}

}  // namespace
}  // namespace tarnis::i18n
