/*
 * Checks how a material is built from the archive entries that belong to it: an XML description
 * and perhaps a picture. The first group feeds hand-written XML through description() or
 * material_from() into read_material and compares names, colour, opacity and texture record. The
 * second group adds picture bytes through textured(), or calls decode_texture and average_color
 * directly, to check decoding, downscaling, the mean colour and the refusal of bad pictures. Input
 * is built in memory and no state is shared between tests, so their order does not matter.
 */
#include "skp/materials.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/skp_writer.hpp"

namespace tarnis::skp {
namespace {

using test::Bytes;

// The key has to follow this folder layout, because read_material is given just the material's
// name and finds the description by it. No picture entry is added, so a texture described this way
// has a path but no image.
MaterialEntries description(const std::string& name, const std::string& xml) {
  MaterialEntries entries;
  entries["materials/" + name + "/material.xml"] = test::text_bytes(xml);
  return entries;
}

// The attributes are pasted into the tag as raw XML, so callers supply their own quotes and
// escapes. The display name "Shown" differs from the folder name "Wood", which keeps the two
// apart.
SkpMaterial material_from(const std::string& material_attributes, const std::string& inner = {}) {
  const std::string xml = "<materialDocument><mat:material name=\"Shown\" " + material_attributes + ">" + inner +
                          "</mat:material></materialDocument>";
  return materials::read_material(7, "Wood", description("Wood", xml), true);
}

// With no entries at all the material is still usable: the folder name doubles as display name,
// the colour is grey 200 and the opacity full.
TEST(MaterialDescription, Defaults) {
  const SkpMaterial m = materials::read_material(7, "Wood", {}, true);
  EXPECT_EQ(m.name, "Wood");
  EXPECT_EQ(m.display_name, "Wood");
  EXPECT_EQ(m.id, 7U);
  EXPECT_EQ(m.color, Rgb(200, 200, 200));
  EXPECT_EQ(m.opacity, 1.0F);
  EXPECT_FALSE(m.texture);
}

TEST(MaterialDescription, ColourChannels) {
  struct Case {
    const char* value;
    std::uint8_t expected;
  };
  // Numbers are clamped to 0..255 and their fraction is cut, not rounded: 127.9 gives 127. Text
  // that is not wholly a number, even "12 " with its trailing space, leaves the default 200, while
  // a plus sign and an exponent are accepted.
  for (const Case& c : {Case{"300", 255}, Case{"-5", 0}, Case{"127.9", 127}, Case{"red", 200}, Case{"", 200},
                        Case{"nan", 200}, Case{"12 ", 200}, Case{"+12", 12}, Case{"1e2", 100}}) {
    const SkpMaterial m = material_from(std::string("colorRed=\"") + c.value + "\" colorGreen=\"1\"");
    EXPECT_EQ(m.color.x, c.expected) << c.value;
    // Each channel stands alone: a bad red does not disturb a good green.
    EXPECT_EQ(m.color.y, 1);
    EXPECT_EQ(m.color.z, 200);  // missing
  }
}

TEST(MaterialDescription, Opacity) {
  struct Case {
    const char* attributes;
    float expected;
  };
  // The transparency counts when useTrans is exactly "1"; "true" leaves the material opaque. The
  // value is clamped to 0..1, so 1.7 gives 1 and -1 gives 0, and an unreadable one gives 1.
  for (const Case& c : {Case{"useTrans=\"1\" trans=\"0.35\"", 0.35F}, Case{"useTrans=\"true\" trans=\"0.35\"", 1.0F},
                        Case{"useTrans=\"1\" trans=\"1.7\"", 1.0F}, Case{"useTrans=\"1\" trans=\"-1\"", 0.0F},
                        Case{"useTrans=\"1\" trans=\"half\"", 1.0F}, Case{"useTrans=\"0\" trans=\"0.2\"", 1.0F}}) {
    EXPECT_EQ(material_from(c.attributes).opacity, c.expected) << c.attributes;
  }
}

TEST(MaterialDescription, PrefixedElementsDecodedNamesAndLastElementWins) {
  // The input starts with a byte order mark, repeats an attribute and uses a prefix that is not
  // declared; none of these may stop the reading. Green 9 in the result shows that the prefix is
  // ignored, and blue staying 200 shows that the capitalised element is.
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<materialDocument xmlns:mat=\"x\"><mat:material name=\"&lt;auto&gt;6\" colorRed=\"1\" colorRed=\"2\"/>"
      "<other:material colorGreen=\"9\"/><Material colorBlue=\"5\"/></materialDocument>";
  const SkpMaterial m = materials::read_material(1, "_auto_6", description("_auto_6", xml), false);
  EXPECT_EQ(m.display_name, "<auto>6");
  // The second material element has no name: the first one's stays; its
  // colours replace all of the first one's. Element names are case-sensitive.
  EXPECT_EQ(m.color, Rgb(200, 9, 200));
}

TEST(MaterialDescription, MalformedXmlKeepsWhatWasRead) {
  // The tag breaks after a complete material element, so that element's attributes must survive
  // the parse error.
  const std::string xml =
      "<materialDocument><material name=\"Kept\" colorRed=\"10\" useTrans=\"1\" trans=\"0.5\"/><broken <texture/>";
  const SkpMaterial m = materials::read_material(1, "M", description("M", xml), false);
  EXPECT_EQ(m.display_name, "Kept");
  EXPECT_EQ(m.color.x, 10);
  EXPECT_EQ(m.opacity, 0.5F);
  EXPECT_EQ(materials::read_material(1, "M", description("M", "not xml at all"), false).color, Rgb(200, 200, 200));
}

TEST(MaterialDescription, TextureRecord) {
  // A zero scale is raised to 0.001, which keeps it usable as a divisor. The first image wins, and
  // its leading "././" is dropped before the path is joined to the material's folder.
  const SkpMaterial m = material_from("hasTexture=\"1\"",
                                      "<texture xScale=\"0\" yScale=\"12.5\"><images>"
                                      "<image path=\"././tex/wood.png\"/><image file_name=\"second.png\"/>"
                                      "</images></texture>");
  ASSERT_TRUE(m.texture);
  EXPECT_EQ(m.texture->path, "materials/Wood/tex/wood.png");
  EXPECT_EQ(m.texture->scale, glm::dvec2(0.001, 12.5));
  EXPECT_FALSE(m.texture->image);  // no such entry
  EXPECT_EQ(m.color, Rgb(200, 200, 200));

  // An unreadable xScale and an absent yScale both fall back to 39.37. Within one image file_name
  // wins over path, and the image is found even though it stands beside the texture element
  // instead of inside it.
  const SkpMaterial defaults = material_from("hasTexture=\"1\"", "<texture xScale=\"wide\"/><image file_name=\"a.png\" path=\"b.png\"/>");
  ASSERT_TRUE(defaults.texture);
  EXPECT_EQ(defaults.texture->path, "materials/Wood/a.png");
  EXPECT_EQ(defaults.texture->scale, glm::dvec2(39.37, 39.37));

  // A texture record needs both hasTexture="1" and an image that names a file; either one alone
  // gives none.
  EXPECT_FALSE(material_from("hasTexture=\"0\"", "<image file_name=\"a.png\"/>").texture);
  EXPECT_FALSE(material_from("hasTexture=\"1\"").texture);
}

// Stores the picture under the same path that the description names, so the two can be matched.
// The described colour (1, 2, 3) is what a material shows when its picture is not used.
MaterialEntries textured(const Bytes& picture) {
  test::MaterialSpec spec{.name = "Pic", .color = {1, 2, 3}};
  spec.texture = test::TextureSpec{.file_name = "p.png", .picture = picture, .x_scale = 20, .y_scale = 30};
  MaterialEntries entries = description("Pic", test::material_xml(spec));
  entries["materials/Pic/p.png"] = picture;
  return entries;
}

TEST(MaterialTexture, DecodedWithItsMeanColourOrOnlyDescribed) {
  const Bytes png = test::solid_png(4, 2, {10, 20, 30, 255});
  const SkpMaterial m = materials::read_material(1, "Pic", textured(png), true);
  ASSERT_TRUE(m.texture && m.texture->image);
  const SkpTexture& t = *m.texture->image;
  EXPECT_EQ(t.width, 4U);
  EXPECT_EQ(t.height, 2U);
  // 4 x 2 pixels at four bytes each.
  EXPECT_EQ(t.rgba.size(), 32U);
  EXPECT_EQ(t.average, Rgb(10, 20, 30));
  // True although each pixel's alpha is 255: the flag does not depend on a pixel being
  // see-through.
  EXPECT_TRUE(t.has_alpha);
  EXPECT_EQ(m.color, Rgb(10, 20, 30));
  EXPECT_EQ(m.texture->scale, glm::dvec2(20, 30));

  // Without decoding there is no mean colour to take over, so the described one stays.
  const SkpMaterial lazy = materials::read_material(1, "Pic", textured(png), false);
  ASSERT_TRUE(lazy.texture);
  EXPECT_EQ(lazy.texture->path, "materials/Pic/p.png");
  EXPECT_FALSE(lazy.texture->image);
  EXPECT_EQ(lazy.color, Rgb(1, 2, 3));

  const Bytes rgb = test::encode_png(1, 1, 3, Bytes{5, 6, 7});
  const SkpMaterial opaque = materials::read_material(1, "Pic", textured(rgb), true);
  ASSERT_TRUE(opaque.texture->image);
  EXPECT_FALSE(opaque.texture->image->has_alpha);
  // Three-channel pixels are widened to four with alpha 255.
  EXPECT_EQ(opaque.texture->image->rgba, (Bytes{5, 6, 7, 255}));
}

TEST(MaterialTexture, ReducedAbove2048) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
  };
  // The longer side becomes 2048 and the other follows in proportion, cut down but kept at 1 or
  // more: 20 * 2048 / 3000 = 13.65 gives 13, and 1 * 2048 / 3000 = 0.68 gives 1. Exactly 2048 is
  // left alone.
  for (const Case& c : {Case{4096, 1024, 2048, 512}, Case{2048, 2048, 2048, 2048}, Case{3000, 1, 2048, 1},
                        Case{1, 5000, 1, 2048}, Case{3000, 20, 2048, 13}, Case{2049, 7, 2048, 6}}) {
    const auto t = materials::decode_texture(test::solid_png(c.w, c.h, {100, 150, 200, 255}));
    ASSERT_TRUE(t) << c.w << "x" << c.h;
    EXPECT_EQ(t->width, c.out_w);
    EXPECT_EQ(t->height, c.out_h);
    EXPECT_EQ(t->rgba.size(), std::size_t{c.out_w} * c.out_h * 4);
    EXPECT_EQ(t->average, Rgb(100, 150, 200));
  }
}

