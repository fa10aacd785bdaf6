// The object tree, its search and the edited list, drawn in a test window on
// the sample stage (and on small models built here for the tree's cut-off).
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/objects_tab.hpp"
#include "app/objects_tab_rules.hpp"
#include "app/work/object_editing.hpp"
#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/models.hpp"
#include "app_gl/support/object_stage.hpp"
#include "project/project.hpp"
#include "skp/model.hpp"
#include "support/gl/gl_test.hpp"

namespace tarnis::app {
namespace {

using test::AppHarness;

using test::group_of;
using test::root_instance;


class ObjectTreeTest : public test::ObjectStageTest {
 protected:
  std::unique_ptr<AppHarness> loaded() { return ObjectStageTest::loaded({.width = 900.0f, .height = 700.0f}); }

  // Every frame draws the sections in a window of their own; the left
  // panel is closed, so that no second copy of them (in the Objects tab)
  // lies under the pointer, wherever the top panel's rows end.
  static void show_sections(AppHarness& h) {
    App* app = &h.app();
    app->panels().window<LeftPanel>().open = false;
    h.extra_ui = [app] {
      ImGui::SetNextWindowPos({10.0f, 10.0f});
      ImGui::SetNextWindowSize({560.0f, 680.0f});
      ImGui::Begin("tree_under_test", nullptr, ImGuiWindowFlags_NoSavedSettings);
      app->objects_tab().object_tree_sections();
      ImGui::End();
    };
    h.frame();
  }

  // The first item whose shown text starts with `prefix`.
  static const ui::RecordedItem* starting_with(AppHarness& h, std::string_view prefix) {
    for (const ui::RecordedItem& item : h.recorder().items)
      if (item.shown.starts_with(prefix)) return &item;
    return nullptr;
  }

  // The first search hit whose shown text holds `part`.
  static const ui::RecordedItem* containing(AppHarness& h, std::string_view part) {
    for (const ui::RecordedItem& item : h.recorder().items)
      if (item.id == "hit" && item.shown.find(part) != std::string::npos) return &item;
    return nullptr;
  }
};

// A level shows 400 rows; the 401st child and on are left to the search.
TEST_F(ObjectTreeTest, ALevelShowsFourHundredRowsThenTheCutOffLine) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  for (const std::size_t children : {std::size_t{400}, std::size_t{401}}) {
    SCOPED_TRACE(children);
    const skp::SkpModel model = group_of(children);
    h->extra_ui = [&app, &model, children] {
      ImGui::SetNextWindowPos({10.0f, 10.0f});
      ImGui::SetNextWindowSize({400.0f, 600.0f});
      ImGui::Begin(children == 400 ? "tree 400" : "tree 401", nullptr, ImGuiWindowFlags_NoSavedSettings);
      project::ObjectPath path;
      app.objects_tab().object_tree(model, model.root, path, 0);
      EXPECT_TRUE(path.empty());
      ImGui::End();
    };
    h->frame();
    const ui::RecordedItem* group = h->item("Nhóm");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(h->item("Phần"), nullptr) << "groups start closed";
    // The toggle sits left of the label.
    ASSERT_TRUE(h->click_at({group->rect.x0 - 8.0f, (group->rect.y0 + group->rect.y1) / 2.0f}));
    h->frame();
    std::size_t rows = 0;
    for (const ui::RecordedItem& item : h->recorder().items) rows += item.shown == "Phần" ? 1 : 0;
    EXPECT_EQ(rows, 400u);
    EXPECT_EQ(h->recorder().drew("… còn 1 vật nữa (dùng ô tìm)"), children == 401);
    EXPECT_TRUE(app.objects().editor().selection.empty()) << "the toggle only opens";
  }
}

// Depth 30 is the deepest level whose groups open.
TEST_F(ObjectTreeTest, RowsDeeperThanThirtyAreLeaves) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  const skp::SkpModel model = group_of(3);
  for (const int depth : {30, 31}) {
    SCOPED_TRACE(depth);
    h->extra_ui = [&app, &model, depth] {
      ImGui::SetNextWindowPos({10.0f, 10.0f});
      ImGui::SetNextWindowSize({400.0f, 300.0f});
      ImGui::Begin(depth == 30 ? "depth 30" : "depth 31", nullptr, ImGuiWindowFlags_NoSavedSettings);
      project::ObjectPath path;
      app.objects_tab().object_tree(model, model.root, path, depth);
      ImGui::End();
    };
    h->frame();
    const ui::RecordedItem* group = h->item("Nhóm");
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(h->click_at({group->rect.x0 - 8.0f, (group->rect.y0 + group->rect.y1) / 2.0f}));
    h->frame();
    EXPECT_EQ(h->item("Phần") != nullptr, depth == 30);
  }
}

