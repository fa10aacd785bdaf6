// The self-test's commands for files, LED screens, composition sources,
// picks and model objects and the NDI outputs: each calls the operation the
// interface's own control calls.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/trigonometric.hpp>
#include <imgui.h>

#include "app/autotest_args.hpp"
#include "app/autotest_command_list.hpp"
#include "app/autotest_matchers.hpp"
#include "app/edit_ops.hpp"
#include "app/list_helpers.hpp"
#include "app/objects_tab_rules.hpp"
#include "app/ndi_ui/ndi_out_slot.hpp"
#include "app/view_tools.hpp"
#include "app/work/object_editing.hpp"
#include "app/work/outputs.hpp"
#include "i18n/i18n.hpp"
#include "lights/detect.hpp"
#include "scene/build_scene.hpp"
#include "skp/model.hpp"
#include "stage/comp_layout.hpp"
#include "util/log.hpp"
#include "util/names.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

// Here script command words become operations on the running app: a command reads its words from
// call.arg, changes the project, the session, the objects or the panels reached through call.app,
// and returns. Commands that edit LED screens end by calling follow_screens or screens_edited, the
// latter taking a copy of the list made before the change. Searches for a network source cannot
// block, so they share the retry counter in call.state and put the same script line back to be run
// again later. Object commands act on the current selection, so a pick or a find has to come
// before a move, turn, scale or paint.
std::shared_ptr<spdlog::logger> app_log() { return util::logger("tarnis::app"); }

// A kind word and the rest as written (a name or a path may hold blanks).
std::pair<std::string_view, std::string_view> kind_and_rest(std::string_view arg) {
  // Cut at the first blank only, so "ndi Stage Left" gives "ndi" and "Stage Left". A lone word
  // gives an empty rest.
  const std::size_t blank = arg.find(' ');
  if (blank == std::string_view::npos) return {arg, {}};
  return {arg.substr(0, blank), util::trim(arg.substr(blank + 1))};
}

// The view's pixel of a fraction, limited to the view.
std::uint32_t view_pixel(float fraction, std::uint32_t side) {
  // On a side of 1920 the fraction 1.0 lands on 1920, one past the last pixel, and is limited to
  // 1919. The inner max keeps the unsigned subtraction from wrapping when the view has no size
  // yet; the answer is then pixel 0.
  return std::min(count_from(fraction * static_cast<float>(side)), std::max(side, 1u) - 1);
}

std::string_view kind_name(project::ScreenKind kind) {
  switch (kind) {
    case project::ScreenKind::Gauze: return "Gauze";
    case project::ScreenKind::Kabuki: return "Kabuki";
    case project::ScreenKind::Led: break;
  }
  // Reached for Led and for a value outside the cases, so that every path returns a name.
  return "Led";
}

std::string path_text(const std::optional<project::ObjectPath>& path) {
  return path ? fmt::format("{}", *path) : std::string("none");
}

// A hit on a screen wins over the levels: its number alone is written, and the labels are listed
// just when no screen is set.
std::string pick_text(const std::optional<PickTarget>& target) {
  if (!target) return "none";
  if (target->screen) return fmt::format("screen {}", *target->screen);
  std::vector<std::string> labels;
  for (const PathLevel& level : target->levels) labels.push_back(level.label);
  return fmt::format("{}", labels);
}

// NDI and Syphon searches retry their own line every half second.
constexpr double kRetrySeconds = 0.5;
// At half a second a try, 40 retries wait about 20 seconds for NDI, and the 20 for Syphon about
// 10.
constexpr std::uint32_t kNdiRetries = 40;
constexpr std::uint32_t kSyphonRetries = 20;

// Puts the current line back to be run again after the pause. The whole command then starts from
// its beginning, so a caller must return without having changed anything that a second run would
// repeat.
void retry_line(const CommandCall& call) {
  ++call.state.retries;
  call.state.sleep_until =
      call.now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(kRetrySeconds));
  --call.state.next_line;  // the runner has already moved past this line
}

