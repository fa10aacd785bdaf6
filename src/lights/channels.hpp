#pragma once
// DMX channel lists of fixture types. A type's `channels` text names its
// channels in DMX order, separated by commas, semicolons or line breaks
// ("pan, pan_fine, tilt, dimmer"); each name is read into one function.
// Names are matched case-blind after blanks and hyphens become underscores
// ("Colour Wheel" and "colour-wheel" read as colour_wheel); a name that
// matches nothing still takes its channel, as `other`.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnis::lights {

// What one DMX channel of a fixture drives. The codes are stable.
enum class ChannelFunction : std::uint8_t {
  dimmer,
  dimmer_fine,
  red,
  green,
  blue,
  white,
  amber,
  uv,
  cyan,
  magenta,
  yellow,
  cto,
  color_wheel,
  pan,
  pan_fine,
  tilt,
  tilt_fine,
  zoom,
  strobe,
  gobo,
  gobo_rot,
  prism,
  prism_rot,
  frost,
  iris,
  other,  // takes a channel, drives nothing
};

// The functions of a channel text one by one, without building the list.
class ChannelIter {
 public:
  explicit ChannelIter(std::string_view text) : rest_(text) {}

  // The function of the next non-empty name, or none when the text is used
  // up.
  std::optional<ChannelFunction> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The channel list of a text, in order, duplicates kept.
std::vector<ChannelFunction> parse_channels(std::string_view text);

}  // namespace tarnis::lights
