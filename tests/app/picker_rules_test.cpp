// The select-object popup's rules: the requests carried out in their fixed
// order, the light-kind marking, the component the kind menu names and the
// path rows' texts.
#include "app/picker_rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"

namespace tarnis::app {
namespace {

using project::FixtureKind;

// Logs every call as one line, so a test compares the whole sequence.
class RecordingShell final : public PopupShell {
 public:
  // Compared whole by the tests, so an extra, missing or swapped call fails as surely as a wrong
  // argument.
  std::vector<std::string> log;

  void select_screen(std::size_t index) override { line("select screen ", std::to_string(index)); }
  void push_undo(std::string_view label) override { line("undo ", label); }
  void forget_undo_merge() override { log.emplace_back("own step"); }
  void apply_material_edits() override { log.emplace_back("materials"); }
  void request_rebuild() override { log.emplace_back("rebuild"); }
  void refresh_test_patterns() override { log.emplace_back("test patterns"); }
  void reveal_type(const std::string& key) override { line("reveal ", key); }
  // Every id gets its own leading space: path {5} logs "select path 5", and a longer path would
  // list its ids in order.
  void select_object_path(project::ObjectPath path) override {
    std::string ids;
    for (const std::uint64_t id : path) ids.append(" ").append(std::to_string(id));
    line("select path", ids);
  }
  // Logs the size of the snapshot rather than its content. That is enough to tell whether it was
  // taken before or after a screen was added.
  void push_undo_with_screens(std::string_view label, std::vector<project::ScreenConfig> before) override {
    line("undo ", std::string(label).append(" with ").append(std::to_string(before.size())).append(" screens"));
  }
  void rebind_screen_textures() override { log.emplace_back("rebind"); }
  // The text is resolved at the moment of the call, in the language then set; the expected logs
  // are written for Vietnamese.
  void notify(i18n::Deferred message) override { line("notify ", message.shown()); }

