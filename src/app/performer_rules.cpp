/*
 * Edits the hand-placed list and the placing pair in place, with no state of its own. An empty
 * `custom` means the automatic layout, so filling or clearing it switches modes. The bool results
 * of the edits tell the caller whether the data changed.
 */
#include "app/performer_rules.hpp"

#include "performers/placement.hpp"
#include "performers/stage_area.hpp"

namespace tarnis::app {

namespace {
// Exclusive: 3 rows start open, 4 start closed.
constexpr std::size_t kRowsOpenBelow = 4;
}

bool row_starts_open(std::size_t count) { return count < kRowsOpenBelow; }

void place_each_person(project::PerformerSettings& settings, const performers::StageArea& area) {
  settings.custom = performers::positions_for(settings, area);
}

bool add_performer(std::vector<project::Performer>& custom) {
  if (custom.empty()) return false;
  project::Performer added = custom.back();
  added.x += kAddedPerformerStep;
  added.singer = false;
  custom.push_back(added);
  return true;
}

bool remove_performer(std::vector<project::Performer>& custom, std::size_t index, bool& placing) {
  // Cleared even when nothing is removed. Erasing shifts later entries down: with index 3 being
  // placed, removing 1 would leave 3 naming the next person.
  placing = false;
  if (index >= custom.size()) return false;
  custom.erase(custom.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void automatic_layout(project::PerformerSettings& settings, bool& placing) {
  settings.custom.clear();
  placing = false;
}

bool being_placed(bool placing, std::size_t placing_index, std::size_t row) { return placing && placing_index == row; }

void toggle_placing(bool& placing, std::size_t& placing_index, std::size_t row) {
  if (being_placed(placing, placing_index, row)) {
    placing = false;
    return;
  }
  placing = true;
  placing_index = row;
}

bool set_female(project::Performer& performer, bool female) {
  // Choosing the current value again reports no change.
  if (performer.female == female) return false;
  performer.female = female;
  return true;
}

bool shows_dress(const project::Performer& performer) { return performer.female; }

}  // namespace tarnis::app
