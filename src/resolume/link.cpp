/*
 * Pairs screens with slices in two rounds, first by name and then by place in the picture.
 * name_tokens() breaks names into comparable tokens, name_match_score() turns two names into a
 * score, and auto_assign() gathers the scored pairs for take_best(), which hands them out. Both
 * rounds share the result and the list of free slices, so the second only fills gaps the first
 * left. find_slice() works apart from this and looks up one slice by id or label.
 */
#include "resolume/link.hpp"

#include <algorithm>

#include "resolume/slice_map.hpp"
#include "util/names.hpp"

namespace tarnis::resolume {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool all_ascii_digits(std::string_view t) { return std::all_of(t.begin(), t.end(), is_ascii_digit); }

struct Alias {
  std::string_view word;
  std::string_view as;
};
constexpr Alias kAliases[] = {
    {"lft", "l"},    {"left", "l"},   {"trai", "l"},   {"rgt", "r"},    {"right", "r"},  {"phai", "r"},
    {"mid", "c"},    {"main", "c"},   {"giua", "c"},   {"chinh", "c"},  {"center", "c"}, {"centre", "c"},
    {"middle", "c"}, {"top", "t"},    {"tren", "t"},   {"bot", "b"},    {"bottom", "b"}, {"duoi", "b"},
};
constexpr std::string_view kFillers[] = {"de",    "led",   "man",    "the",    "hinh",
                                         "slice", "layer", "screen", "output", "polygon"};

std::vector<std::string> number_tokens(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  for (const std::string& t : tokens) {
    if (!all_ascii_digits(t)) continue;
    // Leading zeros go, so "01" equals "1"; a run of zeros becomes empty text. Kept as text, long
    // digit runs cannot overflow.
    const std::size_t first = t.find_first_not_of('0');
    out.push_back(first == std::string::npos ? std::string() : t.substr(first));
  }
  return out;
}

std::vector<std::string> word_tokens(const std::vector<std::string>& tokens) {
  std::vector<std::string> out;
  for (const std::string& t : tokens) {
    if (all_ascii_digits(t)) continue;
    if (std::find(std::begin(kFillers), std::end(kFillers), t) != std::end(kFillers)) continue;
    // auto_assign() puts a screen name before its slice name, so "wall" and "wall left" would
    // otherwise give "wall" twice. Only neighbours are merged.
    if (!out.empty() && out.back() == t) continue;
    out.push_back(t);
  }
  return out;
}

struct Candidate {
  std::size_t screen;
  float score;
  std::size_t slice;
};

// Best first, equal scores in the order they were found; each screen and
// each slice taken once.
void take_best(std::vector<Candidate>& candidates, std::vector<std::optional<std::size_t>>& result,
               std::vector<bool>& slice_free) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  // Greedy, not the best total: with pairs A-1 at 0.9, B-1 at 0.85 and A-2 at 0.8, A gets slice 1
  // and B gets none. Screens set in an earlier round keep their slice.
  for (const Candidate& c : candidates) {
    if (result[c.screen] || !slice_free[c.slice]) continue;
    result[c.screen] = c.slice;
    slice_free[c.slice] = false;
  }
}

bool shows_composition(const Slice& slice) { return slice.source.empty() || slice.source == "0:1"; }

}  // namespace

std::vector<std::string> name_tokens(std::string_view name) {
  const std::string normalised = util::normalised_name(name);
  std::vector<std::string> tokens;
  for (const std::string_view run : util::split_words(normalised)) {
    std::size_t start = 0;
    for (std::size_t i = 1; i <= run.size(); ++i) {
      // The end of the run is tested first, which flushes the last token without reading past it:
      // "left2" splits into "left" and "2", and the aliases below make that "l" and "2".
      if (i == run.size() || is_ascii_digit(run[i]) != is_ascii_digit(run[i - 1])) {
        tokens.emplace_back(run.substr(start, i - start));
        start = i;
      }
    }
  }
  for (std::string& t : tokens) {
    for (const Alias& alias : kAliases) {
      if (t == alias.word) {
        t = alias.as;
        break;
      }
    }
  }
  return tokens;
}

float name_match_score(std::string_view a, std::string_view b) {
  const std::vector<std::string> ta = name_tokens(a);
  const std::vector<std::string> tb = name_tokens(b);
  if (ta.empty() || tb.empty()) return 0.0F;
  if (ta == tb) return 1.0F;
  const std::vector<std::string> na = number_tokens(ta);
  const std::vector<std::string> nb = number_tokens(tb);
  // Two numbered names must agree on all numbers in order, so "left 1" never matches "left 2"
  // whatever the words; a number on one side only is weighed further down.
  if (!na.empty() && !nb.empty() && na != nb) return 0.0F;
  const std::vector<std::string> wa = word_tokens(ta);
  const std::vector<std::string> wb = word_tokens(tb);
  if (wa.empty() || wb.empty()) {
    // If both names have numbers, they are known to be equal here. "led 2" and "screen 2" have no
    // words left and get 0.5, just enough for auto_assign().
    return !na.empty() && !nb.empty() && wa.empty() && wb.empty() ? 0.5F : 0.0F;
  }
  const auto common = static_cast<std::size_t>(
      std::count_if(wa.begin(), wa.end(), [&](const std::string& w) { return std::find(wb.begin(), wb.end(), w) != wb.end(); }));
  const std::size_t longer = std::max(wa.size(), wb.size());
  float s = static_cast<float>(common) / static_cast<float>(longer);
  // "wall" against "wall back l" shares 1 of 3 words, 0.33, raised to 0.55 as the shorter name is
  // wholly contained. If one side alone has a number, 0.55 then drops to 0.44, below the limit in
  // auto_assign().
  if (common > 0 && common == std::min(wa.size(), wb.size()) && longer < 5) s = std::max(s, 0.55F);
  if (na.empty() != nb.empty()) s *= 0.8F;
  return s;
}

