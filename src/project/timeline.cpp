/*
 * Turns camera keys into a moving view, and describes the timeline, saved views and export
 * settings for JSON. set_key writes a camera into the key list, span works out which stretch
 * plays, and evaluate blends the two keys around a time as plain numbers, then rebuilds a camera
 * from the result. span and evaluate take the last key as the latest, so they rely on the order
 * that sort_keys makes.
 */
#include "project/timeline.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "project/json_desc.hpp"

namespace tarnis::project {

namespace {

// Two keys closer than this in time are one key to `set_key`.
constexpr float kSameKey = 0.02f;
// Shorter segments and tangent spans count as instantaneous.
constexpr float kMinSpan = 1e-4f;
constexpr float kMinFov = 5.0f;
constexpr float kMaxFov = 150.0f;
// The interpolated target never comes closer to the eye than this.
constexpr float kMinTargetDistance = 0.5f;

glm::vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }
std::array<float, 3> arr(glm::vec3 v) { return {v.x, v.y, v.z}; }

// A strict weak order on times even with a NaN among them: NaN last.
bool earlier(const CamKey& a, const CamKey& b) { return std::isnan(b.t) ? !std::isnan(a.t) : a.t < b.t; }

Camera camera_of(const CamKey& k) {
  Camera c = Camera::look_at(vec(k.eye), vec(k.target), k.fov);
  c.roll = k.roll;
  return c;
}

// The interpolated values of a key: eye, target, fov, roll.
using Values = std::array<float, 8>;

Values values_of(const CamKey& k) {
  return {k.eye[0], k.eye[1], k.eye[2], k.target[0], k.target[1], k.target[2], k.fov, k.roll};
}

// Catmull-Rom tangent over uneven times; 0 across an instant.
float tangent(float p_from, float p_to, float t_from, float t_to) {
  const float dt = t_to - t_from;
  return dt <= kMinSpan ? 0.0f : (p_to - p_from) / dt;
}

}  // namespace

glm::vec3 key_direction(const CamKey& key) { return unit_or_zero(vec(key.target) - vec(key.eye)); }

std::optional<std::size_t> Timeline::set_key(float t, const Camera& camera) {
  // Written as a negation so that NaN, which is not greater than anything, also becomes 0.
  if (!(t > 0.0f)) t = 0.0f;
  const std::array<float, 3> eye = arr(camera.eye());
  const std::array<float, 3> target = arr(camera.target);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    CamKey& k = keys[i];
    if (std::fabs(k.t - t) < kSameKey) {
      k.t = t;
      k.eye = eye;
      k.target = target;
      k.fov = camera.fov_y_deg;
      k.roll = camera.roll;
      return i;
    }
  }
  keys.push_back(CamKey{t, eye, target, camera.fov_y_deg, camera.roll, Ease::Smooth});
  sort_keys();
  // An exact comparison is enough: t was stored unchanged, and a finite t equal to an older key's
  // time would have reused that key above.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].t == t) return i;
  }
  return std::nullopt;
}

void Timeline::sort_keys() {
  if (keys.size() > 20) {
    std::stable_sort(keys.begin(), keys.end(), earlier);
    return;
  }
  // A handful of keys, nearly always in order already.
  for (std::size_t i = 1; i < keys.size(); ++i) {
    CamKey k = keys[i];
    std::size_t j = i;
    // The strict comparison stops at equal times, so their order is kept, just as stable_sort
    // keeps it for longer lists.
    for (; j > 0 && earlier(k, keys[j - 1]); --j) keys[j] = keys[j - 1];
    keys[j] = k;
  }
}

PlayRange Timeline::span(bool has_audio, float audio_length) const {
  float show = length;
  if (!(show > 0.0f)) {
    // fmax passes over a NaN.
    show = std::fmax(keys.empty() ? 0.0f : keys.back().t, has_audio ? audio_length : 0.0f);
    show = std::fmax(show, 10.0f);
  }
  // The length test uses the loop points as set, before clamping. A loop from 4 to 20 in a 10 s
  // show plays 4 to 10.
  if (loop_on && loop_out > loop_in + 0.05f) {
    return {std::clamp(loop_in, 0.0f, show), std::clamp(loop_out, 0.0f, show)};
  }
  return {0.0f, show};
}

