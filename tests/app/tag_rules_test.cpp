/*
 * Exercises the rules of a model's tag list: which tags a search lists, whether each counts as
 * hidden, and how the actions edit the project's entries. Hidden state has two layers: the file's
 * own flags, folders included, and a map from tag name to an explicit true or false that wins over
 * them. Tests update a TagList with a model, change the map through an action, then read the flags
 * back row by row. Actions raise a shared change flag that the caller must clear beforehand.
 */
#include "app/tag_rules.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/project.hpp"
#include "stage/detect_screens.hpp"

namespace tarnis::app {
namespace {

skp::SkpTag tag(std::string name, std::uint64_t id, bool hidden = false, std::optional<std::uint64_t> folder = {}) {
  skp::SkpTag t;
  t.name = std::move(name);
  t.id = id;
  t.hidden = hidden;
  t.folder = folder;
  return t;
}

std::shared_ptr<const skp::SkpModel> model_of(std::vector<skp::SkpTag> tags) {
  auto model = std::make_shared<skp::SkpModel>();
  model->tags = std::move(tags);
  return model;
}

// Tags hidden four ways: by their own flag, by a hidden folder two levels
// up, by nothing, and by a project entry over a visible file flag.
std::shared_ptr<skp::SkpModel> layered_model() {
  // Cánh gà has no hidden flag of its own and its direct folder, 20, is visible; it is hidden only
  // because folder 21 is hidden and names 20 among its children. With no project entries the flags
  // are therefore false, true, true, false.
  auto model = std::make_shared<skp::SkpModel>();
  model->tags = {tag("Sàn", 1), tag("Rèm", 2, true), tag("Cánh gà", 3, false, 20), tag("Truss", 4)};
  skp::SkpTagFolder inner;
  inner.name = "Trong";
  inner.id = 20;
  skp::SkpTagFolder outer;
  outer.name = "Ngoài";
  outer.id = 21;
  outer.hidden = true;
  outer.children = {20};
  model->tag_folders = {inner, outer};
  return model;
}

// The list yields indices into the model's tags, so the model passed here must be the one the list
// was last updated with.
std::vector<std::string> listed_names(const TagList& list, const skp::SkpModel& model) {
  std::vector<std::string> names;
  for (const std::uint32_t t : list.listed()) names.push_back(model.tags[t].name);
  return names;
}

// The tab's flag of every tag, row by row.
std::vector<bool> row_flags(const skp::SkpModel& model, const TagHiddenMap& hidden, const TagList& list) {
  std::vector<bool> flags;
  for (std::uint32_t t = 0; t < model.tags.size(); ++t) flags.push_back(tag_hidden_now(model, hidden, list, t));
  return flags;
}

TEST(TagList, SearchFoldsCaseAndVietnameseMarksOnBothSides) {
  const auto model = model_of({tag("Màn LED", 1), tag("MAN-01", 2), tag("Roman", 3), tag("Truss", 4),
                               tag("ĐÈN  beam", 5), tag("  Mặt sàn ", 6)});
  using Names = std::vector<std::string>;
  // Roman belongs here because a match may start anywhere in the name, not just at its beginning.
  const Names man{"Màn LED", "MAN-01", "Roman"};
  struct Case {
    std::string_view search;
    Names listed;
  };
  const Case cases[] = {
      {"man", man},
      {"màn", man},
      {"MÀN", man},
      {"ma\xcc\x80n", man},  // the grave typed as a combining mark
      {"den", {"ĐÈN  beam"}},
      {"đèn  BEAM", {"ĐÈN  beam"}},
      {"mat san", {"  Mặt sàn "}},
      {"  mặt", {"  Mặt sàn "}},  // the search is not trimmed: blanks must match
      {"truss ", {}},
      {"", {"Màn LED", "MAN-01", "Roman", "Truss", "ĐÈN  beam", "  Mặt sàn "}},
  };
  // One list serves all ten searches, so the pass count checked after the loop would exceed 1 if a
  // new search text normalised the names again.
  TagList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    list.update(model, c.search);
    EXPECT_EQ(listed_names(list, *model), c.listed);
  }
  EXPECT_EQ(list.name_passes(), 1u) << "the names are normalised once per model, not per search";
}

TEST(TagList, AnotherModelIsListedAfreshAndNoModelListsNothing) {
  TagList list;
  auto first = model_of({tag("Màn trái", 1), tag("Truss", 2)});
  list.update(first, "man");
  EXPECT_EQ(listed_names(list, *first), std::vector<std::string>{"Màn trái"});

  // Same search text, other model: the old matches must not be kept.
  first.reset();
  // The test's own reference to the first model is already gone, so unless the list holds that
  // model, this one may land at the same address; comparing bare addresses would then keep the old
  // matches.
  const auto second = model_of({tag("Loa", 1), tag("Màn phải", 2), tag("Màn giữa", 3)});
  list.update(second, "man");
  EXPECT_EQ(listed_names(list, *second), (std::vector<std::string>{"Màn phải", "Màn giữa"}));
  EXPECT_EQ(list.name_passes(), 2u);

  // The search text is unchanged, so only the missing model can empty the list.
  list.update(nullptr, "man");
  EXPECT_TRUE(list.listed().empty());
}

TEST(TagRules, RowFlagsAreTheProjectsFlags) {
  const auto model = layered_model();
  struct Case {
    const char* what;
    TagHiddenMap entries;
  };
  const Case cases[] = {
      {"no entries: the file, folders included", {}},
      {"entries over both file states", {{"Rèm", false}, {"Truss", true}}},
      {"an entry of another model's tag", {{"Không có", true}, {"Cánh gà", false}}},
      {"names compare exactly", {{"truss", true}, {" Sàn", true}}},
  };
  TagList list;
  list.update(model, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project::Project p;
    p.tag_hidden = c.entries;
    // Two separate routes to the flags must agree, the tab's per-row one and the stage's for the
    // whole model. With Rèm false and Truss true, for example, both should give false, false,
    // true, true.
    EXPECT_EQ(row_flags(*model, p.tag_hidden, list), stage::tag_hidden_flags(p, *model));
  }
  // The loop only compares the two routes with each other; this pins the actual values, so a
  // mistake common to both still fails.
  project::Project p;
  EXPECT_EQ(stage::tag_hidden_flags(p, *model), (std::vector<bool>{false, true, true, false}))
      << "the model hides a tag itself and one through the outer folder";
}

TEST(TagRules, ShowAllThenAsInFileComeBackToTheFile) {
  const auto model = layered_model();
  TagList list;
  list.update(model, "");
  project::Project p;
  p.tag_hidden["Truss"] = true;
  p.tag_hidden["Của model khác"] = true;
  const std::vector<bool> file{false, true, true, false};

  bool changed = false;
  show_all_tags(*model, p.tag_hidden, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(p.tag_hidden, (TagHiddenMap{{"Sàn", false},
                                        {"Rèm", false},
                                        {"Cánh gà", false},
                                        {"Truss", false},
                                        {"Của model khác", true}}))
      << "an explicit false for every tag of the model, the folder-hidden one too";
  // The list is not updated after the map changes: the flags follow the entries as they stand at
  // the call.
  EXPECT_EQ(row_flags(*model, p.tag_hidden, list), std::vector<bool>(4, false));

  // Cleared so that the next check sees this action's own signal, not the one left by showing all
  // tags.
  changed = false;
  tags_as_in_file(p.tag_hidden, changed);
  EXPECT_TRUE(changed);
  // Going back to the file empties the whole map, including the other model's entry that showing
  // all tags had kept.
  EXPECT_TRUE(p.tag_hidden.empty());
  EXPECT_EQ(row_flags(*model, p.tag_hidden, list), file);
}

TEST(TagRules, SceneHidesExactlyItsListedTags) {
  const auto model = layered_model();
  struct Case {
    const char* what;
    std::vector<std::uint64_t> scene_hides;
    std::vector<bool> flags;
  };
  const Case cases[] = {
      {"one tag, the folder-hidden tag shows", {4}, {false, false, false, true}},
      {"ids no tag has are ignored", {999, 2, 0, 999}, {false, true, false, false}},
      {"the folder-hidden tag listed", {3, 1}, {true, false, true, false}},
      {"nothing", {}, {false, false, false, false}},
  };
  TagList list;
  list.update(model, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sàn starts hidden, so a scene that does not list it must overwrite the entry with false, not
    // just add the tags it hides.
    TagHiddenMap hidden{{"Của model khác", true}, {"Sàn", true}};
    skp::SkpCamera scene;
    scene.name = "Scene 1";
    scene.hidden_tags = c.scene_hides;
    bool changed = false;
    apply_scene_tags(*model, scene, hidden, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(row_flags(*model, hidden, list), c.flags);
    // Four tags plus the other model's entry make five; Sàn's earlier entry is replaced, not
    // doubled.
    EXPECT_EQ(hidden.size(), 5u) << "one entry per tag of the model, others kept";
    EXPECT_TRUE(hidden.at("Của model khác"));
  }
}

TEST(TagRules, TicksStoreTheUntrimmedNameAndShareOneChangeFlag) {
  TagHiddenMap hidden{{"Truss", true}};
  bool changed = false;
  // The second argument says whether the tag is shown, while the map stores whether it is hidden,
  // so false is stored as true. Ticking Truss below leaves an explicit false instead of erasing
  // its entry.
  tick_tag("  Mặt sàn ", false, hidden, changed);
  tick_tag("Truss", true, hidden, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(hidden, (TagHiddenMap{{"  Mặt sàn ", true}, {"Truss", false}}));
  // Trimming is for display only. Entries compare by exact name, so a trimmed name used as a key
  // would miss this tag.
  EXPECT_EQ(shown_tag_name("  Mặt sàn "), "Mặt sàn");
  EXPECT_EQ(shown_tag_name("\xc2\xa0Loa\t\xe3\x80\x80"), "Loa") << "Unicode blanks too";
  EXPECT_EQ(shown_tag_name("   "), "");
}

TEST(TagRules, OnlyAnExactTagRuleMakesAScreenTag) {
  std::vector<project::ScreenConfig> screens(3);
  // These values reappear below as the tag names LED and 7, to show that the kind of rule counts
  // and not just its text or number.
  screens[0].rules = {project::MaterialRule{"LED"}, project::InstanceRule{7}};
  screens[1].rules = {project::TagRule{"Màn LED"}};
  screens[1].enabled = false;
  screens[2].rules = {project::TagRule{"LED trái "}};
  struct Case {
    std::string_view tag;
    bool screen_tag;
  };
  const Case cases[] = {
      {"Màn LED", true},      // a disabled screen counts
      {"LED trái ", true},    // blanks and all
      {"LED trái", false},
      {"màn led", false},
      {"LED", false},         // a material rule marks no tag
      {"7", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_screen_tag(screens, c.tag), c.screen_tag) << c.tag;
  EXPECT_FALSE(is_screen_tag({}, "Màn LED"));
}

}  // namespace
}  // namespace tarnis::app
