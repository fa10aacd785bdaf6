#pragma once
// A Resolume media server's Advanced Output set-up as read from its XML file
// (the working file in its preferences, or a saved preset): the server's
// screens with their outputs, and the slices into which each screen cuts the
// composition. Read, never written.
//
// Coordinates: `input_quad`, `input_bounds` and the mask points are in
// composition pixels (origin top-left, y down); `output_quad` is in pixels of
// the screen's output. Orientations are radians.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/shown.hpp"
#include "project/screen.hpp"
#include "util/result.hpp"

namespace tarnis::resolume {

// What a screen sends its picture to. The one-byte codes are fixed.
// `None_` carries an underscore because X11 headers define `None`.
enum class OutputDevice : std::uint8_t { Display = 0, Virtual = 1, Ndi = 2, Syphon = 3, Spout = 4, None_ = 5 };

using Point = std::array<float, 2>;
using Quad = std::array<Point, 4>;
using Size = std::array<std::uint32_t, 2>;  // width, height

inline constexpr Quad kUnitQuad{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

struct Screen {
  std::string name = "Screen";
  std::string output_name;            // the output device's own name
  std::optional<Size> output_size;    // the output device's size, as read
  bool enabled = true;
  OutputDevice output = OutputDevice::None_;

  bool operator==(const Screen&) const = default;
};

struct Slice {
  std::string screen_name;  // its screen's name
  std::string name;         // "Slice n" when the file gives none
  std::string source = "0:1";  // "0:1" is the composition; anything else a single layer
  std::vector<project::Mask> masks;  // points in composition pixels
  std::uint64_t unique_id = 0;       // 0: none
  std::size_t screen = 0;            // index into ScreenSetup::screens (may be out of range)
  Quad input_quad = kUnitQuad;       // composition pixels, in file order
  Quad output_quad = kUnitQuad;      // output pixels, in file order
  std::array<float, 4> input_bounds{};  // x, y, w, h of `input_quad`
  float input_orientation = 0;
  float output_orientation = 0;
  bool enabled = true;
  bool polygon = false;  // read from a "Polygon" element
  bool warped = false;   // a homography or a Bezier warp bends the output
  std::uint8_t flip = 0;  // bit 0 mirrors left-right, bit 1 top-bottom

  bool operator==(const Slice&) const = default;
};

struct ScreenSetup {
  std::string name;
  std::string version;  // "major.minor.micro", "?" for a missing part
  std::vector<Screen> screens;
  std::vector<Slice> slices;  // of all screens, in document order
  std::uint64_t other_layers = 0;  // "Mask" and "Crop" layers, counted only
  // "DmxSlice" layers, counted only: they drive lights from the picture and
  // are never shown on a screen, so they are no slices here.
  std::uint64_t dmx_slices = 0;
  std::optional<Size> comp_size;   // as read; clamp where it is used
  // The root ScreenSetup's "presetFile", trimmed; empty when absent. While a
  // preset is active the server's preferences file holds only this pointer
  // and no screen; the set-up itself is in that preset (see setup_file.hpp).
  std::string preset_file;

  bool operator==(const ScreenSetup&) const = default;
};

// The message for a set-up that holds no slice, to be shown deferred: a
// set-up with DMX slices only says so, since those never sit on a screen.
i18n::Deferred no_slices_message(const ScreenSetup& setup);

// The label a slice is linked by: its screen's name, " / " and its name.
std::string slice_label(const Slice& slice);

// Bounds of what the reader accepts; beyond them it gives an error (with
// line and column) before or while parsing, so no file can make it use much
// memory or time.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxTags = 1'000'000;         // '<' characters
inline constexpr std::size_t kMaxEquals = 4'000'000;       // '=' characters (bounds attributes)
inline constexpr std::size_t kMaxDepth = 256;              // open elements
inline constexpr std::size_t kMaxPoints = 65'536;          // vertices kept per point list

// Reads a whole Advanced Output document (UTF-8). Errors: the XML reader's
// own, untranslated, with line and column, for a document that is malformed
// or out of bounds; "không phải file Advanced Output của Resolume",
// translated, for a well-formed document that holds no "ScreenSetup" element
// and no slice. A document that ends with elements still open is malformed,
// so a file caught half-written never replaces a good set-up.
util::Result<ScreenSetup> parse_screen_setup(std::string_view text);

// The device kind named by an output-device element name's rest after
// "OutputDevice" ("NDI", "Virtual", "SpoutOut", ...).
OutputDevice output_device_from(std::string_view rest);

}  // namespace tarnis::resolume
