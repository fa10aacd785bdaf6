#include "scene/tag_queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "scene/sample_stage.hpp"
#include "util/log.hpp"

namespace tarnis::scene {
namespace {

using Points = std::vector<glm::dvec3>;

// A w x h rectangle standing in the plane y = 0 from x = x0, z = 0.
Points rect(double x0, double w, double h = 1.0) { return {{x0, 0, 0}, {x0 + w, 0, 0}, {x0 + w, 0, h}, {x0, 0, h}}; }

glm::dmat4 at(double x, double y = 0.0, double z = 0.0) { return glm::translate(glm::dmat4(1.0), glm::dvec3(x, y, z)); }

// Tags: 0 "LED", 1 "other", 2 "hidden" (hidden in the flags used below).
struct TagModel {
  StageModelBuilder b;
  std::uint32_t led = b.add_tag("LED");
  std::uint32_t other = b.add_tag("other");
  std::uint32_t hidden = b.add_tag("hidden");
  skp::SkpDefinition root = b.start_definition("Model");
  std::vector<bool> flags{false, false, true};

  std::uint32_t define(const std::string& name, const std::vector<Points>& faces, std::optional<std::uint32_t> tag,
                       bool wrapped = false) {
    skp::SkpDefinition d = b.start_definition(name);
    b.set_tag(tag);
    for (const Points& f : faces) b.add_face(d, f);
    b.set_tag(std::nullopt);
    d.placed_wrapped_8000 = wrapped;
    return b.add_definition(std::move(d));
  }
  skp::SkpInstance& place(std::uint32_t def, const glm::dmat4& m, std::optional<std::uint32_t> tag = std::nullopt) {
    b.set_tag(tag);
    b.add_instance(root, def, "", m);
    b.set_tag(std::nullopt);
    return root.instances.back();
  }
  skp::SkpModel finish() { return b.finish(std::move(root)); }
};

TEST(TagFaceArea, CountsFacesOnTheTagAndBelowInstancesOnIt) {
  TagModel m;
  const auto plain = m.define("Plain", {rect(0, 2)}, std::nullopt);  // 2 m², untagged
  const auto led_small = m.define("Small", {rect(0, 0.4)}, m.led);   // 0.4 m² on LED
  const auto wrapped = m.define("Wrapped", {rect(0, 3)}, m.led, true);
  // A 4 x 2 face with a 1 x 1 hole, on LED, in the root.
  m.b.set_tag(m.led);
  m.b.add_face(m.root, rect(10, 4, 2));
  {
    skp::SkpDefinition& r = m.root;
    const auto base = static_cast<std::uint32_t>(r.vertices.size());
    for (const glm::dvec3& p : rect(11, 1)) r.vertices.push_back(p / 0.0254);
    skp::SkpLoop hole;
    for (std::uint32_t i = 0; i < 4; ++i) hole.push_back({base + i, 0});
    r.faces.back().loops.push_back(hole);
  }
  m.b.set_tag(std::nullopt);
  m.place(plain, at(0), m.led);                // +2: everything below counts
  m.place(plain, at(5), m.led).hidden = true;  // nothing
  m.place(led_small, at(0));                   // +0.4 when the minimum allows
  m.place(plain, at(0));                       // untagged faces, untagged instance: nothing
  m.place(wrapped, at(0));                     // never
  m.place(led_small, at(0), m.hidden);         // hidden tag: nothing
  const skp::SkpModel model = m.finish();

  EXPECT_NEAR(tag_face_area(model, m.led, m.flags, 0.5), 8.0 + 2.0, 1e-9);
  EXPECT_NEAR(tag_face_area(model, m.led, m.flags, 0.0), 8.0 + 2.0 + 0.4, 1e-9);
  EXPECT_EQ(tag_face_area(model, m.other, m.flags, 0.0), 0.0);
  EXPECT_TRUE(tag_boxes(model, m.other, m.flags, 1.5).empty());
  // Without the hidden flags the instance on "hidden" counts too.
  EXPECT_NEAR(tag_face_area(model, m.led, {}, 0.0), 8.0 + 2.0 + 0.8, 1e-9);
}

TEST(TagFaceArea, DeepNestingEndsTheWalk) {
  TagModel m;
  skp::SkpDefinition self = m.b.start_definition("Self");
  m.b.set_tag(m.led);
  m.b.add_face(self, rect(0, 1));
  m.b.set_tag(std::nullopt);
  m.b.add_instance(self, 0, "", at(0, 0, 1));
  const auto d = m.b.add_definition(std::move(self));
  const skp::SkpInstance& top = m.place(d, at(0));
  const skp::SkpInstance copy = top;
  const skp::SkpModel model = m.finish();
  // Depths 1 to 40 count; the placement at depth 41 ends the walk.
  EXPECT_NEAR(tag_face_area(model, m.led, m.flags, 0.0), 40.0, 1e-9);
  // From one instance: depths 0 to 32, halved.
  EXPECT_NEAR(instance_face_area(model, copy, m.flags, 0.0), 33.0 / 2, 1e-9);
}

// The walks end at their entry counts and their area totals, returning what
// they have.
TEST(TagFaceArea, WalkLimits) {
  for (const double side : {1.0, 10.0}) {
    TagModel m;
    const auto leaf = m.define("Leaf", {rect(0, side)}, std::nullopt);
    skp::SkpDefinition many = m.b.start_definition("Many");
    for (int i = 0; i < 1000; ++i) m.b.add_instance(many, leaf, "", at(i * 20.0));
    const auto d_many = m.b.add_definition(std::move(many));
    skp::SkpDefinition block = m.b.start_definition("Block");
    for (int i = 0; i < 500; ++i) m.b.add_instance(block, d_many, "", at(0, i * 5.0));
    const auto d_block = m.b.add_definition(std::move(block));
    const skp::SkpInstance placed = m.place(d_block, at(0), m.led);
    const skp::SkpModel model = m.finish();
    if (side == 1.0) {
      // 400,000 entries: root and block, 399 groups of 1 + 1000, then 1 + 598.
      EXPECT_NEAR(tag_face_area(model, m.led, m.flags, 0.0), 399 * 1000 + 598, 1e-3);
      // 50,000 entries from the instance: the block, 49 groups, then 1 + 949.
      EXPECT_NEAR(instance_face_area(model, placed, m.flags, 0.0), (49 * 1000 + 949) / 2.0, 1e-3);
    } else {
      // Past 1,000,000 m² after 100,001 faces of 10 m², past 100,000 after 10,001.
      EXPECT_NEAR(tag_face_area(model, m.led, m.flags, 0.0), 100'001 * 10.0, 1e-2);
      EXPECT_NEAR(instance_face_area(model, placed, m.flags, 0.0), 10'001 * 10.0 / 2, 1e-2);
    }
  }
}

TEST(InstanceFaceArea, HalfTheVisibleArea) {
  TagModel m;
  const auto face = m.define("Face", {rect(0, 2)}, m.other);
  const auto hidden_face = m.define("Hidden", {rect(0, 2)}, m.hidden);
  const auto wrapped = m.define("Wrapped", {rect(0, 2)}, std::nullopt, true);
  skp::SkpDefinition group = m.b.start_definition("Group");
  m.b.add_instance(group, face, "", at(0));
  m.b.add_instance(group, face, "", at(3));
  group.instances.back().hidden = true;
  m.b.add_instance(group, hidden_face, "", at(6));
  m.b.add_instance(group, wrapped, "", at(9));
  const auto g = m.b.add_definition(std::move(group));
  // Placed scaled by 2: only the instance's own transform applies.
  const skp::SkpInstance single = m.place(face, at(100));
  const skp::SkpInstance scaled = m.place(g, glm::scale(at(50), glm::dvec3(2.0)));
  const skp::SkpModel model = m.finish();
  EXPECT_NEAR(instance_face_area(model, single, m.flags, 0.05), 1.0, 1e-9);
  EXPECT_NEAR(instance_face_area(model, scaled, m.flags, 0.05), 4.0, 1e-9);
  EXPECT_EQ(instance_face_area(model, single, m.flags, 2.5), 0.0);
}

TEST(TagBoxes, GroupsWallsByGap) {
  for (const auto& [apart, groups] : {std::pair{3.0, 2U}, std::pair{1.2, 1U}}) {
    TagModel m;
    const auto panel = m.define("Panel", {rect(0, 4, 3)}, m.led);
    const std::uint64_t right = m.place(panel, at(4 + apart)).id;
    const std::uint64_t left = m.place(panel, at(0)).id;
    const skp::SkpModel model = m.finish();
    const std::vector<BoxGroup> found = tag_boxes(model, m.led, m.flags, 1.5);
    ASSERT_EQ(found.size(), groups) << apart;
    EXPECT_NEAR(found[0].min.x, 0.0, 1e-9);
    if (groups == 2) {
      EXPECT_EQ(found[0].ids, std::vector<std::uint64_t>{left});
      EXPECT_EQ(found[1].ids, std::vector<std::uint64_t>{right});
      EXPECT_NEAR(found[1].max.x, 8 + apart, 1e-9);
    } else {
      // Visited last placement first.
      EXPECT_EQ(found[0].ids, (std::vector<std::uint64_t>{left, right}));
      EXPECT_NEAR(found[0].max.x, 8 + apart, 1e-9);
      EXPECT_NEAR(found[0].max.z, 3.0, 1e-9);
    }
  }
}

TEST(TagBoxes, InstanceOnTheTagCountsWhole) {
  TagModel m;
  const auto far = m.define("Far", {rect(0, 1)}, m.other);
  const auto wrapped = m.define("Wrapped", {rect(0, 1)}, m.led, true);
  skp::SkpDefinition rig = m.b.start_definition("Rig");
  m.b.add_face(rig, rect(0, 1));
  m.b.add_instance(rig, far, "", at(10));
  rig.instances.back().hidden = true;
  const auto d_rig = m.b.add_definition(std::move(rig));
  const std::uint64_t rig_id = m.place(d_rig, at(-20), m.led).id;
  const std::uint64_t wrapped_id = m.place(wrapped, at(40)).id;
  const skp::SkpModel model = m.finish();

  const std::vector<BoxGroup> found = tag_boxes(model, m.led, m.flags, 1.5);
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].ids, std::vector<std::uint64_t>{rig_id});
  EXPECT_NEAR(found[0].min.x, -20.0, 1e-9);
  EXPECT_NEAR(found[0].max.x, -9.0, 1e-9);  // the hidden child on another tag included
  // Faces below the wrapped list still appear here.
  EXPECT_EQ(found[1].ids, std::vector<std::uint64_t>{wrapped_id});
  // The area counts only the rig's own face: not its hidden child, not the wrapped one.
  EXPECT_NEAR(tag_face_area(model, m.led, m.flags, 0.0), 1.0, 1e-9);
}

// A component placing itself twice would make the walk visit 2^49
// placements; it stops at its budget with a warning and keeps what it found.
TEST(TagBoxes, SelfMultiplyingModelStopsAtTheBudget) {
  TagModel m;
  skp::SkpDefinition twice = m.b.start_definition("Twice");
  m.b.add_face(twice, rect(0, 1));
  m.b.add_instance(twice, 0, "", at(0, 0, 1));
  m.b.add_instance(twice, 0, "", at(1, 0, 0));
  // A hidden placement on the tag inside every copy: the search has to look
  // into each one, and finds nothing there.
  m.b.set_tag(m.led);
  m.b.add_instance(twice, 0, "", at(0));
  twice.instances.back().hidden = true;
  m.b.set_tag(std::nullopt);
  const auto d = m.b.add_definition(std::move(twice));
  m.place(d, at(0));
  m.b.set_tag(m.led);
  m.b.add_face(m.root, rect(-10, 2));
  m.b.set_tag(std::nullopt);
  const skp::SkpModel model = m.finish();

  auto log = util::logger("tarnis::scene");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  log->sinks().push_back(sink);
  const std::vector<BoxGroup> found = tag_boxes(model, m.led, m.flags, 1.5, 20000);
  log->sinks().pop_back();
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].ids, std::vector<std::uint64_t>{0});
  ASSERT_EQ(sink->last_formatted().size(), 1U);
  EXPECT_NE(sink->last_formatted()[0].find("stopped after 20000 placements"), std::string::npos);
}

