/*
 * Checks that JSON text is read into typed records, and that bad text is refused with an exact
 * message and position. The records and their json_type descriptions come from json_test_records,
 * so a changed field name, default or variant tag there changes the results expected here. One
 * test sends a sample through the writer and back. The last two contrast nesting under unknown
 * keys, which may be huge, with nesting in values that are stored, which has a limit.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "json_test_records.hpp"
#include "project/json.hpp"
#include "record_checks.hpp"

namespace tarnis {
namespace {

using testrec::Kinds;
using testrec::Mode;
using testrec::RemoteSettings;
using testrec::Rules;

using checks::outcome;

// One input and the exact string it must yield. read is a plain function pointer, so
// instantiations of outcome for different types share one table.
struct MessageCase {
  std::string (*read)(std::string_view);
  std::string text;
  std::string expected;
};

// Columns count from 1 and name a byte that depends on the error. A scalar of the wrong type or
// range is reported at its last byte: in {"u8": 256} the digits fill columns 8 to 10, so the
// column is 10. A container of the wrong kind is reported at its opening bracket, a short array at
// its closing one, and a duplicate field at the closing quote of the second key. Input that ends
// early gives its last byte, so empty text gives column 0.
TEST(JsonRead, MessagesAndPositions) {
  const auto kinds = &outcome<Kinds>;
  const MessageCase cases[] = {
      // Plain values of the wrong kind or range.
      {kinds, R"({"u32": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 11"},
      {kinds, R"({"u16": -1})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
      {kinds, R"({"u8": 256})", "invalid value: integer `256`, expected u8 at line 1 column 10"},
      {kinds, R"({"u8": 300})", "invalid value: integer `300`, expected u8 at line 1 column 10"},
      {kinds, R"({"u32": -0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 10"},
      {kinds, R"({"u64": 18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 28"},
      {kinds, R"({"u64": 1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 11"},
      {kinds, R"({"list": [1, -2]})", "invalid value: integer `-2`, expected u32 at line 1 column 15"},
      {kinds, R"({"flag": "yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 14"},
      {kinds, R"({"flag": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 10"},
      {kinds, R"({"f32": true})", "invalid type: boolean `true`, expected f32 at line 1 column 12"},
      {kinds, R"({"f64": [1]})", "invalid type: sequence, expected f64 at line 1 column 9"},
      {kinds, R"({"text": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {kinds, R"({"file": 1})", "invalid type: integer `1`, expected path string at line 1 column 10"},
      {kinds, R"({"maybe": "x"})", "invalid type: string \"x\", expected f32 at line 1 column 13"},
      {kinds, R"({"inner": null})", "invalid type: null, expected struct Inner at line 1 column 14"},
      {kinds, "\"x\"", "invalid type: string \"x\", expected struct Kinds at line 1 column 3"},
      {kinds, R"({"list": {}})", "invalid type: map, expected a sequence at line 1 column 10"},
      {kinds, R"({"sorted": []})", "invalid type: sequence, expected a map at line 1 column 12"},
      {kinds, R"({"hashed": {"k": 1}})", "invalid type: integer `1`, expected a boolean at line 1 column 18"},
      // Fixed lengths.
      {kinds, R"({"two": [1]})", "invalid length 1, expected an array of length 2 at line 1 column 11"},
      {kinds, R"({"two": [1, 2, 3]})", "trailing characters at line 1 column 16"},
      {kinds, R"({"two": [1, 2,]})", "trailing comma at line 1 column 15"},
      {kinds, R"({"two": [1, 2 x]})", "trailing characters at line 1 column 15"},
      {kinds, R"({"pos": [1, 2]})", "invalid length 2, expected a sequence of 3 f32 values at line 1 column 14"},
      {kinds, R"({"tuple": ["a"]})", "invalid length 1, expected a tuple of size 2 at line 1 column 15"},
      // Enumerations.
      {kinds, R"({"mode": "Medium"})",
       "unknown variant `Medium`, expected one of `Off`, `Slow`, `Fast` at line 1 column 17"},
      {kinds, R"({"tuple": ["a", "Up"]})", "unknown variant `Up`, expected `Left` or `Right` at line 1 column 20"},
      {&outcome<testrec::Only>, "\"Two\"", "unknown variant `Two`, expected `One` at line 1 column 5"},
      {kinds, R"({"source": "Camera"})", "invalid type: unit variant, expected newtype variant at line 1 column 19"},
      {kinds, R"({"source": {"View": 1}})", "invalid type: integer `1`, expected unit at line 1 column 21"},
      {kinds, R"({"source": {"Camera": 3, "View": null}})", "expected value at line 1 column 24"},
      {kinds, R"({"source": {}})", "expected value at line 1 column 13"},
      {kinds, R"({"source": {"Camera" 3}})", "expected `:` at line 1 column 22"},
      {kinds, R"({"source": {1: 2}})", "key must be a string at line 1 column 13"},
      {kinds, R"({"source": 5})", "expected value at line 1 column 12"},
      {kinds, R"({"source": {"Camera": 1.5}})",
       "invalid type: floating point `1.5`, expected usize at line 1 column 25"},
      {kinds, R"({"source": {"Gain": "x"}})", "invalid type: string \"x\", expected f32 at line 1 column 23"},
      // Records.
      {kinds, R"({"inner": {"label": "x"}})", "missing field `a` at line 1 column 24"},
      {kinds, R"({"u8": 1, "u8": 1})", "duplicate field `u8` at line 1 column 14"},
      {kinds, R"({"u8": 1, "\u00758": 2})", "duplicate field `u8` at line 1 column 19"},
      {kinds, "{\n  \"u8\": 1,\n  \"u8\": 2\n}", "duplicate field `u8` at line 3 column 6"},
      {&outcome<testrec::NdiOutput>, "{\"enabled\": true}", "missing field `name` at line 1 column 17"},
      {&outcome<testrec::NdiDoc>, "{\n  \"other\": 1\n}", "missing field `ndi_out` at line 3 column 1"},
      {&outcome<Rules>, "{\"def\": \"x\"}", "missing field `req` at line 1 column 12"},
      {&outcome<RemoteSettings>, "[true, 1]", "invalid length 2, expected struct RemoteSettings with 5 elements at line 1 column 9"},
      {&outcome<RemoteSettings>, "[true, 1, \"t\"]", "invalid length 3, expected struct RemoteSettings with 5 elements at line 1 column 14"},
      {&outcome<RemoteSettings>, "[true, 1, \"t\", null, 2, 3]", "trailing characters at line 1 column 25"},
      {&outcome<RemoteSettings>, "[true, 1, \"t\", null, 2,]", "trailing comma at line 1 column 24"},
      {&outcome<Rules>, "[1, \"x\"]", "invalid length 2, expected struct Rules with 5 elements at line 1 column 8"},
      // Syntax.
      {kinds, "", "EOF while parsing a value at line 1 column 0"},
      {kinds, "   ", "EOF while parsing a value at line 1 column 3"},
      {kinds, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {kinds, "\f{}", "expected value at line 1 column 1"},
      {kinds, "{} x", "trailing characters at line 1 column 4"},
      {kinds, "{}{}", "trailing characters at line 1 column 3"},
      {kinds, "{\"text\": \"a\xff\"}", "stream did not contain valid UTF-8"},
      {kinds, "{\"text\": \"a", "EOF while parsing a string at line 1 column 11"},
      {kinds, R"({"text": "a\qb"})", "invalid escape at line 1 column 13"},
      {kinds, R"({"text": "\uZZZZ"})", "invalid escape at line 1 column 13"},
      {kinds, R"({"text": "\u12"})", "unexpected end of hex escape at line 1 column 15"},
      {kinds, "{\"text\": \"\\u12", "unexpected end of hex escape at line 1 column 14"},
      {kinds, R"({"text": "\uD800"})", "lone leading surrogate in hex escape at line 1 column 16"},
      {kinds, R"({"text": "\uDC00"})", "lone leading surrogate in hex escape at line 1 column 16"},
      {kinds, R"({"text": "\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 22"},
      {kinds, "{\"text\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {kinds, "{\"text\": \"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {kinds, R"({"list": [1 2]})", "expected `,` or `]` at line 1 column 13"},
      {kinds, R"({"u8": 1 "u16": 2})", "expected `,` or `}` at line 1 column 10"},
      {kinds, R"({"u8" 1})", "expected `:` at line 1 column 7"},
      {kinds, R"({"flag": tru})", "expected ident at line 1 column 13"},
      {kinds, R"({"maybe": nul)", "EOF while parsing a value at line 1 column 13"},
      {kinds, R"({"f32": NaN})", "expected value at line 1 column 9"},
      {kinds, R"({"f32": Infinity})", "expected value at line 1 column 9"},
      {kinds, R"({"f32": +1})", "expected value at line 1 column 9"},
      {kinds, R"({"f32": -})", "invalid number at line 1 column 10"},
      {kinds, R"({"f32": 01})", "invalid number at line 1 column 10"},
      {kinds, R"({"f32": 1.})", "invalid number at line 1 column 11"},
      {kinds, R"({"f32": 1e})", "invalid number at line 1 column 11"},
      {kinds, R"({"f32": .5})", "expected value at line 1 column 9"},
      {kinds, R"({"f32": 0x10})", "expected `,` or `}` at line 1 column 10"},
      {kinds, R"({"f64": 1e400})", "number out of range at line 1 column 13"},
      {kinds, R"({"f32": -1e400})", "number out of range at line 1 column 14"},
      {kinds, R"({"list": [1,]})", "trailing comma at line 1 column 13"},
      {kinds, R"({"u8": 1,})", "trailing comma at line 1 column 10"},
      {kinds, R"({1: 2})", "key must be a string at line 1 column 2"},
      {kinds, R"({'u8': 2})", "key must be a string at line 1 column 2"},
      {kinds, R"({/* c */})", "key must be a string at line 1 column 2"},
      {kinds, "// c\n{}", "expected value at line 1 column 1"},
      {kinds, "[", "EOF while parsing a list at line 1 column 1"},
      {kinds, R"({"u8": 1)", "EOF while parsing an object at line 1 column 8"},
      {kinds, R"({"u8": )", "EOF while parsing a value at line 1 column 7"},
      {kinds, R"({"list": [1)", "EOF while parsing a list at line 1 column 11"},
      {kinds, R"({"list": [1,)", "EOF while parsing a value at line 1 column 12"},
      {kinds, R"({"x": [1, {"a": 1,}]})", "trailing comma at line 1 column 19"},
      {kinds, R"({"x": [1 2]})", "expected `,` or `]` at line 1 column 10"},
      {kinds, R"({"x": {"a" 1}})", "expected `:` at line 1 column 12"},
      {kinds, R"({"x": {1: 1}})", "key must be a string at line 1 column 8"},
      {kinds, R"({"x": [[[)", "EOF while parsing a list at line 1 column 9"},
      {kinds, R"({"x": "\q"})", "invalid escape at line 1 column 9"},
  };
  for (const MessageCase& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

// The sample must hold no NaN: a NaN is unequal to itself, so the record comparisons would fail
// even after a perfect round trip.
TEST(JsonRead, ValuesOfEveryKindRoundTrip) {
  const Kinds sample = testrec::sample_kinds();
  json::Result<std::string> text = json::write_pretty(sample);
  ASSERT_TRUE(text.ok());
  json::Result<Kinds> back = json::read_value<Kinds>(*text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, sample);
  json::Result<std::string> again = json::write_pretty(*back);
  ASSERT_TRUE(again.ok());
  // Equality alone would miss a lost sign: maybe is -0.0, which equals 0.0 but is written
  // differently. Comparing the texts catches that, and it also needs the unordered map to be
  // written in a fixed key order.
  EXPECT_EQ(*again, *text);
  json::Result<Kinds> compact = json::read_value<Kinds>(json::write_compact(sample).value());
  ASSERT_TRUE(compact.ok()) << compact.error().text();
  EXPECT_EQ(*compact, sample);
}

TEST(JsonRead, PlainValueConversions) {
  json::Result<Kinds> k = json::read_value<Kinds>(
      R"({"f32": 1, "f64": -5, "u64": 18446744073709551615, "text": "\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00",)"
      R"( "maybe": null, "source": {"View": null}, "u\u0038": 7, "mode": "F\u0061st", "sorted": {"a": 1, "a": 2}})");
  ASSERT_TRUE(k.ok()) << k.error().text();
  EXPECT_EQ(k->f32, 1.0f);
  EXPECT_EQ(k->f64, -5.0);
  // The largest u64 has to be kept as an integer throughout; a detour through double would round
  // it up to 2^64.
  EXPECT_EQ(k->u64, 18446744073709551615ull);
  EXPECT_EQ(k->text, "\"\\/\b\f\n\r\té😀");
  EXPECT_FALSE(k->maybe.has_value());
  EXPECT_EQ(k->source.index(), 0u);
  EXPECT_EQ(k->u8, 7);
  EXPECT_EQ(k->mode, Mode::Fast);
  // A repeated key in a map keeps the last value, here 2, whereas a repeated field of a record is
  // an error.
  EXPECT_EQ(k->sorted, (std::map<std::string, float>{{"a", 2.0f}}));

  // Beyond the f32 range the value stays finite; below it, zero.
  k = json::read_value<Kinds>(R"({"f32": -1e39, "pos": [1e-50, 3.4028236e38, 0], "f64": 1e-400})");
  ASSERT_TRUE(k.ok()) << k.error().text();
  // -1e39 fits a double but not a float, so it is brought to the nearest finite float. An infinity
  // would have no JSON number to be written as.
  EXPECT_EQ(k->f32, -FLT_MAX);
  EXPECT_EQ(k->pos.x, 0.0f);
  EXPECT_EQ(k->pos.y, FLT_MAX);
  EXPECT_EQ(k->f64, 0.0);

  // The null belongs to the payload: the result is alternative 3 holding an empty optional.
  json::Result<testrec::Source> gain = json::read_value<testrec::Source>(R"({"Gain": null})");
  ASSERT_TRUE(gain.ok());
  EXPECT_EQ(*gain, testrec::Source(std::in_place_index<3>, std::nullopt));
  json::Result<testrec::Source> speed = json::read_value<testrec::Source>("{ \"Speed\" : \"Slow\" }");
  ASSERT_TRUE(speed.ok());
  EXPECT_EQ(*speed, testrec::Source(std::in_place_index<4>, Mode::Slow));
  EXPECT_EQ(*json::read_string(R"("a\nb")"), "a\nb");
  using Table = std::unordered_map<std::string, std::string>;
  EXPECT_EQ(*json::read_value<Table>(R"({"ok": "Đồng ý", "cancel": "Hủy"})"),
            (Table{{"ok", "Đồng ý"}, {"cancel", "Hủy"}}));
  EXPECT_EQ(json::read_string("1").error().text(), "invalid type: integer `1`, expected a string at line 1 column 1");
}

TEST(JsonRead, MissingKeysTakeTheirRule) {
  // The missing-key default differs from the value of a new record.
  json::Result<Kinds> k = json::read_value<Kinds>("{}\n \r\n\t");
  ASSERT_TRUE(k.ok()) << k.error().text();
  // Slow comes from the second argument of with_default, Off from the member initialiser of a new
  // record. If the two were equal, this test could not tell which one the reader used.
  EXPECT_EQ(k->mode, Mode::Slow);
  EXPECT_EQ(Kinds{}.mode, Mode::Off);
  EXPECT_EQ(k->two, (std::array<float, 2>{0.5f, 0.25f}));

  json::Result<Rules> r = json::read_value<Rules>(R"({"req": 4, "opt": 5})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->def, "absent");
  EXPECT_EQ(r->opt, 5u);
  r = json::read_value<Rules>(R"({"req": 4})");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->opt.has_value());
  EXPECT_TRUE(r->omit.empty());

  // Array form: missing trailing fields with a default take it.
  json::Result<RemoteSettings> s = json::read_value<RemoteSettings>(R"([true, 9, "t", null])");
  ASSERT_TRUE(s.ok()) << s.error().text();
  // Elements fill the fields in the order of the description, so only clients is left and takes 4.
  // host has no such default: leaving it out as well fails with invalid length 3, as the message
  // table shows, although its key may be missing in the object form.
  EXPECT_EQ(*s, (RemoteSettings{true, 9, "t", std::nullopt, 4}));
  s = json::read_value<RemoteSettings>(R"({"token": "x"})");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, (RemoteSettings{false, 8080, "x", std::nullopt, 4}));
}

