// The detection window's rules: the hand corrections it carries out, the
// light and laser counts, and its lines for names and numbers from files.
#include "app/detection_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/detection_window.hpp"
#include "crowd_layout/pens.hpp"
#include "occlusion/grid.hpp"
#include "scene/scene.hpp"
#include "venue/venue.hpp"

namespace tarnis::app {
namespace {

using lights::detect::FixtureGroup;
using project::FixtureKind;
using Forced = std::vector<std::pair<std::string, FixtureKind>>;
using Names = std::vector<std::string>;

// The toast as the user reads it in the current language.
std::optional<std::string> shown(const std::optional<i18n::Deferred>& message) {
  // No message stays distinct from an empty one, so a case can demand that no toast appears.
  if (!message) return std::nullopt;
  // The text is made only now. The expected texts in this file are Vietnamese and no test here
  // sets a language, so "vi" must be the one in force.
  return message->shown();
}

// Key and name are separate because the tests need groups whose two differ. The kind is a raw
// code, not an enum value, so a code past the list can be passed as well.
FixtureGroup group(std::string key, std::string name, std::uint64_t count, std::uint8_t kind) {
  FixtureGroup g;
  g.key = std::move(key);
  g.name = std::move(name);
  g.count = count;
  g.kind = kind;
  return g;
}

TEST(DetectionRequests, DropThenRestoreEditTheLists) {
  struct Case {
    const char* what;
    Names not_lights;
    Forced forced;
    std::optional<std::string> drop;
    std::optional<std::string> restore;
    Names want_not_lights;
    Forced want_forced;
    bool rebuild;
    std::optional<std::string> message;
  };
  // Both requests match by name over the whole list, so a drop removes both forced entries of
  // "SPOT" and a restore also finds the name with blanks around it. Either one asks for a rebuild,
  // but only the drop has a toast. When both come in one frame the restore runs last: the lists
  // end up empty, yet the toast of the drop is still given.
  const Case cases[] = {
      {"a drop takes the name off forced and lists it once",
       {},
       {{"SPOT", FixtureKind::Beam}, {"WASH", FixtureKind::Wash}, {"SPOT", FixtureKind::Spot}},
       "SPOT",
       std::nullopt,
       {"SPOT"},
       {{"WASH", FixtureKind::Wash}},
       true,
       "\"SPOT\" không còn là đèn (đang dựng lại)"},
      {"a second drop before the rebuild adds nothing but asks again",
       {"SPOT"},
       {},
       "SPOT",
       std::nullopt,
       {"SPOT"},
       {},
       true,
       "\"SPOT\" không còn là đèn (đang dựng lại)"},
      {"a restore empties both lists of the name, blanks around it too",
       {"Beam 230W 7R", "PAR", " Beam 230W 7R "},
       {{"Beam 230W 7R", FixtureKind::Beam}, {"Strobe", FixtureKind::Strobe}},
       std::nullopt,
       "Beam 230W 7R",
       {"PAR"},
       {{"Strobe", FixtureKind::Strobe}},
       true,
       std::nullopt},
      {"the restore comes after the drop of the same frame",
       {},
       {{"SPOT", FixtureKind::Spot}},
       "SPOT",
       "SPOT",
       {},
       {},
       true,
       "\"SPOT\" không còn là đèn (đang dựng lại)"},
      {"nothing asked, nothing done",
       {"A"},
       {{"B", FixtureKind::Par}},
       std::nullopt,
       std::nullopt,
       {"A"},
       {{"B", FixtureKind::Par}},
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::LightsConfig lights;
    lights.not_lights = c.not_lights;
    lights.forced = c.forced;
    DetectionRequests requests;
    requests.drop = c.drop;
    requests.restore = c.restore;
    // The lists are edited in place in the config. The outcome holds only what the caller still
    // has to do, rebuild and show the message.
    const DetectionOutcome out = apply_detection_requests(lights, requests);
    EXPECT_EQ(lights.not_lights, c.want_not_lights);
    EXPECT_EQ(lights.forced, c.want_forced);
    EXPECT_EQ(out.rebuild, c.rebuild);
    EXPECT_EQ(shown(out.message), c.message);
  }
}

TEST(DetectedItems, LasersAreCountedApart) {
  // Code 9 marks a laser here. The other codes count as lights: 3 + 4 + 5 makes 12 fixtures in 3
  // types, and the lasers add up to 2 + 1 = 3 without counting as a type.
  const std::vector<FixtureGroup> groups{
      group("Spot 350W", "Spot 350W", 3, 0),
      group("Laser 10W RGB", "Laser 10W RGB", 2, 9),
      group("__vlm_rig_beam", "Beam", 4, 1),
      group("Laser#7", "Laser", 1, 9),
      group("Odd", "Odd", 5, 255),  // a code past the list is still a light
  };
  // The items point into groups, so they hold only as long as that vector lives and is not
  // resized.
  const std::vector<const FixtureGroup*> items = detected_items(groups);
  ASSERT_EQ(items.size(), 3u);
  // Addresses are compared, not contents, since an equal copy of the group would not do.
  EXPECT_EQ(items[0], &groups[0]) << "references into the list, in its order";
  EXPECT_EQ(items[1], &groups[2]);
  EXPECT_EQ(items[2], &groups[4]);
  const LightTotals totals = light_totals(groups);
  EXPECT_EQ(totals.fixtures, 12u);
  EXPECT_EQ(totals.types, 3u);
  EXPECT_EQ(totals.lasers, 3u);
  EXPECT_EQ(lights_title(totals), "💡 Đèn: 12 cái + 3 laser, 3 loại");
  // With no lasers the laser part is left out of the title, not shown as "+ 0 laser".
  EXPECT_EQ(lights_title(LightTotals{.fixtures = 12, .types = 3}), "💡 Đèn: 12 cái, 3 loại");

  // With nothing but lasers the title still states 0 lights, so the lasers remain visible to the
  // user.
  const std::vector<FixtureGroup> lasers_only{group("L", "L", 6, 9)};
  EXPECT_TRUE(detected_items(lasers_only).empty());
  EXPECT_EQ(lights_title(light_totals(lasers_only)), "💡 Đèn: 0 cái + 6 laser, 0 loại");
  EXPECT_EQ(light_totals(lasers_only).lasers, 6u);
}

TEST(DetectionTexts, RowsShowNamesVerbatim) {
  project::ScreenConfig screen;
  // Names come from files and may hold anything. These marks would be replaced or raise an error
  // if the name were used as a format string, so it must only ever be an argument.
  screen.name = "{} LED %s {0}";
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  };
  // One screen is reused for three kinds. Each text is a finished string before the kind changes,
  // so the order of these lines matters.
  screen.kind = project::ScreenKind::Kabuki;
  const std::string kabuki = detected_screen_text(screen, 12.6f);
  screen.kind = project::ScreenKind::Led;
  // No area means no surface was found for the screen, and the row then shows 0 m².
  const std::string missing = detected_screen_text(screen, std::nullopt);
  // A value outside the enum, as a file could carry, gets the LED label. The area 0.4 rounds down
  // to 0.
  screen.kind = static_cast<project::ScreenKind>(7);
  const std::string unknown = detected_screen_text(screen, 0.4f);
  const Case cases[] = {
      {"area in whole square metres", kabuki, "{} LED %s {0} · Kabuki · 13 m²"},
      {"no surface for the screen", missing, "{} LED %s {0} · LED · 0 m²"},
      {"a kind past the list", unknown, "{} LED %s {0} · LED · 0 m²"},
      {"type row", detected_type_text(group("SPOT#2", "{name}", 10, 1)), "{name} ×10 · Beam"},
      {"forced row", forced_light_text({"Máy khói {}", FixtureKind::Matrix}), "💡 Máy khói {} → Matrix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, c.want);
  }
}

TEST(DetectionTexts, AudienceAndSceneLines) {
  crowd_layout::BarrierPens pens;
  pens.pen_count = 2;
  pens.area = 150.6f;
  // Left at its defaults: a barrier was found, but it closes off no pen.
  crowd_layout::BarrierPens no_pen;
  venue::VenueInfo venue;
  venue.seats.resize(3);
  venue.stands.resize(40);
  const venue::VenueInfo empty_venue;
  // The cell size is 0.25 m, so 80×60×20 cells span 20 by 15 by 5 metres.
  const occlusion::OcclusionGrid grid(glm::vec3(0.0f), 0.25f, 80, 60, 20);
  std::vector<pyro::EffectDevice> devices(3);
  devices[1].from_model = true;
  scene::Scene built;
  built.instances.resize(1234);
  built.triangle_count = 2'460'000;

  struct Case {
    std::string text;
    const char* want;
  };
  // For the barrier a null pointer and a result without pens are two different lines, while a null
  // venue and an empty one read the same. Numbers are rounded for display: 150.6 becomes 151 m²
  // and 2'460'000 triangles become 2.5 million.
  const Case cases[] = {
      {barrier_line(&pens), "Hàng rào: 2 khu (151 m²)"},
      {barrier_line(&no_pen), "Hàng rào: một dãy phía trước sân khấu"},
      {barrier_line(nullptr), "Hàng rào: không thấy"},
      {seats_line(&venue), "Ghế: 3 chỗ · Khán đài: 40 chỗ"},
      {seats_line(&empty_venue), "Khán đài / ghế: không thấy"},
      {seats_line(nullptr), "Khán đài / ghế: không thấy"},
      {people_line(900, 45), "Tổng 900 người (45 người thật đang vẽ)"},
      {effects_line(devices), "💥 Hiệu ứng: 3 thiết bị (1 trong model)"},
      {blockers_line(&grid), "Vật cản ánh sáng: lưới 80×60×20 ô 0.25 m"},
      {blockers_line(nullptr), "Vật cản ánh sáng: chưa có"},
      {scene_line(built), "Cảnh: 1234 vật · 2.5 triệu tam giác"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.want);
}

}  // namespace
}  // namespace tarnis::app
