// The Tag tab driven through the headless App: a small model read from a
// SketchUp file (tags with outer blanks, one hidden through its folder, two
// scenes) for the search, the shortcuts and the tick boxes; the sample
// stage for a model without scenes; no model at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "app/tag_rules.hpp"
#include "app/tag_tab.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "support/gl/gl_test.hpp"
#include "support/skp_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

constexpr double kInch = 1.0 / 0.0254;

// The model's tags in file order, as the tab shows them (trimmed).
const std::vector<std::string> kShown{"Màn LED", "MAN-01", "Roman", "Truss", "Khung sân khấu", "Cánh gà"};
constexpr std::string_view kBlanks = "  Khung sân khấu ";  // as the file holds it

// A floor on tag "Truss" and six tags; "Cánh gà" sits in a hidden folder.
// Scene "Chỉ sân khấu" hides Truss and Màn LED and lists an identifier no
// tag has; scene "Toàn cảnh" hides nothing. Without `scenes`, no scenes.
void write_tag_model(const std::filesystem::path& path, bool scenes) {
  test::SkpSpec spec;
  const auto screen = spec.add_tag("Màn LED");
  spec.add_tag("MAN-01");
  spec.add_tag("Roman");
  const auto truss = spec.add_tag("Truss");
  spec.add_tag(std::string(kBlanks));
  const auto folder = spec.add_folder("Phụ", true);
  spec.add_tag("Cánh gà", false, folder);
  spec.root.add_box(glm::dvec3(-8, -6, -0.2) * kInch, glm::dvec3(8, 6, 0) * kInch, {.tag = truss});
  test::SceneSpec stage_only;
  stage_only.name = "Chỉ sân khấu";
  stage_only.hidden_tags = {truss, screen, 77};
  test::SceneSpec all;
  all.name = "Toàn cảnh";
  if (scenes) spec.scenes = {stage_only, all};
  test::write_file(path, test::write_skp(spec));
}

// The tick boxes drawn in the last frame, shown text and value, in order.
struct Tick {
  std::string shown;
  bool ticked = false;
  bool operator==(const Tick&) const = default;
};
std::vector<Tick> ticks(const ui::Recorder& recorder) {
  std::vector<Tick> out;
  for (const ui::RecordedItem& item : recorder.items)
    if (item.kind == ui::ItemKind::Checkbox && item.id == "tick") out.push_back({item.shown, item.selected});
  return out;
}
std::vector<std::string> shown_ticks(const ui::Recorder& recorder) {
  std::vector<std::string> out;
  for (const Tick& t : ticks(recorder)) out.push_back(t.shown);
  return out;
}
std::vector<Tick> all_ticked(const std::vector<bool>& ticked) {
  std::vector<Tick> out;
  for (std::size_t i = 0; i < kShown.size(); ++i) out.push_back({kShown[i], ticked[i]});
  return out;
}

class TagTabTest : public test::GlTest {
 protected:
  // The small model loaded, the Tag tab shown.
  std::unique_ptr<test::AppHarness> open(bool scenes = true) {
    write_tag_model(dir_ / "tags.skp", scenes);
    auto h = std::make_unique<test::AppHarness>(
        test::HarnessOptions{.args = {(dir_ / "tags.skp").string()}, .height = 1000.0f});
    if (!h->ok()) {
      ADD_FAILURE() << h->error();
      return nullptr;
    }
    if (!h->run_until_loaded() || !h->app().session().model) {
      ADD_FAILURE() << "the model did not load";
      return nullptr;
    }
    test::use_quick_render(h->app());
    // Whatever the load's own detection made of the tags, the tests set the
    // project's screens and map themselves.
    h->app().session().project.screens.clear();
    h->app().session().project.tag_hidden.clear();
    h->app().show_tab(LeftTab::Tag);
    h->frame();
    return h;
  }

  test::TempDir dir_{"tarnis-tagtab"};
};

TEST_F(TagTabTest, SearchListsFoldedMatchesAndTicksStoreTheUntrimmedName) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  ASSERT_EQ(app.session().model->tags.size(), kShown.size());
  EXPECT_EQ(ticks(h->recorder()), all_ticked({true, true, true, true, true, false}))
      << "the folder-hidden tag shows unticked; names are trimmed";

  // Typed into the field.
  const ui::RecordedItem* field = h->recorder().find_id("tag_search");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(h->click_at({(field->rect.x0 + field->rect.x1) / 2, (field->rect.y0 + field->rect.y1) / 2}));
  h->type("man");
  h->frame();
  h->frame();
  EXPECT_EQ(app.tag_tab().state().search, "man");
  const std::vector<std::string> found{"Màn LED", "MAN-01", "Roman"};
  EXPECT_EQ(shown_ticks(h->recorder()), found);
  // A click beside the field lets it go, so that it no longer writes back
  // what it holds.
  ASSERT_TRUE(h->click("🔍"));
  for (const std::string_view search : {"màn", "MÀN", "", "truss"}) {
    app.tag_tab().state().search = search;
    h->frame();
    const std::vector<std::string> expected = search.empty() ? kShown
                                              : search == "truss" ? std::vector<std::string>{"Truss"}
                                                                  : found;
    EXPECT_EQ(shown_ticks(h->recorder()), expected) << search;
  }

  // Unticking the tag with blanks: stored under the file's name, one
  // rebuild asked.
  app.tag_tab().state().search.clear();
  h->frame();
  const std::uint64_t generation = app.documents().work().rebuild_generation;
  ASSERT_TRUE(h->click("Khung sân khấu"));
  EXPECT_EQ(app.documents().work().rebuild_generation, generation + 1);
  EXPECT_TRUE(app.documents().work().rebuild_requested || app.documents().work().rebuild_running);
  const auto& map = app.session().project.tag_hidden;
  EXPECT_EQ(map, (std::unordered_map<std::string, bool>{{std::string(kBlanks), true}}));
  h->frame();
  EXPECT_EQ(ticks(h->recorder())[4], (Tick{"Khung sân khấu", false}));
}

