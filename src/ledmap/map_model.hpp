#pragma once
// The model the map analysis works from. A map is a ground (black, white,
// paper, grey), screens drawn on it as filled rectangles (a flat colour, or
// panels of one or two colours in a grid), and marks that belong to a
// screen (outline strokes, labels, diagonals, grid lines) or to none
// (shadows, titles), seen through a rendering that blurs (JPEG, the
// shrink to the working copy, smoothing). The stages, each in its file:
//   ground.hpp      what the map is drawn on;
//   fills.hpp       flat areas of one colour, joined across grid lines;
//   screens.hpp     the fills that are screens, and screens drawn as texture;
//   edges.hpp       each screen's edges on the full-size picture, grown over
//                   the outline drawn round it;
//   grid_lines.hpp  how a screen's grid lines show there, blended by a
//                   smoothed re-export;
//   rectangles.hpp  the rectangles kept apart, and their order.
// Every threshold the stages share is named here, in one table.

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarnis::ledmap::analysis {

// Colour tests on 8-bit channels. Background is near black in every
// channel, not dark by luma: pure red and pure blue have a low luma and are
// the commonest screen colours of a map.
inline constexpr int kBackgroundChannel = 70;
inline constexpr int kNearWhite = 236;
inline constexpr int kSameColour = 1600;     // squared distance below: same colour
inline constexpr int kSimilarMeans = 1155;   // squared distance at most: similar means (joining)
inline constexpr std::uint64_t kMinRegionPixels = 6;
inline constexpr int kJoinReach = 16;        // pixels looked across, and the box gap allowed
inline constexpr int kWhiteLine = 2;         // the widest white line looked across
inline constexpr int kEdgeSamples = 24;
inline constexpr int kMaxGrow = 3;  // pixels an edge may grow over an outline stroke
inline constexpr int kSharedBand = 2 * kMaxGrow + 2;  // the widest band of two outlines between fills
inline constexpr double kMinGroupShare = 0.0012;
inline constexpr int kBands = 12;
// Working pixels in from the picture's edge where the ground is looked for:
// a frame drawn round the whole map is thinner.
inline constexpr std::uint32_t kEdgeBand = 8;
// A light ground's mean is paper of its own colour when it lies off white
// by more than its own noise can move it: kNoiseSpan times the noise
// measured on it, and never less than 8 levels a channel (a clean picture
// measures no noise).
inline constexpr double kNoiseSpan = 3;
inline constexpr double kPaperOffWhiteLevels = 8;

// Brightness (luma, 0-255) and colour (the two chroma channels of a JPEG)
// steps. A JPEG keeps brightness at full resolution and colour at half:
// its ringing moves a flat area's brightness by a few levels, while it
// smears colour a pixel or two across an edge.
inline constexpr double kLumaNoise = 12;      // levels apart: another brightness, not a JPEG's ringing
inline constexpr double kLumaNear = 16;       // within: a line keeps the fill's brightness beside a stroke
inline constexpr double kLumaStripApart = 10; // fill and ground nearer: brightness tells no strip of panels
inline constexpr double kLumaClear = 24;      // levels apart: clearly not the ground's brightness
inline constexpr double kLumaBrightStrip = 40;  // fill this far off the ground: a strip told by brightness alone
inline constexpr double kLumaSmear = 8;       // within: the ground's brightness under a smear of colour
inline constexpr double kChromaApart = 16;    // chroma this far from the ground's: a hue of its own
inline constexpr double kChromaOffHue = 24;   // chroma off the fill's hue line by more: another hue
inline constexpr double kChromaSmear = 12;    // chroma off the ground-to-fill line by more: no smear of the fill
// Shares of a mix of two colours.
inline constexpr double kStripShare = 0.25;   // a strip line found by brightness holds this much of the fill
inline constexpr double kStripHue = 0.2;      // and at least this much of its hue
inline constexpr double kShareAgree = 0.35;   // brightness and colour tell a blurred fill's share alike within
inline constexpr double kShareSlack = 0.15;   // a smear's share strays past 0 and 1 by no more
// Lines looked at across an edge.
inline constexpr int kLookMargins = 8;        // the colour is first met within this many margins of the edge
inline constexpr int kLookExtra = 32;         // and as many pixels more
inline constexpr int kMissedLines = 2;        // lines in a row without the colour end the look
inline constexpr int kBlurredLines = 2;       // lines of the fill's brightness beside a grid line looked across
inline constexpr int kStrokeLinesMin = 3;     // a stroke of the fill's brightness: this many lines
inline constexpr int kStrokeLinesMax = 5;     // to this many
inline constexpr int kStripLines = 3;         // the widest strip of panels a JPEG blurs off an edge
inline constexpr int kStagger = 2;            // pixels a sample is moved off a grid line
inline constexpr int kLongestRun = kMaxGrow + 3;  // the longest run of pixels read as a stroke
// A drop shadow on paper: the ground darkened by up to this many levels,
// with no more hue than this, fading out within this many pixels.
inline constexpr double kShadowDepth = 120;
// An outline stands apart from the ground by twice the same-colour
// distance (squared here); a band nearer the paper, darker and of no hue
// of its own, is a shadow however it lies.
inline constexpr int kOutlineApart = 4 * kSameColour;
inline constexpr int kShadeSpread = 32;
inline constexpr int kShadowReach = 16;
inline constexpr int kShadowPlateau = 2;  // pixels of one darkness: the flat of a shadow
// A stroke's colour is the mean of its pixels within this share (in tenths)
// of its farthest pixel's distance from fill and ground: wider where only
// the colour tells it from the ground, which a JPEG fades on its sides.
inline constexpr int kCoreTenths = 5;
inline constexpr int kColourCoreTenths = 7;
// Screens in the working copy.
inline constexpr int kCoverTenths = 9;        // a group covers another holding this share of its box
inline constexpr int kMaxCuts = 8;            // rounds of cutting a covering group
inline constexpr int kTexturedQuarters = 3;   // a patch of ink filling this many quarters of its box is a screen
inline constexpr int kHollowTenths = 5;        // a box this share of ground is a frame, no screen
// Binning colours to find the commonest. A fill's colour through a JPEG
// spreads over a few levels a channel, a bin counts with its neighbours.
inline constexpr int kColourBinBits = 4;      // fill colours: bins of 16 levels a channel
inline constexpr int kGreyStep = 8;           // the edge's grey: bins of 8 levels
inline constexpr int kGreySpread = 24;        // channels spread wider: a hue, no grey
// Rectangles at full size. Sizes in working pixels are scaled by one
// working pixel in full-size pixels, rounded up.
inline constexpr int kEdgeMargin = 3;         // full-size pixels an edge is looked for beyond a working pixel
inline constexpr int kThinStrip = 6;          // working pixels: a strip this thin may be a stroke's side
inline constexpr float kStripLength = 3;      // a strip is this many times as long as it is thin
inline constexpr float kStripBeside = 3;      // and runs along a region this many times its size
inline constexpr float kAlongGap = 2;         // at most this many pixels off that region or into it
inline constexpr float kAlongShare = 0.8F;    // over this share of its length
inline constexpr double kStripMixLow = 0.2;   // a blurred strip holds this share of the fill's colour
inline constexpr double kStripMixHigh = 0.9;  // to this share, the rest the ground's
inline constexpr float kShadowAlong = 0.5F;   // a shadow runs along its screen over this share of its length
inline constexpr double kRepeatShare = 0.5;   // two regions sharing this share of the smaller: one is a repeat

// Panel grids re-exported with smoothing: a panel's border is a blend of
// its fill with the grid line and the ground, as wide as the scaling.
inline constexpr double kSoftFillShare = 0.5;  // a border pixel with more of the fill than the ground is the fill's
inline constexpr int kGridLineMost = 6;        // the widest grid line, in lines, a scaled grid shows
inline constexpr std::uint32_t kGridLineLength = 4;  // a grid line is this many times as long as it is wide
inline constexpr int kGridLinePoints = 8;      // points along a grid line looked out of, to its sides
// A grid line of a shade of the fill this far from the ground (squared):
// its own colour, blurred, tells the screen's last column from the ground.
inline constexpr int kGridLineApart = 2 * kSameColour;

// Pixels lightening past a shade's darkest, beside an edge: wider than an
// antialiased edge's one, the fade of a drop shadow.
inline constexpr int kShadowRamp = 2;
// Pixels of a shade beside a fill, the fewest a drop shadow shows there.
inline constexpr int kShadowMin = 2;

// Outline strokes through antialiasing and a JPEG: how wide a stroke is,
// and the sides of a frame that came apart.
// A stroke's core, where it stands off the line from fill to ground: the
// pixels this share (in tenths, squared) as far off it as the farthest. A
// blend covered less than 0.84 by the stroke lies nearer the line.
inline constexpr int kOffLineCoreTenths = 7;
// Lines on either side of a stroke that a blur carries a part of it into:
// an antialiased edge one, a JPEG's colour at half resolution two.
inline constexpr int kBlurReach = 2;
// How much a colour step counts beside a brightness step in telling the
// mix of two colours through a JPEG: its colour, at half resolution, is
// smeared over the pixels round an edge (and clamped where saturated).
inline constexpr double kChromaTrust = 1.0 / 16;
// A frame's side that shows both its corners (it reaches past the screen
// by its own width at each end) may be this many times as thick as a
// strip that is a stroke's side (kThinStrip).
inline constexpr float kFrameSideThin = 2;

// Drop shadows on paper, beside the screen that casts them.
// The part of a shadow a screen leaves free lies past the screen's
// outline: as many lines off the fill as the widest outline grown over,
// and the blur of that outline's outer side.
inline constexpr int kShadowGap = kMaxGrow + kBlurReach;

// Outlines of one colour where two screens meet. A band of a fill's pixels
// no thicker than this (an outline of up to kMaxGrow pixels, and a pixel of
// its blur) is no part of the fill's body: the outline of a neighbour
// drawn in the fill's colour, that a JPEG joined to the fill.
inline constexpr int kOutlineRunMost = kMaxGrow + 1;

using Rgb = std::array<int, 3>;

// Brightness (luma, 0-255) of a colour or a pixel, as a JPEG keeps it at
// full resolution.
template <typename P>
inline double luma(const P& c) {
  return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

// Near white: every channel above 236, or within the same-colour distance
// of pure white (the tinted whites a JPEG leaves beside a saturated box).
inline bool near_white(const std::uint8_t* p) {
  if (p[0] > kNearWhite && p[1] > kNearWhite && p[2] > kNearWhite) return true;
  const int dr = 255 - p[0];
  const int dg = 255 - p[1];
  const int db = 255 - p[2];
  return dr * dr + dg * dg + db * db < kSameColour;
}
inline bool near_black(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}) < kBackgroundChannel; }

