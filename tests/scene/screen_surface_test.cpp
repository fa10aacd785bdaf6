/*
 * Checks how a list of placed faces becomes one screen surface: its frame, size, area, picture
 * coordinates and the flag telling whether a vertex shows the picture. Each surface case fills a
 * SurfaceFixture with faces in metres, builds once and reads the result; fit_oriented_rect is also
 * called directly with plane points. Several cases read vertices[0] and vertices[4] as the first
 * corners of the first and second face, which holds only while each quad yields four vertices in
 * the order of adding.
 */
#include "scene/screen_surface.hpp"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <numbers>

#include "surface_fixture.hpp"

namespace tarnis::scene {
namespace {

using testing::SurfaceFixture;
using testing::wall;
using testing::wall_back;

constexpr double kPi = std::numbers::pi;

// The surface stores floats while the expected values are doubles, so each component is compared
// within a tolerance instead of exactly.
void expect_vec(const glm::vec3& got, const glm::dvec3& want, double tol = 1e-5) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Looks a corner up by position, so a test need not know the vertex order. The result points into
// `s.vertices` and is valid only as long as `s` is; null means no vertex lies within 1e-5, so
// callers assert before reading it.
const ScreenVertex* vertex_at(const ScreenSurface& s, const glm::dvec3& p) {
  for (const ScreenVertex& v : s.vertices) {
    if (glm::length(glm::dvec3(v.position) - p) < 1e-5) return &v;
  }
  return nullptr;
}

// A rectangle w x h centred at (cx, cz) in the plane y = 0, turned by `deg`
// within that plane, front towards -y.
std::vector<glm::dvec3> turned_rect(double w, double h, double deg, double cx = 5.0, double cz = 5.0) {
  const double a = deg * kPi / 180.0;
  const glm::dvec2 e(std::cos(a), std::sin(a));
  const glm::dvec2 f(-std::sin(a), std::cos(a));
  std::vector<glm::dvec3> out;
  // The corners run in the same order as in wall(), which puts the front towards -y. For 4 x 2 at
  // 10 degrees the first corner is (5, 5) - 2e - 1f, about x = 3.20, z = 3.67.
  for (const glm::dvec2 c : {glm::dvec2(-1, -1), glm::dvec2(1, -1), glm::dvec2(1, 1), glm::dvec2(-1, 1)}) {
    const glm::dvec2 p = glm::dvec2(cx, cz) + c.x * w / 2 * e + c.y * h / 2 * f;
    out.emplace_back(p.x, 0.0, p.y);
  }
  return out;
}

TEST(ScreenSurface, NoFacesGiveTheEmptySurface) {
  SurfaceFixture fx;
  EXPECT_EQ(fx.build(), ScreenSurface{});
  // A face too small to count is dropped, leaving nothing.
  SurfaceFixture tiny;
  // One micrometre square, an area of 1e-12 m².
  tiny.add({wall(0, 1e-6, 0, 1e-6)});
  EXPECT_EQ(tiny.build(), ScreenSurface{});
}

TEST(ScreenSurface, FlatWallFrameAndPictureCoordinates) {
  SurfaceFixture fx;
  fx.add({wall(0, 4, 1, 3)});
  const ScreenSurface s = fx.build({}, std::nullopt, 7);
  EXPECT_FALSE(s.curved);
  expect_vec(s.front, {0, -1, 0});
  expect_vec(s.up, {0, 0, 1});
  expect_vec(s.side, {1, 0, 0});
  EXPECT_NEAR(s.size.x, 4.0, 1e-5);
  EXPECT_NEAR(s.size.y, 2.0, 1e-5);
  EXPECT_NEAR(s.area, 8.0, 1e-4);
  expect_vec(s.centre, {2, 0, 2});
  EXPECT_EQ(s.face_count, 1U);
  EXPECT_FALSE(s.rect.has_value());
  EXPECT_EQ(s.end_rise, 0.0F);
  ASSERT_EQ(s.vertices.size(), 4U);
  EXPECT_EQ(s.indices.size(), 6U);
  // Picture coordinates start at the top left and v grows downward, so the lowest z gets v = 1 and
  // the highest gets v = 0.
  const ScreenVertex* bottom_right = vertex_at(s, {4, 0, 1});
  const ScreenVertex* top_left = vertex_at(s, {0, 0, 3});
  ASSERT_TRUE(bottom_right && top_left);
  EXPECT_NEAR(bottom_right->uv.x, 1.0, 1e-5);
  EXPECT_NEAR(bottom_right->uv.y, 1.0, 1e-5);
  EXPECT_NEAR(top_left->uv.x, 0.0, 1e-5);
  EXPECT_NEAR(top_left->uv.y, 0.0, 1e-5);
  for (const ScreenVertex& v : s.vertices) {
    EXPECT_EQ(v.screen, 7U);
    EXPECT_EQ(v.flags, 1U);
    expect_vec(v.normal, {0, -1, 0});
  }
}

TEST(ScreenSurface, MirroredPlacementKeepsTheFrontSide) {
  SurfaceFixture fx;
  // Mirrored in x and moved: the face now spans x = -4..0 and still shows
  // its front side towards -y.
  fx.add({wall(0, 4, 1, 3)}, glm::scale(glm::dmat4(1.0), glm::dvec3(-1, 1, 1)));
  const ScreenSurface s = fx.build();
  // Mirroring reverses the corner order, so a normal taken from the placed corners alone would
  // point towards +y.
  expect_vec(s.front, {0, -1, 0});
  expect_vec(s.side, {1, 0, 0});
  EXPECT_NEAR(s.area, 8.0, 1e-4);
  for (const ScreenVertex& v : s.vertices) {
    EXPECT_EQ(v.flags, 1U);
    expect_vec(v.normal, {0, -1, 0});
  }
  // The side still runs towards +x, so the picture's left edge is at x = -4, the edge that was x =
  // 4 in the definition. The picture itself is not mirrored.
  const ScreenVertex* top_left = vertex_at(s, {-4, 0, 3});
  ASSERT_NE(top_left, nullptr);
  EXPECT_NEAR(top_left->uv.x, 0.0, 1e-5);
  EXPECT_NEAR(top_left->uv.y, 0.0, 1e-5);
}

TEST(ScreenSurface, FloorPanelTakesItsUpFromY) {
  SurfaceFixture fx;
  fx.add({{{0, 0, 1}, {4, 0, 1}, {4, 2, 1}, {0, 2, 1}}});
  const ScreenSurface s = fx.build();
  expect_vec(s.front, {0, 0, 1});
  // The front lies along z here, so z has no component within the panel that could serve as up.
  // Side is up x front, as for a wall: (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
  expect_vec(s.up, {0, 1, 0});
  expect_vec(s.side, {1, 0, 0});
  EXPECT_NEAR(s.size.x, 4.0, 1e-5);
  EXPECT_NEAR(s.size.y, 2.0, 1e-5);
}

TEST(ScreenSurface, FacingFollowsTheViewerAmongHeavyClusters) {
  // A double-sided sheet: equal areas towards -y and +y.
  const auto sheet = [](SurfaceFixture& fx) { fx.add({wall(0, 4, 0, 2), wall_back(0, 4, 0, 2, 0.1)}); };
  {
    SurfaceFixture fx;
    sheet(fx);
    const ScreenSurface s = fx.build({}, glm::dvec3(2, 20, 1));
    expect_vec(s.front, {0, 1, 0});
    EXPECT_EQ(s.vertices[0].flags, 0U);
    EXPECT_EQ(s.vertices[4].flags, 1U);
  }
  {
    SurfaceFixture fx;
    sheet(fx);
    expect_vec(fx.build({}, glm::dvec3(2, -20, 1)).front, {0, -1, 0});
  }
  {
    SurfaceFixture fx;  // no viewer: the cluster met first
    sheet(fx);
    expect_vec(fx.build().front, {0, -1, 0});
  }
  {
    // The back side holds 25 % of the area: never chosen, even facing the viewer.
    SurfaceFixture fx;
    // 8 m² look towards -y and 2 m² towards +y, a quarter of the larger side.
    fx.add({wall(0, 4, 0, 2), wall_back(0, 1, 0, 2, 0.1)});
    expect_vec(fx.build({}, glm::dvec3(2, 20, 1)).front, {0, -1, 0});
  }
  {
    // Flipped facing turns the chosen direction round; the wall, now seen
    // from behind with nothing else in front, shows the picture there.
    SurfaceFixture fx;
    fx.add({wall(0, 4, 0, 2)});
    ScreenInput flipped;
    flipped.flip_facing = true;
    const ScreenSurface s = fx.build(flipped);
    expect_vec(s.front, {0, 1, 0});
    // Up stays +z, so reversing the front reverses the side too: left and right are then correct
    // for someone standing on the +y side.
    expect_vec(s.side, {-1, 0, 0});
    EXPECT_EQ(s.vertices[0].flags, 1U);
    expect_vec(s.vertices[0].normal, {0, 1, 0});
  }
}

TEST(ScreenSurface, FrontAngleIsClampedToOneToEightyNine) {
  // A main panel facing -y and a second one turned 60 degrees away from it.
  const auto flags_with = [](float angle) {
    SurfaceFixture fx;
    const double a = 60.0 * kPi / 180.0;
    // The second panel's normal is (sin 60°, -cos 60°, 0), exactly 60 degrees from -y.
    fx.add({wall(0, 8, 0, 2),
            {{10, 0, 0},
             {10 + 2 * std::cos(a), 2 * std::sin(a), 0},
             {10 + 2 * std::cos(a), 2 * std::sin(a), 2},
             {10, 0, 2}}});
    ScreenInput screen;
    screen.front_angle_deg = angle;
    screen.projection_set = true;
    const ScreenSurface s = fx.build(screen);
    return std::make_pair(s.vertices[0].flags, s.vertices[4].flags);
  };
  EXPECT_EQ(flags_with(0.0F), flags_with(1.0F));
  EXPECT_EQ(flags_with(120.0F), flags_with(89.0F));
  // 60 degrees is outside a limit of 50 and inside one of 89, so only the second panel's flag
  // changes.
  EXPECT_EQ(flags_with(50.0F), std::make_pair(1U, 0U));
  EXPECT_EQ(flags_with(89.0F), std::make_pair(1U, 1U));
}

TEST(ScreenSurface, ReversedPanelBesideTheScreenShowsThePicture) {
  SurfaceFixture fx;
  fx.add({wall(0, 4, 0, 2), wall_back(4, 8, 0, 2)});
  const ScreenSurface s = fx.build();
  expect_vec(s.front, {0, -1, 0});
  // The reversed panel continues the wall in the same plane with nothing in front of it, so its
  // normals are turned to the screen's front and its 8 m² count towards the area.
  for (const ScreenVertex& v : s.vertices) {
    EXPECT_EQ(v.flags, 1U);
    expect_vec(v.normal, {0, -1, 0});
  }
  EXPECT_NEAR(s.size.x, 8.0, 1e-5);
  EXPECT_NEAR(s.area, 16.0, 1e-4);
  const ScreenVertex* far_right = vertex_at(s, {8, 0, 0});
  ASSERT_NE(far_right, nullptr);
  EXPECT_NEAR(far_right->uv.x, 1.0, 1e-5);
}

TEST(ScreenSurface, ReversedPanelBehindTheScreenStaysDark) {
  SurfaceFixture fx;
  // Seen from -y, the smaller panel sits 5 cm behind the wall and is wholly covered by it, so it
  // keeps its own normal and stays unlit.
  fx.add({wall(0, 4, 0, 2), wall_back(0.5, 3.5, 0.5, 1.5, 0.05)});
  const ScreenSurface s = fx.build();
  EXPECT_EQ(s.vertices[0].flags, 1U);
  EXPECT_EQ(s.vertices[4].flags, 0U);
  expect_vec(s.vertices[4].normal, {0, 1, 0});
  EXPECT_NEAR(s.size.x, 4.0, 1e-5);
}

TEST(ScreenSurface, TurnedRectangleGetsItsOrientedRectangle) {
  {
    SurfaceFixture fx;
    fx.add({turned_rect(4, 2, 10)});
    const ScreenSurface s = fx.build();
    ASSERT_TRUE(s.rect.has_value());
    // The picture's y runs downward, so a turn upward reads as negative.
    EXPECT_NEAR(std::abs(s.rect->angle), 10.0 * kPi / 180.0, 1e-5);
    EXPECT_NEAR(s.rect->width, 4.0, 1e-4);
    EXPECT_NEAR(s.rect->height, 2.0, 1e-4);
    // The centre is measured within the picture, so it falls at half the size and not at the (5,
    // 5) where the rectangle was placed.
    EXPECT_NEAR(s.rect->centre.x, s.size.x / 2, 1e-4);
    EXPECT_NEAR(s.rect->centre.y, s.size.y / 2, 1e-4);
  }
  {
    SurfaceFixture fx;
    // A turn this slight counts as upright and gets no oriented rectangle.
    fx.add({turned_rect(4, 2, 0.4)});
    EXPECT_FALSE(fx.build().rect.has_value());
  }
}

TEST(ScreenSurface, FitOrientedRect) {
  const std::vector<glm::dvec2> two{{0, 0}, {1, 1}};
  const std::vector<glm::dvec2> collinear{{0, 0}, {1, 1}, {2, 2}};
  const std::vector<glm::dvec2> same{{1, 1}, {1, 1}, {1, 1}, {1, 1}};
  const std::vector<glm::dvec2> with_nan{{0, 0}, {NAN, 1}, {1, 0}};
  // No rectangle comes from fewer than three points, from points enclosing no area, or from any
  // coordinate that is not a number.
  EXPECT_FALSE(fit_oriented_rect(two));
  EXPECT_FALSE(fit_oriented_rect(collinear));
  EXPECT_FALSE(fit_oriented_rect(same));
  EXPECT_FALSE(fit_oriented_rect(with_nan));

  std::vector<glm::dvec2> rect;
  const glm::dvec2 e(std::cos(1.2), std::sin(1.2));
  const glm::dvec2 f(-std::sin(1.2), std::cos(1.2));
  const glm::dvec2 c(3, -1);
  for (const glm::dvec2 k : {glm::dvec2(-1, -1), glm::dvec2(1, -1), glm::dvec2(1, 1), glm::dvec2(-1, 1)}) {
    rect.push_back(c + k.x * 2.0 * e + k.y * 1.0 * f);
  }
  rect.push_back(c);  // inner points do not matter
  const auto r = fit_oriented_rect(rect);
  ASSERT_TRUE(r);
  // The long side, 4, lies at 1.2 rad, which is past 45 degrees. The same rectangle is therefore
  // described a quarter turn back, at about -0.37 rad, with width and height exchanged.
  EXPECT_NEAR(r->angle, 1.2 - kPi / 2, 1e-9);
  EXPECT_NEAR(r->width, 2.0, 1e-9);
  EXPECT_NEAR(r->height, 4.0, 1e-9);
  EXPECT_NEAR(r->centre.x, 3.0, 1e-9);
  EXPECT_NEAR(r->centre.y, -1.0, 1e-9);
}

// Forced curved, a single flat wall has no face looking at the fitted axis:
// nothing shows the picture, and every vertex gets picture coordinates (0, 0).
TEST(ScreenSurface, ScreenWithoutFrontFaceGetsZeroPictureCoordinates) {
  SurfaceFixture fx;
  fx.add({wall(0, 4, 1, 3)});
  ScreenInput screen;
  screen.projection = Projection::Cylindrical;
  const ScreenSurface s = fx.build(screen);
  EXPECT_TRUE(s.curved);
  // The face is still counted and keeps its vertices and triangles; only area, centre and size
  // leave out faces that do not show the picture.
  EXPECT_EQ(s.face_count, 1U);
  EXPECT_EQ(s.area, 0.0F);
  // Compared exactly: an average over zero area would give NaN and fail here.
  EXPECT_EQ(s.centre, glm::vec3(0.0F));
  // The size stops at 1e-6 instead of zero, so dividing by it stays finite. The 1e-9 tolerance is
  // tight enough to tell the two apart.
  EXPECT_NEAR(s.size.x, 1e-6, 1e-9);
  EXPECT_NEAR(s.size.y, 1e-6, 1e-9);
  ASSERT_EQ(s.vertices.size(), 4U);
  EXPECT_EQ(s.indices.size(), 6U);
  for (const ScreenVertex& v : s.vertices) {
    EXPECT_EQ(v.flags, 0U);
    EXPECT_EQ(v.uv, glm::vec2(0.0F));
  }
}

}  // namespace
}  // namespace tarnis::scene
