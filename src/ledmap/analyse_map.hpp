#pragma once
// Finding the LED screens in an LED pixel map: a drawing in which every
// screen is a flat-coloured rectangle placed where its pixels sit in the
// composition, on a black or white background, often with thin panel grid
// lines, outline strokes and text labels inside the rectangles.
//
// The analysis works on a copy of at most 1600 pixels on the longer side:
//   1. flood fill of same-coloured, non-background pixels into regions;
//   2. regions that are solid (filled boxes with a body, not frames,
//      strokes or the rim of blended pixels the shrink lays around a box)
//      and of similar mean colour are joined across gaps of up to 16
//      pixels, so grid lines (white ones too) and labels do not split a
//      screen; fragments of the colour too thin to be solid (the panels of
//      a fine grid that the shrink blends into stripes) carry the look on
//      to up to 64 pixels, and a small screen's panels corner to corner;
//      joined boxes whose joint rectangle would cover another screen are
//      parted again, and a region of one colour that covers another screen
//      (two boxes a blur bridged) is cut in two along its weakest seam;
//   3. joined groups below 0.12 % of the picture (counting, for one of at
//      least half that, all pixels of its colour in its box: the panel
//      fragments of a small screen on a fine grid), and groups inside a group
//      more than three times their size (surrounded by its pixels), are
//      dropped; a patch of ink clear of every group, filling its box, is a
//      screen too: a panel grid finer than the working copy or a JPEG keeps
//      blends into a texture of no one colour, and is found that way;
//   4. each rectangle is scaled to full size and its edges are found again
//      on the full-size picture where the panels' colour ends (or, through
//      a JPEG that blurred the colour of the last lines, their brightness),
//      then grown over an outline stroke of up to 3 pixels in any colour
//      drawn around it (a line of its own, with the ground beyond it),
//      never over open ground nor into a neighbour (a band of outlines
//      between two fills drawn edge to edge is split between them, and a
//      neighbour's outline in this fill's colour is the neighbour's), nor
//      over a drop shadow on paper, nor over the single blended pixel a
//      JPEG leaves between fill and ground; a strip of
//      panels beyond the last grid line that a JPEG blurred off the colour
//      is taken in;
//   5. a side of a stroke that came apart from its frame (a thin strip
//      along a screen) is dropped, before the screen grows where its edges
//      show it already; no two regions overlap: a repeat or a frame round
//      a screen is dropped, an overlap cut back.
// The ground is what the map is drawn on: of near-black, near-white and the
// grey along the picture's edge, the one the edge reaches most pixels of
// (outlines drawn along the edge are thin; a pocket of ground between
// screens is ground however they bound it); paper off white is a ground of
// its own colour. On a dark ground near-black and near-white are
// background; on a light ground only near-white is, so that a dark-grey or
// black box drawn on paper is a screen; on a grey ground its grey and
// near-white are.
// The stages live in their own files (map_model.hpp lists them).
// Regions come out in reading order: twelve horizontal bands from the top,
// left to right within a band.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "ledmap/picture.hpp"
#include "project/sources.hpp"

namespace tarnis::ledmap {

// The longer side of the working copy.
inline constexpr std::uint32_t kWorkingSide = 1600;

// The regions of `picture`; empty for a picture smaller than 8 pixels on a
// side, all background, or holding only small or hollow shapes. Never
// fails. With TN_MAPDBG set, every join of two regions, every joined group
// and every screen's edges (found and grown) are described on standard
// error.
std::vector<project::MapRegion> analyse_map(const Picture& picture);

// The working copy's size for a picture of `width` × `height`: the longer
// side scaled to 1600 (never up), each side at least 8.
std::pair<std::uint32_t, std::uint32_t> working_size(std::uint32_t width, std::uint32_t height);

// The working copy itself, as packed RGB: the picture resized with a
// triangle filter on the byte values (sRGB bytes averaged as they are,
// since the colour tests compare bytes), the filter as wide as the shrink
// asks, edges clamped (picture::resize).
std::vector<std::uint8_t> working_copy(const Picture& picture, std::uint32_t width, std::uint32_t height);

// The first region whose rectangle holds the point (left and top edges
// inside, right and bottom edges outside), or none.
std::optional<std::size_t> region_at(std::span<const project::MapRegion> regions, float x, float y);

}  // namespace tarnis::ledmap
