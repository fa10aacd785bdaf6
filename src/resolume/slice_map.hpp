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
// rectangle), `masks` (relative to `rect`; none from the output), `slice`,
// `slice_id` (absent for id 0) and `slice_out`.
//
// The server pairs input corner i with output corner i and lists a turned
// slice from another corner, so the corners are first put in the raster
// order of the output rectangle (each corner of its bounding box, top-left,
// top-right, bottom-right, bottom-left, paired with the nearest listed
// corner). From the output the slice is then its raster region, mirrored by
// the slice's flip; from the composition, the input corners in that order:
// a slice turned alike on both sides is a plain rectangle, and one whose
// input is turned against its output keeps that turn as `quad`. A
// normalised corner within a pixel (and 1% of the side) of an edge is put
// on it. The orientations are not used. A slice without width or height
// (under 0.001, or not finite) leaves the screen untouched, its old link
// included, and answers false.
bool slice_uv_quad(project::ScreenConfig& screen, const Slice& slice, bool from_output);

// Whether a slice is too damaged to link: a corner or a bound that is not a
// finite number or lies more than 1e6 pixels from the origin (corners of
// ±3e38 are finite, their difference is not). Nothing else: the server lets
// slices overhang their output and the composition by any amount. Such a
// slice is never linked.
bool slice_damaged(const Slice& slice);

// The masks with every point made relative to `rect` (x, y, w, h):
// ((x − rect x) / w, (y − rect y) / h).
std::vector<project::Mask> normalise_slice_masks(std::span<const project::Mask> masks, const std::array<float, 4>& rect);

}  // namespace tarnis::resolume
