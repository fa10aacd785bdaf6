/*
 * Checks how RenderSettings is saved and read back: unchanged values, missing keys, the array form
 * and enumeration names. The tests start from default-built settings, write them as JSON, cut or
 * replace text through without_keys, array_of_first or the lambda in the last test, and read the
 * result again. The expected error texts are spelled out in full or in part, so the wording and
 * the declaration order of the fields are part of what is checked.
 */
#include "project/render_settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/json.hpp"

namespace tarnis::project {
namespace {

// The 19 keys without a default, in declaration order; the array test depends on that count, since
// 19 values are the shortest array it expects to read.
const std::vector<std::string> kRequired = {"exposure", "bloom",      "bloom_threshold", "ambient",     "sky",
                                            "ground",   "key_light",  "key_color",       "key_yaw_deg", "key_pitch_deg",
                                            "spill",    "fog",        "fog_color",       "led_gain",    "background",
                                            "vignette", "pixel_grid", "cabinet_gray",    "msaa"};

// The pretty text of `settings` with the lines of `keys` taken out.
std::string without_keys(const RenderSettings& settings, std::initializer_list<std::string> keys) {
  std::string text = json::write_pretty(settings).value();
  for (const std::string& key : keys) {
    // The newline and exactly two spaces match top-level entries only; nested lines are indented
    // further.
    const std::size_t at = text.find("\n  \"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    std::size_t end = text.find("\n  \"", at + 1);
    if (end == std::string::npos) end = text.find("\n}", at + 1);
    text.erase(at, end - at);
  }
  return text;
}

// The array form holding the first `count` values of `settings`.
std::string array_of_first(const RenderSettings& settings, std::size_t count) {
  const std::string text = json::write_compact(settings).value();
  std::string out = "[";
  std::size_t pos = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t colon = text.find("\":", pos);
    std::size_t end = colon + 2;
    // Depth keeps the commas inside an array value such as sky from ending it. Only square
    // brackets are counted, so a value that is itself an object would be cut short.
    int depth = 0;
    while (end < text.size() && !(depth == 0 && (text[end] == ',' || text[end] == '}'))) {
      if (text[end] == '[') ++depth;
      if (text[end] == ']') --depth;
      ++end;
    }
    if (i != 0) out += ',';
    out.append(text, colon + 2, end - colon - 2);
    pos = end + 1;
  }
  return out + "]";
}

TEST(RenderSettings, NewProjectValuesRoundTrip) {
  const RenderSettings fresh;
  EXPECT_EQ(fresh.msaa, 4u);
  EXPECT_EQ(fresh.quality, RenderQuality::Balanced);
  EXPECT_TRUE(fresh.floor);
  EXPECT_FALSE(fresh.edges);
  const std::string text = json::write_pretty(fresh).value();
  EXPECT_EQ(text.find("lux_scale"), std::string::npos);
  EXPECT_NE(text.find("\"quality\": \"Balanced\""), std::string::npos);
  EXPECT_NE(text.find("\"sky\": [\n    0.55,"), std::string::npos) << text;
  auto back = json::read_value<RenderSettings>(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, fresh);

  RenderSettings edited;
  edited.lux_scale = 5000.0f;  // never saved
  edited.view = ViewMode::SketchUp;
  edited.quality = RenderQuality::Ultra;
  edited.gpu_mode = GpuMode::Off;
  edited.glare_blades = 7;
  edited.background = {0.1f, 0.2f, 0.3f};
  auto edited_back = json::read_value<RenderSettings>(json::write_pretty(edited).value());
  ASSERT_TRUE(edited_back.ok());
  EXPECT_EQ(edited_back->lux_scale, 0.0f);
  // The unsaved field came back as zero, so it is cleared here before all fields are compared.
  edited.lux_scale = 0.0f;
  EXPECT_EQ(*edited_back, edited);
}

TEST(RenderSettings, EveryRequiredKeyIsNamedWhenMissing) {
  const RenderSettings fresh;
  for (const std::string& key : kRequired) {
    const std::string text = without_keys(fresh, {key});
    auto read = json::read_value<RenderSettings>(text);
    ASSERT_FALSE(read.ok()) << key;
    EXPECT_EQ(read.error().message, "missing field `" + key + "`");
    // Reported at the closing brace.
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // The closing brace stands alone on the last line, hence column 1 and a line number of
    // newlines plus one.
    EXPECT_EQ(read.error().text(), "missing field `" + key + "` at line " + std::to_string(lines) + " column 1");
  }
  // The first absent one in declaration order is named.
  auto read = json::read_value<RenderSettings>(without_keys(fresh, {"msaa", "bloom"}));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, "missing field `bloom`");
}

TEST(RenderSettings, AbsentOptionalKeysTakeTheirDefaults) {
  RenderSettings changed;
  // Both changed fields lie beyond the first 19 values, so the short array must give defaults for
  // them, while the full one must bring them back.
  changed.quality = RenderQuality::Fast;
  changed.atmosphere = 2.0f;
  std::string only_required = array_of_first(changed, 19);
  auto from_array = json::read_value<RenderSettings>(only_required);
  ASSERT_TRUE(from_array.ok()) << from_array.error().text() << "\n" << only_required;
  EXPECT_EQ(*from_array, RenderSettings{});

  // One value fewer leaves out msaa, the last required field.
  auto too_short = json::read_value<RenderSettings>(array_of_first(changed, 18));
  ASSERT_FALSE(too_short.ok());
  EXPECT_EQ(too_short.error().message, "invalid length 18, expected struct RenderSettings with 63 elements");

  auto full = json::read_value<RenderSettings>(array_of_first(changed, 63));
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(*full, changed);
}

TEST(RenderSettings, EnumerationsReadByVariantName) {
  const auto with = [](const std::string& key, const std::string& value) {
    std::string text = json::write_pretty(RenderSettings{}).value();
    const std::size_t at = text.find("\"" + key + "\": ");
    // The added 4 skips two quotes, the colon and the space: for quality the value starts 11
    // characters after at. The end is the next comma or newline, which suits single-line values.
    const std::size_t start = at + key.size() + 4, end = text.find_first_of(",\n", start);
    return json::read_value<RenderSettings>(text.replace(start, end - start, value));
  };
  EXPECT_EQ(with("quality", "\"Ultra\"")->quality, RenderQuality::Ultra);
  EXPECT_EQ(with("quality", "\"High\"")->quality, RenderQuality::High);
  EXPECT_EQ(with("view", "{\"SketchUp\": null}")->view, ViewMode::SketchUp);
  EXPECT_EQ(with("gpu_mode", "\"Always\"")->gpu_mode, GpuMode::Always);
  auto lower = with("quality", "\"ultra\"");
  ASSERT_FALSE(lower.ok());
  EXPECT_NE(lower.error().message.find("`Fast`, `Balanced`, `High`, `Ultra`"), std::string::npos)
      << lower.error().message;
  auto gpu = with("gpu_mode", "\"Never\"");
  ASSERT_FALSE(gpu.ok());
  EXPECT_NE(gpu.error().message.find("`Auto`, `Always`, `Off`"), std::string::npos) << gpu.error().message;
  // Kept as read, whatever the tabs offer.
  EXPECT_EQ(with("msaa", "8")->msaa, 8u);
  // 2 to the power 32 is one more than 32 unsigned bits hold; the read must fail, not wrap to 0.
  EXPECT_FALSE(with("msaa", "4294967296").ok());
  EXPECT_EQ(with("fog", "1")->fog, 1.0f);
}

}  // namespace
}  // namespace tarnis::project
