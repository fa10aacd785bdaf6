/*
 * Checks the looks drawn for a crowd from its seed: the figure list a person lands in, and that
 * person's scale, phase, liveliness, action code and four packed colours. dress() runs
 * person_style() for many people on one generator state, so each look starts where the last one's
 * draws ended, and the tests compare measured shares with expected ones. entry_of() works back
 * from a jittered colour to its palette entry, which lets the palette weights be counted. The
 * draw-count tests step a second generator from the same start and require equal states.
 */
#include "crowd_layout/looks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "crowd_layout/layout.hpp"

namespace tarnis::crowd_layout {
namespace {

constexpr int kPeople = 100'000;

// Styles standing people, all at the origin. The state is made once, outside the loop: restarting
// it for each person would give everybody the same look.
CrowdLists dress(const project::CrowdSettings& settings, int people = kPeople) {
  CrowdLists lists;
  std::uint64_t state = generator_start(settings.seed);
  const std::uint32_t uniform = uniform_color(settings);
  for (int i = 0; i < people; ++i) person_style(lists, state, settings, uniform, {0, 0, 0}, 0.0F, false);
  return lists;
}

// The result is ordered by list, not by the order in which people were drawn.
std::vector<render::CrowdInstance> everybody(const CrowdLists& lists) {
  std::vector<render::CrowdInstance> all;
  for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
  return all;
}

// Share (0..1) of people per action code.
std::map<int, double> action_shares(const CrowdLists& lists) {
  // Each person adds 1 / N, so the shares sum to about 1, and a code that nobody has gets no key
  // at all.
  std::map<int, double> shares;
  const auto all = everybody(lists);
  for (const auto& p : all) shares[static_cast<int>(p.style.w)] += 1.0 / static_cast<double>(all.size());
  return shares;
}

// The palette entry that gives `packed` under some brightness factor within
// ±jitter / 2; none when no entry, or more than one, can.
std::optional<std::size_t> entry_of(std::uint32_t packed, std::span<const PaletteEntry> palette, float jitter) {
  // Red sits in the lowest byte, then green, then blue; the top byte is ignored.
  const int out[3] = {static_cast<int>(packed & 0xff), static_cast<int>((packed >> 8) & 0xff),
                      static_cast<int>((packed >> 16) & 0xff)};
  std::optional<std::size_t> found;
  for (std::size_t e = 0; e < palette.size(); ++e) {
    const int in[3] = {palette[e].r, palette[e].g, palette[e].b};
    // The brightness factors still possible, narrowed by each channel in turn. A jitter of 0.10
    // starts the range at 0.95 to 1.05; the 1e-6 margins absorb rounding at its ends.
    double lo = 1.0 - jitter / 2.0 - 1e-6;
    double hi = 1.0 + jitter / 2.0 + 1e-6;
    for (int c = 0; c < 3; ++c) {
      // Zero times any factor stays zero, so such a channel tells nothing about the factor. A
      // non-zero output rules the entry out by emptying the range, which later channels can only
      // shrink further.
      if (in[c] == 0) {
        if (out[c] != 0) lo = hi + 1;
        continue;
      }
      // Products are taken as cut down to whole numbers: 190 from an entry of 200 means a factor
      // from 0.95 up to 0.955.
      lo = std::max(lo, out[c] / static_cast<double>(in[c]) - 1e-6);
      // 255 may be a larger product that was clamped, so it sets no upper bound.
      if (out[c] < 255) hi = std::min(hi, (out[c] + 1) / static_cast<double>(in[c]) + 1e-6);
    }
    if (lo < hi) {
      if (found) return std::nullopt;
      found = e;
    }
  }
  return found;
}

TEST(CrowdLooks, ActionShares) {
  struct Case {
    const char* what;
    std::function<void(project::CrowdSettings&)> set;
    std::map<int, double> shares;
  };
  const Case cases[] = {
      {"hands up 1: both hands, one hand, waving",
       [](project::CrowdSettings& s) {
         s.hands_up = 1.0F;
         s.stick_mode = project::StickMode::Off;
       },
       {{2, 0.45}, {1, 0.35}, {3, 0.20}}},
      {"every person with a lightstick",
       [](project::CrowdSettings& s) {
         s.stick_share = 1.0F;
         s.stick_mode = project::StickMode::Blink;
       },
       {{17, 0.60}, {18, 0.15}, {19, 0.25}}},
      {"hands up 0 without sticks: everybody plain",
       [](project::CrowdSettings& s) {
         s.hands_up = 0.0F;
         s.stick_mode = project::StickMode::Off;
       },
       {{0, 1.0}}},
  };
  for (const Case& c : cases) {
    project::CrowdSettings s;
    c.set(s);
    const auto shares = action_shares(dress(s));
    // Equal sizes together with the lookups below mean that the codes match exactly, so a stray
    // code held by a single person fails too.
    ASSERT_EQ(shares.size(), c.shares.size()) << c.what;
    for (const auto& [action, share] : c.shares) {
      ASSERT_TRUE(shares.contains(action)) << c.what << ": " << action;
      // With 100,000 people the standard error of a share is at most about 0.0016, so 0.01 leaves
      // ample room for chance.
      EXPECT_NEAR(shares.at(action), share, 0.01) << c.what << ": " << action;
    }
  }
}

// Without raised hands or sticks the action is 0, so the 32 comes from the seated flag alone.
// Position and yaw are compared exactly because they must arrive unchanged.
TEST(CrowdLooks, SeatedPeopleAddThirtyTwo) {
  project::CrowdSettings s;
  s.hands_up = 0.0F;
  s.stick_mode = project::StickMode::Off;
  CrowdLists lists;
  std::uint64_t state = 1;
  person_style(lists, state, s, 0, {1, 2, 3}, 0.5F, true);
  const auto all = everybody(lists);
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].style.w, 32.0F);
  EXPECT_EQ(all[0].pos_yaw, glm::vec4(1, 2, 3, 0.5F));
}

