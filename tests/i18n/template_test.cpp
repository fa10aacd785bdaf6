// Template parsing and the capture-and-rebuild step of tr_fmt, without
// tables.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"

namespace tarnis::i18n {
namespace {

// A literal has no written form, so its third member stays empty.
Piece lit(std::string text) { return {false, std::move(text), {}}; }
// `key` is the name after trimming and numbering, `written` the raw text between the braces: "{
// name :>4}" has the key "name" and the written form " name :>4".
Piece ph(std::string key, std::string written) { return {true, std::move(key), std::move(written)}; }

// Literals and placeholders alternate, with a literal at both ends even when it is empty, so n
// placeholders give 2n + 1 pieces: "{}" gives three.
TEST(Template, Parse) {
  struct Case {
    const char* tpl;
    // nullopt stands for a template that does not parse, which differs from the empty template
    // with its single empty literal.
    std::optional<std::vector<Piece>> pieces;
  };
  // In "{0}{}{01}{:.1}" the counter starts at 0 and "{0}" leaves it there, so "{}" is also #0;
  // "{01}" becomes #01 and "{:.1}" takes #1. In "{{{" the first two braces make a literal one and
  // the third opens a placeholder that never closes.
  const Case cases[] = {
      {"", std::vector{lit("")}},
      {"Tắt đèn", std::vector{lit("Tắt đèn")}},
      {"{}", std::vector{lit(""), ph("#0", ""), lit("")}},
      {"Map: {name} · {}×{} · {} vùng màn",
       std::vector{lit("Map: "), ph("name", "name"), lit(" · "), ph("#0", ""), lit("×"), ph("#1", ""), lit(" · "),
                   ph("#2", ""), lit(" vùng màn")}},
      // Numbered keys keep their digits; only empty keys advance the counter.
      {"{0}{}{01}{:.1}", std::vector{lit(""), ph("#0", "0"), lit(""), ph("#0", ""), lit(""), ph("#01", "01"), lit(""),
                                     ph("#1", ":.1"), lit("")}},
      // The key stops at the first colon and loses surrounding white space.
      {"{ name :>4}{e:#}{ }{a:b:c}", std::vector{lit(""), ph("name", " name :>4"), lit(""), ph("e", "e:#"), lit(""),
                                                 ph("#0", " "), lit(""), ph("a", "a:b:c"), lit("")}},
      // Doubled braces are literal braces; a lone "}" is one too.
      {"a{{b}}c}d", std::vector{lit("a{b}c}d")}},
      {"{{}", std::vector{lit("{}")}},
      {"}{}", std::vector{lit("}"), ph("#0", ""), lit("")}},
      // A "{" inside a placeholder is plain text of it.
      {"{x{y}z", std::vector{lit(""), ph("x{y", "x{y"), lit("z")}},
      {"a{", std::nullopt},
      {"a{b", std::nullopt},
      {"{{{", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_template(c.tpl), c.pieces) << c.tpl;
}

// The message is matched against the source's literals, the text between them is captured by key,
// and the translation is filled with those captures. Values are carried over as text and never
// formatted again, which is why "2.5" stays "2.5" under "{:.3}".
TEST(Template, Rebuild) {
  struct Case {
    const char* what;
    const char* source;
    const char* translated;
    std::string message;
    // nullopt when either template does not parse, the message does not fit the source, or the
    // translation names a key the source lacks.
    std::optional<std::string> result;
  };
  // For "a và b và c nữa" the first capture ends at the first " và " and gives "a"; the last
  // literal " nữa" is held to the end of the message, which leaves "b và c" for the second. "aba"
  // fails against "ab{}ba" because the two literals need four bytes and the message has three.
  const Case cases[] = {
      {"worked example", "Map: {name} · {}×{} · {} vùng màn", "Map: {name} · {}×{} · {} screen areas",
       "Map: stage.pdf · 1920×1080 · 3 vùng màn", "Map: stage.pdf · 1920×1080 · 3 screen areas"},
      {"adjacent placeholders cannot be split", "{}{} màn", "{}{} screens", "12 màn", std::nullopt},
      {"reordered placeholders", "Chép {a} sang {b}", "Copy to {b} from {a}", "Chép x sang y", "Copy to y from x"},
      {"repeated literal: the first capture stops at its first match", "{} và {} nữa", "{} and {} more",
       "a và b và c nữa", "a and b và c more"},
      {"key unknown to the source", "Lỗi: {e}", "Error: {x}", "Lỗi: hỏng", std::nullopt},
      {"\"{0}\" and \"{}\" share #0; the later capture wins", "{0} / {}", "[{0}] [{}]", "1 / 2", "[2] [2]"},
      {"doubled braces in both templates", "{{{}}} cũ", "<{{{}}}> old", "{42} cũ", "<{42}> old"},
      {"source ends in \"{\"", "Giá trị {", "Value {", "Giá trị {", std::nullopt},
      {"translation without closing brace", "Giá trị {}", "Value {x", "Giá trị 1", std::nullopt},
      {"a closing placeholder takes the rest, braces and all", "Ảnh: {}", "Image: {}", "Ảnh: a: b {x} }}",
       "Image: a: b {x} }}"},
      {"captures are bytes", "Ảnh: {}", "Image: {}", "Ảnh: \xFF\xFE{", "Image: \xFF\xFE{"},
      {"empty capture", "Ảnh: {}", "Image: {}", "Ảnh: ", "Image: "},
      {"keys used twice or not at all", "{a}-{b}", "{a}{a}", "x-y", "xx"},
      {"the format spec of the translation is ignored", "{:.1} m", "{:.3} metres", "2.5 m", "2.5 metres"},
      {"no placeholders: the message only has to begin with the text", "Tắt đèn", "Lights off", "Tắt đèn 3",
       "Lights off"},
      {"another beginning", "Ảnh: {}", "Image: {}", "Video: a", std::nullopt},
      {"another ending", "{} vùng", "{} areas", "3 vùng màn", std::nullopt},
      {"literal not found", "{} và {} nữa", "{} and {} more", "a, b nữa", std::nullopt},
      {"beginning and ending overlap", "ab{}ba", "{}", "aba", std::nullopt},
  };
  // `what` names the failing row, and EXPECT_EQ lets the remaining rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(rebuild_message(c.source, c.translated, c.message), c.result) << c.what;
}

}  // namespace
}  // namespace tarnis::i18n
