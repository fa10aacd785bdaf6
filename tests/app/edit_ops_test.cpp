// The edit operations against a shell that keeps a real undo history over a
// project: each operation's step (its label, and that undo brings back the
// project as it was) and the follow-up it asks for.
#include "app/edit_ops.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/objects/undo.hpp"
#include "project/project.hpp"

namespace tarnis::app {
namespace {

using project::ScreenConfig;

// Logs every effect as one line; the steps go into a real history.
class HistoryShell final : public EditShell {
 public:
  // The shell keeps a reference, so undo writes into the very project the edit changed. That
  // project must outlive the shell.
  explicit HistoryShell(project::Project& project) : project_(project) {}

  // Lines are in call order and the tests compare the whole list, so a follow-up made twice or in
  // another order fails.
  std::vector<std::string> log;
  objects::UndoHistory history;

  // Records the screens and edits as they are at this moment, so an operation has to call it
  // before it changes anything.
  void push_undo(std::string_view label) override {
    history.push(label, now_, project_.screens, project_.edits);
    log.push_back(std::string("undo ").append(label));
  }
  // For screens already changed when the step is pushed: the caller hands over its earlier copy.
  // The edits are read from the project as it is now, which holds only if the change left them
  // alone.
  void push_undo_with_screens(std::string_view label, std::vector<ScreenConfig> before) override {
    history.push_with_screens(label, now_, std::move(before), project_.edits);
    log.push_back(std::string("undo ").append(label));
  }
  // After this the next push cannot join the step before it, even with the same label and time.
  void forget_undo_merge() override {
    history.forget_merge();
    log.emplace_back("own step");
  }
  void request_rebuild() override { log.emplace_back("rebuild"); }
  void rebind_screen_textures() override { log.emplace_back("rebind"); }
  void refresh_test_patterns() override { log.emplace_back("test patterns"); }
  void apply_material_edits() override {
    // Drops edits that change nothing before the materials are applied.
    project_.edits.prune();
    log.emplace_back("materials");
  }

  // False asks for undo instead of redo. The older state is written straight into the project's
  // screens and edits, and the result says whether a step was taken back.
  bool undo() { return history.undo_redo(false, project_.screens, project_.edits, std::nullopt).has_value(); }

