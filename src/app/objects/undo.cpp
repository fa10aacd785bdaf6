#include "app/objects/undo.hpp"

#include <algorithm>
#include <bit>
#include <utility>
#include <variant>

#include "i18n/i18n.hpp"

namespace tarnis::app::objects {

namespace {

// The screen's own size and what its fields hold on the heap. The
// structured binding names every field: a field added to the screen does
// not compile until it is listed here, and counted if it holds memory.
std::size_t screen_bytes(const project::ScreenConfig& s) {
  [[maybe_unused]] const auto& [name, enabled, rules, rect, projection, projection_set, rotation, flip_x, flip_y,
                                front_angle_deg, flip_facing, brightness, slice, kind, input, opacity, dropped,
                                drop_started, turn, quad, masks, frame, slice_id, slice_out] = s;
  std::size_t n = sizeof(project::ScreenConfig) + name.size();
  n += rules.size() * sizeof(project::ScreenRule);
  for (const project::ScreenRule& rule : rules) {
    if (const auto* tag = std::get_if<project::TagRule>(&rule)) n += tag->name.size();
    if (const auto* material = std::get_if<project::MaterialRule>(&rule)) n += material->name.size();
  }
  if (slice) n += slice->size();
  n += masks.size() * sizeof(project::Mask);
  for (const project::Mask& mask : masks) {
    n += mask.contours.size() * sizeof(std::vector<project::RectPoint>);
    for (const auto& contour : mask.contours) n += contour.size() * sizeof(project::RectPoint);
  }
  return n;
}

void append_number(std::string& key, std::uint64_t value) {
  key += std::to_string(value);
  key += ',';
}

void append_text(std::string& key, std::string_view text) {
  // Length first, so that no name can imitate the fields after it.
  append_number(key, text.size());
  key += text;
  key += ',';
}

// What a step's settings add to its estimate: the comp list it may hold.
std::size_t settings_bytes(const std::optional<UndoSettings>& settings) {
  if (!settings || !settings->extra_comps) return 0;
  return settings->extra_comps->size() * sizeof(project::CompSource);
}

}  // namespace

std::size_t undo_bytes(std::string_view label, const std::vector<project::ScreenConfig>& screens,
                       const project::Edits& edits) {
  std::size_t n = sizeof(UndoStep) + label.size();
  for (const project::ScreenConfig& s : screens) n += screen_bytes(s);
  n += edits.objects.size() * sizeof(project::ObjectEdit);
  for (const project::ObjectEdit& e : edits.objects) n += e.path.size() * sizeof(std::uint64_t);
  n += edits.duplicates.size() * sizeof(project::Duplicate);
  for (const project::Duplicate& d : edits.duplicates) n += d.source.size() * sizeof(std::uint64_t);
  n += edits.materials.size() * sizeof(project::MaterialEdit);
  for (const project::MaterialEdit& m : edits.materials) n += m.name.size();
  return n;
}

// The outlines a test pattern draws: each enabled screen's name and
// rectangle on its comp.
bool pattern_differs(const std::vector<project::ScreenConfig>& a, const std::vector<project::ScreenConfig>& b) {
  return !std::equal(a.begin(), a.end(), b.begin(), b.end(),
                     [](const project::ScreenConfig& x, const project::ScreenConfig& y) {
                       return x.name == y.name && x.rect == y.rect && x.input == y.input && x.enabled == y.enabled;
                     });
}

std::string screen_keys(const std::vector<project::ScreenConfig>& screens) {
  std::string key;
  for (const project::ScreenConfig& s : screens) {
    key += '[';
    for (const project::ScreenRule& rule : s.rules) {
      if (const auto* tag = std::get_if<project::TagRule>(&rule)) {
        key += 'T';
        append_text(key, tag->name);
      } else if (const auto* material = std::get_if<project::MaterialRule>(&rule)) {
        key += 'M';
        append_text(key, material->name);
      } else if (const auto* instance = std::get_if<project::InstanceRule>(&rule)) {
        key += 'I';
        append_number(key, instance->id);
      }
    }
    key += '|';
    // The bits, not a rounded print: any change of the angle is a change.
    append_number(key, std::bit_cast<std::uint32_t>(s.front_angle_deg));
    append_number(key, s.enabled ? 1 : 0);
    append_number(key, static_cast<std::uint64_t>(s.projection));
    // Whether the user chose the projection decides it as much as the choice.
    append_number(key, s.projection_set ? 1 : 0);
    append_number(key, s.flip_facing ? 1 : 0);
    append_number(key, static_cast<std::uint64_t>(s.kind));
    key += ']';
  }
  return key;
}

bool UndoHistory::merges(std::string_view label, UndoClock::time_point now) {
  if (!last_push_ || last_push_->label != label) return false;
  const UndoClock::duration gap = now - last_push_->time;
  const float seconds =
      gap.count() <= 0 ? 0.0f : std::chrono::duration_cast<std::chrono::duration<float>>(gap).count();
  if (seconds >= kUndoMergeSeconds) return false;
  // Renewed on every merged push, so a drag of any length stays one step.
  last_push_->time = now;
  return true;
}

bool UndoHistory::push(std::string_view label, UndoClock::time_point now,
                       const std::vector<project::ScreenConfig>& screens, const project::Edits& edits,
                       std::optional<UndoSettings> settings) {
  if (merges(label, now)) return false;
  UndoStep step = recycled_step();
  step.screens = screens;
  return append(std::move(step), label, now, edits, std::move(settings));
}

bool UndoHistory::push_with_screens(std::string_view label, UndoClock::time_point now,
                                    std::vector<project::ScreenConfig> screens_before, const project::Edits& edits,
                                    std::optional<UndoSettings> settings) {
  if (merges(label, now)) return false;
  UndoStep step = recycled_step();
  step.screens = std::move(screens_before);
  return append(std::move(step), label, now, edits, std::move(settings));
}

UndoStep UndoHistory::recycled_step() {
  if (undo_.size() < kMaxUndoSteps) return {};
  // The oldest step goes; its lists keep their memory, and the copies
  // assigned into them reuse it (a list of the same shape, as successive
  // steps mostly are, is copied without allocating).
  bytes_ -= undo_.front().bytes;
  UndoStep step = std::move(undo_.front());
  undo_.pop_front();
  return step;
}

bool UndoHistory::append(UndoStep step, std::string_view label, UndoClock::time_point now,
                         const project::Edits& edits, std::optional<UndoSettings> settings) {
  step.label.assign(label);
  step.bytes = undo_bytes(label, step.screens, edits);
  step.settings = std::move(settings);
  step.bytes += settings_bytes(step.settings);
  step.objects = edits.objects;
  step.duplicates = edits.duplicates;
  step.materials = edits.materials;
  bytes_ += step.bytes;
  undo_.push_back(std::move(step));
  for (const UndoStep& dropped : redo_) bytes_ -= dropped.bytes;
  redo_.clear();
  trim(undo_);
  if (last_push_) {
    last_push_->label.assign(label);
    last_push_->time = now;
  } else {
    last_push_ = LastPush{std::string(label), now};
  }
  return true;
}

void UndoHistory::trim(const std::deque<UndoStep>& keep) {
  while (bytes_ > memory_limit_) {
    const std::size_t undo_floor = &keep == &undo_ ? 1 : 0;
    const std::size_t redo_floor = &keep == &redo_ ? 1 : 0;
    if (undo_.size() > undo_floor) {
      bytes_ -= undo_.front().bytes;
      undo_.pop_front();
    } else if (redo_.size() > redo_floor) {
      bytes_ -= redo_.front().bytes;
      redo_.pop_front();
    } else {
      break;
    }
  }
}

std::optional<UndoOutcome> UndoHistory::undo_redo(bool redo, std::vector<project::ScreenConfig>& screens,
                                                  project::Edits& edits, std::optional<std::size_t> selected_screen,
                                                  UndoSettings* settings) {
  std::deque<UndoStep>& source = redo ? redo_ : undo_;
  std::deque<UndoStep>& target = redo ? undo_ : redo_;
  if (source.empty()) return std::nullopt;
  UndoStep restored = std::move(source.back());
  source.pop_back();
  bytes_ -= restored.bytes;

  UndoOutcome outcome;
  outcome.screens_changed = screen_keys(restored.screens) != screen_keys(screens);
  outcome.pattern_changed = pattern_differs(restored.screens, screens);
  outcome.edits_changed = restored.objects != edits.objects || restored.duplicates != edits.duplicates ||
                          restored.materials != edits.materials;

  // The current state goes to the other list as it is: moved, not copied.
  UndoStep current;
  current.label = restored.label;
  current.bytes = undo_bytes(current.label, screens, edits);
  current.screens = std::move(screens);
  current.objects = std::move(edits.objects);
  current.duplicates = std::move(edits.duplicates);
  current.materials = std::move(edits.materials);
  // The settings travel only with the steps that set them: the way back
  // holds the ones the step's settings replace.
  if (restored.settings && settings != nullptr) {
    if (!restored.settings->extra_comps) settings->extra_comps.reset();
    outcome.settings_changed = *restored.settings != *settings;
    current.settings = std::exchange(*settings, std::move(*restored.settings));
    current.bytes += settings_bytes(current.settings);
  }
  screens = std::move(restored.screens);
  edits.objects = std::move(restored.objects);
  edits.duplicates = std::move(restored.duplicates);
  edits.materials = std::move(restored.materials);
  bytes_ += current.bytes;
  target.push_back(std::move(current));
  trim(target);
  last_push_.reset();

  outcome.selected_screen = selected_screen && *selected_screen < screens.size() ? selected_screen : std::nullopt;
  outcome.toast = redo ? i18n::deferred_keys(i18n::key("Làm lại: {}"), restored.label)
                       : i18n::deferred_keys(i18n::key("Hoàn tác: {}"), restored.label);
  return outcome;
}

void UndoHistory::clear() {
  undo_.clear();
  redo_.clear();
  last_push_.reset();
  bytes_ = 0;
}

}  // namespace tarnis::app::objects