std::vector<std::optional<std::size_t>> auto_assign(std::span<const std::string> names,
                                                    std::span<const std::optional<Extent>> extents,
                                                    const ScreenSetup& setup) {
  const std::vector<Slice>& slices = setup.slices;
  std::vector<std::optional<std::size_t>> result(names.size());
  std::vector<bool> slice_free(slices.size(), true);
  auto screen_takes_part = [&](const Slice& s) {
    return s.screen >= setup.screens.size() || setup.screens[s.screen].enabled;
  };

  std::vector<bool> damaged(slices.size());
  for (std::size_t j = 0; j < slices.size(); ++j) damaged[j] = slice_damaged(slices[j]);

  std::vector<Candidate> by_name;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = 0; j < slices.size(); ++j) {
      const Slice& s = slices[j];
      if (damaged[j]) continue;
      const float h = std::max(name_match_score(names[i], s.name),
                               name_match_score(names[i], s.screen_name + " " + s.name));
      if (h < 0.5F) continue;
      // Added after the 0.5 limit, so the bonus ranks matches but cannot admit a weak one. Being
      // enabled weighs more than the other two together, 0.06 against 0.05.
      float bonus = 0.0F;
      if (screen_takes_part(s)) bonus += 0.04F;
      if (s.enabled) bonus += 0.06F;
      if (shows_composition(s)) bonus += 0.01F;
      by_name.push_back({i, h + bonus, j});
    }
  }
  take_best(by_name, result, slice_free);

  std::vector<std::size_t> eligible;
  for (std::size_t j = 0; j < slices.size(); ++j) {
    if (slices[j].enabled && !damaged[j] && shows_composition(slices[j]) && screen_takes_part(slices[j])) {
      eligible.push_back(j);
    }
  }
  if (eligible.empty()) return result;
  float min_x = slices[eligible[0]].input_bounds[0];
  float min_y = slices[eligible[0]].input_bounds[1];
  float max_x = min_x + slices[eligible[0]].input_bounds[2];
  float max_y = min_y + slices[eligible[0]].input_bounds[3];
  for (const std::size_t j : eligible) {
    const auto& b = slices[j].input_bounds;
    min_x = std::min(min_x, b[0]);
    min_y = std::min(min_y, b[1]);
    max_x = std::max(max_x, b[0] + b[2]);
    max_y = std::max(max_y, b[1] + b[3]);
  }
  const float span_x = std::max(max_x - min_x, 0.001F);
  const float span_y = std::max(max_y - min_y, 0.001F);

  std::vector<Candidate> by_place;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (result[i] || i >= extents.size() || !extents[i]) continue;
    const Extent& e = *extents[i];
    for (const std::size_t j : eligible) {
      if (!slice_free[j]) continue;
      const auto& b = slices[j].input_bounds;
      // Scaled to the eligible slices' common box, the unit `extents` must use too: in a box 1920
      // wide from 0, a slice at 960 with width 960 gets 0.5 and 0.5.
      const Extent r{(b[0] - min_x) / span_x, (b[1] - min_y) / span_y, b[2] / span_x, b[3] / span_y};
      const float ow = std::min(r[0] + r[2], e[0] + e[2]) - std::max(r[0], e[0]);
      const float oh = std::min(r[1] + r[3], e[1] + e[3]) - std::max(r[1], e[1]);
      // Both must be positive: for boxes apart in both directions, two negative lengths would
      // multiply to a positive area.
      const float overlap = ow > 0 && oh > 0 ? ow * oh : 0.0F;
      const float uni = r[2] * r[3] + e[2] * e[3] - overlap;
      // Overlap over union: equal boxes shifted by a quarter of their width give 0.75 / 1.25 = 0.6
      // and pass; shifted by half, 0.5 / 1.5 = 0.33 and fail.
      const float iou = uni > 0 ? overlap / uni : 0.0F;
      if (iou >= 0.55F) by_place.push_back({i, iou, j});
    }
  }
  take_best(by_place, result, slice_free);
  return result;
}

std::optional<std::size_t> find_slice(const ScreenSetup& setup, std::optional<std::uint64_t> slice_id,
                                      std::optional<std::string_view> label) {
  const std::vector<Slice>& slices = setup.slices;
  const auto usable = [&](std::size_t j) { return slice_damaged(slices[j]) ? std::nullopt : std::optional(j); };
  if (slice_id && *slice_id != 0) {
    for (std::size_t j = 0; j < slices.size(); ++j) {
      // The first slice with this id decides: if it is damaged, nothing is returned and the label
      // is not tried. The label counts only when the id is absent, 0 or not found.
      if (slices[j].unique_id == *slice_id) return usable(j);
    }
  }
  if (label) {
    for (std::size_t j = 0; j < slices.size(); ++j) {
      if (slice_label(slices[j]) == *label) return usable(j);
    }
  }
  return std::nullopt;
}

}  // namespace tarnis::resolume
