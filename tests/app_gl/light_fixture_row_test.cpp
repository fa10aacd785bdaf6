// The fixture-type list driven through the headless App on the sample stage
// (50 fixtures in 8 types): the list is drawn in a window of its own, so
// its sections are in view whatever the Lights tab shows above them.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <limits>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/light_type_rules.hpp"
#include "app/lights_tab.hpp"
#include "app/lights_tab_rules.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "lights/fixture_types.hpp"
#include "lights/patch.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

glm::vec2 centre(const ui::Rect& r) { return {0.5f * (r.x0 + r.x1), 0.5f * (r.y0 + r.y1)}; }

// Keeps one harness per test and draws the fixture-type list from the harness's extra_ui callback,
// in a fixed ImGui window. Tests steer the list through reveal_ and through simulated input, then
// look at the recorded items, the project's types, the engine or requests_. Item lookups see only
// what has been drawn, so a frame has to run between a change made in code and a check of its
// drawing.
class LightFixtureRowTest : public test::GlTest {
 protected:
  // When the stage does not load, h_ stays null and the set-up ends early; each test therefore
  // starts with ASSERT_TRUE(h_) before it uses app() or groups(). The closing frame is the first
  // to draw the list, so its items are recorded before the test body begins.
  void SetUp() override {
    h_ = test::load_sample_stage({.width = 1280.0f, .height = 1400.0f});
    if (!h_) return;
    h_->extra_ui = [this] {
      App& app = h_->app();
      ImGui::SetNextWindowPos(ImVec2(640.0f, 0.0f));
      ImGui::SetNextWindowSize(ImVec2(640.0f, 1400.0f));
      ImGui::Begin("##typelist", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar);
      const auto& engine = app.session().engine;
      const std::vector<std::string> overlaps =
          engine ? lights::patch_overlaps(app.session().project.lights, engine->groups) : std::vector<std::string>{};
      // Cleared before each draw, so requests_ holds what the latest frame asked for and nothing
      // older.
      requests_ = {};
      // The exchange hands the key over for a single frame and leaves reveal_ empty, so later
      // frames draw without a reveal.
      app.lights_tab().light_type_list(overlaps, std::exchange(reveal_, std::nullopt), requests_);
      ImGui::End();
    };
    h_->frame();
  }

  App& app() { return h_->app(); }
  const std::vector<lights::detect::FixtureGroup>& groups() { return app().session().engine->groups; }
  // Matches by key, since the project's list of types need not be in the order of the groups. The
  // reference points into that vector and holds only while its elements stay in place. A missing
  // type is reported as a failure, and the first type stands in so that there is something to
  // return.
  project::TypeConfig& type_of(std::size_t group) {
    for (project::TypeConfig& t : app().session().project.lights.types)
      if (t.key == groups()[group].key) return t;
    ADD_FAILURE() << "no type for group " << group;
    return app().session().project.lights.types.front();
  }

  // Clicks the centre of the item with `id` (a header, a combo, a field).
  bool click_id(const std::string& id) {
    const ui::RecordedItem* item = h_->recorder().find_id(id);
    if (item == nullptr) return false;
    return h_->click_at(centre(item->rect));
  }
  // Types into the drag value `id` the way a user does: a double click
  // turns it into a text field with its text selected, then Enter.
  void type_value(const std::string& id, std::string_view text) {
    const ui::RecordedItem* field = h_->recorder().find_id(id);
    ASSERT_NE(field, nullptr) << id;
    // The text gets a frame of its own before Enter, and the last frame lets the field act on
    // Enter, so callers can read the new value at once.
    h_->double_click_at(centre(field->rect));
    h_->type(text);
    h_->frame();
    h_->press_enter();
    h_->frame();
  }
  // An unknown name fails the test but still returns 0, a usable index for the rest of the body.
  std::size_t group_named(std::string_view name) {
    for (std::size_t i = 0; i < groups().size(); ++i)
      if (groups()[i].name == name) return i;
    ADD_FAILURE() << "no group " << name;
    return 0;
  }
  // Reads how the button was last drawn, not the engine's test_key; the two are checked
  // separately.
  bool test_light_selected() {
    const ui::RecordedItem* item = h_->item("💡 Sáng thử");
    EXPECT_NE(item, nullptr);
    return item != nullptr && item->selected;
  }
  // The first frame passes the key to the list, the second draws with nothing to reveal, so the
  // recorded items come from a section that is already open.
  void open_only(std::size_t group) {
    reveal_ = groups()[group].key;
    h_->frame();
    h_->frame();
  }

