#pragma once
// Small people packs for the tests, written with the generator's own pack
// writer, and a capture of the module's log lines.

#include <spdlog/sinks/ringbuffer_sink.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "pack_writer.hpp"
#include "util/log.hpp"

namespace tarnis::people::testing {

// A picture file of w x h texels of one colour (PNG).
inline std::vector<std::uint8_t> png(int w, int h, std::array<std::uint8_t, 4> rgba = {200, 100, 50, 255}) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = rgba[i % 4];
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

// An upright figure 1.75 m tall with its arms 40 degrees down in the x-z
// plane, and one quad mesh per level (`levels` of them).
inline people_gen::Figure figure(std::string name, std::uint8_t kind, int levels = 1) {
  people_gen::Figure f;
  f.name = std::move(name);
  f.kind = kind;
  f.height = 1.75f;
  const float H = f.height;
  const glm::vec3 dr(std::cos(0.698f), 0.0f, -std::sin(0.698f));
  const glm::vec3 dl(-dr.x, 0.0f, dr.z);
  auto& j = f.joints;
  j[0] = {0, 0, 0.53f * H};
  j[1] = {0, 0, 0.60f * H};
  j[2] = {0, 0, 0.67f * H};
  j[3] = {0, 0, 0.74f * H};
  j[4] = {0, 0, 0.855f * H};
  j[5] = {0, 0, 0.92f * H};
  j[6] = {-0.025f * H, 0, 0.80f * H};
  j[7] = {-0.105f * H, 0, 0.82f * H};
  j[8] = j[7] + dl * (0.186f * H);
  j[9] = j[8] + dl * (0.146f * H);
  j[10] = {0.025f * H, 0, 0.80f * H};
  j[11] = {0.105f * H, 0, 0.82f * H};
  j[12] = j[11] + dr * (0.186f * H);
  j[13] = j[12] + dr * (0.146f * H);
  j[14] = {-0.05f * H, 0, 0.515f * H};
  j[15] = {-0.05f * H, 0, 0.285f * H};
  j[16] = {-0.05f * H, 0, 0.04f * H};
  j[17] = {0.05f * H, 0, 0.515f * H};
  j[18] = {0.05f * H, 0, 0.285f * H};
  j[19] = {0.05f * H, 0, 0.04f * H};
  for (int l = 0; l < levels; ++l) {
    people_gen::Mesh m;
    for (int i = 0; i < 4; ++i) {
      people_gen::Vertex v;
      v.pos = {0.1f * static_cast<float>(i % 2), 0.0f, 0.1f * static_cast<float>(i / 2) + 1.0f};
      v.normal = {0, 127, 0};
      v.joints = {3, 0, 0, 0};
      v.weights = {255, 0, 0, 0};
      m.vertices.push_back(v);
    }
    // An odd index count on the odd levels exercises the padding.
    m.indices = l % 2 == 1 ? std::vector<std::uint16_t>{0, 1, 2} : std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3};
    f.meshes.push_back(std::move(m));
  }
  f.body = png(4, 4);
  f.head = png(2, 2);
  f.hair = png(8, 8, {0, 0, 0, 0});
  return f;
}

inline std::vector<std::uint8_t> pack_of(const std::vector<people_gen::Figure>& figures,
                                         people_gen::CountFields* fields = nullptr) {
  return people_gen::write_pack(figures, fields);
}

// The log lines of "tarnis::people" while it lives.
class LogCapture {
 public:
  LogCapture()
      : log_(util::logger("tarnis::people")), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    log_->sinks().push_back(sink_);
  }
  ~LogCapture() { log_->sinks().pop_back(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::logger> log_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace tarnis::people::testing