// The first discovered NDI source whose name holds `part`; none while the
// retries last (the line runs again) and after them (with the warning).
std::optional<std::string> ndi_search(const CommandCall& call, std::string_view part) {
  session::Session& s = call.app.session();
  // Discovery has to be running before the list is read. The first runs may well see a list
  // without the wanted source, which is why a miss is retried and not reported at once.
  s.ensure_ndi();
  const video::ndi::SourceNames names = s.ndi_source_list();
  for (const std::string& name : *names) {
    // A part of the name is enough, and the full discovered name is returned. An empty part
    // matches the first source in the list.
    if (name.find(part) != std::string::npos) {
      // The counter is shared by all waiting commands, so it is cleared on success as well as on
      // giving up; otherwise the next search would start with part of its tries used.
      call.state.retries = 0;
      return name;
    }
  }
  // Runs 1 to 40 that miss put the line back; the 41st warns and lets the script go on.
  if (call.state.retries < kNdiRetries) {
    retry_line(call);
  } else {
    call.state.retries = 0;
    app_log()->warn("autotest: NDI source '{}' not found", part);
  }
  return std::nullopt;
}

// No Syphon server is ever announced here: wait as for NDI, then use the
// name as given.
bool syphon_wait_over(const CommandCall& call) {
  // False means the line has been put back and the caller must do nothing yet. After 20 such runs
  // the counter is cleared for the next waiting command and the caller goes ahead.
  if (call.state.retries < kSyphonRetries) {
    retry_line(call);
    return false;
  }
  call.state.retries = 0;
  return true;
}

// Tags are matched by their trimmed name, but the setting is stored under the name as the model
// spells it, blanks included. Tags that differ just in outer blanks are all set. Without a model
// nothing is stored, yet settings_changed still runs.
void set_tag(App& app, std::string_view name, bool hidden) {
  session::Session& s = app.session();
  if (s.model) {
    const std::string_view wanted = name;
    for (const skp::SkpTag& tag : s.model->tags) {
      if (util::trim(tag.name) == wanted) s.project.tag_hidden[tag.name] = hidden;
    }
  }
  settings_changed(app);
}

// The selection turned or scaled by `m` about its centre.
void transform_about_centre(App& app, const glm::mat4& m) {
  const std::optional<objects::SelectionInfo> info = app.objects().selection_info();
  if (!info) return;
  // Read from right to left: the centre is moved to the origin, m is applied there, and the centre
  // is moved back. With m alone, a turn or scale would also shift a selection that lies away from
  // the origin.
  const glm::mat4 about = glm::translate(glm::mat4(1.0f), info->centre) * m * glm::translate(glm::mat4(1.0f), -info->centre);
  app.objects().transform_selected(about, "test");
}

}  // namespace

namespace autotest_cmd {

// ---- files and songs

void map(const CommandCall& call) {
  call.app.documents().load_led_map(std::filesystem::path(std::string(call.arg)));
  start_wait(call.state, "map", call.now, std::chrono::seconds(60));
}

void mapleds(const CommandCall& call) {
  session::Session& s = call.app.session();
  // Without a loaded map there is no image to show, and the main source stays as it was.
  if (!s.project.led_map) return;
  s.set_main_source(project::ImageFile{s.project.led_map->image});
}

void song(const CommandCall& call) {
  call.app.documents().add_songs({std::filesystem::path(std::string(call.arg))});
  call.app.panels().left_tab = LeftTab::Songs;
}

void songplay(const CommandCall& call) {
  call.app.documents().load_song(static_cast<std::size_t>(call.app.session().project.show.current), true);
}

void songpause(const CommandCall& call) { call.app.session().player.pause(); }

void songseek(const CommandCall& call) {
  double t = 0.0;
  const std::string text(call.arg);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), t);
  // The whole text must be one finite number. "12.5" seeks to 12.5, while "12.5s", an empty text
  // and "inf" seek to 0; the reset is needed because from_chars has already stored 12.5 when it
  // stops at the "s".
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(t)) t = 0.0;
  call.app.session().player.seek(t);
}

// ---- LED screens

void select(const CommandCall& call) {
  // A number is taken as an index before names are tried, so "2" means index 2 even if a screen is
  // called "2". A name that matches no screen leaves the selection alone.
  if (const std::optional<std::uint64_t> index = parse_u64(call.arg)) {
    call.app.screen_map().selected_screen = static_cast<std::size_t>(*index);
  } else if (const std::optional<std::size_t> named =
                 screen_named_ignoring_case(call.app.session().project.screens, call.arg)) {
    call.app.screen_map().selected_screen = *named;
  }
}

