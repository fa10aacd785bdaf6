/*
 * Loads and saves the project document and removes screens that repeat one another. The descriptor
 * built by json_type is the single list of saved fields; load and save go through the JSON reader
 * and writer and turn their errors into util::Error. dedup_screens works on the document in memory
 * alone and touches no file.
 */
#include "project/project.hpp"

#include <algorithm>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/file.hpp"
#include "project/atomic_write.hpp"
#include "project/json.hpp"
#include "util/read_error.hpp"

namespace tarnis::project {

namespace {

// A rule as a comparable value: its variant and its value.
using RuleKey = std::pair<std::size_t, std::variant<std::string, std::uint64_t>>;

// Pairs the variant index with the value, so a tag and a material both called "LED" get different
// keys. The pair also has an ordering, which the sort and the set in dedup_screens need.
RuleKey rule_key(const ScreenRule& rule) {
  return std::visit(
      [&](const auto& r) -> RuleKey {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, InstanceRule>) {
          return {rule.index(), r.id};
        } else {
          return {rule.index(), r.name};
        }
      },
      rule);
}

}  // namespace

// Defaults given here apply to missing keys and are separate from the member initialisers, so
// changing one does not change the other.
const json::TypeDesc& json_type(json::Tag<Project>) {
  using P = Project;
  using json::required;
  using json::with_default;
  // `skp_path` is the one optional field that an array form must still give
  // (its position comes before the first required one); the other optional
  // fields take none when left out, in either form.
  static const json::TypeDesc desc = json::record<P>("Project", {
      required<&P::version>("version"),
      json::optional_none<&P::skp_path>("skp_path"),
      with_default<&P::extra_sources>("extra_sources"),
      with_default<&P::led_map>("led_map"),
      with_default<&P::resolume_xml>("resolume_xml"),
      with_default<&P::resolume_auto>("resolume_auto", true),
      with_default<&P::performers>("performers", PerformerSettings{}),
      with_default<&P::pyro>("pyro", PyroSettings{}),
      with_default<&P::show>("show", SongList{}),
      required<&P::comp_size>("comp_size"),
      required<&P::screens>("screens"),
      required<&P::tag_hidden>("tag_hidden"),
      required<&P::source>("source"),
      with_default<&P::ndi_extra_ips>("ndi_extra_ips"),
      with_default<&P::syphon_flip>("syphon_flip", true),
      required<&P::render>("render"),
      required<&P::camera>("camera"),
      required<&P::presets>("presets"),
      required<&P::crowd>("crowd"),
      with_default<&P::material_opacity>("material_opacity"),
      with_default<&P::hide_screen_tag_faces>("hide_screen_tag_faces", false),
      with_default<&P::audience_point>("audience_point"),
      with_default<&P::lights>("lights", LightsConfig{}),
      with_default<&P::remote>("remote", RemoteSettings{}),
      with_default<&P::edits>("edits", Edits{}),
      with_default<&P::timeline>("timeline", Timeline{}),
      with_default<&P::ndi_out>("ndi_out", NdiOutputs{}),
  });
  return desc;
}

util::Result<Project> Project::load(const std::filesystem::path& path) {
  util::Result<std::string> text = platform::read_file_text(path);
  if (!text) return std::move(text).error();
  // Parsing starts only once the whole text is in memory.
  json::Result<Project> project = json::read_value<Project>(*text);
  if (!project) return util::Error(project.error().text());
  return std::move(project).value();
}

util::Result<void> Project::save(const std::filesystem::path& path) const {
  // The full text is built first, so a failed conversion returns before atomic_write is called.
  json::Result<std::string> bytes = json::write_pretty(*this);
  if (!bytes) return util::Error(bytes.error().text());
  return atomic_write(path, *bytes);
}

// The first screen with a given set of rules wins, and the kept screens stay in order. Rules {A,
// B} and {B, A} give one key, while {A, A} and {A} give two.
std::size_t Project::dedup_screens(std::optional<std::size_t>* selected) {
  // Two screens repeat each other when they hold the same rules the same
  // number of times, in any order: compare the sorted rule lists.
  std::set<std::vector<RuleKey>> seen;
  const std::size_t before = screens.size();
  std::vector<ScreenConfig> kept;
  kept.reserve(screens.size());
  std::optional<std::size_t> selected_now;
  for (std::size_t i = 0; i < screens.size(); ++i) {
    ScreenConfig& screen = screens[i];
    // Without this test all screens with no rules would share the empty key, and only the first
    // would survive.
    if (!screen.rules.empty()) {
      std::vector<RuleKey> key;
      key.reserve(screen.rules.size());
      for (const ScreenRule& r : screen.rules) key.push_back(rule_key(r));
      std::sort(key.begin(), key.end());
      // insert reports false when the key is already there, which marks this screen as a repeat.
      if (!seen.insert(std::move(key)).second) continue;
    }
    // kept.size() is the place this screen is about to take, so this must come before push_back.
    // With screen 1 removed, a selection of 3 becomes 2.
    if (selected && *selected == i) selected_now = kept.size();
    kept.push_back(std::move(screen));
  }
  screens = std::move(kept);
  // selected_now is still empty if the loop never kept the selected screen.
  if (selected) *selected = selected_now;
  return before - screens.size();
}

}  // namespace tarnis::project
