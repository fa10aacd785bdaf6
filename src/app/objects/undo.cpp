#include "app/objects/undo.hpp"

#include <algorithm>
#include <bit>
#include <utility>
#include <variant>

#include "i18n/i18n.hpp"

namespace tarnis::app::objects {

namespace {

std::size_t screen_bytes(const project::ScreenConfig& s) {
  std::size_t n = sizeof(project::ScreenConfig) + s.name.size();
  n += s.rules.size() * sizeof(project::ScreenRule);
  for (const project::ScreenRule& rule : s.rules) {
    if (const auto* tag = std::get_if<project::TagRule>(&rule)) n += tag->name.size();
    if (const auto* material = std::get_if<project::MaterialRule>(&rule)) n += material->name.size();
  }
  if (s.slice) n += s.slice->size();
  n += s.masks.size() * sizeof(project::Mask);
  for (const project::Mask& mask : s.masks) {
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

EditsRecord EditsRecord::packed(const project::Edits& edits) {
  EditsRecord r;
  r.packed_ = true;
  std::size_t ids = 0;
  for (const project::ObjectEdit& e : edits.objects) ids += e.path.size();
  for (const project::Duplicate& d : edits.duplicates) ids += d.source.size();
  std::size_t chars = 0;
  for (const project::MaterialEdit& m : edits.materials) chars += m.name.size();
  r.ids_.reserve(ids);
  r.objects_.reserve(edits.objects.size());
  r.copies_.reserve(edits.duplicates.size());
  r.materials_.reserve(edits.materials.size());
  r.names_.reserve(chars);
  for (const project::ObjectEdit& e : edits.objects) {
    r.ids_.insert(r.ids_.end(), e.path.begin(), e.path.end());
    r.objects_.push_back(Object{e.xf, e.paint, static_cast<std::uint32_t>(e.path.size()), e.hidden, e.deleted});
  }
  for (const project::Duplicate& d : edits.duplicates) {
    r.ids_.insert(r.ids_.end(), d.source.begin(), d.source.end());
    r.copies_.push_back(Copy{d.xf, d.id, static_cast<std::uint32_t>(d.source.size())});
  }
  for (const project::MaterialEdit& m : edits.materials) {
    r.names_ += m.name;
    r.materials_.push_back(Material{m.color, static_cast<std::uint32_t>(m.name.size()), m.no_texture});
  }
  return r;
}

EditsRecord EditsRecord::taken(project::Edits&& edits) {
  EditsRecord r;
  r.taken_.objects = std::move(edits.objects);
  r.taken_.duplicates = std::move(edits.duplicates);
  r.taken_.materials = std::move(edits.materials);
  return r;
}

bool EditsRecord::same_as(const project::Edits& edits) const {
  if (!packed_) {
    return taken_.objects == edits.objects && taken_.duplicates == edits.duplicates &&
           taken_.materials == edits.materials;
  }
  if (objects_.size() != edits.objects.size() || copies_.size() != edits.duplicates.size() ||
      materials_.size() != edits.materials.size())
    return false;
  const auto same_ids = [&](std::size_t& at, std::uint32_t length, const std::vector<std::uint64_t>& path) {
    const bool same =
        path.size() == length && std::equal(path.begin(), path.end(), ids_.begin() + static_cast<std::ptrdiff_t>(at));
    at += length;
    return same;
  };
  std::size_t at = 0;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    const Object& o = objects_[i];
    const project::ObjectEdit& e = edits.objects[i];
    if (!same_ids(at, o.length, e.path) || o.xf != e.xf || o.paint != e.paint || o.hidden != e.hidden ||
        o.deleted != e.deleted)
      return false;
  }
  for (std::size_t i = 0; i < copies_.size(); ++i) {
    const Copy& c = copies_[i];
    const project::Duplicate& d = edits.duplicates[i];
    if (!same_ids(at, c.length, d.source) || c.id != d.id || c.xf != d.xf) return false;
  }
  std::size_t chars = 0;
  for (std::size_t i = 0; i < materials_.size(); ++i) {
    const Material& m = materials_[i];
    const project::MaterialEdit& e = edits.materials[i];
    if (std::string_view(names_).substr(chars, m.length) != e.name || m.color != e.color ||
        m.no_texture != e.no_texture)
      return false;
    chars += m.length;
  }
  return true;
}

void EditsRecord::restore(project::Edits& edits) && {
  if (!packed_) {
    edits.objects = std::move(taken_.objects);
    edits.duplicates = std::move(taken_.duplicates);
    edits.materials = std::move(taken_.materials);
    return;
  }
  const auto path_at = [&](std::size_t& at, std::uint32_t length) {
    const auto first = ids_.begin() + static_cast<std::ptrdiff_t>(at);
    at += length;
    return project::ObjectPath(first, first + length);
  };
  std::size_t at = 0;
  edits.objects.clear();
  edits.objects.reserve(objects_.size());
  for (const Object& o : objects_) edits.objects.push_back({path_at(at, o.length), o.xf, o.hidden, o.deleted, o.paint});
  edits.duplicates.clear();
  edits.duplicates.reserve(copies_.size());
  for (const Copy& c : copies_) edits.duplicates.push_back({path_at(at, c.length), c.id, c.xf});
  edits.materials.clear();
  edits.materials.reserve(materials_.size());
  std::size_t chars = 0;
  for (const Material& m : materials_) {
    edits.materials.push_back({names_.substr(chars, m.length), m.color, m.no_texture});
    chars += m.length;
  }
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
  return append(label, now, screens, edits, std::move(settings));
}

bool UndoHistory::push_with_screens(std::string_view label, UndoClock::time_point now,
                                    std::vector<project::ScreenConfig> screens_before, const project::Edits& edits,
                                    std::optional<UndoSettings> settings) {
  if (merges(label, now)) return false;
  return append(label, now, std::move(screens_before), edits, std::move(settings));
}

bool UndoHistory::append(std::string_view label, UndoClock::time_point now,
                         std::vector<project::ScreenConfig> screens, const project::Edits& edits,
                         std::optional<UndoSettings> settings) {
  UndoStep step;
  step.label = std::string(label);
  step.bytes = undo_bytes(label, screens, edits);
  step.screens = std::move(screens);
  step.settings = std::move(settings);
  step.bytes += settings_bytes(step.settings);
  step.edits = EditsRecord::packed(edits);
  if (undo_.size() >= kMaxUndoSteps) {
    bytes_ -= undo_.front().bytes;
    undo_.pop_front();
  }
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
  outcome.edits_changed = !restored.edits.same_as(edits);

  // The current state goes to the other list as it is: moved, not copied.
  UndoStep current;
  current.label = restored.label;
  current.bytes = undo_bytes(current.label, screens, edits);
  current.screens = std::move(screens);
  current.edits = EditsRecord::taken(std::move(edits));
  // The settings travel only with the steps that set them: the way back
  // holds the ones the step's settings replace.
  if (restored.settings && settings != nullptr) {
    if (!restored.settings->extra_comps) settings->extra_comps.reset();
    outcome.settings_changed = *restored.settings != *settings;
    current.settings = std::exchange(*settings, std::move(*restored.settings));
    current.bytes += settings_bytes(current.settings);
  }
  screens = std::move(restored.screens);
  std::move(restored.edits).restore(edits);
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