// Missing numbers count as 0, so "rect 1 10 20" sets the last two values to 0. An index past the
// list changes no screen, though follow_screens is still called.
void rect(const CommandCall& call) {
  session::Session& s = call.app.session();
  const std::uint64_t i = arg_index(call.arg, 0);
  if (i < s.project.screens.size()) {
    s.project.screens[i].rect = {arg_finite(call.arg, 1), arg_finite(call.arg, 2), arg_finite(call.arg, 3),
                                 arg_finite(call.arg, 4)};
  }
  follow_screens(call.app, ScreenTouch::Picture);
}

// Missing angles are 0, so "ledturn 1" alone takes the turn of screen 1 back to zero. An index
// past the list returns before any edit step is made.
void ledturn(const CommandCall& call) {
  session::Session& s = call.app.session();
  const std::uint64_t i = arg_index(call.arg, 0);
  if (i >= s.project.screens.size()) return;
  // As the turn panel does: the list turned in place, then the step from
  // the copy made before.
  std::vector<project::ScreenConfig> before = s.project.screens;
  s.project.screens[i].turn = {arg_finite(call.arg, 1), arg_finite(call.arg, 2), arg_finite(call.arg, 3)};
  screens_edited(call.app, i18n::key("Xoay hình màn LED"), std::move(before), ScreenTouch::Picture);
}

void screen(const CommandCall& call) {
  session::Session& s = call.app.session();
  const NamedSettings parsed = split_settings(call.arg);
  // An input of unknown size still gets an empty entry, so that the positions keep matching the
  // input numbers; leaving it out would shift the sizes of all later inputs.
  std::vector<std::optional<CompSize>> extras;
  for (const session::CompInput& input : s.comp_inputs) {
    extras.push_back(input.size ? std::optional<CompSize>(CompSize{input.size->first, input.size->second})
                                : std::nullopt);
  }
  std::optional<CompSize> received;
  if (s.main_size) received = CompSize{s.main_size->first, s.main_size->second};
  const std::vector<CompSize> sizes = comp_sizes(received, s.project.comp_size, extras);
  const bool log_lines = app_log()->should_log(spdlog::level::info);

  std::size_t from = 0;
  // Several screens may share a name, and "*" matches them all. The search resumes one past the
  // last match, which visits each matching screen once and ends the loop.
  while (const std::optional<std::size_t> i = next_screen_named(s.project.screens, parsed.name, from)) {
    project::ScreenConfig& screen = s.project.screens[*i];
    // Settings are applied in the order written. As "rect=full" takes its size from the screen's
    // input, a setting that changes the input has to stand before it.
    for (const std::string& setting : parsed.settings) apply_screen_setting(screen, setting, sizes);
    if (log_lines) {
      app_log()->info("autotest screen '{}': {} input {} rect {}", screen.name, kind_name(screen.kind), screen.input,
                      screen.rect);
    }
    from = *i + 1;
  }
  // Called once after all matching screens are changed, and also when no name matched.
  follow_screens(call.app, ScreenTouch::Outlines);
}

void automap(const CommandCall& call) {
  session::Session& s = call.app.session();
  // The layout is worked out from the built scene, so before there is one the screens keep their
  // rectangles.
  if (s.scene) stage::auto_layout_comp(s.project, *s.scene);
  follow_screens(call.app, ScreenTouch::Outlines);
}

void dropall(const CommandCall& call) { call.app.session().toggle_screen_drop(); }

void pickcreate(const CommandCall& call) {
  // Taken out whatever happens, so the popup closes.
  const std::optional<PickTarget> target = call.app.objects().take_pick_target();
  if (!target || target->levels.empty()) return;
  // The level number is limited to the last level: with three levels, "7" takes level 2. The check
  // for empty levels above keeps size() - 1 from wrapping.
  const std::size_t k = std::min<std::uint64_t>(arg_index(call.arg, 0), target->levels.size() - 1);
  const PathLevel& level = target->levels[k];
  project::Project& p = call.app.session().project;
  // This copy must be made before the push, since it is the earlier state that screens_edited is
  // given.
  std::vector<project::ScreenConfig> before = p.screens;
  p.screens.push_back(
      project::ScreenConfig::new_(level.label, project::InstanceRule{level.id}, p.comp_size[0], p.comp_size[1]));
  // The new screen is the last one, and it is selected before screens_edited runs, so whatever
  // follows the edit already finds it selected.
  call.app.screen_map().selected_screen = p.screens.size() - 1;
  screens_edited(call.app, i18n::key("Sửa màn LED"), std::move(before), ScreenTouch::Faces);
}

