/*
 * Feeds Advanced Output XML, generated or written by hand, to parse_screen_setup and checks the
 * set-up or the error text that comes back. The string helpers wrap a fragment in the elements
 * around it, parsed and error_of run the parser, and the tests compare fields with tables of
 * expected values. Two tests build random documents from fixed seeds and read each one twice, the
 * second time with a comment after the root, so that both readers have to agree. The last tests
 * cover malformed text, the exact limits on size, tags, attributes and depth, and documents built
 * to be costly to read.
 */
#include "resolume/screen_setup.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/resolume_setup_writer.hpp"

namespace tarnis::resolume {
namespace {

using test::XmlMask;
using test::XmlScreen;
using test::XmlSlice;

// A failed parse is recorded as a non-fatal failure and an empty set-up is returned, so the test
// goes on. A caller that indexes slices after it therefore wants a size assertion first.
ScreenSetup parsed(std::string_view text) {
  auto setup = parse_screen_setup(text);
  // The streamed text is evaluated only when the expectation fails, so error() is not called on a
  // result that holds a value.
  EXPECT_TRUE(setup.ok()) << setup.error().text();
  return setup.ok() ? std::move(setup).value() : ScreenSetup{};
}

// The counterpart of parsed for documents that must fail. If one parses after all, the empty
// string it returns also fails the caller's comparison with a message.
std::string error_of(std::string_view text) {
  const auto setup = parse_screen_setup(text);
  EXPECT_FALSE(setup.ok());
  return setup.ok() ? std::string() : setup.error().text();
}

// A document with one screen whose layers hold `layers`.
std::string in_layers(const std::string& layers) {
  return "<ScreenSetup><screens><Screen name=\"S\"><layers>" + layers + "</layers></Screen></screens></ScreenSetup>";
}

// One slice holding `body`.
std::string slice_with(const std::string& body) { return in_layers("<Slice uniqueId=\"5\">" + body + "</Slice>"); }

// The value is pasted in as raw XML, so a caller can pass references such as "&amp;" or broken
// ones such as "x & y" and see how the parser reads them. A double quote in it would end the
// attribute.
std::string name_param(const std::string& value) {
  return "<Params name=\"Common\"><Param name=\"Name\" value=\"" + value + "\"/></Params>";
}

// Shared by several tests with fixed expectations: the layout test checks it field by field and
// the DMX test counts its three slices, so a slice added here changes both.
std::vector<XmlScreen> fixture_screens() {
  XmlScreen main{.name = "Screen 1", .name_param = "Main LED", .mask_layers = 1, .crop_layers = 1};
  // Two masks are written but the second is disabled, which is why the layout test expects one
  // mask on this slice.
  main.slices.push_back(XmlSlice{.id = 1001,
                                 .name = "Left 01",
                                 .flip = 1,
                                 .input = test::rect_quad(0, 0, 960, 540),
                                 .output = test::rect_quad(0, 0, 960, 540),
                                 .homography = true,
                                 .masks = {XmlMask{.contour = {{10, 10}, {200, 10}, {100, 300}}},
                                           XmlMask{.contour = {{0, 0}, {5, 0}, {5, 5}}, .enabled = false}}});
  // It has no name and is the second slice, so it is read as "Slice 2". Its flip of 7 comes back
  // as 3, and a vertex 1.5 px off the grid is enough to count as warped.
  main.slices.push_back(XmlSlice{.id = 1002,
                                 .flip = 7,
                                 .input = test::rect_quad(960, 0, 960, 540),
                                 .output = test::rect_quad(960, 0, 960, 540),
                                 .bezier_offset = 1.5F});
  // The empty Name parameter must not replace the element's name, and the second device type shows
  // that the output is read per screen.
  XmlScreen side{.name = "Screen 2", .name_param = "", .enabled = false, .device = "OutputDeviceNDI",
                 .device_name = "NDI Out"};
  // Disabled, with a source other than the "0:1" expected of the other two, and 0.9 px off its
  // Bezier grid, so it stays unwarped under the limit of 1.
  side.slices.push_back(XmlSlice{.id = 2001, .name = "Side R", .enabled = false, .source = "1:2",
                                 .input = test::rect_quad(0, 540, 400, 540), .output = test::rect_quad(0, 0, 400, 540),
                                 .bezier_offset = 0.9F});
  return {main, side};
}

TEST(ParseScreenSetup, DocumentInTheServersLayout) {
  const ScreenSetup setup = parsed(test::advanced_output_xml(fixture_screens()));
  EXPECT_EQ(setup.name, "Advanced Output");
  EXPECT_EQ(setup.version, "7.27.0");
  EXPECT_EQ(setup.comp_size, (Size{1920, 1080}));
  ASSERT_EQ(setup.screens.size(), 2U);
  EXPECT_EQ(setup.screens[0].name, "Main LED");
  EXPECT_EQ(setup.screens[1].name, "Screen 2");  // an empty Name parameter keeps the element's name
  EXPECT_TRUE(setup.screens[0].enabled);
  EXPECT_FALSE(setup.screens[1].enabled);
  EXPECT_EQ(setup.screens[0].output, OutputDevice::Virtual);
  EXPECT_EQ(setup.screens[1].output, OutputDevice::Ndi);
  // The device's own Name parameter is not the screen's.
  EXPECT_EQ(setup.screens[0].output_name, "Virtual Output");
  EXPECT_EQ(setup.screens[0].output_size, (Size{1920, 1080}));
  EXPECT_EQ(setup.other_layers, 2U);  // one Mask, one Crop; the DmxSlice is no slice
  // The fixture asks for no DMX slice; the writer adds this one when its count argument is left
  // out. It raises dmx_slices and leaves the slice count at 3.
  EXPECT_EQ(setup.dmx_slices, 1U);

  // Fatal, because the loop below indexes three slices.
  ASSERT_EQ(setup.slices.size(), 3U);
  const struct {
    const char* name;
    const char* screen_name;
    std::uint64_t id;
    std::size_t screen;
    std::uint8_t flip;
    bool enabled;
    const char* source;
    bool warped;
    std::size_t masks;
  } expected[] = {
      {"Left 01", "Main LED", 1001, 0, 1, true, "0:1", false, 1},
      {"Slice 2", "Main LED", 1002, 0, 3, true, "0:1", true, 0},  // Bezier vertex 1.5 px off its grid
      {"Side R", "Screen 2", 2001, 1, 0, false, "1:2", false, 0},  // 0.9 px off: within 1
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Slice& s = setup.slices[i];
    const auto& e = expected[i];
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.screen_name, e.screen_name);
    EXPECT_EQ(s.unique_id, e.id);
    EXPECT_EQ(s.screen, e.screen);
    EXPECT_EQ(s.flip, e.flip) << e.name;  // the slice's own, not the warper's 3
    EXPECT_EQ(s.enabled, e.enabled);
    EXPECT_EQ(s.source, e.source);
    EXPECT_EQ(s.warped, e.warped) << e.name;
    EXPECT_EQ(s.masks.size(), e.masks) << e.name;
    EXPECT_FALSE(s.polygon);
  }
  // Bounds are x, y, width and height, not two corners: a quad from (960, 0) to (1920, 540) gives
  // {960, 0, 960, 540}.
  EXPECT_EQ(setup.slices[1].input_bounds, (std::array<float, 4>{960, 0, 960, 540}));
  EXPECT_EQ(setup.slices[2].output_quad, test::rect_quad(0, 0, 400, 540));
  // The mask's contour, not its shape's Rect; a mask without Invert keeps its inside.
  const project::Mask& mask = setup.slices[0].masks[0];
  EXPECT_TRUE(mask.keep_inside);
  ASSERT_EQ(mask.contours.size(), 1U);
  EXPECT_EQ(mask.contours[0], (std::vector<project::RectPoint>{{10, 10}, {200, 10}, {100, 300}}));

