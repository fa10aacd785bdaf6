#pragma once
// The Tag tab's rules without widgets: which tags the search lists, the
// shortcuts that set many tags at once ("Hiện tất cả", "Như file SKP", a
// SketchUp scene), a tick box's change and which tags a screen uses.
//
// The project's `tag_hidden` map is keyed by the tag's name exactly as the
// model holds it (outer blanks included); a tag without an entry follows
// the file. Every edit here sets the caller's change flag, which the tab
// turns into one rebuild request after its last row, however many edits
// the frame made.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "project/screen.hpp"
#include "skp/model.hpp"

namespace tarnis::app {

using TagHiddenMap = std::unordered_map<std::string, bool>;

// What the tab lists of a model's tags, kept between frames: the
// normalised names (util::normalised_name) and the file's own hidden flags
// are made once per model, the matches once per search text, so a frame
// with thousands of tags costs only the rows it shows.
class TagList {
 public:
  // Brings the list up to `model` (none: empty) and the search text
  // `search`. A tag is listed when the normalised search is empty or its
  // normalised name contains it.
  void update(const std::shared_ptr<const skp::SkpModel>& model, std::string_view search);

  // Indices into the model's tags of the listed tags, in model order.
  const std::vector<std::uint32_t>& listed() const { return listed_; }
  // Whether the file hides tag `tag` (itself or through a folder); `tag`
  // is an index into the model's tags.
  bool file_hidden(std::uint32_t tag) const { return file_hidden_[tag]; }
  // How many times the names were normalised (a new model each time).
  std::uint64_t name_passes() const { return name_passes_; }

 private:
  std::weak_ptr<const skp::SkpModel> model_;
  bool has_model_ = false;
  std::vector<std::string> names_;  // normalised, model order
  std::vector<bool> file_hidden_;
  std::string search_;  // the text `listed_` was made for, as typed
  std::string query_;   // its normalised form
  std::vector<std::uint32_t> listed_;
  bool listed_valid_ = false;  // `listed_` belongs to the model and text above
  std::uint64_t name_passes_ = 0;
};

// Whether tag `tag` (an index into the model's tags) is hidden now: the
// map's entry for its name, else the file's flag. The same rule as
// stage::tag_hidden_flags, for one tag.
bool tag_hidden_now(const skp::SkpModel& model, const TagHiddenMap& hidden, const TagList& list, std::uint32_t tag);

// "Hiện tất cả": an explicit false for every tag of the model, so that tags
// the file hides, also through a folder, show too.
void show_all_tags(const skp::SkpModel& model, TagHiddenMap& hidden, bool& changed);

// "Như file SKP": every entry goes, so each tag follows the file again.
void tags_as_in_file(TagHiddenMap& hidden, bool& changed);

// A SketchUp scene's visibility: every tag of the model hidden exactly when
// the scene lists its identifier. Identifiers that no tag has are ignored;
// tags the file hides through a folder but the scene does not list show.
void apply_scene_tags(const skp::SkpModel& model, const skp::SkpCamera& scene, TagHiddenMap& hidden,
                      bool& changed);

// A tick box of tag `name` (as the model holds it, not trimmed) turned to
// `ticked`: the tag is hidden when unticked.
void tick_tag(const std::string& name, bool ticked, TagHiddenMap& hidden, bool& changed);

// Whether any screen, enabled or not, has a Tag rule naming `tag` byte for
// byte; material and instance rules mark no tag.
bool is_screen_tag(std::span<const project::ScreenConfig> screens, std::string_view tag);

// The name as the tab shows it: without White_Space at either end.
std::string_view shown_tag_name(std::string_view name);

// The Tag tab's own state (tag_tab.cpp); the App owns one. Not saved.
struct TagTabState {
  std::string search;  // the search box's text
  TagList list;        // the names and matches, kept per model
};

}  // namespace tarnis::app
