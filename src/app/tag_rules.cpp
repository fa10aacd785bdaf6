/*
 * Caches a model's tag names for searching and edits the caller's map of hidden tags.
 * TagList::update refreshes in two steps: names and file flags when the model changes, matches
 * when the model or the query does. tag_hidden_now reads those flags, so update must have run for
 * the same model first. The editing functions raise `changed` and leave clearing it to the caller.
 */
#include "app/tag_rules.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::app {

void TagList::update(const std::shared_ptr<const skp::SkpModel>& model, std::string_view search) {
  // The weak handle keeps a model that went away from passing for a new
  // one that happens to get its address.
  const bool same_model = model ? has_model_ && model_.lock() == model : !has_model_;
  // An absent and an expired model both lock to null; has_model_ tells them apart, so the names of
  // a model that died are still cleared.
  if (!same_model) {
    model_ = model;
    has_model_ = model != nullptr;
    names_.clear();
    file_hidden_.clear();
    if (model) {
      names_.reserve(model->tags.size());
      file_hidden_.reserve(model->tags.size());
      for (std::uint32_t t = 0; t < model->tags.size(); ++t) {
        names_.push_back(util::normalised_name(model->tags[t].name));
        file_hidden_.push_back(model->tag_hidden(t));
      }
      ++name_passes_;
    }
    listed_valid_ = false;
  }
  if (listed_valid_ && search == search_) return;
  std::string query = util::normalised_name(search);
  search_ = std::string(search);
  // Different typing can give the same query; search_ is already updated, so the next frame leaves
  // at the test above.
  if (listed_valid_ && query == query_) return;
  query_ = std::move(query);
  listed_.clear();
  for (std::uint32_t t = 0; t < names_.size(); ++t) {
    if (query_.empty() || names_[t].find(query_) != std::string::npos) listed_.push_back(t);
  }
  listed_valid_ = true;
}

bool tag_hidden_now(const skp::SkpModel& model, const TagHiddenMap& hidden, const TagList& list, std::uint32_t tag) {
  const auto entry = hidden.find(model.tags[tag].name);
  return entry != hidden.end() ? entry->second : list.file_hidden(tag);
}

void show_all_tags(const skp::SkpModel& model, TagHiddenMap& hidden, bool& changed) {
  for (const skp::SkpTag& tag : model.tags) hidden[tag.name] = false;
  changed = true;
}

void tags_as_in_file(TagHiddenMap& hidden, bool& changed) {
  hidden.clear();
  changed = true;
}

void apply_scene_tags(const skp::SkpModel& model, const skp::SkpCamera& scene, TagHiddenMap& hidden,
                      bool& changed) {
  // A scene may list thousands of identifiers: sorted once, looked up per tag.
  std::vector<std::uint64_t> ids = scene.hidden_tags;
  std::sort(ids.begin(), ids.end());
  // Scene ids {7, 3} sort to {3, 7}: a tag with id 7 gets true, one with id 5 an explicit false.
  // Of tags sharing a name, the last decides.
  for (const skp::SkpTag& tag : model.tags) hidden[tag.name] = std::binary_search(ids.begin(), ids.end(), tag.id);
  changed = true;
}

void tick_tag(const std::string& name, bool ticked, TagHiddenMap& hidden, bool& changed) {
  // Stored even when it equals the file's flag, so the tag stops following the file until its
  // entry is cleared.
  hidden[name] = !ticked;
  changed = true;
}

bool is_screen_tag(std::span<const project::ScreenConfig> screens, std::string_view tag) {
  for (const project::ScreenConfig& screen : screens) {
    for (const project::ScreenRule& rule : screen.rules) {
      const auto* by_tag = std::get_if<project::TagRule>(&rule);
      if (by_tag != nullptr && by_tag->name == tag) return true;
    }
  }
  return false;
}

std::string_view shown_tag_name(std::string_view name) { return util::trim(name); }

}  // namespace tarnis::app