  // The preferences file: ScreenSetup as the root, no XmlState.
  const ScreenSetup prefs = parsed(test::advanced_output_xml(fixture_screens(), true));
  // The name and version come from the XmlState element, so they stay empty without it, while the
  // slices must be the same in both forms.
  EXPECT_EQ(prefs.name, "");
  EXPECT_EQ(prefs.version, "");
  EXPECT_EQ(prefs.slices, setup.slices);
}

TEST(ParseScreenSetup, AcceptsASetUpOrASliceOnly) {
  // An empty ScreenSetup root is enough for success, and nothing in the result then differs from a
  // default-constructed set-up.
  EXPECT_EQ(parsed("<ScreenSetup/>"), ScreenSetup{});
  // The root's name does not matter once a slice is found inside a layers element. The bare slice
  // also shows the defaults: a counted name and the unit quad.
  const ScreenSetup bare = parsed("<Whatever><layers><Slice/></layers></Whatever>");
  ASSERT_EQ(bare.slices.size(), 1U);
  EXPECT_EQ(bare.slices[0].name, "Slice 1");
  EXPECT_EQ(bare.slices[0].input_quad, kUnitQuad);
  // A Slice outside any layers element does not make the document a set-up. The message says that
  // this is not an Advanced Output file of Resolume.
  EXPECT_EQ(error_of("<Whatever><Slice/></Whatever>"), "không phải file Advanced Output của Resolume");
  EXPECT_EQ(error_of("<?xml version=\"1.0\"?><XmlState name=\"x\"/>"), "không phải file Advanced Output của Resolume");
  // No element at all: no set-up either, whatever the parser calls it.
  for (const char* nothing : {"", "  \n", "<!-- saved by hand -->", "<?xml version=\"1.0\"?>\n<!-- x -->\n"}) {
    EXPECT_EQ(error_of(nothing), "không phải file Advanced Output của Resolume") << nothing;
  }
}

// DMX slices drive lights, never a screen: they are counted beside the
// slices, and a set-up that holds nothing else says so rather than "no
// slices".
TEST(ParseScreenSetup, DmxSlicesAreCountedAndNamedWhenAlone) {
  // Carries its own Name parameter, so a reader that took it for a slice, or gave its name to the
  // slice around it, would have something to pick up.
  const std::string dmx = "<DmxSlice uniqueId=\"9\">" + name_param("Dmx") + "</DmxSlice>";
  const struct {
    std::string text;
    std::size_t slices;
    std::uint64_t dmx_slices;
  } cases[] = {
      {test::advanced_output_xml({}, false, {1920, 1080}, 3), 0, 3},
      {test::advanced_output_xml({}, false, {1920, 1080}, 0), 0, 0},
      {test::advanced_output_xml(fixture_screens(), false, {1920, 1080}, 2), 3, 2},
      {in_layers(dmx + dmx), 0, 2},
      // Only a layer of a screen's layers is one; inside a slice it is not.
      {in_layers("<Slice>" + dmx + "</Slice>"), 1, 0},
      {"<ScreenSetup>" + dmx + "</ScreenSetup>", 0, 0},
  };
  for (const auto& c : cases) {
    const ScreenSetup setup = parsed(c.text);
    EXPECT_EQ(setup.slices.size(), c.slices) << c.text;
    EXPECT_EQ(setup.dmx_slices, c.dmx_slices) << c.text;
  }
  // The first message says that the file has only DMX slices, which lie on no screen; the second,
  // below, that the file has no slices. The choice follows dmx_slices, 3 in case 0 and 0 in case
  // 1.
  EXPECT_EQ(no_slices_message(parsed(cases[0].text)).shown(),
            "File XML chỉ có slice DMX — slice DMX không nằm trên màn hình nào.");
  EXPECT_EQ(no_slices_message(parsed(cases[1].text)).shown(), "File XML không có slice nào.");
}

// Documents of the plain shape the server writes are read in one pass
// without a document tree; anything else by the full XML reader. A
// comment after the root sends the same document down the full road, so
// both must give the same set-up, for small and large documents with
// quoting, references and odd values mixed in.
TEST(ParseScreenSetup, PlainAndFullReadingAgree) {
  // The engine gives the same numbers everywhere, but the distributions may differ between
  // standard libraries. That does no harm here, since the test compares two readings of one
  // document and no fixed values.
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> slices(0, 400);
  std::uniform_real_distribution<float> coord(-50.0F, 4000.0F);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    std::vector<XmlScreen> screens(1 + rng() % 3);
    for (std::size_t k = 0; k < screens.size(); ++k) {
      XmlScreen& screen = screens[k];
      screen.name = "Screen " + std::to_string(k);
      screen.name_param = rng() % 2 == 0 ? "LED &amp; co" : "";
      screen.mask_layers = static_cast<int>(rng() % 2);
      // Every fourth round keeps up to 400 slices per screen; the others divide by 20 and have at
      // most 20. This gives both large and small documents.
      const int count = slices(rng) / (round % 4 == 0 ? 1 : 20);
      for (int i = 0; i < count; ++i) {
        const float x = coord(rng), y = coord(rng);
        // About one slice in seven gets id 0 and one in five an empty name, so the fallbacks for
        // absent values are compared between the readers as well.
        XmlSlice slice{.id = rng() % 7 == 0 ? 0 : rng(),
                       .name = rng() % 5 == 0 ? "" : "Slice &lt;" + std::to_string(i) + "&gt;",
                       .enabled = rng() % 3 != 0,
                       .source = rng() % 4 == 0 ? "1:2" : "0:1",
                       .flip = static_cast<int>(rng() % 4),
                       .input = test::rect_quad(x, y, 10 + coord(rng) / 10, 10 + coord(rng) / 10),
                       .output = test::rect_quad(y, x, 40, 30),
                       .bezier_offset = rng() % 3 == 0 ? 2.5F : 0.0F,
                       .homography = rng() % 2 == 0};
        if (rng() % 2 == 0) slice.masks.push_back(XmlMask{.contour = {{x, y}, {x + 9, y + 1}, {x + 4, y + 7}}, .invert = rng() % 2 == 0});
        screen.slices.push_back(std::move(slice));
      }
    }
    // About one round in five writes the preferences form, with ScreenSetup as the root.
    std::string text = test::advanced_output_xml(screens, rng() % 5 == 0, {1920, 1080}, static_cast<int>(rng() % 3));
    if (rng() % 3 == 0) {
      // Single quotes and a bare number with a sign somewhere.
      for (std::size_t at = text.find("orientation=\"0\""); at != std::string::npos;
           at = text.find("orientation=\"0\"", at + 1)) {
        // 15 is the length of the text orientation="0". Neither replacement contains that
        // double-quoted form, so the search from at + 1 cannot find the same place again. The
        // reference &#48; stands for the digit 0.
        text.replace(at, 15, rng() % 2 == 0 ? "orientation='+0'" : "orientation='&#48;'");
      }
    }
    const ScreenSetup plain = parsed(text);
    const ScreenSetup full = parsed(text + "<!-- saved -->\n");
    EXPECT_EQ(plain, full) << text.size() << " bytes";
  }
}