// ---- picks and objects

// "pick X Y [PX PY]": the view point X, Y (fractions of the view); the
// popup opens at PX, PY (fractions of the window), else at 500, 200.
void pick(const CommandCall& call) {
  const std::uint32_t w = call.app.driver().view_width;
  const std::uint32_t h = call.app.driver().view_height;
  glm::vec2 pointer(500.0f, 200.0f);
  // Both popup numbers must be there: with three words the third is ignored and the popup opens at
  // the default place.
  if (split_words(call.arg).size() >= 4) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    pointer = {arg_finite(call.arg, 2) * display.x, arg_finite(call.arg, 3) * display.y};
  }
  call.app.objects().pick_at_pixel(pointer, count_from(arg_finite(call.arg, 0) * static_cast<float>(w)),
                         count_from(arg_finite(call.arg, 1) * static_cast<float>(h)), w, h);
}

// Aims at the first fixture of the named group that projects well inside the view, and picks at
// its pixel as a click would. An unknown group, no engine or no fixture in view ends the command
// without a pick.
void pickfixture(const CommandCall& call) {
  App& app = call.app;
  const auto& engine = app.session().engine;
  if (!engine) return;
  const std::uint32_t w = app.driver().view_width;
  const std::uint32_t h = app.driver().view_height;
  // A view without height counts as one pixel high, which avoids a division by zero.
  const float aspect = static_cast<float>(w) / static_cast<float>(std::max(h, 1u));
  const glm::mat4 view_proj = app.camera().view_proj(aspect);
  const std::optional<std::size_t> group = fixture_group_named(engine->groups, call.arg);
  if (!group) return;
  for (const lights::detect::DetectedFixture& fixture : engine->fixtures) {
    if (fixture.group != *group) continue;
    const glm::vec4 clip = view_proj * glm::vec4(fixture.centre, 1.0f);
    // A point with w at or below 0 is not in front of the camera, and dividing by w would mirror
    // it into the view. The negated comparisons here and below also turn away NaN.
    if (!(clip.w > 0.0f)) continue;
    const float x = clip.x / clip.w;
    const float y = clip.y / clip.w;
    if (!(std::abs(x) < 0.9f) || !(std::abs(y) < 0.9f)) continue;
    // Clip positions from -1 to 1 become pixels, with y reversed because rows count downwards. In
    // a view of 1920 by 1080, x 0.5 and y 0.5 give column 1440 and row 270.
    const std::uint32_t px = std::min(count_from(static_cast<float>(w) * (x * 0.5f + 0.5f)), w == 0 ? 0 : w - 1);
    const std::uint32_t py = std::min(count_from(static_cast<float>(h) * (0.5f - y * 0.5f)), h == 0 ? 0 : h - 1);
    app.objects().pick_at_pixel({700.0f, 300.0f}, px, py, w, h);
    if (app_log()->should_log(spdlog::level::info)) {
      app_log()->info("pickfixture {}: pixel {},{} -> {}", call.arg, px, py, pick_text(app.objects().pick_target()));
    }
    // One pick is enough; going on would replace it with that of a later fixture in the group.
    return;
  }
}

void objpick(const CommandCall& call) {
  App& app = call.app;
  const std::uint32_t w = app.driver().view_width;
  const std::uint32_t h = app.driver().view_height;
  app.objects().pick_object(view_pixel(arg_finite(call.arg, 0), w), view_pixel(arg_finite(call.arg, 1), h), w, h,
                  flag_from_number(arg_finite(call.arg, 2)), false);
  app.panels().left_tab = LeftTab::Objects;
  app_log()->info("objpick: selected {}", app.objects().editor().selection);
}

// Uses the same picking call as objpick but with the last flag set, and then logs the group path
// now open beside the selection. The left tab is not changed.
void objenter(const CommandCall& call) {
  App& app = call.app;
  const std::uint32_t w = app.driver().view_width;
  const std::uint32_t h = app.driver().view_height;
  app.objects().pick_object(view_pixel(arg_finite(call.arg, 0), w), view_pixel(arg_finite(call.arg, 1), h), w, h, false, true);
  // An empty group path means that no group is open, and it is logged as "none".
  const std::optional<project::ObjectPath> context =
      app.objects().editor().group_path.empty() ? std::nullopt : std::optional(app.objects().editor().group_path);
  app_log()->info("objenter: ctx {} sel {}", path_text(context), app.objects().editor().selection);
}

