/*
 * Gives each placed person a sex, height, action and set of colours, and appends the finished
 * render instance to one of three lists. All randomness comes from the caller's generator state,
 * advanced in place. The number and order of draws therefore shape this person and also shift the
 * places and looks of everyone laid out afterwards.
 */
#include "crowd_layout/looks.hpp"

#include <algorithm>
#include <cmath>

#include "crowd_layout/layout.hpp"

namespace tarnis::crowd_layout {

namespace {

constexpr std::uint32_t kOpaque = 0xff000000U;

// A channel times k, clamped to 0..255 and truncated.
std::uint32_t scaled(std::uint32_t channel, float k) {
  const float v = std::clamp(static_cast<float>(channel) * k, 0.0F, 255.0F);
  // std::clamp passes NaN through, and converting NaN to an integer is undefined.
  return std::isnan(v) ? 0U : static_cast<std::uint32_t>(v);
}

std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

}  // namespace

std::uint32_t uniform_color(const project::CrowdSettings& settings) {
  std::array<std::uint32_t, 3> c{};
  for (std::size_t i = 0; i < 3; ++i) {
    const float v = settings.color[i];
    // NaN reads as 0: a crafted project gets black, not an undefined cast.
    c[i] = v > 0.0F ? static_cast<std::uint32_t>(std::min(v, 1.0F) * 255.0F) : 0U;
  }
  return pack(c[0], c[1], c[2]);
}

// Weighted pick: a point within the total weight is walked down entry by entry. With weights 2 and
// 3 and a fraction of 0.5, b starts at 2.5, drops to 0.5 after the first entry, and the second is
// chosen. If rounding leaves no match, the last entry stands. Two draws are used even for an empty
// palette.
std::uint32_t pick_color(std::uint64_t& state, std::span<const PaletteEntry> palette, float jitter) {
  float total = 0.0F;
  for (const PaletteEntry& e : palette) total += e.weight;
  float b = next_fraction(state) * total;
  const PaletteEntry* chosen = palette.empty() ? nullptr : &palette.back();
  for (const PaletteEntry& e : palette) {
    if (e.weight > b) {
      chosen = &e;
      break;
    }
    b -= e.weight;
  }
  // One factor for all three channels shifts brightness; a jitter of 0.15 gives 0.925 to 1.075.
  const float k = jitter * (next_fraction(state) - 0.5F) + 1.0F;
  if (chosen == nullptr) return 0;
  return pack(scaled(chosen->r, k), scaled(chosen->g, k), scaled(chosen->b, k));
}

void person_style(CrowdLists& lists, std::uint64_t& state, const project::CrowdSettings& settings,
                  std::uint32_t uniform, glm::vec3 feet, float yaw, bool sit) {
  bool woman = false;
  switch (settings.mix) {
    case project::GenderMix::Random:
      woman = next_fraction(state) < 0.5F;
      break;
    case project::GenderMix::Women:
      woman = true;
      break;
    case project::GenderMix::Men:
      break;
  }
  std::size_t list = 0;
  float scale_range = 0.12F;
  if (woman) {
    // Only women cost this extra draw. The 0.35 matches the list shares that layout_crowd reserves
    // by.
    list = next_fraction(state) < 0.35F ? 2 : 1;
    scale_range = 0.10F;
  }

  const float us = next_fraction(state);
  const float ua = next_fraction(state);
  const float h = settings.hands_up;
  float action = kActionPlain;
  // The thresholds are cumulative: hands_up 0.5 gives both hands below 0.225, one hand below 0.4,
  // a wave below 0.5, otherwise plain.
  if (ua < 0.45F * h) {
    action = kActionBothHands;
  } else if (ua < 0.8F * h) {
    action = kActionOneHand;
  } else if (ua < h) {
    action = kActionWave;
  }

  // A stick replaces the action chosen above. With sticks off, the short circuit takes no draw.
  if (settings.stick_mode != project::StickMode::Off && next_fraction(state) < settings.stick_share) {
    const float u = next_fraction(state);
    action = kActionStick + (u < 0.6F ? 1.0F : u < 0.85F ? 3.0F : 2.0F);
  }

  std::uint32_t top = 0;
  switch (settings.clothes) {
    case project::ClothesMode::Random:
      top = pick_color(state, kTopPalette, 0.15F);
      break;
    case project::ClothesMode::Dark:
      top = pick_color(state, kDarkTopPalette, 0.10F);
      break;
    case project::ClothesMode::Uniform: {
      const float k = (next_fraction(state) - 0.5F) * 0.08F + 1.0F;
      top = pack(scaled(uniform & 0xffU, k), scaled((uniform >> 8) & 0xffU, k), scaled((uniform >> 16) & 0xffU, k));
      break;
    }
  }
  const std::uint32_t trousers = pick_color(state, kTrousersPalette, 0.12F);
  const std::uint32_t skin = pick_color(state, kSkinPalette, 0.06F);
  const std::uint32_t hair = pick_color(state, kHairPalette, 0.10F);

  const float phase = next_fraction(state);
  const float lively = next_fraction(state);

  render::CrowdInstance person;
  person.pos_yaw = {feet, yaw};
  person.style = {0.95F + us * scale_range, phase, 0.35F + 0.65F * lively, action + (sit ? kActionSeated : 0.0F)};
  // The packed colours carry no alpha, so it is set here.
  person.colors = {top | kOpaque, trousers | kOpaque, skin | kOpaque, hair | kOpaque};
  lists[list].push_back(person);
}

}  // namespace tarnis::crowd_layout
