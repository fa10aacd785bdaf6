/*
 * Works out what the comp lists show and how comp numbers behave, from plain values passed in, so
 * no function here draws or keeps state between calls. Two private helpers make received status
 * texts and rates fit for display, and both line builders go through them. The other functions
 * share one numbering: comp 0 is the main comp and stored extra i is comp i + 1.
 */
#include "app/comp_source_rules.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <variant>

#include "i18n/i18n.hpp"

namespace tarnis::app {

namespace {

// A status text comes from a receiver, ffmpeg or the network: its control
// bytes (line breaks, NULs) would make the line taller than its row or cut
// it short, so they show as blanks.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Compared as unsigned: where char is signed, the bytes of a UTF-8 letter are negative and
    // would pass for control bytes, blanking accented text.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return out;
}

// A rate a broken receiver reports as NaN or infinite shows as 0.
float shown_rate(float rate) { return std::isfinite(rate) && rate > 0.0f ? rate : 0.0f; }

}  // namespace

PickerLayout picker_layout(const PickerFacts& facts) {
  PickerLayout layout;
  // Writes without a bounds check, so the longest layout must fit the array: with a map and either
  // NDI branch at its fullest it is 10 entries of 12.
  const auto add = [&](PickerEntry entry) { layout.entries[layout.count++] = entry; };
  add(PickerEntry::TestPattern);
  if (facts.has_map) add(PickerEntry::MapPicture);
  add(PickerEntry::Separator);
  if (facts.ndi_loaded) {
    if (facts.no_sources) add(PickerEntry::NdiSearching);
    add(PickerEntry::NdiSources);
  } else {
    add(PickerEntry::NdiLoad);
    if (facts.load_error) add(PickerEntry::NdiLoadError);
  }
  add(PickerEntry::Separator);
  add(PickerEntry::SyphonNote);
  add(PickerEntry::Separator);
  add(PickerEntry::ImageFile);
  add(PickerEntry::VideoFile);
  return layout;
}

platform::FileDialog comp_file_dialog(bool video) {
  platform::FileDialog dialog;
  if (video) {
    dialog.filters.push_back({std::string(i18n::tr("Video")), {"mp4", "mov", "avi", "mkv", "webm", "m4v"}});
  } else {
    dialog.filters.push_back({std::string(i18n::tr("Ảnh")), {"png", "jpg", "jpeg", "bmp"}});
  }
  return dialog;
}

std::uint32_t extra_comp_number(std::size_t index) {
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // Index 0 gives 1. The last index with a number of its own is 4294967293; from 4294967294 on the
  // result stays at the maximum instead of wrapping round to a real comp.
  return index < kNone - 1 ? static_cast<std::uint32_t>(index + 1) : kNone;
}

std::string main_comp_line(std::optional<std::pair<std::uint32_t, std::uint32_t>> received,
                           std::array<std::uint32_t, 2> comp_size, float rate, std::string_view status) {
  const auto [w, h] = received.value_or(std::pair{comp_size[0], comp_size[1]});
  return i18n::format("{}×{} · {:.0} fps · {}", w, h, shown_rate(rate), one_line(status));
}

std::string extra_comp_line(std::optional<std::pair<std::uint32_t, std::uint32_t>> size, float rate,
                            bool gpu_direct, std::string_view status) {
  const std::string picture =
      size ? i18n::format("{}×{}", size->first, size->second) : std::string(i18n::tr("chưa có hình"));
  const std::string_view direct = gpu_direct ? i18n::tr(" · GPU trực tiếp") : std::string_view();
  return i18n::format("{} · {:.0} fps{} · {}", picture, shown_rate(rate), direct, one_line(status));
}

void count_screens_per_comp(std::span<const project::ScreenConfig> screens, std::size_t extra_comps,
                            std::vector<std::uint32_t>& counts) {
  // Zeroes the counts of the previous call too. With 2 extra comps, inputs 0, 2, 2, 5 give {1, 0,
  // 2}.
  counts.assign(extra_comps + 1, 0);
  for (const project::ScreenConfig& screen : screens) {
    if (screen.input < counts.size()) ++counts[screen.input];
  }
}

project::CompSource new_comp_source(std::span<const std::string> names, const project::CompSource& main,
                                    std::span<const project::CompSource> extras) {
  if (names.empty()) return project::TestPattern{};
  // One pass over the comps, however many the project holds.
  std::unordered_set<std::string_view> taken;
  // The set holds views into the names of `main` and `extras`, which outlive it here.
  const auto note = [&](const project::CompSource& source) {
    if (const auto* ndi = std::get_if<project::NdiStream>(&source)) taken.insert(ndi->name);
  };
  note(main);
  for (const project::CompSource& source : extras) note(source);
  for (const std::string& name : names) {
    if (!taken.contains(name)) return project::NdiStream{name};
  }
  return project::TestPattern{};
}

std::uint32_t pixel_map_comp_after_removal(std::uint32_t shown, std::size_t removed) {
  // Shown comp 2 is extra 1: removing 0 or 1 gives 0, removing 2 keeps 2. A shown 0 always stays.
  return removed < shown ? 0 : shown;
}

}  // namespace tarnis::app
