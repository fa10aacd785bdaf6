#pragma once
// The performers list's edits without widgets: turning the automatic layout
// into a hand-placed list and back, adding and removing people, the
// place-with-the-mouse toggle and which rows start open. The Audience tab's
// performers section asks for these; the 3D view carries out the placing
// click itself.
//
// Placing state is the App's pair (`placing`, `placing_index`): while
// `placing` is on, the view's next click moves custom[placing_index]. Every
// edit that removes people ends it, so the index never outlives its entry.

#include <cstddef>
#include <vector>

#include "project/audience.hpp"

namespace tarnis::performers {
struct StageArea;
}

namespace tarnis::app {

// How far across the stage an added performer stands from the one it was
// copied from, metres.
inline constexpr float kAddedPerformerStep = 1.2f;

// Whether a list of `count` performers shows its rows open before the user
// opens or closes any: short lists open, long ones stay compact.
bool row_starts_open(std::size_t count);

// The automatic layout on `area` becomes the hand-placed list.
void place_each_person(project::PerformerSettings& settings, const performers::StageArea& area);

// Appends a dancer copied from the last performer, kAddedPerformerStep
// further across; every other field is the copy's. An empty list stays
// empty (false).
bool add_performer(std::vector<project::Performer>& custom);

// Removes custom[index] (an index past the end removes nothing) and ends
// placing; true when someone was removed.
bool remove_performer(std::vector<project::Performer>& custom, std::size_t index, bool& placing);

// Drops the hand-placed list: the automatic layout decides again.
void automatic_layout(project::PerformerSettings& settings, bool& placing);

// Whether `row` is the one the view's next click places.
bool being_placed(bool placing, std::size_t placing_index, std::size_t row);

// The place-with-the-mouse button of `row`: ends placing when that row is
// being placed, else makes `row` the one to place.
void toggle_placing(bool& placing, std::size_t& placing_index, std::size_t row);

// Woman or man. `dress` stays as it was: it is only hidden for a man, so
// switching back brings the dress back.
bool set_female(project::Performer& performer, bool female);

// Whether the dress checkbox is offered.
bool shows_dress(const project::Performer& performer);

}  // namespace tarnis::app