TEST(MaterialTexture, MeanColourSamplesAbout4096Pixels) {
  // Even pixels white, odd pixels black (in row order).
  auto striped = [](std::uint32_t w, std::uint32_t h) {
    Bytes pixels(std::size_t{w} * h * 3, 0);
    for (std::size_t i = 0; i < std::size_t{w} * h; i += 2) pixels[i * 3] = pixels[i * 3 + 1] = pixels[i * 3 + 2] = 255;
    return pixels;
  };
  // No pixels gives black instead of a division by zero.
  EXPECT_EQ(materials::average_color(Bytes{}, 0, 0), Rgb(0, 0, 0));
  // 50 white pixels of 100 give 50 * 255 / 100 = 127.5, cut to 127.
  const auto small = materials::decode_texture(test::encode_png(10, 10, 3, striped(10, 10)));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->average, Rgb(127, 127, 127));  // all 100 pixels
  // 10,000 pixels over 4096 samples give a step of 2, which lands on the white pixels alone.
  const auto large = materials::decode_texture(test::encode_png(100, 100, 3, striped(100, 100)));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->average, Rgb(255, 255, 255));  // every second pixel
}

// A PNG whose header claims another size than its pixels have.
Bytes with_claimed_size(Bytes png, std::uint32_t w, std::uint32_t h) {
  // A PNG has 8 signature bytes, then 4 of length and 4 of type, so the width starts at byte 16
  // and the height at byte 20, both high byte first: 20000 is written as 00 00 4E 20. The input
  // must have at least 24 bytes.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  return png;
}