TEST(TagBoxes, SkipsSubtreesWithNothingOnTheTag) {
  TagModel m;
  // A component placing itself twice with nothing on the tag below it would
  // exhaust any budget; it is not walked at all.
  skp::SkpDefinition twice = m.b.start_definition("Twice");
  m.b.add_face(twice, rect(0, 1));
  m.b.add_instance(twice, 0, "", at(0, 0, 1));
  m.b.add_instance(twice, 0, "", at(1, 0, 0));
  const auto d = m.b.add_definition(std::move(twice));
  const auto leaf = m.define("Leaf", {rect(0, 1)}, m.led);
  skp::SkpDefinition holder = m.b.start_definition("Holder");
  m.b.add_instance(holder, leaf, "", at(3));
  const auto h = m.b.add_definition(std::move(holder));
  m.place(d, at(0));
  m.place(h, at(0));
  const skp::SkpModel model = m.finish();

  auto log = util::logger("tarnis::scene");
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4);
  log->sinks().push_back(sink);
  const std::vector<BoxGroup> found = tag_boxes(model, m.led, m.flags, 1.5, 20000);
  log->sinks().pop_back();
  ASSERT_EQ(found.size(), 1U);
  EXPECT_NEAR(found[0].min.x, 3.0, 1e-9);
  EXPECT_TRUE(sink->last_formatted().empty());
}

