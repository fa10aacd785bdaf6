/*
 * Checks the JSON tree for text whose shape is not known in advance: parse_dynamic builds a Value
 * and write_dynamic turns it back into compact text. Numbers keep the text they arrived with and
 * become doubles when asked, while object keys come out sorted. Fixed cases cover the grammar, the
 * limits on size and depth, the accessors and values built in code. A last test mutates sample
 * texts and requires that whatever is accepted survives a second round trip.
 */
#include "project/json_dynamic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnis {
namespace {

using json::Value;

TEST(JsonDynamic, RoundTripsInCompactByteOrder) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      // Numbers come back as sent, whatever their form.
      {R"({"t":"ping","c":{"a":[1,2.50]}})", R"({"c":{"a":[1,2.50]},"t":"ping"})"},
      {"[-0, 1E+2, 0.000e-0, 12345678901234567890123]", "[-0,1E+2,0.000e-0,12345678901234567890123]"},
      // Keys in byte order at every level (upper case before lower, UTF-8 last).
      {R"({"b":{"z":1,"Z":2,"é":3,"a":4},"a":[{"y":0,"x":0}]})",
       R"({"a":[{"x":0,"y":0}],"b":{"Z":2,"a":4,"z":1,"é":3}})"},
      // The last of a repeated key wins.
      {R"({"k":1,"k":{"n":null},"k":true})", R"({"k":true})"},
      {" \t\r\n null \n", "null"},
      {R"("a\"b\\c\/d\b\f\n\r\t\u0000\u00e9\ud83d\ude00")", R"("a\"b\\c/d\b\f\n\r\t\u0000é😀")"},
      {"[[],{},\"\",false]", "[[],{},\"\",false]"},
  };
  for (const Case& c : cases) {
    const auto v = json::parse_dynamic(c.in);
    ASSERT_TRUE(v.ok()) << c.in << ": " << v.error().text();
    EXPECT_EQ(json::write_dynamic(*v), c.out) << c.in;
  }
}

// The pieces one after another (GCC 12 mistakes "literal" + std::string
// temporaries for overlapping copies).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out += piece;
  return out;
}

TEST(JsonDynamic, RejectsMalformedAndHostileText) {
  // Both texts are one step over a limit: 33 nested arrays, and 65535 letters plus two quotes,
  // which makes 65537 bytes. LimitsAreInclusive holds the counterparts that still pass.
  const std::string too_deep = std::string(33, '[') + std::string(33, ']');
  const std::string too_long = joined({"\"", std::string(64 * 1024 - 1, 'x'), "\""});
  // The later strings cover character data: a raw line break, unknown or broken escapes, and
  // surrogates that stand alone or are followed by something other than a low one. The raw bytes
  // are not valid UTF-8: a lone 0xff, a two-byte character cut in half and an encoded surrogate.
  const std::string cases[] = {
      "", " ", "{", "[1,]", "{\"a\":1,}", "{a:1}", "{\"a\" 1}", "[1 2]", "01", "1.", ".5", "-", "1e", "+1",
      "NaN", "Infinity", "tru", "nul", "\"abc", "\"a\nb\"", "\"\\x\"", "\"\\u12g4\"", "\"\\ud800\"",
      "\"\\udc00\"", "\"\\ud800\\u0041\"", "1 2", "{} x", "// c\n1", "\xff", "\"\xc3\"", "\"\xed\xa0\x80\"",
      too_deep, too_long,
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(json::parse_dynamic(text).ok()) << text.substr(0, 40);
  }
}

TEST(JsonDynamic, LimitsAreInclusive) {
  const std::string deepest = std::string(32, '[') + std::string(32, ']');
  EXPECT_TRUE(json::parse_dynamic(deepest).ok());
  std::string objects;
  // Objects count towards the depth as arrays do. The number inside the 32nd object adds no level.
  for (int i = 0; i < 32; ++i) objects += "{\"k\":";
  objects += joined({"1", std::string(32, '}')});
  EXPECT_TRUE(json::parse_dynamic(objects).ok());
  // 65534 letters plus two quotes make exactly 64 * 1024 bytes, so the limit covers the whole text
  // and not just the string's content.
  const std::string longest = joined({"\"", std::string(64 * 1024 - 2, 'x'), "\""});
  EXPECT_TRUE(json::parse_dynamic(longest).ok());
}

