#pragma once
// Mapping a linked slice onto its LED screen: the screen takes exactly the
// part of the picture the media server sends to that slice, either from the
// composition (the slice's input rectangle) or from the screen's own output
// stream (the slice's output rectangle, which already carries the server's
// layer routing and colour).

#include <array>
#include <span>
#include <vector>

#include "project/screen.hpp"
#include "resolume/screen_setup.hpp"

namespace tarnis::resolume {

// Writes the slice into the screen's `rect`, `quad` (absent for a plain
// rectangle in corner order), `masks` (relative to `rect`; none from the
// output), `slice`, `slice_id` (absent for id 0) and `slice_out`. From the
// output the corners follow the slice's flip; the orientations are not
// used. A slice without width or height (under 0.001) leaves the screen
// untouched, its old link included.
void slice_uv_quad(project::ScreenConfig& screen, const Slice& slice, bool from_output);

// The masks with every point made relative to `rect` (x, y, w, h):
// ((x − rect x) / w, (y − rect y) / h).
std::vector<project::Mask> normalise_slice_masks(std::span<const project::Mask> masks, const std::array<float, 4>& rect);

}  // namespace tarnis::resolume
