#pragma once
// The screen list's rules without widgets: what a row says, which rows are
// selected, and how a click, Ctrl+click, "Chọn hết" and a shorter list
// change the selection.
//
// The selection is two parts kept on the App: the primary screen (the one
// the editor and the pixel map edit) and the multi-selection (further
// screens whose pictures turn together; it may hold the primary). Indices
// may point past the list after screens were removed elsewhere: every rule
// here checks them against the row count it is given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "project/screen.hpp"

namespace tarnis::scene {
struct Scene;
}

namespace tarnis::app {

// The area of screen `index`'s surface in square metres, 0 without a scene
// or when the scene has no surface with that index (it may lag the list).
float screen_row_area(const scene::Scene* scene, std::size_t index);

// What follows the name and area, shown as is: " · Gauze" or " · Kabuki"
// for a fabric, then " · comp N" with N = input + 1 for any comp but the
// main one (counted in 64 bits: the last input reads 4294967296).
std::string screen_row_tags(project::ScreenKind kind, std::uint32_t input);

// How many enabled screens of the main comp reach past its edges, so that a
// part of their picture stays black.
std::size_t screens_outside_comp(std::span<const project::ScreenConfig> screens, std::array<std::uint32_t, 2> comp);

// The row's text: "name  (48 m²)" and the tags when the area is positive,
// else the translated "name  (không có mặt)" and the tags (an area that is
// not a number has no faces either).
std::string screen_row_text(const project::ScreenConfig& screen, float area);

// Whether row `index` is drawn selected: it is the primary or in the
// multi-selection.
bool screen_row_selected(std::optional<std::size_t> selected, std::span<const std::size_t> multi,
                         std::size_t index);

// Drops the entries of `multi` that are not below `count`; the others keep
// their order.
void prune_multi_selection(std::vector<std::size_t>& multi, std::size_t count);

// A click on row `index` of `count`. Without Ctrl the multi-selection is
// emptied. With Ctrl the primary (when it names a row) joins the
// multi-selection first, then `index` is toggled in it. Either way `index`
// becomes the primary, so a row Ctrl-clicked out of the group stays
// highlighted as the one being edited.
void click_screen_row(std::optional<std::size_t>& selected, std::vector<std::size_t>& multi, std::size_t index,
                      std::size_t count, bool ctrl);

// "Chọn hết": every row joins the multi-selection, in order; with rows and
// no primary, row 0 becomes the primary.
void select_all_screens(std::optional<std::size_t>& selected, std::vector<std::size_t>& multi, std::size_t count);

// Removes the screens at `indices` from `screens` (an index past the end
// or given twice removes nothing more); the others keep their order.
void remove_screens(std::vector<project::ScreenConfig>& screens, std::span<const std::size_t> indices);

}  // namespace tarnis::app