  std::unique_ptr<test::AppHarness> h_;
  LightTabRequests requests_;
  std::optional<std::string> reveal_;
};

TEST_F(LightFixtureRowTest, SectionsAreClosedAndOpenOnReveal) {
  ASSERT_TRUE(h_);
  // groups() dereferences the engine, so its presence is checked first.
  ASSERT_TRUE(app().session().engine);
  ASSERT_EQ(groups().size(), 8U);
  for (std::size_t i = 0; i < groups().size(); ++i) {
    const ui::RecordedItem* header = h_->recorder().find_id("ltype" + std::to_string(i));
    ASSERT_NE(header, nullptr) << i;
    EXPECT_EQ(header->shown, light_type_header(type_of(i), groups()[i], false));
  }
  const std::size_t spot = group_named("Spot 350W");
  const std::string kind_id = "lkind" + std::to_string(spot);
  EXPECT_EQ(h_->recorder().find_id(kind_id), nullptr);
  open_only(spot);
  EXPECT_NE(h_->recorder().find_id(kind_id), nullptr);
  EXPECT_NE(h_->recorder().find_id("laim" + std::to_string(spot)), nullptr);
  EXPECT_NE(h_->recorder().find_id("lpan"), nullptr);  // a moving head's row
  // Any other group will do to show that its section stayed closed: group 1 if the spot is group
  // 0, otherwise group 0.
  EXPECT_EQ(h_->recorder().find_id("lkind" + std::to_string(spot == 0 ? 1 : 0)), nullptr);
  // Once opened, the section stays open without being asked again.
  h_->frame();
  EXPECT_NE(h_->recorder().find_id(kind_id), nullptr);
  if (const char* out = std::getenv("TARNIS_SHOT_DIR")) {
    EXPECT_TRUE(h_->shot(std::filesystem::path(out) / "light_type_section.png"));
  }
}

TEST_F(LightFixtureRowTest, TestLightFollowsTheLastTypePressed) {
  ASSERT_TRUE(h_);
  const std::string a = groups()[0].key;
  const std::string b = groups()[1].key;
  ASSERT_TRUE(click_id("ltype0"));
  ASSERT_TRUE(h_->click("💡 Sáng thử"));
  EXPECT_EQ(app().session().engine->test_key, a);
  h_->frame();
  EXPECT_TRUE(test_light_selected());

  ASSERT_TRUE(click_id("ltype0"));  // closes A
  ASSERT_TRUE(click_id("ltype1"));
  // The test light was last switched on for A, yet with B's header pressed last the button must
  // look unselected. The next click moves test_key to B, and one more on the same type clears it.
  EXPECT_FALSE(test_light_selected());
  ASSERT_TRUE(h_->click("💡 Sáng thử"));
  EXPECT_EQ(app().session().engine->test_key, b);
  ASSERT_TRUE(h_->click("💡 Sáng thử"));
  EXPECT_EQ(app().session().engine->test_key, std::nullopt);
}

TEST_F(LightFixtureRowTest, TypedUniverseAndAddressStayAndDropThePatch) {
  ASSERT_TRUE(h_);
  open_only(0);
  project::TypeConfig& type = type_of(0);
  type.patch = {{3, 1}, {3, 13}};
  h_->frame();

  // A universe above 32767, as an import may set it, stays as typed.
  type_value("luni", "40000");
  EXPECT_EQ(type.universe, 40000);
  EXPECT_TRUE(type.patch.empty());
  const ui::RecordedItem* header = h_->recorder().find_id("ltype0");
  ASSERT_NE(header, nullptr);
  // The dot after the number closes the universe part, so the check does not depend on the address
  // that follows.
  EXPECT_NE(header->shown.find(" · U40000."), std::string::npos) << header->shown;

  // The universe edit emptied the patch; it is filled again so that the address edit has something
  // to drop.
  type.patch = {{3, 1}, {3, 13}};
  h_->frame();
  type_value("laddr", "7");
  EXPECT_EQ(type.address, 7);
  EXPECT_EQ(type.universe, 40000);
  EXPECT_TRUE(type.patch.empty());

  // Typed beyond the footprint's room, the address stops at the last one.
  type_value("laddr", "600");
  // The limit depends on the channel count: in a universe of 512, a fixture of four channels can
  // start no later than 512 - 4 + 1 = 509.
  EXPECT_EQ(type.address, address_limit(lights::footprint(type)));
}

