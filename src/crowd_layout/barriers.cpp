#include "crowd_layout/barriers.hpp"

#include <fmt/format.h>
#include <glm/vec4.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/memory.hpp"
#include "util/log.hpp"
#include "util/names.hpp"

namespace tarnis::crowd_layout {

namespace {

// Placements deeper than this are not walked.
constexpr std::uint32_t kMaxWalkDepth = 48;
// Deeper than this the subtree test answers "no" without remembering it.
constexpr std::uint32_t kMaxSubtreeDepth = 40;
// The lowest point looks this many levels below a barrier placement.
constexpr std::uint32_t kLowestPointDepth = 6;

constexpr std::array<std::string_view, 9> kBarrierWords = {
    "rao", "barrier", "barriers", "barricade", "barricades", "fence", "fences", "fencing", "mojo"};
// Matched anywhere in the normalised text: names written without blanks
// ("HangRao01") and the two-word phrase.
constexpr std::array<std::string_view, 3> kBarrierParts = {"hangrao", "crowd control", "crowdbarrier"};

constexpr std::uint8_t kUnknown = 2;

bool tag_is_hidden(const std::vector<bool>& tag_hidden, const std::optional<std::uint32_t>& tag) {
  return tag && *tag < tag_hidden.size() && tag_hidden[*tag];
}

double world_z(const Mat4d& m, const glm::dvec3& v) { return m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z + m[3][2]; }

// Doubles the room of `v`, backed by large pages: tens of megabytes of
// segments otherwise cost a page fault for every 4 KB of every copy.
void grow(std::vector<BarrierSegment>& v) {
  std::vector<BarrierSegment> bigger;
  bigger.reserve(std::max<std::size_t>(4096, 2 * v.capacity()));
  platform::advise_large_pages(bigger.data(), bigger.capacity() * sizeof(BarrierSegment));
  bigger.insert(bigger.end(), v.begin(), v.end());
  v.swap(bigger);
}

// Why a walk ended early; the first reason is the one reported.
enum class Stop : std::uint8_t { None, Segments, Placements, LowestPoints };

// One walked placement whose children are being visited, last child first
// (the order in which a stack of pushed children would be taken).
struct Frame {
  Mat4d world{1.0};
  std::uint32_t definition = 0;
  std::uint32_t depth = 0;
  bool inside = false;  // the placement is a barrier or lies inside one
  std::size_t cursor = 0;  // children below this index are still to visit
};

class BarrierWalk {
 public:
  BarrierWalk(const skp::SkpModel& model, const std::vector<bool>& tag_hidden, const BarrierLimits& limits)
      : model_(model), tag_hidden_(tag_hidden), limits_(limits) {
    const std::size_t defs = model.definitions.size();
    def_barrier_.assign(defs, 0);
    subtree_memo_.assign(defs, kUnknown);
    instance_names_.resize(defs);
    for (std::size_t d = 0; d < defs; ++d) {
      const skp::SkpDefinition* def = model.definitions[d].get();
      def_barrier_[d] = def && !def->placed_wrapped_8000 && is_barrier_name(def->name) ? 1 : 0;
    }
    tag_barrier_.assign(model.tags.size(), 0);
    for (std::size_t t = 0; t < model.tags.size(); ++t) tag_barrier_[t] = is_barrier_name(model.tags[t].name) ? 1 : 0;
  }

  BarrierSet run();

 private:
  const skp::SkpDefinition* definition(std::uint32_t index) const {
    return index < model_.definitions.size() ? model_.definitions[index].get() : nullptr;
  }
  bool barrier_tag(const std::optional<std::uint32_t>& tag) const {
    return tag && *tag < tag_barrier_.size() && tag_barrier_[*tag] != 0;
  }
  bool barrier_definition(std::uint32_t index) const {
    return index < def_barrier_.size() && def_barrier_[index] != 0;
  }
  // The name test of instance `i` of definition `d`, made once per instance
  // however often its parent is placed.
  bool barrier_instance_name(std::uint32_t d, std::size_t i) {
    std::vector<std::uint8_t>& names = instance_names_[d];
    const skp::SkpDefinition& def = *model_.definitions[d];
    if (names.empty()) names.assign(def.instances.size(), kUnknown);
    if (names[i] == kUnknown) names[i] = is_barrier_name(def.instances[i].name) ? 1 : 0;
    return names[i] != 0;
  }
  bool any_barrier_flag() const;
  bool any_barrier_instance_name();

