/*
 * Turns the link state into the marks, labels and counts the interface shows, and keeps the list
 * of links matched to the screens. A link is an index into the set-up's slices, so linked_items
 * and held_counts skip one that is empty or past the end. slice_label and corner_pin_turn judge
 * their corners by the same test and tolerance. Code that reads entry i as screen i's needs
 * align_links to have run since the screens last changed.
 */
#include "app/resolume_ui/link_state.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "util/read_error.hpp"

namespace tarnis::app {

void ResolumeLink::reset() {
  // Set aside first, since the assignment below puts the lookup back to its default along with the
  // other fields.
  resolume::SystemLookup kept = std::move(lookup);
  *this = ResolumeLink{};
  lookup = std::move(kept);
}

namespace resolume_ui {

namespace {

constexpr float kUprightTolerance = 0.01F;

std::string_view device_label(resolume::OutputDevice device) {
  switch (device) {
    case resolume::OutputDevice::Display:
      return "Display";
    case resolume::OutputDevice::Virtual:
      return "Virtual";
    case resolume::OutputDevice::Ndi:
      return "NDI";
    case resolume::OutputDevice::Syphon:
      return "Syphon";
    case resolume::OutputDevice::Spout:
      return "Spout";
    case resolume::OutputDevice::None_:
      break;
  }
  return "—";
}

void add_mark(std::string& out, std::string_view mark) {
  if (!out.empty()) out += ' ';
  out += mark;
}

}  // namespace

// The two strict comparisons at the end reject a mirrored, upside-down or collapsed quad, whose
// edges can be level and vertical too. The tolerance does not apply to them.
bool upright_corners(const std::array<std::array<float, 2>, 4>& c, float tolerance) {
  const auto near = [tolerance](float a, float b) { return std::abs(a - b) <= tolerance; };
  return near(c[0][1], c[1][1]) && near(c[3][1], c[2][1]) && near(c[0][0], c[3][0]) && near(c[1][0], c[2][0]) &&
         c[0][0] < c[1][0] && c[0][1] < c[3][1];
}

std::string slice_label(const resolume::Slice& slice) {
  std::string out;
  // The corners decide whether the mark appears, while the angle comes from the stored orientation
  // in radians: pi / 2 shows as 90.0°.
  if (!upright_corners(slice.input_quad, kUprightTolerance)) {
    const double degrees = static_cast<double>(slice.input_orientation) * 180.0 / std::numbers::pi;
    add_mark(out, fmt::format("↻{:.1f}°", degrees));
  }
  if (slice.polygon) add_mark(out, "▱");
  // A polygon slice gets the mask mark from its second mask on, another slice from its first.
  if (slice.masks.size() > (slice.polygon ? 1U : 0U)) add_mark(out, "◐");
  if (!slice.source.empty() && slice.source != "0:1") add_mark(out, i18n::tr("⚠ layer"));
  if (!slice.enabled) add_mark(out, i18n::tr("(tắt)"));
  return out;
}

std::vector<std::string> output_labels(const resolume::ScreenSetup& setup) {
  std::vector<std::string> out;
  for (const resolume::Screen& screen : setup.screens) {
    if (!screen.enabled) continue;
    out.push_back(fmt::format("{} ({})", screen.name, device_label(screen.output)));
  }
  return out;
}

std::vector<const resolume::Slice*> linked_items(std::span<const std::optional<std::size_t>> links,
                                                 const resolume::ScreenSetup& setup) {
  // The pointers lead into `setup.slices`, so they hold only while that vector is neither changed
  // nor destroyed.
  std::vector<const resolume::Slice*> out;
  for (const std::optional<std::size_t>& link : links) {
    if (link && *link < setup.slices.size()) out.push_back(&setup.slices[*link]);
  }
  return out;
}

std::optional<float> corner_pin_turn(const project::ScreenConfig& screen) {
  if (!screen.quad) return std::nullopt;
  const auto& q = *screen.quad;
  if (upright_corners(q, kUprightTolerance)) return std::nullopt;
  const auto& r = screen.rect;
  // Corners are fractions of the rect, so they are scaled to pixels before the angle is taken. In
  // a 200 by 100 rect a top edge from (0, 0) to (0.5, 0.5) gives run 100, rise 50 and about 26.6
  // degrees; unscaled it would give 45.
  const float run = (q[1][0] - q[0][0]) * r[2];
  const float rise = (q[1][1] - q[0][1]) * r[3];
  return static_cast<float>(std::atan2(static_cast<double>(rise), static_cast<double>(run)) * 180.0 /
                            std::numbers::pi);
}

std::string file_label(const resolume::SetupFile& file) {
  if (file.in_use) return i18n::tr_format("{} · đang dùng (AdvancedOutput.xml)", file.edition);
  std::filesystem::path stem = file.path.stem();
  return fmt::format("{} · preset: {}", file.edition, util::file_name_text(stem));
}

std::string slice_entry(const resolume::Slice& slice) {
  const auto& b = slice.input_bounds;
  std::string out = fmt::format("{}  [{:.0f},{:.0f} {:.0f}×{:.0f}] ", resolume::slice_label(slice), b[0], b[1], b[2], b[3]);
  out += resolume_ui::slice_label(slice);
  return out;
}

std::size_t count_linked(std::span<const std::optional<std::size_t>> links) {
  return static_cast<std::size_t>(std::count_if(links.begin(), links.end(), [](const auto& l) { return l.has_value(); }));
}

void held_counts(std::span<const std::optional<std::size_t>> links, std::size_t slices,
                 std::vector<std::uint32_t>& counts) {
  counts.assign(slices, 0);
  for (const std::optional<std::size_t>& link : links) {
    if (link && *link < slices) ++counts[*link];
  }
}

void align_links(std::vector<std::optional<std::size_t>>& links,
                 std::vector<std::vector<project::ScreenRule>>& link_rules,
                 std::span<const project::ScreenConfig> screens) {
  // The entries were made before their rules were kept: they are taken as
  // belonging to the screens in order.
  if (link_rules.size() != links.size()) {
    // Both lists have equal length from here on, which lets the matching below index them with the
    // same k.
    link_rules.resize(links.size());
    for (std::size_t i = 0; i < links.size() && i < screens.size(); ++i) {
      if (link_rules[i].empty()) link_rules[i] = screens[i].rules;
    }
  }
  // Longer lists still count as the same when their first entries fit, so deleting the last screen
  // just trims the tail.
  bool same = link_rules.size() >= screens.size();
  for (std::size_t i = 0; same && i < screens.size(); ++i) same = link_rules[i] == screens[i].rules;
  if (same) {
    links.resize(screens.size());
    link_rules.resize(screens.size());
    return;
  }
  // With rules A, B, C and the second screen deleted, the screens are A, C: the first takes entry
  // 0, the second skips B and takes entry 2. `used` gives screens with equal rules separate
  // entries, in order.
  std::vector<std::optional<std::size_t>> aligned(screens.size());
  std::vector<bool> used(links.size(), false);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    for (std::size_t k = 0; k < links.size(); ++k) {
      if (used[k] || link_rules[k] != screens[i].rules) continue;
      used[k] = true;
      aligned[i] = links[k];
      break;
    }
  }
  links = std::move(aligned);
  link_rules.clear();
  link_rules.reserve(screens.size());
  for (const project::ScreenConfig& screen : screens) link_rules.push_back(screen.rules);
}

// The sides are clamped independently, so the proportions can change: 32768×8 becomes 16384×16.
std::array<std::uint32_t, 2> clamped_comp_size(const resolume::Size& size) {
  return {std::clamp(size[0], kMinCompSide, kMaxCompSide), std::clamp(size[1], kMinCompSide, kMaxCompSide)};
}

}  // namespace resolume_ui
}  // namespace tarnis::app