void objfind(const CommandCall& call) {
  App& app = call.app;
  const std::shared_ptr<const skp::SkpModel>& model = app.session().model;
  if (!model) return;
  // The labels are kept between searches and made again when the model is another one. The weak
  // pointer does not keep an old model alive, and once that model is gone lock() gives null, so a
  // new model at the same address cannot be mistaken for it.
  if (!app.objfind_labels || app.objfind_model.lock() != model) {
    app.objfind_labels = std::make_shared<const ObjectLabels>(*model);
    app.objfind_model = model;
  }
  // The labels are stored normalised and compared as they are, so the query has to go through the
  // same normalising or it would miss matches.
  const std::string query = util::normalised_name(call.arg);
  const ObjectFind found = find_object(*model, *app.objfind_labels, query, scene::kPlacementBudget);
  if (found.stopped) app_log()->warn("objfind: search stopped after {} placements", found.visited);
  app_log()->info("objfind {}: {}", call.arg, path_text(found.path));
  // When nothing is found, or the budget ran out, the present selection stays.
  if (found.path) app.objects().select_path(*found.path);
}

void objmove(const CommandCall& call) {
  // Not made finite first: "nan" or "1e40" is refused, not read as 0.
  const glm::vec3 by{arg_number(call.arg, 0), arg_number(call.arg, 1), arg_number(call.arg, 2)};
  if (!objtab::move_allowed(by)) {
    app_log()->warn("objmove: move {} refused", call.arg);
    call.app.notifier().notify(i18n::deferred(objtab::kMoveRefused));
    return;
  }
  // A move gives the same result about any point, so it needs no centring, unlike objrot and
  // objscale.
  call.app.objects().transform_selected(glm::translate(glm::mat4(1.0f), by), "test");
}

// Turns about the vertical z axis through the centre of the selection, in degrees. A missing or
// unreadable angle counts as 0.
void objrot(const CommandCall& call) {
  transform_about_centre(call.app,
                         glm::rotate(glm::mat4(1.0f), glm::radians(arg_finite(call.arg, 0)), glm::vec3(0, 0, 1)));
}

void objscale(const CommandCall& call) {
  // One factor serves all three axes, so proportions are kept. A missing, unreadable or infinite
  // word is already 0 when the check below sees it.
  const float s = arg_finite(call.arg, 0);
  if (!objtab::scale_factors_allowed(glm::vec3(s))) {
    app_log()->warn("objscale: scale {} refused", call.arg);
    call.app.notifier().notify(i18n::deferred(objtab::kScaleRefused));
    return;
  }
  transform_about_centre(call.app, glm::scale(glm::mat4(1.0f), glm::vec3(s)));
}

void objmode(const CommandCall& call) {
  // A word other than "rotate" and "scale", or none at all, gives the move handles.
  call.app.objects().set_gizmo_mode(call.arg == "rotate"  ? GizmoMode::Turn
                                    : call.arg == "scale" ? GizmoMode::Scale
                                                          : GizmoMode::Move);
}

void objhide(const CommandCall& call) { call.app.objects().toggle_hide_selected(); }
void objdel(const CommandCall& call) { call.app.objects().delete_selected(); }
void objdup(const CommandCall& call) { call.app.objects().duplicate_selected(); }

void objpaint(const CommandCall& call) {
  App& app = call.app;
  // Channels are limited to a byte and cut, not rounded: "300 -5 127.9" paints 255, 0, 127.
  const project::EditColor colour{byte_from(arg_number(call.arg, 0)), byte_from(arg_number(call.arg, 1)),
                                  byte_from(arg_number(call.arg, 2))};
  // The colour has to be set first, since paint_selected is not given one.
  app.objects().set_paint_colour(colour);
  app.objects().paint_selected(true);
}

void objclear(const CommandCall& call) { call.app.objects().clear_selection(); }

void taghide(const CommandCall& call) { set_tag(call.app, call.arg, true); }
void tagshow(const CommandCall& call) { set_tag(call.app, call.arg, false); }

