/*
 * Turns saved settings into display names and finds a Syphon server from typed text. The three
 * setting labels are switches whose last return serves one named value and any value outside the
 * enum, so they never come back empty. find_syphon_server compares against what syphon_label
 * builds, so a change to that format also changes which texts match.
 */
#include "app/labels.hpp"

#include <array>

#include "i18n/i18n.hpp"
#include "util/text.hpp"

namespace tarnis::app {

std::string_view fixture_kind_label(std::uint8_t code) {
  using K = project::FixtureKind;
  // The cast does not check the code; a value without a case, such as 255, falls through to the
  // spot label.
  switch (static_cast<K>(code)) {
    case K::Beam: return i18n::tr("Beam (đầu quay)");
    case K::Wash: return i18n::tr("Wash (đầu quay)");
    case K::Par: return i18n::tr("PAR (đứng yên)");
    case K::Batten: return "Thanh LED / batten";
    case K::Strobe: return "Strobe";
    case K::Blinder: return "Blinder";
    case K::Follow: return "Follow spot";
    case K::Matrix: return i18n::tr("LED matrix (ma trận)");
    case K::Laser: return "Laser";
    case K::Spot: break;
  }
  return i18n::tr("Spot (đầu quay)");
}

std::string_view laser_color_label(project::LaserColor color) {
  switch (color) {
    case project::LaserColor::Green: return i18n::tr("Xanh lá (532 nm)");
    case project::LaserColor::Red: return i18n::tr("Đỏ (638 nm)");
    case project::LaserColor::Blue: return i18n::tr("Xanh dương (450 nm)");
    case project::LaserColor::Rgb: break;
  }
  return i18n::tr("RGB (đủ màu)");
}

std::string_view light_source_label(project::LightSource source) {
  switch (source) {
    case project::LightSource::Dmx: return i18n::tr("Chỉ Art-Net / sACN");
    case project::LightSource::Builtin: return i18n::tr("Tự chạy (không cần bàn)");
    case project::LightSource::Off: return i18n::tr("Tắt đèn");
    case project::LightSource::Auto: break;
  }
  return i18n::tr("Tự động (có bàn đèn thì theo bàn)");
}

std::string syphon_label(const SyphonServer& server) {
  if (!server.app_name.empty() && !server.server_name.empty()) {
    // The separator is an en dash, so a label typed with a plain hyphen is not an exact match.
    return server.app_name + " \u2013 " + server.server_name;
  }
  if (!server.app_name.empty()) return server.app_name;
  if (!server.server_name.empty()) return server.server_name;
  return server.id;
}

std::optional<SyphonServer> find_syphon_server(std::span<const SyphonServer> servers, std::string_view text) {
  for (const SyphonServer& s : servers) {
    if (syphon_label(s) == text) return s;
  }
  // Without this test an empty text would equal the missing name of a server that has only one.
  if (!text.empty()) {
    for (const SyphonServer& s : servers) {
      if (s.server_name == text || s.app_name == text) return s;
    }
  }
  const std::string needle = util::to_lower(text);
  for (const SyphonServer& s : servers) {
    // An empty needle is found in every label, so an empty text yields the first server here if no
    // label was empty.
    if (util::to_lower(syphon_label(s)).find(needle) != std::string::npos) return s;
  }
  return std::nullopt;
}

}  // namespace tarnis::app