  bool contains_barrier(std::uint32_t d, std::uint32_t depth);
  void lowest_point(std::uint32_t d, const Mat4d& m, std::uint32_t depth, double& low);

  // Whether child `i` of a placement of `d` is walked; sets `barrier` when
  // the child is a barrier of its own.
  bool walks_child(std::uint32_t d, std::size_t i, bool inside, bool& barrier);
  void visit(const Mat4d& world, std::uint32_t d, std::uint32_t depth, bool inside);
  void add_faces(const skp::SkpDefinition& def, const Mat4d& world, bool inside);

  const skp::SkpModel& model_;
  const std::vector<bool>& tag_hidden_;
  BarrierLimits limits_;
  std::vector<std::uint8_t> def_barrier_;
  std::vector<std::uint8_t> tag_barrier_;
  std::vector<std::uint8_t> subtree_memo_;  // 2 unknown, 1 holds a barrier, 0 does not
  std::vector<std::vector<std::uint8_t>> instance_names_;  // per definition, filled on first use

  std::vector<Frame> frames_;
  std::vector<BarrierSegment> segments_;
  std::vector<float> bottoms_;
  std::vector<glm::dvec3> points_;  // world corners of the face at hand
  std::uint64_t placements_ = 0;
  std::uint64_t lowest_visits_ = 0;
  Stop stop_ = Stop::None;
};

bool BarrierWalk::any_barrier_flag() const {
  return std::any_of(def_barrier_.begin(), def_barrier_.end(), [](std::uint8_t f) { return f != 0; }) ||
         std::any_of(tag_barrier_.begin(), tag_barrier_.end(), [](std::uint8_t f) { return f != 0; });
}

bool BarrierWalk::any_barrier_instance_name() {
  for (std::uint32_t d = 0; d < model_.definitions.size(); ++d) {
    if (!model_.definitions[d]) continue;
    for (std::size_t i = 0; i < model_.definitions[d]->instances.size(); ++i) {
      if (barrier_instance_name(d, i)) return true;
    }
  }
  return false;
}

bool BarrierWalk::contains_barrier(std::uint32_t d, std::uint32_t depth) {
  if (subtree_memo_[d] != kUnknown) return subtree_memo_[d] != 0;
  if (depth > kMaxSubtreeDepth) return false;
  const skp::SkpDefinition& def = *model_.definitions[d];
  bool found = std::any_of(def.faces.begin(), def.faces.end(), [&](const skp::SkpFace& f) { return barrier_tag(f.tag); });
  for (std::size_t i = 0; !found && i < def.instances.size(); ++i) {
    const skp::SkpInstance& inst = def.instances[i];
    if (!definition(inst.definition)) continue;
    found = barrier_definition(inst.definition) || barrier_tag(inst.tag) || barrier_instance_name(d, i) ||
            contains_barrier(inst.definition, depth + 1);
  }
  subtree_memo_[d] = found ? 1 : 0;
  return found;
}

void BarrierWalk::lowest_point(std::uint32_t d, const Mat4d& m, std::uint32_t depth, double& low) {
  if (stop_ != Stop::None) return;
  if (lowest_visits_ >= limits_.lowest_point_visits) {
    stop_ = Stop::LowestPoints;
    return;
  }
  ++lowest_visits_;
  const skp::SkpDefinition& def = *model_.definitions[d];
  for (const skp::SkpFace& face : def.faces) {
    if (face.loops.empty()) continue;
    for (const skp::SkpLoopUse& use : face.loops.front()) {
      if (use.vertex >= def.vertices.size()) continue;
      const double z = world_z(m, def.vertices[use.vertex]);
      // A vertex at an infinite or undefined height is no ground.
      if (std::isfinite(z)) low = std::min(low, z);
    }
  }
  if (depth >= kLowestPointDepth) return;
  for (const skp::SkpInstance& inst : def.instances) {
    if (!definition(inst.definition)) continue;
    lowest_point(inst.definition, m * scene::instance_child_transform(inst.transform), depth + 1, low);
    if (stop_ != Stop::None) return;
  }
}

bool BarrierWalk::walks_child(std::uint32_t d, std::size_t i, bool inside, bool& barrier) {
  const skp::SkpInstance& inst = model_.definitions[d]->instances[i];
  if (inst.hidden || tag_is_hidden(tag_hidden_, inst.tag) || !definition(inst.definition)) return false;
  barrier = barrier_definition(inst.definition) || barrier_tag(inst.tag) || barrier_instance_name(d, i);
  return inside || barrier || contains_barrier(inst.definition, 0);
}

void BarrierWalk::add_faces(const skp::SkpDefinition& def, const Mat4d& world, bool inside) {
  double low = std::numeric_limits<double>::infinity();
  bool used_any = false;
  std::vector<glm::dvec3>& points = points_;
  for (const skp::SkpFace& face : def.faces) {
    if (face.hidden() || face.loops.empty() || tag_is_hidden(tag_hidden_, face.tag)) continue;
    if (!inside && !barrier_tag(face.tag)) continue;
    const skp::SkpLoop& loop = face.loops.front();
    if (std::any_of(loop.begin(), loop.end(), [&](const skp::SkpLoopUse& u) { return u.vertex >= def.vertices.size(); }))
      continue;  // a face pointing past its vertices is not drawn either
    used_any = true;
    points.clear();
    for (const skp::SkpLoopUse& use : loop) {
      const glm::dvec3 p(world * glm::dvec4(def.vertices[use.vertex], 1.0));
      if (std::isfinite(p.z)) low = std::min(low, p.z);
      points.push_back(p);
    }
    for (std::size_t k = 0; k < points.size(); ++k) {
      const glm::dvec3& a = points[k];
      const glm::dvec3& b = points[(k + 1) % points.size()];
      const double dx = b.x - a.x;
      const double dy = b.y - a.y;
      if (!(dx * dx + dy * dy > 1e-6)) continue;
      if (segments_.size() >= kMaxSegments) {
        stop_ = Stop::Segments;
        return;
      }
      if (segments_.size() == segments_.capacity()) grow(segments_);
      segments_.push_back({static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x),
                           static_cast<float>(b.y)});
    }
  }
  if (!inside && used_any && std::isfinite(low)) bottoms_.push_back(static_cast<float>(low));
}

void BarrierWalk::visit(const Mat4d& world, std::uint32_t d, std::uint32_t depth, bool inside) {
  if (placements_ >= limits_.placements) {
    stop_ = Stop::Placements;
    return;
  }
  ++placements_;
  // Every entry after the cap would be skipped: the walk is over.
  if (segments_.size() >= kMaxSegments) {
    stop_ = Stop::Segments;
    return;
  }
  const skp::SkpDefinition* def = definition(d);
  if (!def || depth > kMaxWalkDepth || def->placed_wrapped_8000) return;
  add_faces(*def, world, inside);
  if (stop_ != Stop::None) return;
  // The lowest points of all barrier children are taken before any child is
  // walked, as they would be when every child was pushed at once.
  if (!inside) {
    for (std::size_t i = 0; i < def->instances.size(); ++i) {
      bool barrier = false;
      if (!walks_child(d, i, inside, barrier) || !barrier) continue;
      const skp::SkpInstance& inst = def->instances[i];
      double low = std::numeric_limits<double>::infinity();
      lowest_point(inst.definition, world * scene::instance_child_transform(inst.transform), 0, low);
      if (stop_ != Stop::None) return;  // a cut measurement is not kept
      if (std::isfinite(low)) bottoms_.push_back(static_cast<float>(low));
    }
  }
  if (!def->instances.empty()) frames_.push_back(Frame{world, d, depth, inside, def->instances.size()});
}

BarrierSet BarrierWalk::run() {
  BarrierSet out;
  if (!any_barrier_flag() && !any_barrier_instance_name()) return out;
  if (!definition(model_.root)) return out;

  Mat4d root(1.0);
  root[0][0] = root[1][1] = root[2][2] = 0.0254;
  visit(root, model_.root, 0, false);
  while (!frames_.empty() && stop_ == Stop::None) {
    Frame& top = frames_.back();
    bool barrier = false;
    std::size_t i = top.cursor;
    while (i > 0 && !walks_child(top.definition, i - 1, top.inside, barrier)) --i;
    if (i == 0) {
      frames_.pop_back();
      continue;
    }
    top.cursor = i - 1;
    const skp::SkpInstance& inst = model_.definitions[top.definition]->instances[i - 1];
    // Copies: `visit` may grow the frame list under `top`.
    const Mat4d world = top.world * scene::instance_child_transform(inst.transform);
    const std::uint32_t depth = top.depth + 1;
    const bool inside = top.inside || barrier;
    visit(world, inst.definition, depth, inside);
  }

  switch (stop_) {
    case Stop::None:
      break;
    case Stop::Segments:
      util::logger("tarnis::crowd_layout")
          ->warn("barrier search stopped at {} segments; the barriers found so far are kept", kMaxSegments);
      break;
    case Stop::Placements:
      util::logger("tarnis::crowd_layout")
          ->warn("barrier search stopped after {} placements: the model places its components within each other too "
                 "many times; the barriers found so far are kept",
                 limits_.placements);
      break;
    case Stop::LowestPoints:
      util::logger("tarnis::crowd_layout")
          ->warn("barrier search stopped after visiting {} placements for the barriers' lowest points: the model "
                 "places its components within each other too many times; the barriers found so far are kept",
                 limits_.lowest_point_visits);
      break;
  }

  out.segments = std::move(segments_);
  if (bottoms_.empty()) return out;
  std::sort(bottoms_.begin(), bottoms_.end());
  const std::size_t n = bottoms_.size();
  out.bottom = bottoms_[n / 2];
  if (std::getenv("TN_DEBUG_BARRIERS") != nullptr) {
    std::string line = fmt::format("barrier bottoms n={}", n);
    constexpr std::array<std::pair<const char*, float>, 5> kQuantiles = {
        {{"p0", 0.0F}, {"p10", 0.1F}, {"p50", 0.5F}, {"p90", 0.9F}, {"p100", 1.0F}}};
    for (const auto& [label, q] : kQuantiles) {
      const auto index = static_cast<std::size_t>(std::floor(q * static_cast<float>(n - 1)));
      line += fmt::format(" {} {:.2f}", label, bottoms_[std::min(index, n - 1)]);
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
  }
  return out;
}

}  // namespace

bool is_barrier_name(std::string_view name) {
  const std::string folded = util::normalised_name(name);
  for (const std::string_view word : util::split_words(folded)) {
    if (std::find(kBarrierWords.begin(), kBarrierWords.end(), word) != kBarrierWords.end()) return true;
  }
  return std::any_of(kBarrierParts.begin(), kBarrierParts.end(),
                     [&](std::string_view part) { return folded.find(part) != std::string::npos; });
}

BarrierSet find_barriers(const skp::SkpModel& model, const std::vector<bool>& tag_hidden, const BarrierLimits& limits) {
  return BarrierWalk(model, tag_hidden, limits).run();
}

}  // namespace tarnis::crowd_layout