// Values under unknown keys are parsed and dropped, without the nesting limit that stored values
// have. Skipping must not use call stack for each level, or a million open brackets could exhaust
// it. An unknown key may also repeat, as x does here, unlike the name of a field.
TEST(JsonRead, UnknownKeysAreSkippedAtAnyDepth) {
  const std::string deep(1000000, '[');
  const std::string text = R"({"x": )" + deep + std::string(1000000, ']') +
                           R"(, "x": {"a": [1, -2.5e3, {"b": null, "c": "\u00e9"}], "d": {}}, "u8": 3})";
  json::Result<Kinds> k = json::read_value<Kinds>(text);
  ASSERT_TRUE(k.ok()) << k.error().text();
  EXPECT_EQ(k->u8, 3);
  // Six bytes come before the brackets, so the last one, where the input ends, is at column 6 +
  // 1000000.
  EXPECT_EQ(outcome<Kinds>(R"({"x": )" + deep), "EOF while parsing a list at line 1 column 1000006");

  std::string objects = R"({"x": )";
  // Each round opens an object and a list, so the text nests 200000 deep with both kinds
  // alternating, and the closers must match in reverse.
  for (int i = 0; i < 100000; ++i) objects += R"({"a": [)";
  for (int i = 0; i < 100000; ++i) objects += "]}";
  k = json::read_value<Kinds>(objects + R"(, "x": 1, "u8": 4})");
  ASSERT_TRUE(k.ok()) << k.error().text();
  EXPECT_EQ(k->u8, 4);
  // The value of x is already closed, so the extra ] stands where a comma or } is due. It is the
  // byte right after objects, hence size() + 1.
  EXPECT_EQ(outcome<Kinds>(objects + "]}"), "expected `,` or `}` at line 1 column " + std::to_string(objects.size() + 1));
}

