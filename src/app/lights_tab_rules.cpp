/*
 * Decides what the Lights tab says and does, apart from its widgets. The status line and the rig
 * count are worked out from their arguments alone, so they can be asked every frame. Requests
 * recorded while the tab was drawn are applied to the config in one step, and the outcome tells
 * the caller whether to rebuild and which message to show. The overlap keys are the only state
 * kept between calls: each call compares its inputs with a stored copy and recomputes only when
 * they differ.
 */
#include "app/lights_tab_rules.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"
#include "lights/autorig.hpp"
#include "lights/patch.hpp"
#include "util/text.hpp"

namespace tarnis::app {

LightStatusLine light_status_line(bool enabled, project::LightSource source, bool recent_dmx) {
  using project::LightSource;
  // The order of the tests decides: a disabled switch wins over any source, so arriving DMX is not
  // reported while the lights are off.
  if (!enabled || source == LightSource::Off) {
    return {LightStatus::Off, i18n::key("Đèn đang tắt"), {150, 150, 150}};
  }
  const bool console_source = source == LightSource::Auto || source == LightSource::Dmx;
  if (console_source && recent_dmx) {
    return {LightStatus::Following, i18n::key("Đang chạy theo bàn đèn (Art-Net / sACN)"), {255, 170, 60}};
  }
  if (source == LightSource::Dmx) {
    return {LightStatus::Waiting, i18n::key("Chờ tín hiệu Art-Net / sACN…"), {230, 210, 90}};
  }
  // Reached by Builtin even while DMX arrives, and by Auto when none is recent: Auto without a
  // signal gives Builtin, where Dmx without one gives Waiting.
  return {LightStatus::Builtin, i18n::key("Đang tự chạy"), {255, 140, 40}};
}

std::uint64_t auto_rig_fixture_count(std::span<const lights::detect::FixtureGroup> groups,
                                     std::span<const lights::detect::DetectedFixture> fixtures) {
  // Asked once per group rather than once per fixture: the tab draws this
  // every frame over thousands of fixtures in a handful of groups.
  std::vector<bool> rig(groups.size());
  bool any = false;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    rig[i] = lights::autorig::is_rig_id(groups[i].key);
    any = any || rig[i];
  }
  // Without a rig group the pass over the fixtures is skipped.
  if (!any) return 0;
  std::uint64_t n = 0;
  for (const lights::detect::DetectedFixture& fixture : fixtures) {
    // The range test comes first because the index is read unchecked.
    if (fixture.group < rig.size() && rig[static_cast<std::size_t>(fixture.group)]) ++n;
  }
  return n;
}

LightTabOutcome apply_light_tab_requests(project::LightsConfig& config,
                                         std::optional<std::span<const lights::detect::FixtureGroup>> groups,
                                         const LightTabRequests& requests) {
  LightTabOutcome out;
  // Both lists are edited here, so a type removed as a light can't stay forced to a kind. With a
  // re-patch in the same frame, rebuild stays true although the message is replaced.
  if (requests.not_light) {
    const std::string& name = *requests.not_light;
    // Detection compares these names trimmed, so an entry written with
    // stray blanks is the same name and must go too.
    const std::string_view wanted = util::trim(name);
    std::erase_if(config.forced, [&](const auto& entry) { return util::trim(entry.first) == wanted; });
    const bool listed = std::any_of(config.not_lights.begin(), config.not_lights.end(),
                                    [&](const std::string& entry) { return util::trim(entry) == wanted; });
    // The name is stored as given, blanks included; only the comparison trims, so " PAR" is not
    // added beside "PAR".
    if (!listed) config.not_lights.push_back(name);
    out.rebuild = true;
    out.message = i18n::deferred(i18n::key("\"{name}\" không còn là đèn (đang dựng lại)"), i18n::arg("name", name));
  }
  if (requests.repatch && groups) {
    lights::auto_patch(config, *groups);
    out.message = i18n::deferred(i18n::key("Đã patch lại tất cả đèn"));
  }
  return out;
}

// Compares by position, so reordered types or groups count as a change. Channel texts enter only
// through their counts: an edit that leaves the count equal keeps the stored keys.
bool OverlapMemo::same_inputs(const project::LightsConfig& config,
                              std::span<const lights::detect::FixtureGroup> groups,
                              std::span<const std::uint32_t> channel_counts) const {
  if (!valid_ || types_.size() != config.types.size() || groups_.size() != groups.size()) return false;
  // The loop below indexes the counts by type, so the lengths must agree first.
  if (channel_counts.size() != config.types.size()) return false;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups_[i].count != groups[i].count || groups_[i].key != groups[i].key) return false;
  }
  for (std::size_t i = 0; i < config.types.size(); ++i) {
    const project::TypeConfig& t = config.types[i];
    const TypeInput& in = types_[i];
    if (in.universe != t.universe || in.address != t.address || in.patch != t.patch || in.key != t.key ||
        in.channel_count != channel_counts[i])
      return false;
  }
  return true;
}

// The returned reference points into the memo, and a later call that recomputes overwrites what it
// shows.
const std::vector<std::string>& OverlapMemo::keys(const project::LightsConfig& config,
                                                  std::span<const lights::detect::FixtureGroup> groups,
                                                  std::span<const std::uint32_t> channel_counts) {
  if (same_inputs(config, groups, channel_counts)) return keys_;
  keys_ = lights::patch_overlaps(config, groups);
  ++computed_;
  // With a count list of the wrong length the keys are still returned, but the memo stays invalid,
  // so the next call computes again instead of comparing against stale inputs.
  valid_ = channel_counts.size() == config.types.size();
  if (!valid_) return keys_;
  types_.resize(config.types.size());
  for (std::size_t i = 0; i < config.types.size(); ++i) {
    const project::TypeConfig& t = config.types[i];
    types_[i] = TypeInput{t.key, channel_counts[i], t.universe, t.address, t.patch};
  }
  groups_.resize(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) groups_[i] = GroupInput{groups[i].key, groups[i].count};
  return keys_;
}

}  // namespace tarnis::app