// What a coordinate reads as, worked out the slow way: references
// resolved, spaces trimmed, one "+" allowed, then the whole rest a number
// that is finite as a float.
std::optional<float> expected_coordinate(std::string_view raw) {
  // Only "&#49;" is resolved, because it is the one reference that the generator in the test below
  // puts in. "4&#49;.5" becomes "41.5".
  std::string text;
  for (std::size_t at = 0; at < raw.size();) {
    const bool reference = raw.substr(at, 5) == "&#49;";
    text += reference ? '1' : raw[at];
    at += reference ? 5 : 1;
  }
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // std::from_chars takes a leading "-" but no "+", so the plus is removed by hand. A second sign
  // has to be refused here: without the check "+-5" would be left as "-5" and read as a number.
  if (text.starts_with('+')) {
    text.erase(0, 1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end pointer must reach the end of the text. "0x10" reads as 0 and stops at the "x", and
  // "1,5" stops at the comma; both are no number.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The range is judged after narrowing: 1e39 fits a double but is infinite as a float, so it is
  // dropped. The words "inf" and "nan", which from_chars accepts, fail the same check.
  const auto narrowed = static_cast<float>(value);
  return std::isfinite(narrowed) ? std::optional<float>(narrowed) : std::nullopt;
}

// Coordinates of every shape: signs, up to eleven digits on either side of
// the point, exponents, spaces, references and words. Both readers give
// each the value it has, bit for bit, and drop a vertex with a coordinate
// that is no number.
TEST(ParseScreenSetup, CoordinatesOfEveryShape) {
  std::mt19937 rng(17);
  // The length is drawn from 0 to `most`, so either side of the point may be empty and the
  // generator also makes texts such as "5.", ".5" and a lone sign.
  auto digits = [&](int most) {
    std::string out;
    for (int i = static_cast<int>(rng() % static_cast<unsigned>(most + 1)); i > 0; --i) out += static_cast<char>('0' + rng() % 10);
    return out;
  };
  auto coordinate = [&] {
    // Fixed texts that random digits would rarely or never produce: words, a hexadecimal form, a
    // decimal comma, values out of float range and a very small one.
    static const char* const kOdd[] = {"", ".", "-.", "-", "+", "inf", "nan", "1e39", "-1e39", "0x10", "1,5", "12a",
                                       "99999999999999999999", "0.000000000000000000000000000000000000000000001"};
    if (rng() % 12 == 0) return std::string(kOdd[rng() % std::size(kOdd)]);
    // Repeated entries weight the draw: of eight, three are no sign and two are a minus. The last
    // two are double signs, which make the coordinate invalid.
    static const char* const kSigns[] = {"", "", "", "-", "-", "+", "--", "+-"};
    std::string text = kSigns[rng() % std::size(kSigns)] + digits(rng() % 4 == 0 ? 11 : 5);
    if (rng() % 3 != 0) text += "." + digits(rng() % 4 == 0 ? 11 : 6);
    // The exponent may come out without digits. In "5E" the number ends before the "E", so the
    // text is not fully used and the coordinate is dropped.
    if (rng() % 15 == 0) text += (rng() % 2 == 0 ? "e-" : "E") + digits(2);
    if (rng() % 20 == 0) text = " " + text + " ";
    // Replaces the first digit 1 by its character reference in about one text in 25, which leaves
    // the value as it was but makes the reader resolve it.
    if (const std::size_t one = text.find('1'); rng() % 25 == 0 && one != std::string::npos) {
      text = text.substr(0, one) + "&#49;" + text.substr(one + 1);
    }
    return text;
  };
  std::size_t kept = 0;
  std::size_t dropped = 0;
  for (int round = 0; round < 200; ++round) {
    std::string body;
    std::vector<project::RectPoint> points;
    for (int i = 0; i < 40; ++i) {
      const std::string x = coordinate();
      const std::string y = coordinate();
      body += "<v x=\"" + x + "\" y=\"" + y + "\"/>";
      const auto ex = expected_coordinate(x);
      const auto ey = expected_coordinate(y);
      // Both coordinates must be numbers for the vertex to count; one bad value drops the pair and
      // the vertices after it move up.
      if (ex && ey) points.push_back({*ex, *ey});
      (ex && ey ? kept : dropped) += 1;
    }
    // An input contour keeps a list of any length up to the point limit, so it shows each vertex
    // that was read, where a rectangle would show four.
    const std::string text = slice_with("<InputContour>" + body + "</InputContour>");
    const ScreenSetup plain = parsed(text);
    ASSERT_EQ(plain.slices.size(), 1U);
    // Fewer than three points make no contour and so no mask. Being fatal, it also guards the
    // index into masks below.
    ASSERT_EQ(plain.slices[0].masks.size(), points.size() >= 3 ? 1U : 0U) << body;
    if (points.size() >= 3) {
      const auto& read = plain.slices[0].masks[0].contours.at(0);
      ASSERT_EQ(read.size(), points.size()) << body;
      for (std::size_t i = 0; i < points.size(); ++i) {
        // Bit for bit: -0 stays -0.
        EXPECT_EQ(std::signbit(read[i][0]), std::signbit(points[i][0])) << body;
        EXPECT_EQ(read[i], points[i]) << i << " in " << body;
      }
    }
    EXPECT_EQ(plain, parsed(text + "<!-- saved -->"));
  }
  // Guards the generator and not the parser: of 200 x 40 = 8000 vertices, more than 2000 must be
  // kept and more than 2000 dropped, or the test would say little about one of the two.
  EXPECT_GT(kept, 2000U);
  EXPECT_GT(dropped, 2000U);
}

// One screen per rule: no name attribute gives "Screen", an empty one stays empty, a Name
// parameter replaces it unless that is empty, and a Name in another group is ignored. A Screen
// outside the screens element is not read.
TEST(ParseScreenSetup, ScreenNames) {
  const ScreenSetup setup = parsed(
      "<ScreenSetup><screens>"
      "<Screen><layers><Slice/></layers></Screen>"
      "<Screen name=\"\"/>"
      "<Screen name=\"\"><Params name=\"Params\"><Param name=\"Name\" value=\"Later\"/></Params></Screen>"
      "<Screen name=\"A\"><Params name=\"Params\"><Param name=\"Name\" value=\"\"/></Params></Screen>"
      "<Screen name=\"B\"><Params name=\"Other\"><Param name=\"Name\" value=\"No\"/></Params></Screen>"
      "</screens><Screen name=\"not in screens\"/></ScreenSetup>");
  std::vector<std::string> names;
  for (const Screen& s : setup.screens) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Screen", "", "Later", "A", "B"}));
  EXPECT_EQ(setup.slices[0].screen_name, "Screen");
}

// The number in a default name is the slice's place in the whole document and does not start again
// on the next screen. A Polygon takes a number like any Slice and is only marked as one.
TEST(ParseScreenSetup, UnnamedSlicesCountAcrossScreens) {
  const ScreenSetup setup = parsed(
      "<ScreenSetup><screens>"
      "<Screen name=\"A\"><layers><Slice/></layers></Screen>"
      "<Screen name=\"B\"><layers><Polygon uniqueId=\"3\"/><Slice>" + name_param("") + "</Slice></layers></Screen>"
      "</screens></ScreenSetup>");
  ASSERT_EQ(setup.slices.size(), 3U);
  EXPECT_EQ(setup.slices[0].name, "Slice 1");
  EXPECT_EQ(setup.slices[1].name, "Slice 2");
  EXPECT_TRUE(setup.slices[1].polygon);
  EXPECT_EQ(setup.slices[1].screen, 1U);
  EXPECT_EQ(setup.slices[2].name, "Slice 3");  // an empty Name counts as none
}

TEST(ParseScreenSetup, ParameterValues) {
  // Enabled is off for exactly "0": "false", an empty value and " 0" leave it on. Flip is a
  // trimmed whole number with an optional plus, so " 1 " is 1, while "2.0", "-1" and "256" give 0
  // and 7 gives 3.
  const struct {
    const char* param;
    const char* value;
    bool enabled;
    std::uint8_t flip;
  } cases[] = {
      {"Enabled", "false", true, 0}, {"Enabled", "0", false, 0}, {"Enabled", "", true, 0},
      {"Enabled", " 0", true, 0},    {"Flip", "3", true, 3},     {"Flip", "7", true, 3},
      {"Flip", "-1", true, 0},       {"Flip", "2.0", true, 0},   {"Flip", "+2", true, 2},
      {"Flip", " 1 ", true, 1},      {"Flip", "256", true, 0},   {"Flip", "+", true, 0},
  };
  for (const auto& c : cases) {
    // The two parameters are read from different groups of the slice, so the group has to match
    // the parameter for the value to count.
    const std::string group = std::string(c.param) == "Flip" ? "Output" : "Common";
    const ScreenSetup setup = parsed(slice_with("<Params name=\"" + group + "\"><Param name=\"" + c.param +
                                                "\" value=\"" + c.value + "\"/></Params>"));
    ASSERT_EQ(setup.slices.size(), 1U);
    EXPECT_EQ(setup.slices[0].enabled, c.enabled) << c.param << "=" << c.value;
    EXPECT_EQ(setup.slices[0].flip, c.flip) << c.param << "=" << c.value;
  }
  // Ids are stricter than flips: spaces are not trimmed, so " 42" gives 0. The largest 64-bit
  // value is kept, and a longer number gives 0 instead of wrapping round.
  const struct {
    const char* value;
    std::uint64_t id;
  } ids[] = {{"42", 42}, {"+42", 42}, {"-42", 0}, {"", 0}, {" 42", 0}, {"123456789012345678901", 0},
             {"18446744073709551615", 18446744073709551615ULL}, {"4x", 0}};
  for (const auto& c : ids) {
    const ScreenSetup setup = parsed(in_layers(std::string("<Slice uniqueId=\"") + c.value + "\"/>"));
    EXPECT_EQ(setup.slices[0].unique_id, c.id) << c.value;
  }
  // Parameters of groups that do not belong to the slice are ignored.
  const ScreenSetup nested = parsed(slice_with("<Inner><Params name=\"Common\"><Param name=\"Name\" value=\"no\"/>"
                                               "</Params></Inner><Params name=\"Input\"><ParamChoice "
                                               "name=\"Input Source\" value=\"2:1\"/></Params>"));
  EXPECT_EQ(nested.slices[0].name, "Slice 1");
  EXPECT_EQ(nested.slices[0].source, "2:1");
}

TEST(ParseScreenSetup, Rectangles) {
  // The first four points make the quad and a fifth is ignored, also for the bounds: with (9, 9)
  // counted they would be {1, 2, 8, 7} and not {1, 2, 2, 2}.
  const ScreenSetup five = parsed(slice_with(
      "<InputRect orientation=\"0.5\"><v x=\"1\" y=\"2\"/><v x=\"3\" y=\"2\"/><v x=\"3\" y=\"4\"/><v x=\"1\" "
      "y=\"4\"/><v x=\"9\" y=\"9\"/></InputRect>"
      "<OutputRect orientation=\"1e39\"><v x=\"0\" y=\"0\"/><v x=\"1\" y=\"0\"/><v x=\"1\" y=\"1\"/></OutputRect>"));
  EXPECT_EQ(five.slices[0].input_quad, (Quad{{{1, 2}, {3, 2}, {3, 4}, {1, 4}}}));
  EXPECT_EQ(five.slices[0].input_bounds, (std::array<float, 4>{1, 2, 2, 2}));
  EXPECT_FLOAT_EQ(five.slices[0].input_orientation, 0.5F);
  EXPECT_EQ(five.slices[0].output_quad, kUnitQuad);           // three points leave the default
  EXPECT_EQ(five.slices[0].output_orientation, 0.0F);         // not finite as a float: absent
  // Seven vertices are written and three are dropped: one without y, one with a word and one too
  // large for a float. The other four close up to a full quad, with " 4 " and "+0" read as
  // numbers.
  const ScreenSetup skipped = parsed(slice_with(
      "<InputRect><v x=\"1\"/><v x=\"0\" y=\"0\"/><v x=\"5\" y=\"zero\"/><v x=\" 4 \" y=\"0\"/>"
      "<v x=\"4\" y=\"1e39\"/><v x=\"4\" y=\"3\"/><v x=\"+0\" y=\"3.0\"/></InputRect>"));
  EXPECT_EQ(skipped.slices[0].input_quad, (Quad{{{0, 0}, {4, 0}, {4, 3}, {0, 3}}}));
  // InputRect deeper than a direct child of the slice is not the slice's.
  const ScreenSetup deep = parsed(slice_with(
      "<Inner><InputRect><v x=\"1\" y=\"1\"/><v x=\"2\" y=\"1\"/><v x=\"2\" y=\"2\"/><v x=\"1\" y=\"2\"/>"
      "</InputRect></Inner>"));
  EXPECT_EQ(deep.slices[0].input_quad, kUnitQuad);
}

TEST(ParseScreenSetup, OutputDevices) {
  // The kind is found anywhere in the element name and in either case, as "MySpoutSender" and
  // "SPOUT" show. "NdiSyphon" contains two kinds and must give Syphon, so the order of the checks
  // matters.
  const struct {
    const char* element;
    OutputDevice device;
  } cases[] = {
      {"OutputDeviceNDI", OutputDevice::Ndi},          {"OutputDeviceSyphon", OutputDevice::Syphon},
      {"OutputDeviceSPOUT", OutputDevice::Spout},      {"OutputDeviceDisplay", OutputDevice::Display},
      {"OutputDeviceVirtual", OutputDevice::Virtual},  {"OutputDeviceMySpoutSender", OutputDevice::Spout},
      {"OutputDeviceNdiSyphon", OutputDevice::Syphon}, {"OutputDeviceFoo", OutputDevice::None_},
      {"OutputDevice", OutputDevice::None_},
  };
  for (const auto& c : cases) {
    const ScreenSetup setup = parsed(std::string("<ScreenSetup><screens><Screen><") + c.element +
                                     " name=\"out\" width=\"1919.5\" height=\"0.4\"/></Screen></screens></ScreenSetup>");
    EXPECT_EQ(setup.screens[0].output, c.device) << c.element;
    // An unknown kind such as "OutputDeviceFoo" still gives its name to the screen, but the bare
    // "OutputDevice" is not taken as a device at all.
    EXPECT_EQ(setup.screens[0].output_name, std::string(c.element) == "OutputDevice" ? "" : "out") << c.element;
    EXPECT_EQ(setup.screens[0].output_size, std::nullopt);  // a height below 1
  }
  // The limit of 1 is tested before rounding: 0.9 is refused although it would round to 1. Valid
  // sizes round to the nearest pixel, 1919.5 to 1920, and 1e10 is held at the largest 32-bit
  // value.
  const struct {
    const char* w;
    const char* h;
    std::optional<Size> size;
  } sizes[] = {{"1919.5", "1080.4", Size{1920, 1080}}, {"1", "1", Size{1, 1}},    {"0.9", "5", std::nullopt},
               {"1e10", "2", Size{4294967295U, 2}},    {"abc", "5", std::nullopt}, {"nan", "5", std::nullopt}};
  for (const auto& c : sizes) {
    const ScreenSetup setup = parsed(std::string("<ScreenSetup><CurrentCompositionTextureSize width=\"") + c.w +
                                     "\" height=\"" + c.h + "\"/></ScreenSetup>");
    EXPECT_EQ(setup.comp_size, c.size) << c.w << "x" << c.h;
  }
  // A later valid size overwrites; a later invalid one does not.
  EXPECT_EQ(parsed("<ScreenSetup><CurrentCompositionTextureSize width=\"10\" height=\"20\"/>"
                   "<CurrentCompositionTextureSize width=\"30\" height=\"40\"/>"
                   "<CurrentCompositionTextureSize width=\"x\" height=\"40\"/></ScreenSetup>")
                .comp_size,
            (Size{30, 40}));
}

// The source corners are a fixed 10 x 10 square, so `dst` alone decides how far each corner is
// moved. Its vertices are matched with the source by position.
std::string homography(const std::string& dst) {
  return "<Warper><Homography><src><v x=\"0\" y=\"0\"/><v x=\"10\" y=\"0\"/><v x=\"10\" y=\"10\"/><v x=\"0\" y=\"10\"/>"
         "</src><dst>" + dst + "</dst></Homography></Warper>";
}

TEST(ParseScreenSetup, Warps) {
  // The homography limit applies to |dx| + |dy|: 0.5 + 0.25 = 0.75 passes and 0.5 + 0.3 = 0.8 is a
  // warp, though the straight distance is below 0.6 in both. A Bezier vertex may be 1 px off and
  // not 2. A controlWidth of 2.9 is cut to 2, since 2 x 2 matches the four vertices; 3 x 2 against
  // one vertex is ignored.
  const struct {
    const char* name;
    std::string body;
    bool warped;
  } cases[] = {
      {"homography within 0.75", homography("<v x=\"0.5\" y=\"0.25\"/><v x=\"10\" y=\"0\"/><v x=\"10\" y=\"10\"/><v x=\"0\" y=\"10\"/>"), false},
      {"homography beyond 0.75", homography("<v x=\"0.5\" y=\"0.3\"/><v x=\"10\" y=\"0\"/><v x=\"10\" y=\"10\"/><v x=\"0\" y=\"10\"/>"), true},
      {"homography lists of other lengths", homography("<v x=\"5\" y=\"5\"/>"), false},
      {"bezier size not matching the vertex count",
       "<BezierWarper controlWidth=\"3\" controlHeight=\"2\"><vertices><v x=\"50\" y=\"50\"/></vertices></BezierWarper>", false},
      {"bezier off its grid",
       "<OutputRect><v x=\"0\" y=\"0\"/><v x=\"10\" y=\"0\"/><v x=\"10\" y=\"10\"/><v x=\"0\" y=\"10\"/></OutputRect>"
       "<BezierWarper controlWidth=\"2.9\" controlHeight=\"2\"><vertices><v x=\"0\" y=\"0\"/><v x=\"10\" y=\"0\"/>"
       "<v x=\"0\" y=\"10\"/><v x=\"10\" y=\"12\"/></vertices></BezierWarper>", true},
      {"bezier on its grid",
       "<OutputRect><v x=\"0\" y=\"0\"/><v x=\"10\" y=\"0\"/><v x=\"10\" y=\"10\"/><v x=\"0\" y=\"10\"/></OutputRect>"
       "<BezierWarper controlWidth=\"2\" controlHeight=\"2\"><vertices><v x=\"0\" y=\"0\"/><v x=\"10\" y=\"0\"/>"
       "<v x=\"0\" y=\"10\"/><v x=\"10\" y=\"11\"/></vertices></BezierWarper>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(slice_with(c.body)).slices[0].warped, c.warped) << c.name;
  // The warp lists start empty for every slice.
  const ScreenSetup two = parsed(in_layers("<Slice>" + homography("<v x=\"5\" y=\"5\"/><v x=\"10\" y=\"0\"/><v x=\"10\" "
                                           "y=\"10\"/><v x=\"0\" y=\"10\"/>") + "</Slice><Slice/>"));
  EXPECT_TRUE(two.slices[0].warped);
  EXPECT_FALSE(two.slices[1].warped);
}

// Both arguments are raw XML: Param elements for the mask's own group and v elements for its
// single contour.
std::string slice_mask(const std::string& params, const std::string& points) {
  return "<SliceMask><Params name=\"Input Mask\">" + params + "</Params><ShapeObject><Shape><Contour><points>" +
         points + "</points></Contour></Shape></ShapeObject></SliceMask>";
}
// Three points are the fewest that make a contour; the two-point case below gives no mask.
const std::string kTriangle = "<v x=\"0\" y=\"0\"/><v x=\"4\" y=\"0\"/><v x=\"0\" y=\"4\"/>";

TEST(ParseScreenSetup, Masks) {
  const struct {
    const char* name;
    std::string body;
    // Comparing the whole list also checks how many masks were read, so a dropped mask shows up as
    // an empty list.
    std::vector<bool> keep_inside;  // one per mask read
  } cases[] = {
      {"enabled, no Invert", slice_mask("", kTriangle), {true}},
      {"disabled", slice_mask("<Param name=\"Enabled\" value=\"0\"/>", kTriangle), {}},
      {"Invert 0", slice_mask("<Param name=\"Invert\" value=\"0\"/>", kTriangle), {true}},
      {"Invert 1", slice_mask("<Param name=\"Invert\" value=\"1\"/>", kTriangle), {false}},
      {"Invert false", slice_mask("<Param name=\"Invert\" value=\"false\"/>", kTriangle), {false}},
      {"contour of two points", slice_mask("", "<v x=\"0\" y=\"0\"/><v x=\"4\" y=\"0\"/>"), {}},
      {"input contour", "<InputContour>" + kTriangle + "</InputContour>", {true}},
      {"two masks", slice_mask("", kTriangle) + slice_mask("<Param name=\"Invert\" value=\"1\"/>", kTriangle), {true, false}},
      // An empty-element SliceMask closes at once: the slice's own
      // parameters after it still count.
      {"empty SliceMask", "<SliceMask/>" + name_param("After"), {}},
  };
  for (const auto& c : cases) {
    const ScreenSetup setup = parsed(slice_with(c.body));
    ASSERT_EQ(setup.slices.size(), 1U) << c.name;
    std::vector<bool> keep;
    for (const auto& m : setup.slices[0].masks) keep.push_back(m.keep_inside);
    EXPECT_EQ(keep, c.keep_inside) << c.name;
  }
  // The table above only looks at masks. This checks that the name after the empty element reached
  // the slice instead of being taken as the mask's.
  EXPECT_EQ(parsed(slice_with("<SliceMask/>" + name_param("After"))).slices[0].name, "After");
  // A point list keeps at most 65,536 points.
  std::string many;
  for (int i = 0; i < 70000; ++i) many += "<v x=\"" + std::to_string(i) + "\" y=\"1\"/>";
  const ScreenSetup capped = parsed(slice_with("<InputContour>" + many + "</InputContour>"));
  ASSERT_EQ(capped.slices[0].masks.size(), 1U);
  // The points past the limit are dropped and the document still parses; 70,000 are written and
  // 65,536 remain.
  EXPECT_EQ(capped.slices[0].masks[0].contours[0].size(), kMaxPoints);
}

TEST(ParseScreenSetup, XmlValuesAndNames) {
  // A literal tab or line break becomes one space, and "\r\n" gives a single one, while the same
  // characters written as references are kept. One bad reference empties the whole value, so the
  // slice falls back to its counted name.
  const struct {
    const char* raw;
    const char* name;
  } values[] = {
      {"A &amp; B &#x41;&#65; &lt;&gt;&quot;&apos;", "A & B AA <>\"'"},
      {"a\tb\nc\r\nd", "a b c d"},
      {"a&#9;b&#10;c&#xD;", "a\tb\nc\r"},
      {"Màn &#x1F600;", "Màn \U0001F600"},
      {"x &nbsp; y", "Slice 1"},  // unknown entity: the value is empty
      {"x & y", "Slice 1"},
      {"x &#0; y", "Slice 1"},
      {"x &#xD800; y", "Slice 1"},
      {"&#x110000;", "Slice 1"},
      {"&amp", "Slice 1"},
  };
  for (const auto& c : values) EXPECT_EQ(parsed(slice_with(name_param(c.raw))).slices[0].name, c.name) << c.raw;
  // The first of repeated attributes counts.
  EXPECT_EQ(parsed(slice_with("<Params name=\"Common\"><Param name=\"Name\" value=\"first\" value=\"second\"/>"
                              "</Params>"))
                .slices[0]
                .name,
            "first");
  // Names are compared exactly, prefixes and case included.
  EXPECT_EQ(parsed(in_layers("<r:Slice/><slice/><Slice/>")).slices.size(), 1U);
  // Text, comments, processing instructions and the doctype are skipped.
  const ScreenSetup skipped = parsed(
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><!-- <Slice/> --><ScreenSetup>text &amp; more"
      "<?pi <Slice/> ?><screens><Screen name=\"&e;\"><layers>t<![CDATA[<Slice/>]]><Slice/></layers></Screen>"
      "</screens></ScreenSetup>");
  // "<Slice/>" is written four times, in a comment, a processing instruction, a CDATA section and
  // as an element; only the element counts.
  EXPECT_EQ(skipped.slices.size(), 1U);
  EXPECT_EQ(skipped.screens[0].name, "");  // DTD entities are never expanded
}

TEST(ParseScreenSetup, MalformedDocuments) {
  const std::string fixture = test::advanced_output_xml(fixture_screens());
  // Positions count from 1 for lines and columns and from 0 for bytes: 19 characters stand before
  // the \xff, so it is byte 19 and column 20. The two texts with NUL bytes need their length
  // spelled out, or the string would end at the first NUL.
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"mismatched end tag", "<ScreenSetup>\n  <screens></Screen>\n</ScreenSetup>",
       "Start-end tags mismatch at line 2 column 14"},
      {"still open at the end", "<ScreenSetup><screens><Screen><layers><Slice/>", "Start-end tags mismatch"},
      {"truncated", fixture.substr(0, fixture.size() / 2), "at line"},
      {"invalid UTF-8", "<ScreenSetup name=\"\xff\"/>", "invalid UTF-8 at byte 19 at line 1 column 20"},
      {"UTF-16", std::string("\xff\xfe<\0S\0/\0>\0", 10), "invalid UTF-8 at byte 0 at line 1 column 1"},
      {"NUL", std::string("<ScreenSetup/>\0<x", 17), "NUL character at line 1 column 15"},
  };
  for (const auto& c : cases) {
    const std::string error = error_of(c.text);
    // A search for part of the text, because the position at which the truncated fixture fails
    // depends on what the writer puts out.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ParseScreenSetup, Bounds) {
  // The column is that of the first byte past the limit, 33,554,432 + 1. The size error comes
  // before the one for a document without elements, which this text would otherwise get.
  EXPECT_EQ(error_of(std::string(kMaxDocumentBytes + 1, ' ')), "document larger than 32 MiB at line 1 column 33554433");
  // The bound counts "<" characters, also inside an attribute value: kMaxTags of them and the one
  // that opens the root are one too many.
  const std::string tags = "<ScreenSetup a=\"" + std::string(kMaxTags, '<') + "\"/>";
  EXPECT_NE(error_of(tags).find("more than 1000000 tags"), std::string::npos);
  // Tags the plain reader could read count alike, a "<" in the declaration
  // with them; the error names the first "<" past the bound.
  auto flat = [](std::string_view before, std::size_t inner) {
    std::string text(before);
    text += "<ScreenSetup>";
    for (std::size_t i = 0; i < inner; ++i) text += "<a/>";
    return text + "</ScreenSetup>";
  };
  // The root's start and end tags count too, so kMaxTags - 2 inner elements reach the bound
  // exactly and are still accepted.
  EXPECT_TRUE(parse_screen_setup(flat("", kMaxTags - 2)).ok());
  // The end tag is now the one too many. Before it stand 13 characters of the root tag and 999,999
  // x 4 of the inner ones, 4,000,009 in all, so it starts at column 4,000,010.
  EXPECT_EQ(error_of(flat("", kMaxTags - 1)), "more than 1000000 tags at line 1 column 4000010");
  EXPECT_EQ(error_of(flat("<?xml version=\"1.0\" a=\"<\"?>\n", kMaxTags - 2)),
            "more than 1000000 tags at line 2 column 4000002");
  // As with tags, the raw "=" characters are counted: the attribute's own comes on top of the
  // kMaxEquals in its value.
  const std::string equals = "<ScreenSetup a=\"" + std::string(kMaxEquals, '=') + "\"/>";
  EXPECT_NE(error_of(equals).find("more than 4000000 attributes"), std::string::npos);
  // The loop starts at 1 because ScreenSetup itself is the innermost level, so the result is
  // nested exactly `depth` deep.
  auto nested = [](std::size_t depth) {
    std::string open;
    std::string close;
    for (std::size_t i = 1; i < depth; ++i) {
      open += "<a>";
      close = "</a>" + close;
    }
    return open + "<ScreenSetup/>" + close;
  };
  EXPECT_TRUE(parse_screen_setup(nested(kMaxDepth)).ok());
  EXPECT_EQ(error_of("\n" + nested(kMaxDepth + 1)), "elements nested deeper than 256 levels at line 2 column 769");
}

// Each hostile document gives an error or a set-up, and nothing else.
TEST(ParseScreenSetup, HostileDocuments) {
  // A million start tags only reach the tag bound and do not pass it, so this document has to fail
  // on its depth or its missing end tags.
  std::string deep;
  for (int i = 0; i < 1'000'000; ++i) deep += "<a>";
  std::string attributes = "<ScreenSetup";
  // 100,000 attributes are far below the bound of 4,000,000, so this document must be read and not
  // refused.
  for (int i = 0; i < 100'000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  attributes += "/>";
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    laughs += " <!ENTITY lol" + std::to_string(i) + " \"";
    // Each entity refers ten times to the one before it, so lol9 expanded in full would be 10^9
    // copies of "lol".
    for (int k = 0; k < 10; ++k) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n" + slice_with(name_param("&lol9;"));
  std::string brackets = "<!DOCTYPE x [";
  for (int i = 0; i < 100'000; ++i) brackets += "<![";
  brackets += "]><ScreenSetup/>";
  const std::string fixture = test::advanced_output_xml(fixture_screens());

  EXPECT_FALSE(parse_screen_setup(deep).ok());
  EXPECT_TRUE(parse_screen_setup(attributes).ok());
  const auto lol = parse_screen_setup(laughs);
  ASSERT_TRUE(lol.ok()) << lol.error().text();
  // The reference to lol9 is not expanded. It empties the Name value, and the slice gets its
  // counted name.
  EXPECT_EQ(lol->slices[0].name, "Slice 1");
  EXPECT_FALSE(parse_screen_setup(brackets).ok());
  // The cuts stay below the full length, so the complete document is never among them; each
  // shortened one must give an error and not a partial set-up.
  for (std::size_t cut = 1; cut < fixture.size(); cut += 97) {
    EXPECT_FALSE(parse_screen_setup(fixture.substr(0, cut)).ok()) << cut;
  }
}

}  // namespace
}  // namespace tarnis::resolume
