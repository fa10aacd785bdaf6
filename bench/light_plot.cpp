// Plots of the light output on the built-in sample stage, to look at:
//   build/bench/light_plot [folder]
// For built-in looks 0, 1, 3 and 8 and for one DMX frame, a plan (from
// above, the audience at the bottom) and a side view (from +x, the audience
// on the left) as PNG files in `folder` (build/pictures by
// default): the model's triangles in grey, each beam's axis and each laser
// beam in its colour, laser hits as dots. Also prints, per plot, the counts
// and how many beams the set stops.

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "lights/beams.hpp"
#include "lights/dmx/input.hpp"
#include "lights/engine.hpp"
#include "lights/fixture_types.hpp"
#include "lights/lasers.hpp"
#include "sample_lights.hpp"
#include "util/log.hpp"

namespace {

using namespace tarnis;

// Sets the image size as well as the scale: the constructor multiplies the plot's extent by it and
// drops the fraction, so a view 10.03 m wide becomes 240 pixels. `project` uses the same factor,
// which keeps points and image in step.
constexpr float kPixelsPerMetre = 24.0F;

// A picture with a depth buffer: u to the right, v up, depth toward the viewer.
class Plot {
 public:
  // `to_plot` maps a world point to (u, v, depth) in metres.
  Plot(glm::vec2 lo, glm::vec2 hi, glm::mat3 to_plot)
      : lo_(lo), to_plot_(to_plot),
        w_(static_cast<int>((hi.x - lo.x) * kPixelsPerMetre)), h_(static_cast<int>((hi.y - lo.y) * kPixelsPerMetre)),
        rgb_(static_cast<std::size_t>(w_ * h_) * 3, 12), depth_(static_cast<std::size_t>(w_ * h_),
                                                                -std::numeric_limits<float>::infinity()) {}

  // Image rows grow downward while v grows upward, so v is subtracted from the height: in a
  // 240-pixel-high plot, a point 2.5 m above the lower edge lands on row 180. The depth stays in
  // metres. Nothing is clipped here; `triangle` and `add` keep to the image themselves.
  glm::vec3 project(glm::vec3 p) const {
    const glm::vec3 q = to_plot_ * p;
    return {(q.x - lo_.x) * kPixelsPerMetre, static_cast<float>(h_) - (q.y - lo_.y) * kPixelsPerMetre, q.z};
  }