// ---- composition sources

void extra(const CommandCall& call) {
  session::Session& s = call.app.session();
  const auto [kind, rest] = kind_and_rest(call.arg);
  if (kind == "ndi") {
    // While the search is still being retried it gives none and nothing is added, so the repeated
    // runs of this line add the source once at most.
    if (std::optional<std::string> found = ndi_search(call, rest)) s.add_comp(project::NdiStream{std::move(*found)});
  } else if (kind == "clear") {
    while (!s.comp_inputs.empty() || !s.project.extra_sources.empty()) {
      const std::size_t before = s.project.extra_sources.size();
      s.remove_comp(0);
      // remove_comp(0) is repeated until both lists are empty. If a call does not shorten the
      // project's list, the loop stops, as it could otherwise run for ever.
      if (s.project.extra_sources.size() == before) break;
    }
  } else if (kind == "image") {
    s.add_comp(project::ImageFile{std::filesystem::path(std::string(rest))});
  } else if (kind == "syphon") {
    if (syphon_wait_over(call)) s.add_comp(project::SyphonStream{std::string(rest)});
  } else if (kind == "pattern") {
    s.add_comp(project::TestPattern{});
  }
}

void source(const CommandCall& call) {
  session::Session& s = call.app.session();
  const auto [kind, rest] = kind_and_rest(call.arg);
  if (kind == "ndi") {
    // The present main source stays in place during the retries and also when the search gives up.
    if (std::optional<std::string> found = ndi_search(call, rest)) s.set_main_source(project::NdiStream{std::move(*found)});
  } else if (kind == "image") {
    s.set_main_source(project::ImageFile{std::filesystem::path(std::string(rest))});
  } else if (kind == "video") {
    s.set_main_source(project::VideoFile{std::filesystem::path(std::string(rest))});
  } else if (kind == "syphon") {
    if (syphon_wait_over(call)) s.set_main_source(project::SyphonStream{std::string(rest)});
  } else if (kind == "pattern") {
    s.set_main_source(project::TestPattern{});
  }
}

void tool(const CommandCall& call) { call.app.view_tools().run_tool_command(call.arg); }

// ---- NDI outputs

void ndiout(const CommandCall& call) {
  std::vector<project::NdiOutput>& outputs = call.app.session().project.ndi_out.outputs;
  // Just the first word is compared, so "clear" with more words after it also empties the list.
  // Other text appends one output.
  if (word_at(call.arg, 0) == "clear") {
    outputs.clear();
    return;
  }
  outputs.push_back(ndi_output_from_words(call.arg));
}

void ndiwin(const CommandCall& call) { call.app.panels().set_open<NdiOutWindow>(unless_off(call.arg)); }

void ndistats(const CommandCall& call) {
  App& app = call.app;
  // The command does nothing but log, so the statuses are not put together when info lines are
  // off.
  if (!app_log()->should_log(spdlog::level::info)) return;
  const std::vector<project::NdiOutput>& outputs = app.session().project.ndi_out.outputs;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    std::string status = "off";
    // Senders and errors are matched to the outputs by position. Their lists can be shorter than
    // the project's, so the index is checked against each before use. A present sender wins over
    // an error, and an output with neither stays "off".
    if (i < app.outputs().ndi_out().senders.size() && app.outputs().ndi_out().senders[i]) {
      const video::ndi_out::SenderStats& st = *app.outputs().ndi_out().senders[i]->sender.stats();
      // The rate is kept in hundredths and the send time in microseconds: 2500 is written as 25.0
      // fps and 1500 as 1.5 ms.
      status = fmt::format("sent {} dropped {} receivers {} fps {:.1f} send {:.1f} ms", st.sent.load(),
                           st.dropped.load(), st.connections.load(), static_cast<double>(st.fps_x100.load()) / 100.0,
                           static_cast<double>(st.send_us.load()) / 1000.0);
    } else if (i < app.outputs().ndi_out().send_errors.size() && app.outputs().ndi_out().send_errors[i]) {
      status = "error: " + app.outputs().ndi_out().send_errors[i]->first;
    }
    app_log()->info("ndistats {} '{}': {}", i, outputs[i].name, status);
  }
}

}  // namespace autotest_cmd

}  // namespace tarnis::app