TEST_F(TagTabTest, ShortcutsAndScenesSetEveryTagWithOneRebuild) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  const auto& map = app.session().project.tag_hidden;
  EXPECT_TRUE(h->recorder().drew("Theo Scene:"));

  struct Step {
    const char* button;
    std::vector<bool> ticked;
    std::size_t entries;
  };
  const Step steps[] = {
      // An explicit false for all six, the folder-hidden tag included.
      {"Hiện tất cả", {true, true, true, true, true, true}, 6},
      // The file's state again, folder included, and no entries left.
      {"Như file SKP", {true, true, true, true, true, false}, 0},
      // Exactly the listed tags; the unknown identifier is ignored and the
      // folder-hidden tag shows.
      {"Chỉ sân khấu", {false, true, true, false, true, true}, 6},
      {"Toàn cảnh", {true, true, true, true, true, true}, 6},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.button);
    // From a settled show: the count then moves once for the request and
    // once for the rebuild it starts, whenever that starts.
    ASSERT_TRUE(h->run_until_loaded());
    const std::uint64_t generation = app.documents().work().rebuild_generation;
    ASSERT_TRUE(h->click(step.button));
    ASSERT_TRUE(h->run_until_loaded());
    EXPECT_EQ(app.documents().work().rebuild_generation, generation + 2) << "many tags changed, one rebuild asked";
    EXPECT_EQ(map.size(), step.entries);
    h->frame();
    EXPECT_EQ(ticks(h->recorder()), all_ticked(step.ticked));
  }
  EXPECT_FALSE(map.at("Cánh gà"));
  EXPECT_EQ(h->item("Chỉ sân khấu")->kind, ui::ItemKind::Button);
}

TEST_F(TagTabTest, LedMarksOnlyTagsOfAnExactTagRule) {
  auto h = open();
  ASSERT_TRUE(h);
  App& app = h->app();
  std::vector<project::ScreenConfig> screens(3);
  screens[0].rules = {project::TagRule{"MAN-01"}};
  screens[0].enabled = false;
  screens[1].rules = {project::MaterialRule{"Roman"}, project::InstanceRule{1}};
  screens[2].rules = {project::TagRule{"Khung sân khấu"}};  // the file's name has blanks
  app.session().project.screens = screens;
  h->frame();

  std::vector<const ui::RecordedItem*> marks;
  for (const ui::RecordedItem& item : h->recorder().items)
    if (item.kind == ui::ItemKind::Text && item.shown == "LED") marks.push_back(&item);
  ASSERT_EQ(marks.size(), 1u);
  const ui::RecordedItem* row = h->recorder().find("MAN-01", ui::ItemKind::Checkbox);
  ASSERT_NE(row, nullptr);
  const float middle = (marks[0]->rect.y0 + marks[0]->rect.y1) / 2;
  EXPECT_GT(middle, row->rect.y0);
  EXPECT_LT(middle, row->rect.y1);
  EXPECT_GT(marks[0]->rect.x0, row->rect.x1) << "after the tick box";

  ASSERT_TRUE(h->shot(std::filesystem::path(::testing::TempDir()) / "tag_tab.png"));
}

TEST_F(TagTabTest, AModelWithoutScenesHasNoSceneRow) {
  auto h = open(false);
  ASSERT_TRUE(h);
  ASSERT_TRUE(h->app().session().model->scenes.empty());
  EXPECT_NE(h->recorder().find("Như file SKP", ui::ItemKind::Button), nullptr);
  EXPECT_FALSE(h->recorder().drew("Theo Scene:"));
  EXPECT_EQ(shown_ticks(h->recorder()), kShown);
}

TEST_F(TagTabTest, WithoutAModelOnlyTheNoticeIsShown) {
  test::AppHarness h({.args = {"/nonexistent/folder/missing.skp"}, .height = 1000.0f});
  ASSERT_TRUE(h.ok()) << h.error();
  h.app().show_tab(LeftTab::Tag);
  h.app().tag_tab().state().search = "man";
  h.frame();
  ASSERT_EQ(h.app().session().model, nullptr);
  EXPECT_TRUE(h.recorder().drew("Chưa mở file SKP."));
  for (const std::string_view id : {"tag_search", "tag_show_all", "tag_as_file"})
    EXPECT_EQ(h.recorder().find_id(id), nullptr) << id;
  EXPECT_TRUE(ticks(h.recorder()).empty());
}

}  // namespace
}  // namespace tarnis::app