TEST(CrowdLooks, FiguresScalesPhasesAndLiveliness) {
  project::CrowdSettings s;
  const CrowdLists lists = dress(s);
  // Half the people go to list 0 and the rest split 65 to 35, so lists 1 and 2 hold about 32,500
  // and 17,500 of the 100,000.
  EXPECT_NEAR(static_cast<double>(lists[0].size()) / kPeople, 0.5, 0.01);
  EXPECT_NEAR(static_cast<double>(lists[1].size()) / kPeople, 0.5 * 0.65, 0.01);
  EXPECT_NEAR(static_cast<double>(lists[2].size()) / kPeople, 0.5 * 0.35, 0.01);
  for (std::size_t l = 0; l < 3; ++l) {
    const float top = l == 0 ? 1.07F : 1.05F;
    // Both start outside the allowed scales, so the first person replaces them.
    float lo = 2.0F;
    float hi = 0.0F;
    for (const auto& p : lists[l]) {
      lo = std::min(lo, p.style.x);
      hi = std::max(hi, p.style.x);
      ASSERT_GE(p.style.y, 0.0F);
      ASSERT_LT(p.style.y, 1.0F);
      ASSERT_GE(p.style.z, 0.35F);
      ASSERT_LE(p.style.z, 1.0F);
      ASSERT_EQ(p.colors[0] >> 24, 0xffU);
    }
    EXPECT_GE(lo, 0.95F);
    EXPECT_LT(lo, 0.951F);  // the whole range is used
    EXPECT_LE(hi, top);
    EXPECT_GT(hi, top - 0.001F);
  }

  // A mix of one kind must leave the other kind's lists empty: men use list 0, women lists 1 and
  // 2.
  s.mix = project::GenderMix::Women;
  const CrowdLists women = dress(s, 1000);
  EXPECT_TRUE(women[0].empty());
  s.mix = project::GenderMix::Men;
  const CrowdLists men = dress(s, 1000);
  EXPECT_TRUE(men[1].empty() && men[2].empty());
}

TEST(CrowdLooks, UniformTopsFollowTheColourSetting) {
  project::CrowdSettings s;
  s.clothes = project::ClothesMode::Uniform;
  s.color = {1.0F, 0.0F, 0.0F};
  EXPECT_EQ(uniform_color(s), 0x0000ffU);
  int lowest = 255;
  // Brightness multiplies the channels, so pure red keeps green and blue at 0 while red drops to
  // 244 at the lowest. That 244 must really be reached shows that the jitter is applied; equal
  // tops of 255 would pass the loop alone.
  for (const auto& p : everybody(dress(s))) {
    const std::uint32_t top = p.colors[0];
    const int red = static_cast<int>(top & 0xff);
    ASSERT_GE(red, 244);
    ASSERT_EQ(top & 0xffff00U, 0U);
    lowest = std::min(lowest, red);
  }
  EXPECT_EQ(lowest, 244);

  // Out-of-range and non-numbers are clamped.
  s.color = {2.0F, -1.0F, std::numeric_limits<float>::quiet_NaN()};
  // 2.0 becomes 255, while −1.0 and the NaN both become 0.
  EXPECT_EQ(uniform_color(s), 0x0000ffU);
  s.color = {0.5F, 0.25F, 1.0F};
  // Channels are cut down, not rounded: 0.5 × 255 = 127.5 gives 127, and 0.25 × 255 = 63.75 gives
  // 63.
  EXPECT_EQ(uniform_color(s), 127U | (63U << 8) | (255U << 16));
}