inline int distance2(const std::uint8_t* p, const Rgb& c) {
  const int dr = p[0] - c[0];
  const int dg = p[1] - c[1];
  const int db = p[2] - c[2];
  return dr * dr + dg * dg + db * db;
}

inline int distance2(const Rgb& a, const Rgb& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// What the map is drawn on. On a dark ground near-black and near-white
// (labels) are background; on a light ground only near-white is: whatever
// is drawn on paper is ink, so a dark-grey or black box is a screen there,
// and black strokes are lines of their own. A grey ground is background
// in its own grey, and near-white labels are too.
struct Ground {
  enum Kind { Dark, Light, Grey } kind = Dark;
  Rgb grey{};
  // The spread of the ground's pixels about their mean, in levels a
  // channel (root mean square): 0 on a clean picture, a few through a
  // JPEG or a scan.
  double noise = 0;

  bool operator==(Kind k) const { return kind == k; }
  Rgb colour() const {
    switch (kind) {
      case Dark: return {0, 0, 0};
      case Light: return {255, 255, 255};
      case Grey: return grey;
    }
    return grey;
  }
  // A pixel of the ground itself (not a label drawn on it): where an
  // outline stroke ends on its far side.
  bool is_ground(const std::uint8_t* p) const {
    switch (kind) {
      case Dark: return near_black(p);
      case Light: return near_white(p);
      case Grey: return distance2(p, grey) < kSameColour;
    }
    return false;
  }
};

inline bool background(const std::uint8_t* p, const Ground& ground) {
  return near_white(p) || (ground == Ground::Dark && near_black(p)) ||
         (ground == Ground::Grey && distance2(p, ground.grey) < kSameColour);
}

}  // namespace tarnis::ledmap::analysis