 private:
  project::Project& project_;
  objects::UndoClock::time_point now_{};  // every push at one time: merges are up to the labels
};

// Starts with both lists filled, so an undo that merely emptied one of them would be noticed. Some
// cases also need the screen at index 1.
project::Project two_screens_one_edit() {
  project::Project p;
  p.screens.push_back(ScreenConfig::new_("Main", project::TagRule{"LED"}, 1920, 1080));
  p.screens.push_back(ScreenConfig::new_("Side", project::TagRule{"LED2"}, 1920, 1080));
  p.edits.object_mut(project::ObjectPath{3}).hidden = true;
  return p;
}

TEST(EditImplies, EachPushesItsStepThatUndoesTheChangeAndAsksItsFollowUp) {
  struct Case {
    const char* what;
    std::function<void(EditShell&, project::Project&)> edit;
    std::string_view label;
    std::vector<std::string> log;
  };
  // There are two ways in. The edit_ functions take the change as a callback and can push the step
  // before running it; screens_edited is told afterwards and needs the earlier screens.
  const Case cases[] = {
      {"objects",
       [](EditShell& shell, project::Project& p) {
         edit_objects(shell, p.edits, "Ẩn / hiện vật",
                      [](project::Edits& e) { e.object_mut(project::ObjectPath{7, 8}).hidden = true; });
       },
       "Ẩn / hiện vật",
       {"undo Ẩn / hiện vật", "rebuild"}},
      {"materials: no new scene, the model recoloured",
       [](EditShell& shell, project::Project& p) {
         edit_materials(shell, p.edits, "Đổi màu vật liệu",
                        [](project::Edits& e) { e.material_mut("Gỗ").color = project::EditColor{200, 10, 10}; });
       },
       "Đổi màu vật liệu",
       {"undo Đổi màu vật liệu", "materials"}},
      {"screens, a step of its own",
       [](EditShell& shell, project::Project& p) {
         // "own step" is logged on both sides of the push: the first keeps this step out of the
         // previous one, the second keeps the next step out of this one.
         edit_screens(shell, "Sửa màn LED", ScreenTouch::Outlines, [&] { p.screens[1].rect = {10, 20, 300, 200}; });
       },
       "Sửa màn LED",
       {"own step", "undo Sửa màn LED", "own step", "rebind", "test patterns"}},
      {"screens changed in place: a picture turn",
       [](EditShell& shell, project::Project& p) {
         // The copy must be taken before the next line. Taken later, it would hold the changed
         // screens and undo would restore nothing.
         std::vector<ScreenConfig> before = p.screens;
         p.screens[0].turn = {0.0f, 90.0f, 0.0f};
         screens_edited(shell, "Xoay hình màn LED", std::move(before), ScreenTouch::Picture);
       },
       "Xoay hình màn LED",
       {"undo Xoay hình màn LED", "rebind"}},
      {"screens changed in place: a new screen",
       [](EditShell& shell, project::Project& p) {
         std::vector<ScreenConfig> before = p.screens;
         // A new screen brings new faces, so this case expects a rebuild as well, unlike the
         // picture turn.
         p.screens.push_back(ScreenConfig::new_("Truss", project::InstanceRule{42}, 1920, 1080));
         screens_edited(shell, "Sửa màn LED", std::move(before), ScreenTouch::Faces);
       },
       "Sửa màn LED",
       {"undo Sửa màn LED", "rebind", "rebuild", "test patterns"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::Project p = two_screens_one_edit();
    const project::Project before = p;
    HistoryShell shell(p);
    c.edit(shell, p);
    EXPECT_EQ(shell.log, c.log);
    // back() on an empty list is undefined, so the test has to stop here if no step was pushed.
    ASSERT_FALSE(shell.history.undo_steps().empty());
    EXPECT_EQ(shell.history.undo_steps().back().label, c.label);
    // Without this a case that edits nothing would pass the undo checks below without proving
    // anything.
    EXPECT_FALSE(p.screens == before.screens && p.edits == before.edits) << "the case changes nothing";
    // One undo has to bring back everything, which shows that the operation pushed a single step.
    ASSERT_TRUE(shell.undo());
    EXPECT_EQ(p.screens, before.screens);
    EXPECT_EQ(p.edits, before.edits);
  }
}

TEST(EditImplies, FollowUpsWithoutAStep) {
  struct Case {
    const char* what;
    std::function<void(EditShell&)> edit;
    std::vector<std::string> log;
  };
  // The touches build on each other: a picture needs only the rebind, outlines add the test
  // patterns, and faces add a rebuild between the two.
  const Case cases[] = {
      {"a picture moved on its faces", [](EditShell& s) { follow_screens(s, ScreenTouch::Picture); }, {"rebind"}},
      {"an outline moved", [](EditShell& s) { follow_screens(s, ScreenTouch::Outlines); },
       {"rebind", "test patterns"}},
      {"other faces", [](EditShell& s) { follow_screens(s, ScreenTouch::Faces); },
       {"rebind", "rebuild", "test patterns"}},
      {"a setting the build reads", [](EditShell& s) { settings_changed(s); }, {"rebuild"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::Project p = two_screens_one_edit();
    HistoryShell shell(p);
    c.edit(shell);
    EXPECT_EQ(shell.log, c.log);
    EXPECT_TRUE(shell.history.undo_steps().empty());
  }
}

TEST(EditImplies, ObjectLayerIsPrunedAndScreenStepsNeverMerge) {
  project::Project p = two_screens_one_edit();
  HistoryShell shell(p);
  // Showing the hidden object leaves an edit that changes nothing: it goes.
  edit_objects(shell, p.edits, "Hiện tất cả", [](project::Edits& e) {
    for (project::ObjectEdit& edit : e.objects) edit.hidden = false;
  });
  EXPECT_TRUE(p.edits.objects.empty());

  // Two object pushes of one label at one time are one step (a drag); two
  // screen edits of one label stay two, each undone on its own.
  const project::Edits before_drag = p.edits;
  for (const std::uint64_t id : {1u, 2u})
    edit_objects(shell, p.edits, "Dời vật", [&](project::Edits& e) { e.object_mut(project::ObjectPath{id}).hidden = true; });
  const std::vector<ScreenConfig> start = p.screens;
  // The two edits use different values, 5 and then 9, so that the state between them can be told
  // from the start.
  edit_screens(shell, "Sửa màn LED", ScreenTouch::Outlines, [&] { p.screens[0].rect[0] = 5.0f; });
  const std::vector<ScreenConfig> middle = p.screens;
  edit_screens(shell, "Sửa màn LED", ScreenTouch::Outlines, [&] { p.screens[0].rect[0] = 9.0f; });
  // Steps come back last first: 9 to 5, then 5 to the start, then the drag. Had the screen edits
  // merged, the first undo would already give the start.
  ASSERT_TRUE(shell.undo());
  EXPECT_EQ(p.screens, middle);
  ASSERT_TRUE(shell.undo());
  EXPECT_EQ(p.screens, start);
  ASSERT_TRUE(shell.undo());
  EXPECT_EQ(p.edits, before_drag) << "both pushes of the drag undone at once";
}

}  // namespace
}  // namespace tarnis::app