TEST(CrowdLooks, PaletteSharesFollowTheirWeights) {
  struct Case {
    const char* what;
    project::ClothesMode clothes;
    std::size_t colour;  // which of the four
    std::span<const PaletteEntry> palette;
    // Has to cover the jitter that person_style() uses for this colour; with a smaller value the
    // outermost colours would match no entry.
    float jitter;
  };
  const Case cases[] = {
      {"tops", project::ClothesMode::Random, 0, kTopPalette, 0.15F},
      {"dark tops", project::ClothesMode::Dark, 0, kDarkTopPalette, 0.10F},
      {"trousers", project::ClothesMode::Random, 1, kTrousersPalette, 0.12F},
      {"skin", project::ClothesMode::Random, 2, kSkinPalette, 0.06F},
      {"hair", project::ClothesMode::Random, 3, kHairPalette, 0.10F},
  };
  for (const Case& c : cases) {
    project::CrowdSettings s;
    s.clothes = c.clothes;
    std::vector<double> counts(c.palette.size(), 0.0);
    const auto all = everybody(dress(s));
    for (const auto& p : all) {
      const auto e = entry_of(p.colors[c.colour] & 0xffffffU, c.palette, c.jitter);
      // Fails for a colour outside the palette and also for one that two entries could give, so
      // palette entries must stay distinguishable under their jitter.
      ASSERT_TRUE(e) << c.what << ": " << std::hex << p.colors[c.colour];
      counts[*e] += 1.0;
    }
    // Weights are relative and need not sum to 1, hence the division by their total.
    float total = 0.0F;
    for (const PaletteEntry& e : c.palette) total += e.weight;
    for (std::size_t e = 0; e < c.palette.size(); ++e) {
      EXPECT_NEAR(counts[e] / static_cast<double>(all.size()), c.palette[e].weight / total, 0.01)
          << c.what << " entry " << e;
    }
  }
}

TEST(CrowdLooks, DrawsPerPerson) {
  // The generator draws a look takes; everything after a person depends on
  // it, so it is part of the crowd a seed gives.
  struct Case {
    const char* what;
    project::GenderMix mix;
    project::ClothesMode clothes;
    project::StickMode stick;
    float stick_share;
    int draws;  // for a man
  };
  const Case cases[] = {
      {"men, random tops, no sticks", project::GenderMix::Men, project::ClothesMode::Random, project::StickMode::Off,
       0.5F, 12},
      {"uniform tops take one draw", project::GenderMix::Men, project::ClothesMode::Uniform, project::StickMode::Off,
       0.5F, 11},
      {"a stick mode asks one more", project::GenderMix::Men, project::ClothesMode::Random, project::StickMode::Wave,
       0.0F, 13},
      {"and one more for the stick", project::GenderMix::Men, project::ClothesMode::Random, project::StickMode::Wave,
       1.0F, 14},
      {"a random mix draws the figure", project::GenderMix::Random, project::ClothesMode::Random,
       project::StickMode::Off, 0.5F, 13},
  };
  for (const Case& c : cases) {
    project::CrowdSettings s;
    s.mix = c.mix;
    s.clothes = c.clothes;
    s.stick_mode = c.stick;
    s.stick_share = c.stick_share;
    // A state whose first draw is ≥ 0.5, so that a random mix gives a man.
    std::uint64_t state = generator_start(731);
    CrowdLists lists;
    person_style(lists, state, s, 0, {}, 0.0F, false);
    // The counts hold for a man, so he must be in list 0 before the states are compared.
    ASSERT_EQ(lists[0].size(), 1U) << c.what;
    std::uint64_t expected = generator_start(731);
    for (int i = 0; i < c.draws; ++i) next_fraction(expected);
    EXPECT_EQ(state, expected) << c.what;
  }
}

TEST(CrowdLooks, PickColor) {
  std::uint64_t state = generator_start(5);
  // An empty palette gives colour 0, but its draws are still taken so that the people after it
  // keep their looks.
  EXPECT_EQ(pick_color(state, {}, 0.1F), 0U);
  std::uint64_t expected = generator_start(5);
  next_fraction(expected);
  next_fraction(expected);
  EXPECT_EQ(state, expected);  // two draws even so

  // One entry: only the brightness changes, by at most ±jitter / 2.
  const PaletteEntry grey[] = {{1.0F, 200, 100, 0}};
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t c = pick_color(state, grey, 0.2F);
    // 200 × 0.9 = 180 and 200 × 1.1 = 220.
    ASSERT_GE(c & 0xff, 180U);
    ASSERT_LE(c & 0xff, 220U);
    ASSERT_EQ((c >> 16) & 0xff, 0U);
    // The top byte stays 0 here, while a person's first colour carries 0xff there, so that byte is
    // set after the pick.
    ASSERT_EQ(c >> 24, 0U);
  }
}

}  // namespace
}  // namespace tarnis::crowd_layout