TEST(JsonRead, NestingOfReadValuesIsLimited) {
  // Each tree level opens an object and a list: 64 trees nest 127 deep.
  auto nested = [](int trees, bool innermost_children) {
    // Closers run from the inside out: the innermost tree needs only }, each outer one ]}. Two
    // trees give {"name": "n", "children": [{"name": "leaf"}]}.
    std::string s;
    for (int i = 0; i < trees; ++i) s += i + 1 < trees ? R"({"name": "n", "children": [)" : R"({"name": "leaf")";
    if (innermost_children) s += R"(, "children": [])";
    for (int i = 0; i < trees; ++i) s += i == 0 ? "}" : "]}";
    return s;
  };
  // The 63 outer trees add two levels each and the leaf one more: 63 * 2 + 1 = 127, which is still
  // accepted.
  json::Result<testrec::Tree> ok = json::read_value<testrec::Tree>(nested(64, false));
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  // The leaf's own list is level 128, so a container counts towards the limit even when it is
  // empty.
  const std::string too_deep = nested(64, true);
  json::Result<testrec::Tree> bad = json::read_value<testrec::Tree>(too_deep);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "recursion limit exceeded");
  // Only the leaf has an empty list, so find lands on the bracket that crosses the limit. The text
  // is a single line, so its 0-based offset plus 1 is the column.
  EXPECT_EQ(bad.error().column, too_deep.find("[]") + 1);
}

}  // namespace
}  // namespace tarnis
