/*
 * Builds a stage model and a WAV in memory, writes each out in a single call, and waits on the
 * App's job answers. The stage is laid out in metres and serialised by write_skp, while the WAV is
 * assembled byte by byte through put_le. The waits poll on the calling thread and sleep between
 * polls, so worker threads get time to answer.
 */
#include "app_gl/support/open_fixtures.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <thread>
#include <vector>

#include "support/skp_writer.hpp"

namespace tarnis::test {

namespace {

// Inches per metre: multiplying by it turns the 6 m wide face into about 236.2 units.
constexpr double kInch = 1.0 / 0.0254;

// Least significant byte first, as RIFF needs: 44100 (0xAC44) in 4 bytes gives 44 AC 00 00.
void put_le(std::vector<char>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

void write_stage_skp(const std::filesystem::path& path, const std::string& led_tag) {
  SkpSpec spec;
  const auto tag = spec.add_tag(led_tag);
  spec.root.add_box(glm::dvec3(-8, -6, -0.2) * kInch, glm::dvec3(8, 6, 0) * kInch);
  spec.root.add_quad(glm::dvec3(-3, 2, 1) * kInch, glm::dvec3(3, 2, 1) * kInch, glm::dvec3(3, 2, 4.5) * kInch,
                     glm::dvec3(-3, 2, 4.5) * kInch, {.tag = tag});
  SceneSpec scene;
  scene.name = "Front";
  scene.camera.eye = glm::dvec3(0, -20, 3) * kInch;
  scene.camera.target = glm::dvec3(0, 2, 2.5) * kInch;
  spec.scenes.push_back(scene);
  const Bytes bytes = write_skp(spec);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_wav(const std::filesystem::path& path, double seconds) {
  constexpr std::uint32_t kRate = 44100;
  const auto frames = static_cast<std::uint32_t>(seconds * kRate);
  std::vector<char> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Counts what follows this field: 36 header bytes plus 2 per sample, so 0.5 s (22050 samples)
  // gives 44136.
  put_le(out, 36 + frames * 2, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, kRate, 4);
  put_le(out, kRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = 0.4 * std::sin(2.0 * M_PI * 440.0 * i / kRate);
    // The mask keeps the low 16 bits of a sign-extended negative sample: -1 becomes 0xFFFF.
    put_le(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(v * 32767.0)) & 0xFFFF, 2);
  }
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

bool pump(app::App& app, const std::function<bool()>& done, std::chrono::duration<double> timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    app.documents().poll_jobs();
    // Checked again so that an answer just applied ends the wait without another sleep.
    if (done()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool pump_loaded(app::App& app) {
  // An installed model is not enough: the wait goes on while a load is pending.
  return pump(app, [&] { return app.session().model != nullptr && !app.documents().work().pending_load; });
}

std::string last_log(const app::App& app) {
  const auto& log = app.session().status_log;
  return log.empty() ? std::string() : log.back();
}

}  // namespace tarnis::test
