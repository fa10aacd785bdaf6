// Shared head of every lit shader module: the frame uniforms, the fixtures,
// the frame bind group (group 0) and the shading helpers every surface uses.
// Units: metres, z up, linear colours, radians.

const uint MAX_LIGHTS = 32u;
const uint MAX_SPOTS = 128u;
const float PI = 3.14159265;

// One LED screen seen as an area light.
struct ScreenLight {
  vec4 pos_area;  // centre (m), area (m^2)
  vec4 normal;    // facing direction
  vec4 color;     // linear rgb, intensity multiplier
  vec4 right;     // unit right axis, half width (m)
  vec4 up;        // unit up axis, half height (m)
};

// One stage fixture lighting the set.
struct Spot {
  vec4 pos;    // position; w = shadow cube index, -1 none
  vec4 dir;    // unit beam direction; w = cos(outer half angle)
  vec4 color;  // rgb x intensity; w = cos(inner half angle)
  vec4 gobo;   // layer, rotation, frost, tan(beam half angle)
};

layout(std140, binding = 0) uniform Frame {
  mat4 view_proj;
  vec4 view_pos;
  vec4 sky;
  vec4 ground;
  vec4 key_dir;
  vec4 key_color;
  vec4 fog;
  vec4 params;   // time, screen-light count, spill, LED gain
  vec4 params2;  // pixel grid, spot count, surface light scale, beam scale
  vec4 params3;  // glow scale, haze phase g, flat look, pixel footprint
  vec4 floor;    // ground height, ground on, reflections
  vec4 shadow;   // texels per face, tiles per row, shadows on, far distance
  ScreenLight lights[MAX_LIGHTS];
  vec4 atmo;     // 1 / cloud size, cloud structure, beam samples, beam shadows
  vec4 wind;     // haze drift offset, gobos on
  vec4 fx;       // lens aberration, LED glow in haze, lux meter scale
  vec4 laser;    // intensity, divergence, fog fluid
  vec4 bounce;   // light bounced off the set
} frame;

layout(std140, binding = 1) uniform Spots {
  Spot s[MAX_SPOTS];
} spots;

layout(binding = 2) uniform sampler2D shadow_maps;  // distances, read with texelFetch
layout(binding = 3) uniform sampler2DArray gobos;
layout(binding = 5) uniform sampler3D haze_noise;

// Output of every main-pass fragment shader: HDR colour and the distance
// from the eye (m) that stops the light beams at surfaces.
struct FragOut {
  vec4 color;
  float dist;
};

struct LightSum {
  vec3 diff;
  vec3 spec;
};

// A normal that is not a finite, non-zero vector becomes +z.
vec3 safe_normal(vec3 n) {
  float len2 = dot(n, n);
  if (!(len2 > 1e-20) || isinf(len2)) return vec3(0.0, 0.0, 1.0);
  return n * inversesqrt(len2);
}

// NaN and infinite colours become black, so one bad texel cannot spread
// through the blur passes.
vec4 sanitize(vec4 c) {
  bvec4 bad = bvec4(isnan(c.x) || isinf(c.x), isnan(c.y) || isinf(c.y), isnan(c.z) || isinf(c.z),
                    isnan(c.w) || isinf(c.w));
  return vec4(bad.x ? 0.0 : c.x, bad.y ? 0.0 : c.y, bad.z ? 0.0 : c.z, bad.w ? 0.0 : c.w);
}

vec3 facing_normal(vec3 n, bool front) { return front ? n : -n; }

FragOut frag_out(vec4 c, vec3 world) {
  FragOut o;
  o.color = sanitize(c);
  o.dist = distance(world, frame.view_pos.xyz);
  return o;
}

// Interleaved gradient noise: a stable per-pixel jitter.
float ign(vec2 px) { return fract(52.9829189 * fract(dot(px, vec2(0.06711056, 0.00583715)))); }

// First cross-section axis of a beam along w.
vec3 beam_basis_t(vec3 w) {
  vec3 ref = abs(w.z) < 0.99 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
  return safe_normal(cross(ref, w));
}

// Light through gobo `slot` at uv (0..1 across the beam).
float gobo_sample(float slot, float rot, float frost, vec2 uv, float blur) {
  float c = cos(rot), s = sin(rot);
  vec2 q = uv * 2.0 - 1.0;
  q = vec2(c * q.x - s * q.y, s * q.x + c * q.y);
  float layer = clamp(floor(slot + 0.5), 0.0, 15.0);
  return textureLod(gobos, vec3(q * 0.5 + 0.5, layer), blur + frost * 4.0).r;
}

// Haze density at a point, 1 on average.
float haze_density(vec3 p) {
  float n = texture(haze_noise, p * frame.atmo.x + frame.wind.xyz).r;
  return mix(1.0, n * 2.0, clamp(frame.atmo.y, 0.0, 1.0));
}

// Hemisphere ambient and the key light on a matte surface.
vec3 shade(vec3 world, vec3 n_in, vec3 base) {
  vec3 n = safe_normal(n_in);
  vec3 ambient = mix(frame.ground.rgb, frame.sky.rgb, n.z * 0.5 + 0.5) * frame.sky.w;
  vec3 key = frame.key_color.rgb * frame.key_color.w * max(dot(n, -frame.key_dir.xyz), 0.0);
  return base * (ambient + key);
}

// The ACES fit tone curve shared by the final picture and the LED screens.
vec3 aces_fit_curve(vec3 x) {
  return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

vec3 tonemap(vec3 c) { return aces_fit_curve(max(c, vec3(0.0))); }