std::optional<Camera> Timeline::evaluate(float x) const {
  const std::size_t n = keys.size();
  if (n == 0) return std::nullopt;
  // A NaN time shows the first key.
  if (n == 1 || !(x > keys.front().t)) return camera_of(keys.front());
  if (x >= keys.back().t) return camera_of(keys.back());

  // The last segment stands in when no pair encloses x, as can happen with keys out of order. The
  // half-open test gives a key's exact time to the segment starting there.
  std::size_t w = n - 2;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (keys[i].t <= x && x < keys[i + 1].t) {
      w = i;
      break;
    }
  }
  const CamKey& k0 = keys[w];
  const CamKey& k1 = keys[w + 1];
  const float delta = std::max(k1.t - k0.t, kMinSpan);
  const float u = std::clamp((x - k0.t) / delta, 0.0f, 1.0f);
  // Until x reaches the next key the view is exactly this key's; from then on the next segment is
  // picked, which makes the cut.
  if (k0.ease == Ease::Hold) return camera_of(k0);

  const Values p0 = values_of(k0);
  const Values p1 = values_of(k1);
  Values p{};
  switch (k0.ease) {
    case Ease::Linear:
      for (std::size_t c = 0; c < p.size(); ++c) p[c] = p0[c] + (p1[c] - p0[c]) * u;
      break;
    case Ease::EaseInOut: {
      // Hermite with both tangents 0, at the eased position s.
      const float s = u * u * (3.0f - 2.0f * u);
      // This is smoothstep a second time, which flattens the ends further: u = 0.25 gives s =
      // 0.156 and a weight of about 0.066, while 0.5 stays 0.5.
      const float weight = 3.0f * s * s - 2.0f * s * s * s;
      for (std::size_t c = 0; c < p.size(); ++c) p[c] = p0[c] + (p1[c] - p0[c]) * weight;
      break;
    }
    default: {  // Smooth, the ease of a new key (Hold returned above)
      // The first and last segments lack an outer neighbour, so their own key takes its place and
      // that tangent becomes the segment's own slope.
      const CamKey& ka = keys[w == 0 ? w : w - 1];
      const CamKey& kb = keys[w + 2 < n ? w + 2 : w + 1];
      const Values pa = values_of(ka);
      const Values pb = values_of(kb);
      const float u2 = u * u, u3 = u2 * u;
      const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
      const float h10 = u3 - 2.0f * u2 + u;
      const float h01 = 3.0f * u2 - 2.0f * u3;
      const float h11 = u3 - u2;
      for (std::size_t c = 0; c < p.size(); ++c) {
        // Slopes are per second but the curve runs over u, hence the factor delta below. With
        // values 0, 10 and 12 at 0, 2 and 3 s, the first segment has m0 = 5 and m1 = 4, and its
        // middle is 1.25 + 5 - 1 = 5.25.
        const float m0 = tangent(pa[c], p1[c], ka.t, k1.t);
        const float m1 = tangent(p0[c], pb[c], k0.t, kb.t);
        p[c] = h00 * p0[c] + h10 * delta * m0 + h01 * p1[c] + h11 * delta * m1;
      }
      break;
    }
  }

  const glm::vec3 eye(p[0], p[1], p[2]);
  glm::vec3 target(p[3], p[4], p[5]);
  // A Catmull-Rom curve can swing past its keys' values, so keys inside the range can still give a
  // fov outside it.
  const float fov = std::clamp(p[6], kMinFov, kMaxFov);

  // Two keys whose eyes swap sides of a shared target would pull the target
  // through the eye: keep it at the keys' own distance instead.
  const float d0 = glm::length(vec(k0.target) - vec(k0.eye));
  const float d1 = glm::length(vec(k1.target) - vec(k1.eye));
  // The limit follows the shorter distance: 10 and 4 give 1.2, while 1 and 1 give the floor of
  // 0.5.
  const float limit = std::max(0.3f * std::min(d0, d1), kMinTargetDistance);
  if (glm::length(target - eye) < limit) {
    // Opposite directions cancel out halfway and leave nothing to normalise, so the first key's
    // direction is used then. The distance moves evenly: 10 and 4 give 7 at u = 0.5.
    glm::vec3 dir = unit_or_zero(key_direction(k0) * (1.0f - u) + key_direction(k1) * u);
    if (dir == glm::vec3(0.0f)) dir = key_direction(k0);
    const float dist = std::max(d0 + (d1 - d0) * u, kMinTargetDistance);
    target = eye + dist * dir;
  }

  Camera cam = Camera::look_at(eye, target, fov);
  cam.roll = p[7];
  return cam;
}

const json::TypeDesc& json_type(json::Tag<CameraPreset>) {
  static const json::TypeDesc desc = json::record<CameraPreset>("CameraPreset", {
      json::required<&CameraPreset::name>("name"),
      json::required<&CameraPreset::camera>("camera"),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<Ease>) {
  static const json::TypeDesc desc = json::enumeration<Ease>("Ease", {"Smooth", "EaseInOut", "Linear", "Hold"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<CamKey>) {
  using K = CamKey;
  static const json::TypeDesc desc = json::record<K>("CamKey", {
      json::required<&K::t>("t"),
      json::required<&K::eye>("eye"),
      json::required<&K::target>("target"),
      json::required<&K::fov>("fov"),
      json::with_default<&K::roll>("roll", 0.0f),
      json::with_default<&K::ease>("ease", Ease::Smooth),
  });
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ExportFormat>) {
  static const json::TypeDesc desc =
      json::enumeration<ExportFormat>("ExportFormat", {"Mp4", "PngSequence", "JpgSequence"});
  return desc;
}

const json::TypeDesc& json_type(json::Tag<ExportSettings>) {
  using X = ExportSettings;
  static const json::TypeDesc desc = json::record<X>("ExportSettings", {
      json::required<&X::width>("width"),
      json::required<&X::height>("height"),
      json::required<&X::fps>("fps"),
      json::required<&X::samples>("samples"),
      json::required<&X::shutter_deg>("shutter_deg"),
      json::required<&X::format>("format"),
      json::required<&X::mbps>("mbps"),
      json::required<&X::audio>("audio"),
  });
  return desc;
}

// The whole export block may be absent, but inside a present one each field is required by the
// descriptor of ExportSettings.
const json::TypeDesc& json_type(json::Tag<Timeline>) {
  using T = Timeline;
  static const json::TypeDesc desc = json::record<T>("Timeline", {
      json::with_default<&T::keys>("keys"),
      json::with_default<&T::length>("length", 0.0f),
      json::with_default<&T::loop_in>("loop_in", 0.0f),
      json::with_default<&T::loop_out>("loop_out", 0.0f),
      json::with_default<&T::loop_on>("loop_on", false),
      json::with_default<&T::follow>("follow", true),
      json::with_default<&T::export_>("export", ExportSettings{}),
  });
  return desc;
}

}  // namespace tarnis::project
