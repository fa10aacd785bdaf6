/*
 * Checks a camera record in two ways: through its JSON form and through the matrix that view_proj
 * makes from it. The first test writes a default camera and derives its missing-key cases by
 * cutting that text, so it depends on the writer's two-space layout. The second places points
 * relative to the eye, multiplies them by the matrix and judges them after the division by w.
 */
#include "project/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/vec4.hpp>

#include "project/json.hpp"

namespace tarnis::project {
namespace {

TEST(Camera, RecordRoundTripsAndNamesMissingKeys) {
  const Camera fresh;
  EXPECT_EQ(fresh.distance, 30.0f);
  EXPECT_EQ(fresh.fov_y_deg, 50.0f);
  const std::string text = json::write_pretty(fresh).value();
  auto back = json::read_value<Camera>(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, fresh);

  // No field here holds its default, so one lost on the way would come back as the default and
  // break the equality.
  Camera turned{{1.5f, -2.0f, 3.25f}, 0.5f, -0.25f, 12.0f, 35.0f, 0.125f};
  EXPECT_EQ(json::read_value<Camera>(json::write_pretty(turned).value()).value(), turned);

  auto no_roll = json::read_value<Camera>(R"({"target": [1, 2, 3], "yaw": 1, "pitch": 0, "distance": 5,
                                              "fov_y_deg": 40})");
  ASSERT_TRUE(no_roll.ok());
  EXPECT_EQ(no_roll->roll, 0.0f);

  const char* keys[] = {"target", "yaw", "pitch", "distance", "fov_y_deg"};
  for (const char* key : keys) {
    std::string doc = text;
    // Cut from the line break before the key to the one before the next key. The numbers inside
    // target are indented deeper and have no quote, so the search passes over them. Roll follows
    // fov_y_deg and stays in, so the last key tried has an end too.
    const std::size_t at = doc.find(std::string("\n  \"") + key + "\":");
    std::size_t end = doc.find("\n  \"", at + 1);
    doc.erase(at, end - at);
    auto read = json::read_value<Camera>(doc);
    ASSERT_FALSE(read.ok()) << key;
    // The absence is noticed at the closing brace, alone in column 1 of the last line: line breaks
    // plus one.
    const std::size_t lines = static_cast<std::size_t>(std::count(doc.begin(), doc.end(), '\n')) + 1;
    EXPECT_EQ(read.error().text(),
              std::string("missing field `") + key + "` at line " + std::to_string(lines) + " column 1");
  }
  EXPECT_EQ(json::read_value<Camera>("[[0, 0, 0], 0, 0, 30, 50]").value(), fresh);
  // Five values are enough because roll may be absent. Four are not, yet the message counts roll
  // as well.
  auto short_array = json::read_value<Camera>("[[0, 0, 0], 0, 0, 30]");
  ASSERT_FALSE(short_array.ok());
  EXPECT_EQ(short_array.error().message, "invalid length 4, expected struct Camera with 6 elements");
  auto flat_target = json::read_value<Camera>(R"({"target": [1, 2], "yaw": 0, "pitch": 0, "distance": 5,
                                                  "fov_y_deg": 40})");
  ASSERT_FALSE(flat_target.ok());
  EXPECT_NE(flat_target.error().message.find("a sequence of 3 f32 values"), std::string::npos)
      << flat_target.error().message;
}

// Window depth of a world point.
float depth_of(const glm::mat4& m, glm::vec3 p) {
  const glm::vec4 clip = m * glm::vec4(p, 1.0f);
  return clip.z / clip.w;
}

TEST(Camera, ViewProjIsAnInfiniteReversedDepthPerspective) {
  Camera cam;
  cam.target = {2.0f, 3.0f, 1.0f};
  cam.yaw = 0.7f;
  cam.pitch = 0.2f;
  cam.distance = 10.0f;
  const glm::vec3 f(std::sin(cam.yaw) * std::cos(cam.pitch), std::cos(cam.yaw) * std::cos(cam.pitch),
                    std::sin(cam.pitch));
  const glm::vec3 eye = cam.target - cam.distance * f;
  const glm::mat4 m = cam.view_proj(16.0f / 9.0f);
  EXPECT_NEAR(depth_of(m, eye + 0.05f * f), 1.0f, 1e-4f);
  // Depth is 0.05 / distance along the view axis: 1 at 0.05, 0.05 / 100 = 0.0005 here, and 5e-8 at
  // 1e6, tiny but still above zero.
  EXPECT_NEAR(depth_of(m, eye + 100.0f * f), 0.0005f, 1e-6f);
  EXPECT_LT(depth_of(m, eye + 1e6f * f), 1e-7f);
  EXPECT_GT(depth_of(m, eye + 1e6f * f), 0.0f);
  // The target lands in the centre; +z is up on the picture (clip y up).
  const glm::vec4 centre = m * glm::vec4(cam.target, 1.0f);
  EXPECT_NEAR(centre.x / centre.w, 0.0f, 1e-5f);
  EXPECT_NEAR(centre.y / centre.w, 0.0f, 1e-5f);
  const glm::vec4 above = m * glm::vec4(cam.target + glm::vec3(0, 0, 1), 1.0f);
  EXPECT_GT(above.y / above.w, 0.0f);
  // Vertical field of view: a point tan(fov/2) x distance above the view
  // axis (perpendicular to it) sits on the top edge.
  Camera level;
  level.fov_y_deg = 60.0f;
  const glm::mat4 lm = level.view_proj(1.0f);
  // 0.5236 is half of 60 degrees in radians and 30 is the default distance, so the point lies
  // about 17.3 above the origin.
  const glm::vec4 top = lm * glm::vec4(0.0f, 0.0f, 30.0f * std::tan(0.5236f), 1.0f);
  EXPECT_NEAR(top.y / top.w, 1.0f, 1e-3f);

  // Aspect 0 behaves as 0.01; a roll below 1e-6 is no roll.
  EXPECT_EQ(cam.view_proj(0.0f), cam.view_proj(0.01f));
  EXPECT_EQ(cam.view_proj(-3.0f), cam.view_proj(0.01f));
  Camera tiny = cam;
  tiny.roll = 5e-7f;
  EXPECT_EQ(tiny.view_proj(1.5f), cam.view_proj(1.5f));
  Camera rolled = cam;
  rolled.roll = 1.5707964f;
  // A quarter turn moves the offset that pointed up the picture sideways: y vanishes and x does
  // not.
  const glm::vec4 up = rolled.view_proj(1.0f) * glm::vec4(cam.target + glm::vec3(0, 0, 1), 1.0f);
  EXPECT_NEAR(up.y / up.w, 0.0f, 1e-4f);
  EXPECT_GT(std::fabs(up.x / up.w), 0.01f);
  // Looking straight down falls back to +y as the up axis: still finite.
  Camera down;
  // The view axis is now parallel to +z, so a sideways axis derived from +z would come from a
  // near-zero vector and could fill the matrix with NaN.
  down.pitch = -1.5707964f;
  const glm::mat4 dm = down.view_proj(1.0f);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(dm[c][r]));
}

}  // namespace
}  // namespace tarnis::project
