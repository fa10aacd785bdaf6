/*
 * Pins the exact text the writer produces, in an indented and a compact layout, down to key order,
 * number forms and string escapes. The tests build records, pass them through the two helpers
 * below and compare whole documents or distinctive parts of them. Saved text changes whenever one
 * of these expectations has to change. The last tests cover values JSON cannot hold: non-finite
 * floats are replaced, while a path that is not UTF-8 fails the write.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "json_test_records.hpp"
#include "project/app_prefs.hpp"
#include "project/json.hpp"

namespace tarnis {
namespace {

using testrec::Inner;
using testrec::Kinds;
using testrec::Mode;
using testrec::Rules;
using testrec::Side;

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failed
// write the empty string makes the caller's comparison fail as well, without touching a missing
// value.
template <class T>
std::string pretty(const T& value) {
  json::Result<std::string> r = json::write_pretty(value);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? r.value() : std::string();
}

template <class T>
std::string compact(const T& value) {
  json::Result<std::string> r = json::write_compact(value);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? r.value() : std::string();
}

// Only two fields are set, so the remaining lines show that an absent path, an empty list and
// false flags are written and not left out.
TEST(JsonWrite, PreferencesDocumentLayout) {
  project::AppPrefs prefs;
  prefs.lang = "vi";
  prefs.ui_zoom = 1.25f;
  EXPECT_EQ(pretty(prefs),
            "{\n"
            "  \"lang\": \"vi\",\n"
            "  \"last_project\": null,\n"
            "  \"recent\": [],\n"
            "  \"hide_panels\": false,\n"
            "  \"hide_compmap\": false,\n"
            "  \"ui_zoom\": 1.25,\n"
            "  \"hide_left\": false\n"
            "}");
}

TEST(JsonWrite, NestedRecordsListsAndPayloadVariant) {
  testrec::NdiDoc doc;
  // Index 1 selects the Camera alternative, whose payload 2 becomes an object with the tag as its
  // only key.
  doc.ndi_out.outputs.push_back({true, "Stage", testrec::NdiSource(std::in_place_index<1>, 2u), 1920, 1080, 30.0f});
  EXPECT_EQ(pretty(doc),
            "{\n"
            "  \"ndi_out\": {\n"
            "    \"outputs\": [\n"
            "      {\n"
            "        \"enabled\": true,\n"
            "        \"name\": \"Stage\",\n"
            "        \"what\": {\n"
            "          \"Camera\": 2\n"
            "        },\n"
            "        \"width\": 1920,\n"
            "        \"height\": 1080,\n"
            "        \"fps\": 30.0\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(compact(doc),
            R"({"ndi_out":{"outputs":[{"enabled":true,"name":"Stage","what":{"Camera":2},"width":1920,)"
            R"("height":1080,"fps":30.0}]}})");
  doc.ndi_out.outputs.clear();
  // An empty list stays on one line as [], with no line break or indentation inside.
  EXPECT_EQ(pretty(doc), "{\n  \"ndi_out\": {\n    \"outputs\": []\n  }\n}");
}

TEST(JsonWrite, EveryValueKindLayout) {
  const std::string text = pretty(testrec::sample_kinds());
  // The sample text contains a tab, so finding no raw tab shows that it was escaped and that
  // indentation uses spaces. The document also ends at its closing brace, without a final newline.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_EQ(text.find(" \n"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  const char* expected_parts[] = {
      "{\n  \"flag\": true,\n  \"u8\": 255,\n  \"u16\": 65535,\n  \"u32\": 4294967295,\n"
      "  \"u64\": 18446744073709551615,\n  \"f32\": 0.55,\n  \"f64\": 1e-6,\n",
      "  \"text\": \"tab\\there \\\"quoted\\\" Việt \\u0001 /\\\\ 漢字\",\n",
      "  \"file\": \"/shows/Sân khấu/a.tarnis.json\",\n  \"maybe\": -0.0,\n",
      "  \"list\": [\n    1,\n    2,\n    3\n  ],\n",
      "  \"two\": [\n    1.5,\n    -2.0\n  ],\n  \"rgb\": [\n    0,\n    128,\n    255\n  ],\n",
      "  \"pos\": [\n    1.0,\n    6500.0,\n    1e+13\n  ],\n",
      "  \"tuple\": [\n    \"left side\",\n    \"Right\"\n  ],\n",
      // Maps in byte order of their keys, whatever the container.
      "  \"sorted\": {\n    \"Z\": 4.0,\n    \"a\": 1.0,\n    \"b\": 2.0,\n    \"é\": 3.0\n  },\n",
      "  \"hashed\": {\n    \"alpha\": false,\n    \"mid\": true,\n    \"zeta\": true\n  },\n",
      "  \"inner\": {\n    \"a\": 7,\n    \"label\": \"seven\"\n  },\n",
      "  \"inners\": [\n    {\n      \"a\": 1,\n      \"label\": \"one\"\n    },\n    {\n      \"a\": 2,\n"
      "      \"label\": \"\"\n    }\n  ],\n",
      "  \"mode\": \"Fast\",\n  \"source\": {\n    \"Gain\": 2.5\n  }\n}",
  };
  // Each part spans several lines with their indentation and commas, so it pins the order of
  // neighbouring keys as well as their values.
  for (const char* part : expected_parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;

  // A record left at its defaults still writes every key.
  const std::string plain = pretty(Kinds{});
  EXPECT_NE(plain.find("  \"maybe\": null,\n  \"list\": [],\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("  \"sorted\": {},\n  \"hashed\": {},\n"), std::string::npos) << plain;
  // A variant without a payload is a bare string, and the last key has no comma after it.
  EXPECT_NE(plain.find("  \"source\": \"View\"\n}"), std::string::npos) << plain;
}

TEST(JsonWrite, CompactLayout) {
  EXPECT_EQ(compact(std::pair<std::string, Side>("NDI 1", Side::Left)), R"(["NDI 1","Left"])");
  EXPECT_EQ(compact(Inner{3, "x"}), R"({"a":3,"label":"x"})");
  EXPECT_EQ(compact(std::vector<Inner>{}), "[]");
  EXPECT_EQ(compact(std::map<std::string, float>{{"k", 1.0f}}), R"({"k":1.0})");
  EXPECT_EQ(compact(testrec::Source(std::in_place_index<4>, Mode::Slow)), R"({"Speed":"Slow"})");
  EXPECT_EQ(compact(testrec::Source(std::in_place_index<3>, std::nullopt)), R"({"Gain":null})");
}

TEST(JsonWrite, KeysLeftOutWhileEmpty) {
  Rules rules;
  rules.req = 1;
  EXPECT_EQ(pretty(rules), "{\n  \"req\": 1,\n  \"def\": \"new\",\n  \"opt\": null\n}");
  // omit_opt now holds an empty string, which is not the same as holding nothing: the key is
  // written with "" as its value.
  rules.omit = {5};
  rules.omit_opt = "";
  EXPECT_EQ(compact(rules), R"({"req":1,"def":"new","opt":null,"omit":[5],"omit_opt":""})");
}

// Both types use the fewest digits that read back to the same value and keep .0 on whole numbers.
// They switch to an exponent at different sizes: 1e12f is written out but 1e13f is 1e+13, while a
// double is written out at 1e15 and changes at 1e16. At the small end 0.000001f stays plain, but
// the double 1e-6 does not.
TEST(JsonWrite, FloatForms) {
  struct F32Case {
    float value;
    const char* text;
  };
  const F32Case f32_cases[] = {
      {1.0f, "1.0"}, {0.55f, "0.55"}, {6500.0f, "6500.0"}, {60.0f, "60.0"}, {1920.0f, "1920.0"},
      {12.5f, "12.5"}, {1.55f, "1.55"}, {0.004f, "0.004"}, {0.000001f, "0.000001"}, {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"}, {1e13f, "1e+13"}, {1e12f, "1000000000000.0"}, {9.999999e12f, "9999999000000.0"},
      {3.4028235e38f, "3.4028235e+38"}, {0.0f, "0.0"}, {-0.0f, "-0.0"}, {-2.5f, "-2.5"},
      {1.4e-45f, "1e-45"}, {0.1f, "0.1"}, {16777216.0f, "16777216.0"},
  };
  for (const F32Case& c : f32_cases) EXPECT_EQ(compact(c.value), c.text) << c.text;
  // Doubles need their own table: 0.55f widened to double would need many more digits than 0.55.
  struct F64Case {
    double value;
    const char* text;
  };
  const F64Case f64_cases[] = {
      {1e-6, "1e-6"}, {1e-5, "0.00001"}, {0.1, "0.1"}, {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
      {123456.789, "123456.789"}, {5e-324, "5e-324"}, {DBL_MAX, "1.7976931348623157e+308"},
      {-0.0, "-0.0"}, {0.3, "0.3"}, {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const F64Case& c : f64_cases) EXPECT_EQ(compact(c.value), c.text) << c.text;
}

TEST(JsonWrite, StringEscapes) {
  // The slash and the byte 0x7f pass through unescaped; only quotes, backslashes and control
  // characters below 0x20 change.
  EXPECT_EQ(compact(std::string("a\tb\"c\\d/e\x7f")), "\"a\\tb\\\"c\\\\d/e\x7f\"");
  EXPECT_EQ(compact(std::string("\b\f\n\r\x01\x1f")), "\"\\b\\f\\n\\r\\u0001\\u001f\"");
  EXPECT_EQ(compact(std::string("Màn hình 屏幕")), "\"Màn hình 屏幕\"");
  // The explicit length 5 keeps the zero byte and the x after it; without it the string would end
  // at nul.
  EXPECT_EQ(compact(std::string("nul\0x", 5)), "\"nul\\u0000x\"");
}

// JSON has no NaN or infinity, and the reader refuses such words. NaN is written as 0.0 and an
// infinity as the largest finite value of its type and sign, so the document can be read again,
// though not to an equal record.
TEST(JsonWrite, NonFiniteFloatsStillReadBack) {
  Kinds k;
  k.f32 = std::numeric_limits<float>::quiet_NaN();
  k.f64 = -std::numeric_limits<double>::infinity();
  k.pos = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
  const std::string text = pretty(k);
  EXPECT_NE(text.find("\"f32\": 0.0,"), std::string::npos);
  EXPECT_NE(text.find("\"f64\": -1.7976931348623157e+308,"), std::string::npos);
  EXPECT_NE(text.find("\"pos\": [\n    3.4028235e+38,"), std::string::npos);
  json::Result<Kinds> back = json::read_value<Kinds>(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->f64, -DBL_MAX);
  EXPECT_EQ(back->pos.x, FLT_MAX);
}

#ifndef _WIN32
TEST(JsonWrite, PathThatIsNotUtf8FailsTheWholeWrite) {
  project::AppPrefs prefs;
  prefs.recent = {"/ok.json", std::filesystem::path(std::string("/bad\xff.json"))};
  json::Result<std::string> r = json::write_pretty(prefs);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(r.error().line, 0u);
}
#endif

}  // namespace
}  // namespace tarnis
