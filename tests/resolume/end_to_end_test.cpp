// A set-up file in the server's layout read, linked to the project's screens
// and mapped onto them, with the slice masks turned into coverage grids.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolume/link.hpp"
#include "resolume/mask_grid.hpp"
#include "resolume/screen_setup.hpp"
#include "support/resolume_setup_writer.hpp"
#include "resolume/slice_map.hpp"

namespace tarnis::resolume {
namespace {

using test::XmlMask;
using test::XmlScreen;
using test::XmlSlice;

TEST(ResolumeLink, ReadLinkAndMap) {
  XmlScreen main{.name = "Screen 1", .name_param = "Main"};
  main.slices = {
      XmlSlice{.id = 11, .name = "Trái 1", .input = test::rect_quad(0, 0, 640, 1080),
               .output = test::rect_quad(0, 0, 640, 1080),
               .masks = {XmlMask{.contour = {{0, 0}, {320, 0}, {320, 1080}, {0, 1080}}}}},
      XmlSlice{.id = 12, .name = "Centre", .input = test::rect_quad(640, 0, 640, 1080),
               .output = test::rect_quad(0, 0, 640, 1080)},
      XmlSlice{.id = 13, .name = "Slice", .flip = 1, .input = test::rect_quad(1280, 0, 640, 1080),
               .output = test::rect_quad(640, 0, 640, 1080)},
  };
  const auto setup = parse_screen_setup(test::advanced_output_xml({main}));
  ASSERT_TRUE(setup.ok()) << setup.error().text();

  // The project's screens: two by name, the right one by where it stands.
  const std::vector<std::string> names{"LED Left 01", "Giữa", "Wing"};
  const std::vector<std::optional<Extent>> extents{Extent{0, 0, 0.33F, 1}, Extent{0.33F, 0, 0.34F, 1},
                                                   Extent{0.67F, 0, 0.33F, 1}};
  const auto links = auto_assign(names, extents, *setup);
  ASSERT_EQ(links, (std::vector<std::optional<std::size_t>>{0, 1, 2}));

  project::ScreenConfig left;
  slice_uv_quad(left, setup->slices[*links[0]], false);
  EXPECT_EQ(left.rect, (std::array<float, 4>{0, 0, 640, 1080}));
  EXPECT_EQ(left.quad, std::nullopt);
  EXPECT_EQ(left.slice, "Main / Trái 1");
  EXPECT_EQ(left.slice_id, 11U);
  ASSERT_EQ(left.masks.size(), 1U);
  EXPECT_EQ(left.masks[0].contours[0][1], (project::RectPoint{0.5F, 0}));
  EXPECT_EQ(find_slice(*setup, left.slice_id, left.slice), links[0]);

  project::ScreenConfig right;
  slice_uv_quad(right, setup->slices[*links[2]], true);
  EXPECT_EQ(right.rect, (std::array<float, 4>{640, 0, 640, 1080}));
  EXPECT_EQ(right.quad, (std::array<project::RectPoint, 4>{{{1, 0}, {0, 0}, {0, 1}, {1, 1}}}));
  EXPECT_TRUE(right.slice_out);

  // The left screen's mask keeps its left half: on a 4 × 1 grid, two cells
  // shown and two hidden.
  EXPECT_EQ(mask_grid(left.masks, GridMap{1, 0, 0, 0, 1, 0}, 4, 1), (std::vector<std::uint8_t>{255, 255, 0, 0}));
  // Two masks that each cover half of the one cell: 0.5 × 0.5 of it shows.
  const std::vector<project::Mask> halves{{{{{0, 0}, {0.5F, 0}, {0.5F, 1}, {0, 1}}}, true},
                                          {{{{0, 0}, {1, 0}, {1, 0.5F}, {0, 0.5F}}}, true}};
  EXPECT_EQ(mask_grid(halves, GridMap{1, 0, 0, 0, 1, 0}, 1, 1), (std::vector<std::uint8_t>{64}));
}

// The server lets slices overhang their output's canvas, and designers park
// them there: such a set-up links whole, by name and by place, and maps from
// the composition and from the output.
TEST(ResolumeLink, SlicesOverhangingTheirOutputLinkWhole) {
  const auto setup = parse_screen_setup(test::advanced_output_xml(test::overhanging_outputs_setup(), false, {4000, 8800}));
  ASSERT_TRUE(setup.ok()) << setup.error().text();
  ASSERT_EQ(setup->slices.size(), 27U);
  ASSERT_EQ(setup->screens[0].output_size, (Size{800, 600}));
  std::vector<std::string> names;
  std::vector<std::optional<Extent>> places;
  std::vector<std::optional<std::size_t>> all;
  for (std::size_t j = 0; j < setup->slices.size(); ++j) {
    const Slice& slice = setup->slices[j];
    EXPECT_FALSE(slice_damaged(slice)) << slice.name;
    names.push_back(slice.name);
    // The slices' frame is (50, 50)-(3850, 8710).
    const auto& b = slice.input_bounds;
    places.push_back(Extent{(b[0] - 50) / 3800, (b[1] - 50) / 8660, b[2] / 3800, b[3] / 8660});
    all.push_back(j);
  }
  EXPECT_EQ(auto_assign(names, {}, *setup), all) << "by name";
  EXPECT_EQ(auto_assign(std::vector<std::string>(27), places, *setup), all) << "by place";

  for (const bool from_output : {false, true}) {
    for (const Slice& slice : setup->slices) {
      project::ScreenConfig screen;
      ASSERT_TRUE(slice_uv_quad(screen, slice, from_output)) << slice.name;
      const Quad& q = from_output ? slice.output_quad : slice.input_quad;
      EXPECT_EQ(screen.rect, (std::array<float, 4>{q[0][0], q[0][1], q[2][0] - q[0][0], q[2][1] - q[0][1]}))
          << slice.name;
      EXPECT_EQ(screen.quad, std::nullopt) << slice.name;
      EXPECT_EQ(find_slice(*setup, screen.slice_id, screen.slice), find_slice(*setup, slice.unique_id, std::nullopt));
    }
  }
}

}  // namespace
}  // namespace tarnis::resolume