// One pass for many tags: per tag, the definitions carrying it and every
// definition placing one of those, at any depth; a tag repeated in the
// list gets the same answer, a tag nothing carries none.
TEST(DefinitionsReachingTags, NestedPlacementsAndRepeatedTags) {
  TagModel m;
  const auto leaf = m.define("Leaf", {rect(0, 1)}, m.led);
  skp::SkpDefinition mid = m.b.start_definition("Mid");
  m.b.set_tag(m.other);
  m.b.add_instance(mid, leaf, "", at(0));
  m.b.set_tag(std::nullopt);
  const auto d_mid = m.b.add_definition(std::move(mid));
  const auto lone = m.define("Lone", {rect(0, 1)}, std::nullopt);
  m.place(d_mid, at(0));
  m.place(lone, at(3));
  const skp::SkpModel model = m.finish();

  const std::uint32_t tags[] = {m.led, m.hidden, m.other, m.led};
  const std::vector<TagReach> reaches = definitions_reaching_tags(model, tags);
  ASSERT_EQ(reaches.size(), 4u);
  const auto flagged = [](const std::vector<bool>& flags) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t d = 0; d < flags.size(); ++d) {
      if (flags[d]) out.push_back(d);
    }
    return out;
  };
  const auto reached = [&](std::size_t k) { return flagged(reaches[k].reaches); };
  std::vector<std::uint32_t> led{leaf, d_mid, model.root};
  std::sort(led.begin(), led.end());
  std::vector<std::uint32_t> other{d_mid, model.root};
  std::sort(other.begin(), other.end());
  EXPECT_EQ(reached(0), led);
  EXPECT_TRUE(reached(1).empty());
  EXPECT_EQ(reached(2), other);
  EXPECT_EQ(reached(3), led);
  // Only the leaf's own faces carry the LED tag; "other" is on a placement.
  for (const std::size_t k : {0U, 3U}) EXPECT_EQ(flagged(reaches[k].faces), std::vector<std::uint32_t>{leaf});
  EXPECT_TRUE(flagged(reaches[2].faces).empty());
  // The model's placements that matter: the one reaching the LED leaf, not
  // the lone box.
  ASSERT_TRUE(reaches[0].placements);
  EXPECT_EQ((*reaches[0].placements)[model.root], std::vector<std::uint32_t>{0});
  EXPECT_EQ(reaches[0].placements, reaches[2].placements);
  EXPECT_TRUE(definitions_reaching_tags(model, {}).empty());
}

TEST(InstanceBounds, NestedAndCachedPerDefinition) {
  TagModel m;
  const auto leaf = m.define("Leaf", {rect(0, 1)}, std::nullopt);
  skp::SkpDefinition mid = m.b.start_definition("Mid");
  m.b.add_instance(mid, leaf, "", at(5, 0, 0));
  const auto d_mid = m.b.add_definition(std::move(mid));
  skp::SkpDefinition empty = m.b.start_definition("Empty");
  const auto d_empty = m.b.add_definition(std::move(empty));
  const skp::SkpModel model = m.finish();

  BoundsCache cache;
  const auto b = instance_bounds(model, d_mid, cache);
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->min.x * 0.0254, 5.0, 1e-9);  // inches in the definition's frame
  EXPECT_NEAR(b->max.x * 0.0254, 6.0, 1e-9);
  EXPECT_NEAR(b->max.z * 0.0254, 1.0, 1e-9);
  EXPECT_EQ(cache.size(), 2U);
  EXPECT_FALSE(instance_bounds(model, d_empty, cache));
}

}  // namespace
}  // namespace tarnis::scene
