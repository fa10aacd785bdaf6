#include "app/objects/tree_search.hpp"

#include <algorithm>
#include <cstring>

#include "app/objects/selection.hpp"
#include "i18n/i18n.hpp"
#include "skp/model.hpp"
#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::app::objects {

std::string tree_query(std::string_view text) { return util::normalised_name(util::trim(text)); }

namespace {

// One pending visit. Depth-first order with a stack means that when an
// entry at depth d is taken, the first d ids of the walk's current path are
// its ancestors, so entries carry only their own id, not a path copy.
struct Pending {
  std::uint32_t definition = 0;
  std::uint32_t depth = 0;  // ids in the entry's path
  std::uint64_t id = 0;
};

// What decides whether a child matches: its label comes from its name (as
// stored, a finer key than the trimmed name the label uses), its definition
// and whether it is a copy, its tag text from its tag. Models repeat these a great deal (parts placed many times, names from a
// short list), so each one is normalised once per search.
struct MatchKey {
  std::string_view name;
  std::uint32_t definition = 0;
  std::uint32_t tag = 0;  // index + 1; 0: none
  bool copy = false;

  bool operator==(const MatchKey&) const = default;
};

// A cheap mix of the name's length, its first and last eight bytes and the
// indices: names in models are short, and the table compares whole keys.
std::uint64_t hash_of(const MatchKey& key) {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  const std::size_t n = key.name.size();
  std::memcpy(&head, key.name.data(), std::min<std::size_t>(n, 8));
  if (n > 8) std::memcpy(&tail, key.name.data() + n - std::min<std::size_t>(n - 8, 8), std::min<std::size_t>(n - 8, 8));
  std::uint64_t h = head * 0x9E3779B97F4A7C15ULL;
  h ^= (tail + n) * 0xC2B2AE3D27D4EB4FULL;
  h ^= ((static_cast<std::uint64_t>(key.definition) << 32) | key.tag) * 0x165667B19E3779F9ULL;
  h ^= static_cast<std::uint64_t>(key.copy);
  return h ^ (h >> 29);
}

// Match answers by key: open addressing with linear probing, kept at most
// half full. A lookup per child is the walk's main cost beside reading the
// model, so it avoids the node chasing of a standard map.
class MatchTable {
 public:
  // The answer of `key`, null when it has none yet.
  bool* find_or_add(const MatchKey& key, bool& fresh) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::uint64_t h = hash_of(key);
    std::size_t i = h & (slots_.size() - 1);
    while (slots_[i].used) {
      if (slots_[i].hash == h && slots_[i].key == key) {
        fresh = false;
        return &slots_[i].match;
      }
      i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = Slot{key, h, true, false};
    ++used_;
    fresh = true;
    return &slots_[i].match;
  }

 private:
  struct Slot {
    MatchKey key;
    std::uint64_t hash = 0;
    bool used = false;
    bool match = false;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t i = slot.hash & (slots_.size() - 1);
      while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace

std::vector<project::ObjectPath> deleted_paths(const project::Edits& edits) {
  std::vector<project::ObjectPath> paths;
  for (const project::ObjectEdit& edit : edits.objects) {
    if (edit.deleted) paths.push_back(edit.path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TreeSearchResult tree_search(const skp::SkpModel& model, std::string_view query,
                             const std::vector<project::ObjectPath>& deleted) {
  TreeSearchResult result;
  if (query.empty()) return result;
  std::vector<TreeHit>& hits = result.hits;
  std::size_t& visits = result.visited;
  std::vector<Pending> stack{{model.root, 0, 0}};
  result.most_pending = 1;
  std::vector<std::uint64_t> path;
  std::string haystack;
  // Keys view names inside `model`, which outlives the search.
  MatchTable matches;
  while (!stack.empty()) {
    if (hits.size() >= kTreeSearchMaxHits || visits >= kTreeSearchMaxVisits ||
        stack.back().depth > kTreeSearchMaxDepth) {
      break;
    }
    const Pending entry = stack.back();
    stack.pop_back();
    ++visits;
    if (entry.depth > 0) {
      path.resize(entry.depth - 1);
      path.push_back(entry.id);
    } else {
      path.clear();
    }
    if (entry.definition >= model.definitions.size() || !model.definitions[entry.definition]) continue;
    const skp::SkpDefinition& definition = *model.definitions[entry.definition];
    for (const skp::SkpInstance& child : definition.instances) {
      if (!deleted.empty()) {
        path.push_back(child.id);
        const bool gone = std::binary_search(deleted.begin(), deleted.end(), path);
        path.pop_back();
        if (gone) continue;
      }
      std::string_view tag;
      const bool tagged = child.tag && *child.tag < model.tags.size();
      if (tagged) tag = model.tags[*child.tag].name;
      const MatchKey key{child.name, child.definition, tagged ? *child.tag + 1 : 0, is_copy_id(child.id)};
      bool fresh = false;
      bool* const match = matches.find_or_add(key, fresh);
      if (fresh) {
        haystack.assign(instance_label(model, child));
        haystack += ' ';
        haystack += tag;
        *match = util::normalised_name(haystack).find(query) != std::string::npos;
      }
      if (*match) {
        TreeHit hit;
        hit.path = path;
        hit.path.push_back(child.id);
        hit.label = instance_label(model, child);
        const std::string_view shown_tag = util::trim(tag);
        if (!shown_tag.empty()) {
          hit.label += "  [";
          hit.label += shown_tag;
          hit.label += ']';
        }
        hits.push_back(std::move(hit));
      }
      // A definition placing hundreds of thousands of children at every
      // level would otherwise stack tens of millions of pending paths.
      if (stack.size() >= kTreeSearchMaxStack) return result;
      stack.push_back({child.definition, entry.depth + 1, child.id});
      result.most_pending = std::max(result.most_pending, stack.size());
    }
  }
  return result;
}

std::vector<std::string_view> edit_kinds(const project::ObjectEdit& edit) {
  std::vector<std::string_view> kinds;
  if (edit.deleted) {
    kinds.push_back(i18n::key("đã xoá"));
  } else if (edit.hidden) {
    kinds.push_back(i18n::key("ẩn"));
  }
  if (edit.xf) kinds.push_back(i18n::key("dời/xoay"));
  if (edit.paint) kinds.push_back(i18n::key("tô màu"));
  return kinds;
}

}  // namespace tarnis::app::objects
