/*
 * Checks the JSON form of a timeline with its camera keys and export settings, and of camera
 * presets. An empty block has to give the full set of defaults, filled records have to survive
 * writing and reading, and malformed text has to give an exact message. The helpers from
 * record_checks.hpp do the reading and comparing, so the tests only supply values and expected
 * text.
 */
#include "project/timeline.hpp"

#include <gtest/gtest.h>

#include <string>

#include "record_checks.hpp"

namespace tarnis::project {
namespace {

using checks::message;
using checks::read_ok;

TEST(Timeline, EmptyBlockIsTheNewProjectTimeline) {
  const Timeline empty = read_ok<Timeline>("{}");
  EXPECT_EQ(empty, Timeline{});
  EXPECT_EQ(read_ok<Timeline>("[]"), Timeline{});
  EXPECT_TRUE(empty.keys.empty());
  EXPECT_EQ(empty.length, 0.0f);
  EXPECT_FALSE(empty.loop_on);
  EXPECT_TRUE(empty.follow);
  const ExportSettings& x = empty.export_;
  EXPECT_EQ(x.width, 1920u);
  EXPECT_EQ(x.height, 1080u);
  EXPECT_EQ(x.fps, 30u);
  EXPECT_EQ(x.samples, 8u);
  EXPECT_EQ(x.shutter_deg, 180.0f);
  EXPECT_EQ(x.format, ExportFormat::Mp4);
  EXPECT_EQ(x.mbps, 16.0f);
  EXPECT_TRUE(x.audio);
  // The member is export_ because export is a C++ keyword; the JSON key has no underscore and is
  // written last.
  EXPECT_EQ(checks::entries_of(empty).back().first, "export");
}

TEST(Timeline, KeysWithEveryEaseAndExportSettingsRoundTrip) {
  Timeline t;
  const Ease eases[] = {Ease::Smooth, Ease::EaseInOut, Ease::Linear, Ease::Hold};
  for (int i = 0; i < 4; ++i) {
    CamKey k;
    // Values differ from key to key, so swapped or repeated keys would show. The last one has t =
    // 1.5 × 3 = 4.5 and fov = 35 + 3 = 38.
    k.t = 1.5f * static_cast<float>(i);
    k.eye = {-10.0f, 3.25f, 1.7f + static_cast<float>(i)};
    k.target = {0.0f, 0.0f, 2.0f};
    k.fov = 35.0f + static_cast<float>(i);
    k.roll = -0.3f * static_cast<float>(i);
    k.ease = eases[i];
    t.keys.push_back(k);
  }
  t.length = 240.5f;
  t.loop_in = 5.0f;
  // 5.04 has no exact binary form, so the written decimal must carry enough digits to read back as
  // the same float.
  t.loop_out = 5.04f;
  t.loop_on = true;
  t.follow = false;
  // Filled by position, so the order must follow the struct's fields. Each value differs from its
  // default, which makes a field lost in writing or reading visible.
  t.export_ = {3840, 2160, 60, 32, 0.0f, ExportFormat::JpgSequence, 80.0f, false};
  const std::string text = checks::expect_round_trip(t);
  EXPECT_NE(text.find("\"ease\": \"EaseInOut\""), std::string::npos);
  EXPECT_NE(text.find("\"format\": \"JpgSequence\""), std::string::npos);

  // Only ease and roll may be left out of a key. Whole numbers are accepted for the float fields.
  const CamKey bare = read_ok<CamKey>(R"({"t": 2, "eye": [1, 2, 3], "target": [4, 5, 6], "fov": 40})");
  EXPECT_EQ(bare.ease, Ease::Smooth);
  EXPECT_EQ(bare.roll, 0.0f);
  EXPECT_EQ(read_ok<CamKey>("[2, [1, 2, 3], [4, 5, 6], 40]"), bare);
  EXPECT_EQ(read_ok<ExportFormat>(R"({"Mp4": null})"), ExportFormat::Mp4);
  EXPECT_EQ(read_ok<ExportFormat>(R"("PngSequence")"), ExportFormat::PngSequence);
}

TEST(Timeline, PresetsRoundTrip) {
  CameraPreset preset{"Góc 1", Camera{}};
  preset.camera.target = {1.0f, -2.0f, 0.5f};
  preset.camera.yaw = -3.1f;
  preset.camera.pitch = 1.55f;
  preset.camera.distance = 5000.0f;
  preset.camera.fov_y_deg = 110.0f;
  preset.camera.roll = 0.25f;
  checks::expect_round_trip(preset);
}

TEST(Timeline, MalformedBlocksFail) {
  // The key is left without its closing brace so that a case can append an ease.
  const std::string key = R"({"t": 0, "eye": [0, 0, 0], "target": [0, 0, 1], "fov": 50)";
  struct Case {
    std::string text;
    std::string message;
  };
  // An absent export block takes its defaults, but one that is present must be complete: width
  // alone fails on height, and seven of eight array elements fail on length. A null is not treated
  // as absent, for export or for keys.
  const Case cases[] = {
      {R"({"export": {"width": 1280}})", "missing field `height`"},
      {R"({"export": [1280, 720, 30, 8, 180, "Mp4", 16]})",
       "invalid length 7, expected struct ExportSettings with 8 elements"},
      {R"({"export": null})", "invalid type: null, expected struct ExportSettings"},
      {R"({"keys": null})", "invalid type: null, expected a sequence"},
      {R"({"keys": [)" + key + R"(, "ease": "Cut"}]})",
       "unknown variant `Cut`, expected one of `Smooth`, `EaseInOut`, `Linear`, `Hold`"},
      {R"({"keys": [{"t": 0, "eye": [0, 0], "target": [0, 0, 1], "fov": 50}]})",
       "invalid length 2, expected an array of length 3"},
      {R"({"keys": [{"t": 0, "eye": [0, 0, 0], "target": [0, 0, 1]}]})", "missing field `fov`"},
      {R"({"keys": [[0, [0, 0, 0], [0, 0, 1]]]})", "invalid length 3, expected struct CamKey with 6 elements"},
      {R"({"export": [1, 1, 1, 1, 1, {"Mp4": 1}, 1, true]})", "invalid type: integer `1`, expected unit"},
      {R"({"export": [1, 1, 1, 1, 1, "Gif", 1, true]})",
       "unknown variant `Gif`, expected one of `Mp4`, `PngSequence`, `JpgSequence`"},
      {"7", "invalid type: integer `7`, expected struct Timeline"},
  };
  for (const Case& c : cases) EXPECT_EQ(message<Timeline>(c.text), c.message) << c.text;

  // A preset has no optional field, so a name without a camera fails in both the array and the
  // object form.
  EXPECT_EQ(message<CameraPreset>(R"(["front"])"), "invalid length 1, expected struct CameraPreset with 2 elements");
  EXPECT_EQ(message<CameraPreset>(R"({"name": "front"})"), "missing field `camera`");
}

}  // namespace
}  // namespace tarnis::project