  // Fills the triangle in flat grey through the depth buffer. It overwrites pixels instead of
  // adding to them, so all triangles must be drawn before any `line` or `dot`, or they would erase
  // the light.
  void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float len = glm::length(n);
    if (!(len > 0.0F)) return;
    // The third row of `to_plot_` is the world direction that gives depth, (0, 0, 1) for the plan
    // and (1, 0, 0) for the side view. A face turned to the viewer gets grey 155 and one nearly
    // edge-on about 45; the absolute value makes the winding irrelevant.
    const glm::vec3 view = glm::transpose(to_plot_)[2];
    const float shade = 45.0F + 110.0F * std::abs(glm::dot(n / len, view));
    const glm::vec3 pa = project(a), pb = project(b), pc = project(c);
    const float area = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
    // A triangle seen edge-on, such as a vertical wall in the plan, covers no area and would make
    // the weights below divide by zero.
    if (std::abs(area) < 1e-6F) return;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({pa.x, pb.x, pc.x}))));
    const int x1 = std::min(w_ - 1, static_cast<int>(std::ceil(std::max({pa.x, pb.x, pc.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({pa.y, pb.y, pc.y}))));
    const int y1 = std::min(h_ - 1, static_cast<int>(std::ceil(std::max({pa.y, pb.y, pc.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const float px = static_cast<float>(x) + 0.5F, py = static_cast<float>(y) + 0.5F;
        // The area keeps its sign, and so do these edge products, so the quotients are positive
        // inside for either winding. The three weights sum to 1 and also interpolate the depth.
        const float w0 = ((pb.x - px) * (pc.y - py) - (pb.y - py) * (pc.x - px)) / area;
        const float w1 = ((pc.x - px) * (pa.y - py) - (pc.y - py) * (pa.x - px)) / area;
        const float w2 = 1.0F - w0 - w1;
        if (w0 < 0.0F || w1 < 0.0F || w2 < 0.0F) continue;
        const float d = w0 * pa.z + w1 * pb.z + w2 * pc.z;
        const std::size_t i = static_cast<std::size_t>(y * w_ + x);
        // Larger depth is nearer the viewer. At equal depth the triangle drawn first keeps the
        // pixel.
        if (d <= depth_[i]) continue;
        depth_[i] = d;
        for (int k = 0; k < 3; ++k) rgb_[i * 3 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(shade);
      }
    }
  }

  // Adds `colour` (0..1 per channel) along the segment, over everything.
  void line(glm::vec3 a, glm::vec3 b, glm::vec3 colour) {
    const glm::vec3 pa = project(a), pb = project(b);
    // One step per pixel along the longer screen axis leaves no gaps: a run of 2.4 by 1 pixels
    // takes 3 steps, hence 4 samples including both ends.
    const float steps = std::ceil(std::max(std::abs(pb.x - pa.x), std::abs(pb.y - pa.y)));
    // Written as a negation so that a step count that is not a number is dropped too, along with
    // infinite or extremely long segments that would stall the loop.
    if (!(steps < 1e5F)) return;
    for (float s = 0.0F; s <= steps; s += 1.0F) {
      // A segment seen end-on at a whole pixel position has zero steps; it still marks one point,
      // without dividing by zero.
      const float t = steps > 0.0F ? s / steps : 0.0F;
      add(pa.x + (pb.x - pa.x) * t, pa.y + (pb.y - pa.y) * t, colour);
    }
  }

  void dot(glm::vec3 p, glm::vec3 colour) {
    const glm::vec3 q = project(p);
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        // The limit of 5 cuts just the four corners off the 5 × 5 square, since 2² + 1² = 5 stays
        // and 2² + 2² = 8 goes.
        if (dx * dx + dy * dy <= 5) add(q.x + static_cast<float>(dx), q.y + static_cast<float>(dy), colour * 3.0F);
      }
    }
  }

  bool write(const std::string& file) const {
    return stbi_write_png(file.c_str(), w_, h_, 3, rgb_.data(), w_ * 3) != 0;
  }

 private:
  void add(float x, float y, glm::vec3 colour) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    // The sign is tested on the floats because the cast rounds toward zero: -0.5 would become
    // column 0 and smear light along the edge.
    if (x < 0.0F || y < 0.0F || ix >= w_ || iy >= h_) return;
    const std::size_t i = static_cast<std::size_t>(iy * w_ + ix) * 3;
    for (int k = 0; k < 3; ++k) {
      // Light accumulates, so crossing beams look brighter. A channel of 0.5 adds 60, taking the
      // background from 12 to 72; the cap at 255 keeps the byte from wrapping.
      const float v = static_cast<float>(rgb_[i + static_cast<std::size_t>(k)]) + 120.0F * colour[k];
      rgb_[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::min(v, 255.0F));
    }
  }

  glm::vec2 lo_;
  glm::mat3 to_plot_;
  // The width and height must stay declared before the two buffers, whose initialisers use them:
  // members are initialised in declaration order.
  int w_;
  int h_;
  std::vector<std::uint8_t> rgb_;
  std::vector<float> depth_;
};

// The hue of a light colour at full brightness.
glm::vec3 hue_of(glm::vec3 c) {
  // Dividing by the largest channel keeps the ratios: (2, 1, 0) becomes (1, 0.5, 0). Black stays
  // black instead of dividing by zero.
  const float peak = std::max({c.r, c.g, c.b});
  return peak > 0.0F ? glm::clamp(c / peak, 0.0F, 1.0F) : glm::vec3(0.0F);
}

using Stage = bench::SampleLights;

// One value per channel name, for a DMX frame that lights everything warm
// and turns the heads a little off their rest.
std::uint8_t channel_value(std::string name) {
  // The names come from splitting a list such as "pan, tilt" at its commas, which leaves the
  // spaces on. A name of spaces alone ends up empty and gets 0.
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  if (name == "dimmer" || name == "red") return 255;
  if (name == "green") return 120;
  if (name == "blue") return 40;
  if (name == "pan") return 150;
  if (name == "tilt") return 90;
  if (name == "zoom") return 90;
  return 0;
}

// Builds whole universes in memory, then stores each one once. `config.types` must run parallel to
// `engine.groups`, since one index serves both.
void feed(lights::engine::LightEngine& engine, const project::LightsConfig& config) {
  std::vector<lights::dmx::UniverseData> universes(8);
  for (std::size_t g = 0; g < engine.groups.size(); ++g) {
    const project::TypeConfig& type = config.types[g];
    std::vector<std::uint8_t> values;
    std::size_t start = 0;
    // The `<=` lets the last name through, as it has no comma after it: "pan, tilt" gives 150 and
    // 90, then `start` is 10, past the length of 9.
    while (start <= type.channels.size()) {
      const std::size_t comma = std::min(type.channels.find(',', start), type.channels.size());
      values.push_back(channel_value(type.channels.substr(start, comma - start)));
      start = comma + 1;
    }
    for (const auto& [universe, address] : lights::fixture_addresses(type, engine.groups[g].count)) {
      if (universe < 1 || universe > universes.size()) continue;
      // Addresses count from 1, the data from 0. Channels beyond the universe's 512 are cut off:
      // four channels at address 510 write only three.
      for (std::size_t k = 0; k < values.size() && address - 1 + k < 512; ++k) {
        universes[universe - 1][address - 1 + k] = values[k];
      }
    }
  }
  for (std::size_t u = 0; u < universes.size(); ++u) {
    engine.dmx->store().store(static_cast<std::uint16_t>(u + 1), universes[u], "10.0.0.9",
                              lights::dmx::kArtnetLabel, 100);
  }
}

void draw(const Stage& stage, const lights::engine::LightEngine& engine, const lights::engine::BeamsAndSpots& beams,
          const lights::engine::Lasers& lasers, const std::string& folder, const std::string& name) {
  // The wide margin toward −y leaves room for light thrown over the audience. Whatever falls
  // outside these bounds is cropped.
  const glm::vec3 lo = stage.scene.bounds_min - glm::vec3(6.0F, 22.0F, 0.0F);
  const glm::vec3 hi = stage.scene.bounds_max + glm::vec3(6.0F, 4.0F, 3.0F);
  // Plan: u = x, v = y, toward the viewer z. Side, seen from +x: u = y (the
  // audience, at −y, on the left), v = z, toward the viewer x.
  Plot plan({lo.x, lo.y}, {hi.x, hi.y}, glm::mat3(1, 0, 0, 0, 1, 0, 0, 0, 1));
  // The matrix is given by columns: world x goes to depth, y to u and z to v.
  Plot side({lo.y, lo.z}, {hi.y, hi.z}, glm::mat3(0, 0, 1, 1, 0, 0, 0, 1, 0));
  for (const scene::MeshInstance& inst : stage.scene.instances) {
    const scene::SceneMesh& mesh = stage.scene.meshes[inst.mesh];
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
      glm::vec3 p[3];
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t index = mesh.indices[i + static_cast<std::size_t>(k)];
        p[k] = glm::vec3(inst.world * glm::vec4(mesh.vertices[index].position, 1.0F));
      }
      plan.triangle(p[0], p[1], p[2]);
      side.triangle(p[0], p[1], p[2]);
    }
  }
  // Unlike the mesh vertices above, screen vertices are used without a transform.
  for (const scene::ScreenSurface& screen : stage.scene.screens) {
    for (std::size_t i = 0; i + 2 < screen.indices.size(); i += 3) {
      const glm::vec3 a = screen.vertices[screen.indices[i]].position;
      const glm::vec3 b = screen.vertices[screen.indices[i + 1]].position;
      const glm::vec3 c = screen.vertices[screen.indices[i + 2]].position;
      plan.triangle(a, b, c);
      side.triangle(a, b, c);
    }
  }
  for (const render::BeamInstance& b : beams.beams) {
    const glm::vec3 o(b.origin);
    // `origin.w` holds the beam's length, so the axis ends where the beam does.
    const glm::vec3 end = o + glm::vec3(b.dir) * b.origin.w;
    const glm::vec3 c = hue_of(glm::vec3(b.color)) * 0.5F;
    plan.line(o, end, c);
    side.line(o, end, c);
  }
  for (const render::LaserInstance& l : lasers.instances) {
    const glm::vec3 c = hue_of(glm::vec3(l.color)) * 0.8F;
    plan.line(glm::vec3(l.a), glm::vec3(l.b), c);
    side.line(glm::vec3(l.a), glm::vec3(l.b), c);
  }
  for (const lights::engine::LaserHit& h : lasers.hits) {
    plan.dot(h.position, hue_of(h.color));
    side.dot(h.position, hue_of(h.color));
  }
  for (const auto& f : engine.fixtures) {
    plan.dot(f.centre, glm::vec3(0.25F));
    side.dot(f.centre, glm::vec3(0.25F));
  }
  const std::string plan_file = folder + "/lights_" + name + "_plan.png";
  const std::string side_file = folder + "/lights_" + name + "_side.png";
  if (!plan.write(plan_file) || !side.write(side_file)) std::printf("could not write %s\n", plan_file.c_str());
  std::size_t short_beams = 0;
  // Judged by length alone: a beam of 53.9 counts as stopped, one of 54 does not.
  for (const render::BeamInstance& b : beams.beams) short_beams += b.origin.w < 54.0F ? 1 : 0;
  std::printf("%-6s %4zu beams (%zu stopped by the set), %3zu spots, %3zu laser beams, %3zu hits: %s, %s\n",
              name.c_str(), beams.beams.size(), short_beams, beams.spots.size(), lasers.instances.size(),
              lasers.hits.size(), plan_file.c_str(), side_file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  util::init_logging();
  const std::string folder = argc > 1 ? argv[1] : "build/pictures";
  std::error_code error;
  // With the error code the call does not throw for a folder it cannot create; the failure shows
  // later, when the pictures cannot be written.
  std::filesystem::create_directories(folder, error);

  const Stage stage = bench::sample_lights(true);
  lights::engine::LightEngine engine = bench::sample_engine(stage);
  // A copy, because the look and the source change below while `stage` stays constant.
  project::LightsConfig config = stage.config;

  const float t = 8.3F;
  for (const std::uint8_t look : {0, 1, 3, 8}) {
    config.fx.program = project::FxLook{look};
    // Must precede the calls in `draw`'s arguments: they receive no time, so they work from the
    // state this leaves in the engine.
    engine.evaluate(config, t, 1.0F / 60.0F, nullptr);
    draw(stage, engine, engine.beams_and_spots(config), engine.laser_instances(config), folder,
         "look" + std::to_string(look));
  }
  config.source = project::LightSource::Dmx;
  // The input must exist before its store can be used, and `feed` must run before `evaluate` for
  // the frame to show these values.
  engine.dmx = lights::dmx::DmxInput::start(false, false, false, {});
  engine.dmx->store().set_wanted(engine.wanted_universes(config), false);
  feed(engine, config);
  engine.evaluate(config, t, 1.0F / 60.0F, nullptr);
  draw(stage, engine, engine.beams_and_spots(config), engine.laser_instances(config), folder, "dmx");
  return 0;
}