TEST(JsonDynamic, NumbersReadAsDoubles) {
  struct Case {
    std::string text;
    double value;
  };
  const double inf = INFINITY;
  // A number too large for a double reads as infinity and one too small as zero with its sign
  // kept; neither is a parse error. The size depends on digits and exponent together: 0.0001e400
  // is 1e396 and still too large, and 100e-330 is 1e-328, below the smallest double. The last
  // exponent does not even fit a 64-bit integer.
  const Case cases[] = {
      {"0", 0.0},          {"-2.5", -2.5},    {"1e3", 1000.0}, {"20000.7", 20000.7}, {"1e999", inf},
      {"-1e999", -inf},    {"1e-999", 0.0},   {"-1e-999", -0.0},
      {joined({"1", std::string(400, '0')}), inf}, {joined({"0.", std::string(400, '0'), "1"}), 0.0},
      {"0.0001e400", inf},  {"100e-330", 0.0}, {"1e99999999999999999999", inf},
  };
  for (const Case& c : cases) {
    const auto v = json::parse_dynamic(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    ASSERT_TRUE(v->number_if()) << c.text;
    EXPECT_EQ(*v->number_if(), c.value) << c.text.substr(0, 40);
    // -0.0 and 0.0 compare equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(*v->number_if()), std::signbit(c.value)) << c.text.substr(0, 40);
    EXPECT_EQ(v->number_text(), c.text);
  }
}

TEST(JsonDynamic, AccessorsAnswerOnlyForTheirKind) {
  const auto v = json::parse_dynamic(R"({"s":"x","n":3,"b":false,"a":[1],"o":{},"z":null})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->find("s")->string_if() ? *v->find("s")->string_if() : "", "x");
  EXPECT_EQ(v->find("n")->number_if(), 3.0);
  // The stored value is false, so it is compared with false; a truth test could not tell it from
  // no answer.
  EXPECT_EQ(v->find("b")->bool_if(), false);
  EXPECT_EQ(v->find("a")->array_if()->size(), 1u);
  EXPECT_TRUE(v->find("o")->object_if());
  EXPECT_TRUE(v->find("z")->is_null());
  EXPECT_EQ(v->find("missing"), nullptr);
  // Looking up a key in something that is not an object gives null, the same answer as for an
  // absent key.
  EXPECT_EQ(v->find("s")->find("s"), nullptr);
  EXPECT_FALSE(v->find("s")->number_if());
  EXPECT_TRUE(v->find("s")->number_text().empty());
  EXPECT_FALSE(v->find("n")->bool_if());
  EXPECT_FALSE(v->find("z")->string_if());
}

TEST(JsonDynamic, BuiltValuesWrite) {
  const Value info = Value::Object{{"t", "info"}, {"name", "Velmora \"Stage\""}, {"control", false}};
  EXPECT_EQ(json::write_dynamic(info), R"({"control":false,"name":"Velmora \"Stage\"","t":"info"})");
  // JSON has no form for NaN or infinity, so both are written as null. A number made from a double
  // gets the writer's form, as in -3.0, while one made from text keeps it, as in 2.50.
  const Value numbers = Value::Array{Value::number(0.1), Value::number(-3.0), Value::number(NAN),
                                     Value::number(INFINITY), *Value::number_from_text("2.50")};
  EXPECT_EQ(json::write_dynamic(numbers), "[0.1,-3.0,null,null,2.50]");
  EXPECT_FALSE(Value::number_from_text("1.").has_value());
  // The text must be a number and nothing else, although parse_dynamic accepts blanks around one.
  EXPECT_FALSE(Value::number_from_text("1 ").has_value());
  EXPECT_EQ(json::write_dynamic(Value()), "null");
}

// Whatever a peer sends, what the reader accepts writes back to text that
// reads to the same tree and writes the same again.
TEST(JsonDynamic, MutatedTextsRoundTripWhenAccepted) {
  const std::string seeds[] = {
      R"({"t":"cam","orbit":[0.1,-2e-3],"pan":[0,0],"zoom":1.05})",
      R"({"t":"ping","c":{"a":[1,2.50,"\u00e9\ud83d\ude00",null,true]}})",
      R"([{"k":"v","k":"w"},[[[]]],-0.0E+1])",
  };
  // A fixed seed makes every run try the same texts, so a failure can be repeated. The unsigned
  // product wraps at 2^32, and the shift drops the low bits, which repeat after short cycles in
  // such a generator.
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const char alphabet[] = "{}[],:\"\\u0123456789.eE+-tfnl \xc3\xa9\xff";
  int accepted = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string text = seeds[static_cast<std::size_t>(i) % 3];
    if (i < 300) {
      // The first 300 rounds cut instead of mutating, 100 lengths for each seed. Round 7 takes
      // seeds[1] and keeps 7 / 3 = 2 bytes. The seeds are shorter than 100 bytes, so every prefix
      // occurs, from empty to the whole text.
      text.resize(static_cast<std::size_t>(i / 3) % (text.size() + 1));
    } else {
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        // The position may be one past the end: an insertion then appends, while erasing and
        // replacing check for it. This also copes with a text that earlier edits have emptied.
        const std::size_t at = next() % (text.size() + 1);
        const char c = alphabet[next() % (sizeof alphabet - 1)];
        switch (next() % 3) {
          case 0: text.insert(at, 1, c); break;
          case 1: if (at < text.size()) text.erase(at, 1); break;
          default: if (at < text.size()) text[at] = c; break;
        }
      }
    }
    const auto v = json::parse_dynamic(text);
    if (!v.ok()) continue;
    ++accepted;
    const std::string written = json::write_dynamic(*v);
    const auto again = json::parse_dynamic(written);
    ASSERT_TRUE(again.ok()) << text << " -> " << written;
    // The trees are compared, not the input text, since sorting, repeated keys and whitespace can
    // make the first writing differ from what came in. From then on the text must stay the same.
    EXPECT_EQ(*again, *v) << text;
    EXPECT_EQ(json::write_dynamic(*again), written) << text;
  }
  EXPECT_GT(accepted, 100);  // the mutations must reach the writer, not only the errors
}

}  // namespace
}  // namespace tarnis