// Plain letters find accented capitals; a hit stays until the query changes.
TEST_F(ObjectTreeTest, SearchFindsAndKeepsItsHitsUntilTheQueryChanges) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  show_sections(*h);
  ASSERT_NE(h->item("🌳 Cây vật thể"), nullptr);
  app.objects_tab().state().tree_search = "  LOA PHAI ";
  h->frame();
  const ui::RecordedItem* hit = starting_with(*h, "Loa phai");
  ASSERT_NE(hit, nullptr);
  const std::string shown = hit->shown;
  ASSERT_TRUE(h->click(shown));
  ASSERT_EQ(app.objects().editor().selection, (std::vector<project::ObjectPath>{{speaker->id}}));
  ASSERT_TRUE(h->shot(::testing::TempDir() + "object_tree_search.png"));

  // A copy made meanwhile is listed only once the query changes.
  // The tree stays open now that something is selected.
  app.objects().duplicate_selected();
  ASSERT_TRUE(h->run_until_loaded());
  h->frame();
  EXPECT_NE(h->item(shown), nullptr);
  EXPECT_EQ(containing(*h, " · bản sao"), nullptr) << "edits do not refresh the hits";
  app.objects_tab().state().tree_search = "loa phai";
  h->frame();
  EXPECT_EQ(containing(*h, " · bản sao"), nullptr) << "the same query once trimmed and folded";
  app.objects_tab().state().tree_search = "loa pha";
  h->frame();
  EXPECT_NE(h->item(shown), nullptr);
  EXPECT_NE(containing(*h, " · bản sao"), nullptr);
  app.objects_tab().state().tree_search = "không có vật này";
  h->frame();
  EXPECT_TRUE(h->recorder().drew("Không thấy."));
}

TEST_F(ObjectTreeTest, AllEditButtons) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Edits& edits = app.session().project.edits;
  const auto& steps = app.objects().editor().undo.undo_steps();
  show_sections(*h);

  // Nothing hidden: still one step and a rebuild.
  EXPECT_FALSE(h->item("Bỏ hết chỉnh sửa")->enabled);
  const auto generation = app.documents().work().rebuild_generation;
  ASSERT_TRUE(h->click("Hiện tất cả"));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps.back().label, "Hiện tất cả");
  EXPECT_EQ(app.documents().work().rebuild_generation, generation + 1);
  EXPECT_TRUE(app.documents().work().rebuild_requested);
  ASSERT_TRUE(h->run_until_loaded());

  edits.object_mut({speaker->id}).hidden = true;
  edits.object_mut({speaker->id, 5}).paint = project::EditColor{1, 2, 3};
  edits.duplicates.push_back({.source = {speaker->id}, .id = project::kFirstDuplicateId});
  edits.materials.push_back({.name = "Thép", .color = project::EditColor{9, 9, 9}});
  const project::Edits before = edits;
  app.objects().select_path({speaker->id});
  app.panels().window<LeftPanel>().open = false;  // a selection opens the Objects tab
  h->advance(1.0);
  ASSERT_TRUE(h->click("Bỏ hết chỉnh sửa"));
  EXPECT_EQ(edits, project::Edits{});
  EXPECT_TRUE(app.objects().editor().selection.empty());
  EXPECT_EQ(steps.back().label, "Bỏ hết chỉnh sửa");
  h->frame();
  ASSERT_TRUE(h->click("✏ Đã sửa (0)"));
  EXPECT_TRUE(h->recorder().drew(
      "Chưa sửa gì — file .skp gốc không bị đụng tới, mọi thay đổi lưu trong project."));
  app.objects().undo_redo(false);
  EXPECT_EQ(edits, before);
}

// Each row names the edit's kinds; a copy's row selects the copy itself.
TEST_F(ObjectTreeTest, EditedRowsNameTheirKindsAndSelect) {
  auto h = loaded();
  ASSERT_TRUE(h);
  App& app = h->app();
  project::Edits& edits = app.session().project.edits;
  project::ObjectEdit& gone = edits.object_mut({speaker->id});
  gone.deleted = true;
  gone.hidden = true;
  project::ObjectEdit& moved = edits.object_mut({speaker->id + 1000});
  moved.xf = project::EditTransform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  moved.paint = project::EditColor{1, 2, 3};
  edits.duplicates.push_back({.source = {speaker->id}, .id = project::kFirstDuplicateId});
  show_sections(*h);
  ASSERT_TRUE(h->click("✏ Đã sửa (3)"));
  EXPECT_TRUE(h->recorder().drew("đã xoá"));
  EXPECT_TRUE(h->recorder().drew("dời/xoay, tô màu"));
  EXPECT_FALSE(h->recorder().drew("ẩn"));
  EXPECT_NE(h->item("Lấy lại"), nullptr);
  ASSERT_TRUE(h->shot(::testing::TempDir() + "object_edited_list.png"));

  const ui::RecordedItem* copy = starting_with(*h, "📋 ");
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(h->click(std::string(copy->shown)));
  EXPECT_EQ(app.objects().editor().selection, (std::vector<project::ObjectPath>{{project::kFirstDuplicateId}}));
}

}  // namespace
}  // namespace tarnis::app
