/*
 * Pins the JSON form of two records: a source that is one of six variants, and a map holding a
 * list of regions. Each is written and read back, then read from malformed text to compare the
 * exact error message. The variant names feed the expected messages for unknown names, and one
 * filled sample map serves both the round trips and the checks on missing keys.
 */
#include "project/sources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/json.hpp"
#include "record_checks.hpp"

namespace tarnis::project {
namespace {

// These are the names used in JSON, not the C++ types: ImageFile is written as Image and NoSignal
// as None. The expected messages are built from this list, so it has to match the names the reader
// reports.
const std::vector<std::string> kSourceNames = {"TestPattern", "Image", "Video", "Ndi", "Syphon", "None"};

TEST(CompSource, EveryVariantRoundTripsInItsForm) {
  struct Case {
    CompSource source;
    std::string compact;
  };
  // Variants without data are bare strings, the rest are objects with one key. An empty stream
  // name stays an empty string and does not collapse to null or to the bare form.
  const Case cases[] = {
      {TestPattern{}, "\"TestPattern\""},
      {ImageFile{"/shows/logo.png"}, "{\"Image\":\"/shows/logo.png\"}"},
      {VideoFile{"clips/Mở màn.mp4"}, "{\"Video\":\"clips/Mở màn.mp4\"}"},
      {NdiStream{""}, "{\"Ndi\":\"\"}"},
      {NdiStream{"HOST (Arena \"A\")"}, "{\"Ndi\":\"HOST (Arena \\\"A\\\")\"}"},
      {SyphonStream{"Resolume"}, "{\"Syphon\":\"Resolume\"}"},
      {NoSignal{}, "\"None\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write_compact(c.source).value(), c.compact);
    EXPECT_EQ(json::read_value<CompSource>(c.compact).value(), c.source) << c.compact;
  }
  EXPECT_EQ(checks::pretty(CompSource(NdiStream{""})), "{\n  \"Ndi\": \"\"\n}");
  // A variant without data is also accepted as an object holding null, though it is written as a
  // bare string.
  EXPECT_EQ(json::read_value<CompSource>("{\"TestPattern\": null}").value(), CompSource(TestPattern{}));
  EXPECT_EQ(json::read_value<CompSource>("{\"None\": null}").value(), CompSource(NoSignal{}));
}

TEST(CompSource, ReadFailures) {
  struct Case {
    std::string text, message;
  };
  // The cases cover a variant that needs data given without it, an unknown name in either form,
  // and data of the wrong type. Names match by exact case, so testpattern is unknown.
  const Case cases[] = {
      {"\"Image\"", "invalid type: unit variant, expected newtype variant"},
      {"\"Ndi\"", "invalid type: unit variant, expected newtype variant"},
      {"\"Camera\"", checks::unknown_variant("Camera", kSourceNames)},
      {"{\"Webcam\": \"x\"}", checks::unknown_variant("Webcam", kSourceNames)},
      {"\"testpattern\"", checks::unknown_variant("testpattern", kSourceNames)},
      {"{\"Image\": 5}", "invalid type: integer `5`, expected path string"},
      {"{\"Ndi\": null}", "invalid type: null, expected a string"},
      {"{\"TestPattern\": 1}", "invalid type: integer `1`, expected unit"},
  };
  for (const Case& c : cases) {
    auto read = json::read_value<CompSource>(c.text);
    // The error is looked at only after the read is known to have failed; a case that parses ends
    // the test here.
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
  }
#ifndef _WIN32
  // The byte 0xff never occurs in valid UTF-8, so the write has to fail instead of producing
  // broken text. The dot after it also ends the hex escape, which would swallow a following hex
  // digit.
  auto bad = json::write_pretty(CompSource(VideoFile{std::string("/v/bad\xff.mp4")}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "path contains invalid UTF-8 characters");
#endif
}

// Each area equals its rect's width times height: 1920 × 1080 = 2073600, which a float still holds
// exactly.
LedMap sample_map() {
  LedMap map;
  map.source = "/maps/Pixel map.pdf";
  map.image = "/data/ledmap.png";
  map.size = {3840, 2160};
  map.regions = {MapRegion{{0.0f, 0.0f, 1920.0f, 1080.0f}, {255, 0, 128}, 2073600.0f},
                 MapRegion{{1920.5f, 12.0f, 1.0f, 1.0f}, {0, 0, 0}, 1.0f}};
  return map;
}

TEST(LedMap, RoundTripsAndNamesMissingKeys) {
  EXPECT_EQ(checks::round_trip(LedMap{}), LedMap{});
  const LedMap map = sample_map();
  EXPECT_EQ(checks::round_trip(map), map);

  LedMap no_regions = map;
  no_regions.regions.clear();
  const std::string text = checks::pretty(no_regions);
  // The search relies on regions being the last key: its empty list is followed directly by the
  // line break and the closing brace.
  EXPECT_NE(text.find("\"regions\": []\n}"), std::string::npos) << text;
  EXPECT_EQ(checks::round_trip(no_regions), no_regions);

  // Both lists name each field of their record, since neither a map nor a region has optional
  // ones.
  checks::expect_required_keys(map, {"source", "image", "size", "regions"});
  checks::expect_required_keys(map.regions[0], {"rect", "color", "area"});

  EXPECT_EQ(json::read_value<LedMap>(checks::array_of_first(map, 4)).value(), map);
  EXPECT_EQ(checks::message<LedMap>(checks::array_of_first(map, 3)),
            "invalid length 3, expected struct LedMap with 4 elements");
  EXPECT_EQ(checks::message<MapRegion>("[[0, 0, 1, 1], [1, 2, 3]]"),
            "invalid length 2, expected struct MapRegion with 3 elements");
  // The outer parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ(json::read_value<MapRegion>("[[0, 0, 1, 1], [1, 2, 3], 7]").value(),
            (MapRegion{{0.0f, 0.0f, 1.0f, 1.0f}, {1, 2, 3}, 7.0f}));
}

TEST(LedMap, ValuesOfTheWrongShapeFail) {
  struct Case {
    std::string text, message;
  };
  // Both prefixes are left open: paths needs the size and regions, region needs one region and
  // then the closing brackets.
  const std::string paths = R"({"source": "a.pdf", "image": "a.png", )";
  const std::string region = R"({"source": "a.pdf", "image": "a.png", "size": [4, 4], "regions": [)";
  // Too few elements are reported by count, while too many show up as trailing characters, because
  // the reader expects the closing bracket after the second number. The size limit is 4294967295,
  // so 4294967296 is the first value refused; a color channel stops at 255 and takes no fraction.
  const Case cases[] = {
      {paths + R"("size": [4], "regions": []})", "invalid length 1, expected an array of length 2"},
      {paths + R"("size": [4, 4, 4], "regions": []})", "trailing characters"},
      {paths + R"("size": [-4, 4], "regions": []})", "invalid value: integer `-4`, expected u32"},
      {paths + R"("size": [4294967296, 4], "regions": []})", "invalid value: integer `4294967296`, expected u32"},
      {region + R"({"rect": [0, 0, 1, 1], "color": [256, 0, 0], "area": 1}]})",
       "invalid value: integer `256`, expected u8"},
      {region + R"({"rect": [0, 0, 1, 1], "color": [1, 0], "area": 1}]})",
       "invalid length 2, expected an array of length 3"},
      {region + R"({"rect": [0, 0, 1], "color": [1, 0, 0], "area": 1}]})",
       "invalid length 3, expected an array of length 4"},
      {region + R"({"rect": [0, 0, 1, 1], "color": [1.5, 0, 0], "area": 1}]})",
       "invalid type: floating point `1.5`, expected u8"},
      {region + R"({"rect": [0, 0, 1, 1], "color": [1, 0, 0], "area": "big"}]})",
       "invalid type: string \"big\", expected f32"},
      {R"({"source": "a.pdf", "size": [4, 4], "regions": []})", "missing field `image`"},
  };
  for (const Case& c : cases) {
    auto read = json::read_value<LedMap>(c.text);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
  }
  // Integers in rect read as floats and are written in the float form.
  auto read = json::read_value<LedMap>(region + R"({"rect": [3, 4, 10, 20], "color": [9, 8, 7], "area": 200}]})");
  ASSERT_TRUE(read.ok()) << read.error().text();
  // Compact text has no spaces, so the pattern has none either. The colors stay integers while the
  // rect and area gain a decimal point.
  EXPECT_NE(json::write_compact(*read).value().find("\"rect\":[3.0,4.0,10.0,20.0],\"color\":[9,8,7],\"area\":200.0"),
            std::string::npos);
}

}  // namespace
}  // namespace tarnis::project