 private:
  void line(std::string_view head, std::string_view rest) { log.push_back(std::string(head).append(rest)); }
};

// Two screens make index 2 both the place a new screen lands and the first index an add request
// must reject. The composition size is what a new screen is expected to take over.
project::Project two_screens() {
  project::Project p;
  p.comp_size = {3840, 2160};
  p.screens.push_back(project::ScreenConfig::new_("Main", project::TagRule{"LED"}, 3840, 2160));
  p.screens.push_back(project::ScreenConfig::new_("Side", project::TagRule{"LED2"}, 3840, 2160));
  return p;
}

constexpr std::string_view kBeam = "Beam 230W 7R";
// The toast quotes the component's name and then gives the kind's label, the same text the menu
// test expects for Beam.
constexpr std::string_view kBeamToast = "notify \"Beam 230W 7R\" → đèn Beam (đầu quay) (đang dựng lại)";

// Fills one request at a time to pin its calls and whether the popup closes. The result is false
// for an empty request, for a screen index that no longer exists and for a picture turn; the other
// cases close it.
TEST(PopupRequests, EachRequestActsAndClosesAsListed) {
  struct Case {
    const char* what;
    std::function<void(PopupRequests&)> fill;
    std::vector<std::string> log;
    bool close;
  };
  const Case cases[] = {
      {"nothing", [](PopupRequests&) {}, {}, false},
      {"close", [](PopupRequests& r) { r.close = true; }, {}, true},
      // A screen made or widened here is undone like any other screen edit.
      {"new screen", [](PopupRequests& r) { r.new_screen = {"Truss", 42}; },
       {"select screen 2", "undo Sửa màn LED with 2 screens", "rebind", "rebuild", "test patterns"}, true},
      {"add to a screen", [](PopupRequests& r) { r.add_to_screen = {{1, 7}}; },
       {"undo Sửa màn LED with 2 screens", "rebind", "rebuild", "test patterns"}, true},
      // The screen went since the popup drew: nothing, and the popup stays.
      {"add past the list", [](PopupRequests& r) { r.add_to_screen = {{2, 7}}; }, {}, false},
      {"reveal type", [](PopupRequests& r) { r.reveal_type = std::string(kBeam); }, {"reveal Beam 230W 7R"}, true},
      {"edit", [](PopupRequests& r) { r.edit_path = project::ObjectPath{5}; }, {"select path 5"}, true},
      {"mark light", [](PopupRequests& r) { r.mark_light = {std::string(kBeam), FixtureKind::Beam}; },
       {"rebuild", std::string(kBeamToast)}, true},
      // A picture turn keeps the popup for the next one.
      {"picture turn", [](PopupRequests& r) { r.old_screens = std::vector<project::ScreenConfig>(2); },
       {"undo Xoay hình màn LED with 2 screens", "rebind"}, false},
      {"audience", [](PopupRequests& r) { r.audience_point = {{1.0f, 2.0f, 3.0f}}; },
       {"rebuild", "notify Đã đặt vị trí khán giả"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case because requests change it. A screen left over from "new screen"
    // would make index 2 valid and break "add past the list".
    project::Project p = two_screens();
    PopupRequests requests;
    c.fill(requests);
    RecordingShell shell;
    EXPECT_EQ(apply_popup_requests(p, std::move(requests), shell), c.close);
    EXPECT_EQ(shell.log, c.log);
  }
}

// The fields are filled in the reverse of the order in which they are carried out, so the log
// can't match by following assignment order. Later requests see what earlier ones did, as the
// screen counts in the undo lines show.
TEST(PopupRequests, OneFrameFullOfRequestsActsInTheFixedOrder) {
  project::Project p = two_screens();
  // Listed as not a light beforehand, so that marking it has an entry to take out.
  p.lights.not_lights = {std::string(kBeam)};
  PopupRequests r;
  r.audience_point = {{1.5f, -2.0f, 0.25f}};
  // The picture turn's undo uses this snapshot from the request, not the list at the time it runs.
  // That is why it logs 2 screens although a third exists by then.
  r.old_screens = p.screens;
  r.mark_light = {std::string(kBeam), FixtureKind::Beam};
  r.edit_path = project::ObjectPath{9};
  r.reveal_type = "Spot 350W";
  // The pair is a screen index and a placement id: screen 0 gains a rule for placement 7.
  r.add_to_screen = {{0, 7}};
  r.new_screen = {"  Truss LED ", 42};
  RecordingShell shell;
  // One closing request is enough: the picture turn, which alone keeps the popup open, doesn't
  // hold it back here.
  EXPECT_TRUE(apply_popup_requests(p, std::move(r), shell));
  // Each screen edit snapshots the list before its own change: 2 screens before the new one is
  // appended, then 3 before the rule is added. Both edits run their own rebind, rebuild and test
  // pattern refresh; the calls are not merged.
  EXPECT_EQ(shell.log, (std::vector<std::string>{
                           "select screen 2", "undo Sửa màn LED with 2 screens", "rebind", "rebuild",
                           "test patterns",  // new screen
                           "undo Sửa màn LED with 3 screens", "rebind", "rebuild", "test patterns",  // add to screen
                           "reveal Spot 350W", "select path 9",            //
                           "rebuild", std::string(kBeamToast),             // mark light
                           "undo Xoay hình màn LED with 2 screens", "rebind",
                           "rebuild", "notify Đã đặt vị trí khán giả",  // audience
                       }));

  ASSERT_EQ(p.screens.size(), 3u);
  // The Instance-rule screen at the composition size, its name trimmed.
  EXPECT_EQ(p.screens[2], project::ScreenConfig::new_("Truss LED", project::InstanceRule{42}, 3840, 2160));
  // The new screen's rectangle covers the whole composition, from 0, 0 to 3840 by 2160.
  EXPECT_EQ(p.screens[2].rect, (std::array<float, 4>{0.0f, 0.0f, 3840.0f, 2160.0f}));
  // The added rule goes behind the existing tag rule and doesn't replace it.
  EXPECT_EQ(p.screens[0].rules,
            (std::vector<project::ScreenRule>{project::TagRule{"LED"}, project::InstanceRule{7}}));
  EXPECT_EQ(p.screens[1].rules, std::vector<project::ScreenRule>{project::TagRule{"LED2"}});
  EXPECT_TRUE(p.lights.not_lights.empty());
  EXPECT_EQ(p.audience_point, (std::array<float, 3>{1.5f, -2.0f, 0.25f}));
}

// Marking drops every entry whose trimmed name matches, from both lists, then appends one forced
// entry. In the padded case not_lights shrinks from three names to "Truss", and forced loses its
// Spot and Par entries, keeps Wash in front and gets Laser at the end.
TEST(MarkLight, LeavesOneForcedKindPerNameTheLastChosen) {
  struct Case {
    const char* what;
    std::vector<std::string> not_lights;
    std::vector<std::pair<std::string, FixtureKind>> forced;
    std::vector<FixtureKind> marks;  // of "Beam 230W 7R", in turn
    std::vector<std::string> not_lights_after;
    std::vector<std::pair<std::string, FixtureKind>> forced_after;
  };
  const std::string beam(kBeam);
  const Case cases[] = {
      {"twice the same kind", {}, {}, {FixtureKind::Beam, FixtureKind::Beam}, {}, {{beam, FixtureKind::Beam}}},
      {"another kind after", {}, {}, {FixtureKind::Spot, FixtureKind::Beam}, {}, {{beam, FixtureKind::Beam}}},
      // Detection reads names trimmed: padded entries are the same name.
      {"padded entries of the name go, others stay",
       {" Beam 230W 7R ", "Truss", beam},
       {{"Wash", FixtureKind::Wash}, {"Beam 230W 7R\t", FixtureKind::Spot}, {beam, FixtureKind::Par}},
       {FixtureKind::Laser},
       {"Truss"},
       {{"Wash", FixtureKind::Wash}, {beam, FixtureKind::Laser}}},
      // Case counts: detection tells these names apart.
      {"another case is another name",
       {"beam 230w 7r"},
       {{"BEAM 230W 7R", FixtureKind::Spot}},
       {FixtureKind::Beam},
       {"beam 230w 7r"},
       {{"BEAM 230W 7R", FixtureKind::Spot}, {beam, FixtureKind::Beam}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::LightsConfig config;
    config.not_lights = c.not_lights;
    config.forced = c.forced;
    // Applied to the same config one after another, so a second mark has to replace the first
    // rather than add to it.
    for (const FixtureKind kind : c.marks) mark_light(config, beam, kind);
    EXPECT_EQ(config.not_lights, c.not_lights_after);
    EXPECT_EQ(config.forced, c.forced_after);
  }
}

// A menu position is also the kind's numeric code, so codes must run from 0 without gaps. A new or
// moved kind needs its row here at the matching position.
TEST(LightKinds, MenuOrderFollowsTheCodesWithTheirNames) {
  const std::pair<FixtureKind, std::string_view> expected[] = {
      {FixtureKind::Spot, "Spot (đầu quay)"},       {FixtureKind::Beam, "Beam (đầu quay)"},
      {FixtureKind::Wash, "Wash (đầu quay)"},       {FixtureKind::Par, "PAR (đứng yên)"},
      {FixtureKind::Batten, "Thanh LED / batten"},  {FixtureKind::Strobe, "Strobe"},
      {FixtureKind::Blinder, "Blinder"},            {FixtureKind::Follow, "Follow spot"},
      {FixtureKind::Matrix, "LED matrix (ma trận)"}, {FixtureKind::Laser, "Laser"},
  };
  // Keeps the loop below inside the table: its bound is the count, not the table's own size.
  static_assert(std::size(expected) == kLightKindCount);
  for (std::size_t code = 0; code < kLightKindCount; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(light_kind_at(code), expected[code].first);
    EXPECT_EQ(static_cast<std::size_t>(expected[code].first), code);
    EXPECT_EQ(light_kind_label(expected[code].first), expected[code].second);
  }
  // "Thanh LED / batten" is a name of its own, not a translated text.
  i18n::set_language("en");
  EXPECT_EQ(light_kind_label(FixtureKind::Batten), "Thanh LED / batten");
  // The language outlives this test, and other tests compare Vietnamese text, so it has to be set
  // back.
  i18n::set_language("vi");
}

// Root "Model" holds placement 10 of " Truss " (definition 0), which holds
// placement 20 of "Beam 230W 7R " (definition 1); placement 30 names a
// definition the model lacks.
skp::SkpModel nested_model() {
  // A placement's definition is an index into model.definitions, not a definition's id: the Truss
  // has id 1 but sits at index 0. The order of that vector therefore has to agree with the numbers
  // used in the placements, and index 7 is past its three entries.
  skp::SkpModel model;
  auto beam = std::make_shared<skp::SkpDefinition>();
  beam->name = "Beam 230W 7R ";
  beam->id = 2;
  auto truss = std::make_shared<skp::SkpDefinition>();
  truss->name = " Truss ";
  truss->id = 1;
  truss->instances.push_back(skp::SkpInstance{.id = 20, .definition = 1});
  truss->instances.push_back(skp::SkpInstance{.id = 30, .definition = 7});
  auto root = std::make_shared<skp::SkpDefinition>();
  root->name = skp::kRootDefinitionName;
  root->instances.push_back(skp::SkpInstance{.id = 10, .definition = 0});
  model.definitions = {truss, beam, root};
  model.definition_count = 3;
  // Also an index: the root is the third definition in the vector.
  model.root = 2;
  return model;
}

// Each id is looked up among the placements of the definition reached so far. {10, 20} goes from
// the root through 10 to index 0, then through 20 to index 1, and gives that definition's name
// trimmed. Every id must resolve: {10, 20, 20} fails because the beam holds no placements, and no
// name from a shallower level is given instead.
TEST(PickedComponent, WalksFromTheRootAlongTheIds) {
  const skp::SkpModel model = nested_model();
  struct Case {
    std::vector<std::uint64_t> ids;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {{}, std::nullopt},  // the root: the whole model is never offered as a light
      {{10}, "Truss"},
      {{10, 20}, "Beam 230W 7R"},
      {{20}, std::nullopt},      // not a placement of the root
      {{10, 99}, std::nullopt},  // an id the definition lacks
      {{10, 30}, std::nullopt},  // found, but its definition is missing
      {{10, 20, 20}, std::nullopt},
  };
  // Shared by all cases, so what it keeps from one walk must not change the answer of the next.
  PlacementIndex index;
  for (const Case& c : cases) {
    std::vector<PathLevel> levels;
    // The labels are fillers. The expected names come from the model, which shows that the walk
    // goes by id.
    for (const std::uint64_t id : c.ids) levels.push_back({"x", id, ""});
    EXPECT_EQ(picked_component_name(model, levels, index), c.name) << testing::PrintToString(c.ids);
  }
}

// The indent grows by two spaces per level, and the tag part is left out when the tag is empty.
// The last case shows that names and tags are joined as plain text: "{}" or "%s" coming from a
// model is not treated as a format.
TEST(PathRows, IndentAndButtonText) {
  EXPECT_EQ(path_entry_indent(0), "");
  EXPECT_EQ(path_entry_indent(1), "  ");
  EXPECT_EQ(path_entry_indent(2), "    ");
  struct Case {
    PathLevel entry;
    std::string_view text;
  };
  const Case cases[] = {
      {{"Truss (Truss 3m)", 1, ""}, "+ Truss (Truss 3m)"},
      {{"Beam", 2, "DEN"}, "+ Beam  [tag DEN]"},
      // File text stays as it is, braces and percent signs included.
      {{"{}%s##x", 3, "{0}"}, "+ {}%s##x  [tag {0}]"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_entry_text(c.entry), c.text);
}

}  // namespace
}  // namespace tarnis::app
