#include "app/picker_rules.hpp"

#include <algorithm>
#include <memory>

#include "i18n/i18n.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

struct KindName {
  project::FixtureKind kind;
  std::string_view text;
  bool translated;  // a few names read the same in every language
};

// In code order: the menu lists them so and light_kind_at indexes it.
constexpr std::array<KindName, kLightKindCount> kKindNames{{
    {project::FixtureKind::Spot, i18n::key("Spot (đầu quay)"), true},
    {project::FixtureKind::Beam, i18n::key("Beam (đầu quay)"), true},
    {project::FixtureKind::Wash, i18n::key("Wash (đầu quay)"), true},
    {project::FixtureKind::Par, i18n::key("PAR (đứng yên)"), true},
    {project::FixtureKind::Batten, "Thanh LED / batten", false},
    {project::FixtureKind::Strobe, "Strobe", false},
    {project::FixtureKind::Blinder, "Blinder", false},
    {project::FixtureKind::Follow, "Follow spot", false},
    {project::FixtureKind::Matrix, i18n::key("LED matrix (ma trận)"), true},
    {project::FixtureKind::Laser, "Laser", false},
}};

}  // namespace

std::string_view light_kind_label(project::FixtureKind kind) {
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) return entry.translated ? i18n::tr(entry.text) : entry.text;
  }
  // A code past the list (a file written by a later version): named as a spot.
  return i18n::tr(kKindNames[0].text);
}

project::FixtureKind light_kind_at(std::size_t code) {
  return code < kKindNames.size() ? kKindNames[code].kind : project::FixtureKind::Spot;
}

void mark_light(project::LightsConfig& config, const std::string& name, project::FixtureKind kind) {
  const std::string_view wanted = util::trim(name);
  std::erase_if(config.not_lights, [&](const std::string& entry) { return util::trim(entry) == wanted; });
  // Every earlier kind goes, so the list never holds two answers for one name.
  std::erase_if(config.forced, [&](const auto& entry) { return util::trim(entry.first) == wanted; });
  config.forced.emplace_back(name, kind);
}

bool apply_popup_requests(project::Project& project, PopupRequests requests, PopupShell& shell) {
  bool close = requests.close;
  // A new screen or a rule added to one is a step like any change of the
  // screen list in the LED Screens tab.
  if (requests.new_screen) {
    auto& [name, id] = *requests.new_screen;
    std::vector<project::ScreenConfig> before = project.screens;
    project.screens.push_back(project::ScreenConfig::new_(name, project::InstanceRule{id}, project.comp_size[0],
                                                          project.comp_size[1]));
    shell.select_screen(project.screens.size() - 1);
    screens_edited(shell, i18n::key("Sửa màn LED"), std::move(before), ScreenTouch::Faces);
    close = true;
  }
  if (requests.add_to_screen) {
    const auto [index, id] = *requests.add_to_screen;
    // The screen may have gone since the popup drew (undo, another panel):
    // nothing is added and the popup stays for another choice.
    if (index < project.screens.size()) {
      std::vector<project::ScreenConfig> before = project.screens;
      project.screens[index].rules.emplace_back(project::InstanceRule{id});
      screens_edited(shell, i18n::key("Sửa màn LED"), std::move(before), ScreenTouch::Faces);
      close = true;
    }
  }
  if (requests.reveal_type) {
    shell.reveal_type(*requests.reveal_type);
    close = true;
  }
  if (requests.edit_path) {
    shell.select_object_path(std::move(*requests.edit_path));
    close = true;
  }
  if (requests.mark_light) {
    const auto& [name, kind] = *requests.mark_light;
    mark_light(project.lights, name, kind);
    settings_changed(shell);
    shell.notify(i18n::deferred(i18n::key("\"{name}\" → đèn {} (đang dựng lại)"), i18n::arg("name", name),
                                 light_kind_label(kind)));
    close = true;
  }
  if (requests.old_screens) {
    // The panel already changed the list in place; the step keeps the way back.
    screens_edited(shell, i18n::key("Xoay hình màn LED"), std::move(*requests.old_screens), ScreenTouch::Picture);
  }
  if (requests.audience_point) {
    project.audience_point = *requests.audience_point;
    settings_changed(shell);
    shell.notify(i18n::deferred(i18n::key("Đã đặt vị trí khán giả")));
    close = true;
  }
  return close;
}

std::optional<std::string> picked_component_name(const skp::SkpModel& model, std::span<const PathLevel> levels,
                                                 PlacementIndex& index) {
  if (levels.empty()) return std::nullopt;
  std::uint32_t definition = model.root;
  for (const PathLevel& level : levels) {
    if (definition >= model.definitions.size() || !model.definitions[definition]) return std::nullopt;
    const std::shared_ptr<const skp::SkpDefinition>& current = model.definitions[definition];
    const std::optional<std::size_t> position = index.find(current, level.id);
    if (!position) return std::nullopt;
    definition = current->instances[*position].definition;
  }
  if (definition >= model.definitions.size() || !model.definitions[definition]) return std::nullopt;
  return std::string(util::trim(model.definitions[definition]->name));
}

std::string path_entry_indent(std::size_t depth) { return std::string(2 * depth, ' '); }

std::string path_entry_text(const PathLevel& entry) {
  std::string text = "+ " + entry.label;
  if (!entry.tag.empty()) {
    text += "  [tag ";
    text += entry.tag;
    text += ']';
  }
  return text;
}

}  // namespace tarnis::app
