#pragma once
// The people in the venue: the audience and the singers and dancers on the
// stage. Positions are metres in the main screen's frame (origin at the
// screen's centre on the floor, `d` out toward the audience, `x` toward the
// audience's right); angles in degrees. Outfit colours are sRGB, the
// lightstick colour is linear. Values are kept as read: their users clamp.

#include <array>
#include <cstdint>
#include <vector>

#include "project/json_fwd.hpp"

namespace tarnis::project {

// Where the audience stands.
enum class CrowdLayout { Auto, BarriersOnly, Area };

// How the colour of each person's top is chosen.
enum class ClothesMode { Random, Dark, Uniform };

enum class GenderMix { Random, Women, Men };

// How lightsticks light up; the index is the renderer's lightstick mode.
enum class StickMode { Off, Blink, Wave, Visual, Solid };

// What a hand-placed performer does; 4 + the index is the renderer's
// performer style.
enum class Gesture { Sing, Dance, Wave, Clap, ArmsUp, Point, Idle, Jump };

struct CrowdSettings {
  bool enabled = true;
  float density = 1.2f;                         // people per m²
  std::array<float, 2> lateral{-14.0f, 14.0f};  // left, right bounds along the side direction
  std::array<float, 2> distance{14.0f, 45.0f};  // near, far bounds out from the screen
  float floor_z = 0.0f;
  bool floor_auto = true;
  float hands_up = 0.25f;
  std::uint32_t seed = 731;
  std::array<float, 3> color{0.9f, 0.1f, 0.15f};
  GenderMix mix = GenderMix::Random;
  ClothesMode clothes = ClothesMode::Random;
  bool dance = true;
  float dance_amount = 1.0f;
  bool follow_lights = true;
  CrowdLayout layout = CrowdLayout::Auto;
  bool outside = false;
  bool stands = true;
  StickMode stick_mode = StickMode::Visual;
  float stick_share = 0.55f;
  std::array<float, 3> stick_color{1.0f, 0.25f, 0.65f};
  float stick_bright = 1.0f;
  bool real_people = true;
  std::uint32_t real_max = 1200;
  float phone_share = 0.12f;
  bool sit = true;

  bool operator==(const CrowdSettings&) const = default;
};

// One hand-placed singer or dancer.
struct Performer {
  bool singer = false;
  bool female = true;
  bool dress = false;
  float x = 0.0f;
  float d = 0.0f;
  float turn = 0.0f;
  Gesture gesture = Gesture::Dance;
  std::array<float, 3> shirt{0.06f, 0.06f, 0.07f};
  std::array<float, 3> pants{0.06f, 0.06f, 0.07f};
  float height = 1.0f;
  float walk = 0.0f;

  bool operator==(const Performer&) const = default;
};

struct PerformerSettings {
  bool enabled = true;
  std::uint32_t singers = 1;
  std::uint32_t dancers = 4;
  bool singer_female = true;
  std::uint8_t dancer_mix = 0;  // 0 alternating, 1 all women, 2 all men; others act as 0
  std::array<float, 3> singer_color{0.95f, 0.95f, 0.97f};
  std::array<float, 3> dancer_color{0.06f, 0.06f, 0.07f};
  // Not empty: these people replace the automatic layout.
  std::vector<Performer> custom;

  bool operator==(const PerformerSettings&) const = default;
};

const json::TypeDesc& json_type(json::Tag<CrowdLayout>);
const json::TypeDesc& json_type(json::Tag<ClothesMode>);
const json::TypeDesc& json_type(json::Tag<GenderMix>);
const json::TypeDesc& json_type(json::Tag<StickMode>);
const json::TypeDesc& json_type(json::Tag<Gesture>);
const json::TypeDesc& json_type(json::Tag<CrowdSettings>);
const json::TypeDesc& json_type(json::Tag<Performer>);
const json::TypeDesc& json_type(json::Tag<PerformerSettings>);

}  // namespace tarnis::project