TEST_F(LightFixtureRowTest, KindComboSetsTheKindsDefaults) {
  ASSERT_TRUE(h_);
  // Finds a group that is not a batten yet, so that picking the batten entry is a real change of
  // kind.
  std::size_t g = 0;
  while (g < groups().size() && type_of(g).kind == project::FixtureKind::Batten) ++g;
  ASSERT_LT(g, groups().size());
  open_only(g);
  project::TypeConfig& type = type_of(g);
  const std::uint16_t universe = type.universe;
  ASSERT_TRUE(click_id("lkind" + std::to_string(g)));
  // The combo's entries must be drawn once before one can be clicked by its label.
  h_->frame();
  ASSERT_TRUE(h_->click("Thanh LED / batten"));
  EXPECT_EQ(type.kind, project::FixtureKind::Batten);
  EXPECT_EQ(type.angle, 10.0f);
  EXPECT_EQ(type.cells, 4U);
  EXPECT_EQ(type.channels, "tilt, dimmer, strobe, red, green, blue, white, zoom");
  EXPECT_EQ(type.universe, universe);
  // The batten's own row appears.
  h_->frame();
  EXPECT_NE(h_->recorder().find_id("lcells"), nullptr);
}

TEST_F(LightFixtureRowTest, NotALightRecordsTheNameAndDefaultsKeepThePatch) {
  ASSERT_TRUE(h_);
  const std::size_t spot = group_named("Spot 350W");
  open_only(spot);
  project::TypeConfig& type = type_of(spot);
  type.universe = 5;
  type.address = 100;
  type.patch = {{5, 100}};
  // An angle to be overwritten by the defaults, while the universe, address and patch set above it
  // must survive.
  type.angle = 77.0f;
  h_->frame();
  ASSERT_TRUE(h_->click("Mặc định"));
  EXPECT_EQ(type.universe, 5);
  EXPECT_EQ(type.address, 100);
  EXPECT_EQ(type.patch.size(), 1U);
  EXPECT_EQ(type.angle, lights::default_for_group(groups()[spot]).angle);

  // The click's frame holds the request; the list carries out nothing itself.
  const std::vector<std::string> not_lights = app().session().project.lights.not_lights;
  const ui::RecordedItem* drop = h_->item("✖ Không phải đèn");
  ASSERT_NE(drop, nullptr);
  // Press and release get separate frames, and the test ends on the release frame: another frame
  // would clear requests_ before the check.
  h_->move_to(centre(drop->rect));
  h_->frame();
  h_->hold_button(0, true);
  h_->frame();
  h_->hold_button(0, false);
  h_->frame();
  EXPECT_EQ(requests_.not_light, std::string(not_light_name(groups()[spot].key)));
  EXPECT_EQ(app().session().project.lights.not_lights, not_lights);
}

TEST_F(LightFixtureRowTest, ValuesNoControlCanSetAreShownWithoutHarm) {
  ASSERT_TRUE(h_);
  const std::size_t g = group_named("Spot 350W");
  project::TypeConfig& type = type_of(g);
  type.kind = static_cast<project::FixtureKind>(200);
  type.aim = static_cast<project::AimMode>(200);
  type.universe = 65535;
  type.address = 600;
  type.cells = 4'000'000'000U;
  type.angle = std::numeric_limits<float>::infinity();
  type.color = {std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f};
  type.zoom = {std::numeric_limits<float>::quiet_NaN(), 1e30f};
  // Over a million characters form the first channel name. The "%s" and "##" added next would
  // matter if the text were used as a format string or an ImGui label.
  type.channels.assign(1 << 20, 'a');
  type.channels += ",%s,##,b";  // four channels: the last start address is 509
  open_only(g);
  const ui::RecordedItem* header = h_->recorder().find_id("ltype" + std::to_string(g));
  ASSERT_NE(header, nullptr);
  // The header shows values brought into range: kind 200 reads as Spot, universe 65535 as 63999
  // and address 600 as 509. The stored values are compared at the end and must be unchanged.
  EXPECT_EQ(header->shown, "Spot 350W ×8 · Spot · U63999.509");
  EXPECT_TRUE(h_->recorder().drew("4 kênh/đèn"));
  EXPECT_NE(h_->recorder().find_id("lch"), nullptr);

  // The long text is counted when it changes, not every frame.
  const std::uint64_t counted = app().lights_tab().state().type_channel_counts.counted();
  h_->frame();
  h_->frame();
  EXPECT_EQ(app().lights_tab().state().type_channel_counts.counted(), counted);
  EXPECT_EQ(type.universe, 65535);  // drawing alone writes nothing back
  EXPECT_EQ(type.address, 600);
  EXPECT_EQ(type.cells, 4'000'000'000U);
}

}  // namespace
}  // namespace tarnis::app