TEST(MaterialTexture, HostilePicturesDegrade) {
  const Bytes small = test::solid_png(2, 2, {1, 2, 3, 255});
  struct Case {
    const char* what;
    Bytes picture;
  };
  // 10000 x 10000 keeps both sides below 16384, so a limit on the side alone would let it through;
  // as RGBA it would take 400 MB.
  const std::vector<Case> cases = {
      {"side above 16384", test::solid_png(16385, 1, {1, 2, 3, 255})},
      {"claims 20000 x 1", with_claimed_size(small, 20000, 1)},
      {"claims 10000 x 10000 pixels", with_claimed_size(small, 10000, 10000)},
      {"claims 100 x 100 from 2 x 2 data", with_claimed_size(small, 100, 100)},
      {"truncated", Bytes(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(small.size() / 2))},
      {"not a picture", test::text_bytes("hello")},
      {"empty", Bytes{}},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const SkpMaterial m = materials::read_material(1, "Pic", textured(c.picture), true);
    // The texture record outlives its unusable picture, and the colour falls back to the described
    // one.
    ASSERT_TRUE(m.texture) << c.what;
    EXPECT_FALSE(m.texture->image) << c.what;
    EXPECT_EQ(m.color, Rgb(1, 2, 3)) << c.what;
    // The time limit catches a decoder that works through the claimed size before noticing that
    // the data is not there.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.what;
  }
  // 16384 on a side is still decoded (and reduced).
  const auto edge = materials::decode_texture(test::solid_png(16384, 1, {1, 2, 3, 255}));
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width, 2048U);
}

}  // namespace
}  // namespace tarnis::skp
