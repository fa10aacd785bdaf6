/*
 * Turns a channel text into function codes, one name at a time. `parse_channels` pulls from a
 * `ChannelIter` until it gives none; each pull cuts the next piece off the text, normalises it and
 * looks it up in one table shared by all calls. The iterator holds only a view, so the text must
 * outlive it.
 */
#include "lights/channels.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "util/text.hpp"

namespace tarnis::lights {

namespace {

const std::unordered_map<std::string_view, ChannelFunction>& channel_words() {
  using F = ChannelFunction;
  // Built on the first call and kept. Keys must be lower case with underscores, because `next`
  // normalises a name before the lookup; a key with a capital, blank or hyphen would never match.
  static const std::unordered_map<std::string_view, ChannelFunction> words{
      {"dimmer", F::dimmer},
      {"dim", F::dimmer},
      {"int", F::dimmer},
      {"intensity", F::dimmer},
      {"master", F::dimmer},
      {"dimmer_fine", F::dimmer_fine},
      {"dim_fine", F::dimmer_fine},
      {"dimmer16", F::dimmer_fine},
      {"intensity_fine", F::dimmer_fine},
      {"red", F::red},
      {"r", F::red},
      {"green", F::green},
      {"g", F::green},
      {"blue", F::blue},
      {"b", F::blue},
      {"white", F::white},
      {"w", F::white},
      {"amber", F::amber},
      {"a", F::amber},
      {"uv", F::uv},
      {"cyan", F::cyan},
      {"c", F::cyan},
      {"magenta", F::magenta},
      {"m", F::magenta},
      {"yellow", F::yellow},
      {"y", F::yellow},
      {"cto", F::cto},
      {"color_wheel", F::color_wheel},
      {"colour_wheel", F::color_wheel},
      {"color", F::color_wheel},
      {"colour", F::color_wheel},
      {"cw", F::color_wheel},
      {"pan", F::pan},
      {"pan_fine", F::pan_fine},
      {"panfine", F::pan_fine},
      {"pan16", F::pan_fine},
      {"tilt", F::tilt},
      {"tilt_fine", F::tilt_fine},
      {"tiltfine", F::tilt_fine},
      {"tilt16", F::tilt_fine},
      {"zoom", F::zoom},
      {"strobe", F::strobe},
      {"shutter", F::strobe},
      {"gobo", F::gobo},
      {"gobo1", F::gobo},
      {"gobo_1", F::gobo},
      {"gobo_wheel", F::gobo},
      {"rotating_gobo", F::gobo},
      {"gobo_rot", F::gobo_rot},
      {"gobo1_rot", F::gobo_rot},
      {"gobo_spin", F::gobo_rot},
      {"gobo_index", F::gobo_rot},
      {"gobo_rotation", F::gobo_rot},
      {"prism", F::prism},
      {"prism1", F::prism},
      {"prism_1", F::prism},
      {"prism_rot", F::prism_rot},
      {"prism_index", F::prism_rot},
      {"prism_rotation", F::prism_rot},
      {"frost", F::frost},
      {"diffusion", F::frost},
      {"iris", F::iris},
  };
  return words;
}

bool is_separator(char c) { return c == ',' || c == ';' || c == '\n'; }

}  // namespace

std::optional<ChannelFunction> ChannelIter::next() {
  while (!done_) {
    const auto end = std::find_if(rest_.begin(), rest_.end(), is_separator);
    const std::string_view piece(rest_.begin(), end);
    if (end == rest_.end()) {
      // The last piece has no separator after it. The flag ends the next round, not this one, so
      // the piece itself is still read.
      done_ = true;
    } else {
      // The extra 1 drops the separator too; otherwise the next search would stop on it at once
      // and never advance.
      rest_.remove_prefix(piece.size() + 1);
    }
    // Carriage returns before a line feed go with the trimming.
    std::string word = util::to_lower(util::trim(piece));
    // Empty pieces take no channel: "pan,,tilt," gives pan and tilt only.
    if (word.empty()) continue;
    // Each blank becomes its own underscore, so "pan fine" matches pan_fine, but with two blanks
    // between the words it reads as `other`.
    std::replace(word.begin(), word.end(), ' ', '_');
    std::replace(word.begin(), word.end(), '-', '_');
    const auto& words = channel_words();
    const auto it = words.find(word);
    return it == words.end() ? ChannelFunction::other : it->second;
  }
  return std::nullopt;
}

std::vector<ChannelFunction> parse_channels(std::string_view text) {
  std::vector<ChannelFunction> list;
  ChannelIter it(text);
  while (const std::optional<ChannelFunction> f = it.next()) list.push_back(*f);
  return list;
}

}  // namespace tarnis::lights
