// The audience: low-poly figures, one instance per person, posed in the
// vertex shader.

const float TAU = 6.2831853;
const uint CROWD_GRID = 576u;  // 32 columns x 18 rows

layout(std140, binding = 4) uniform CrowdParams {
  vec4 anim;       // time, beats, energy, dance amount
  vec4 stick;      // lightstick mode, brightness, real-people cut, eye x
  vec4 stick_col;  // lightstick colour
  vec4 place;      // audience origin, right direction
  vec4 place2;     // forward direction, eye y, eye z
  vec4 range;      // lateral min/max, distance min/max
  vec4 grid[CROWD_GRID];
} crowd;

float hash21(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}

float srgb_lin(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }

// A colour packed as red in bits 0-7, green 8-15, blue 16-23, made linear.
vec3 unpack_rgb(uint c) {
  vec3 s = vec3(float(c & 255u), float((c >> 8) & 255u), float((c >> 16) & 255u)) / 255.0;
  return vec3(srgb_lin(s.r), srgb_lin(s.g), srgb_lin(s.b));
}

vec3 rot_xz(vec3 p, float a) {
  float c = cos(a), s = sin(a);
  return vec3(c * p.x + s * p.z, p.y, -s * p.x + c * p.z);
}

vec3 rot_yz(vec3 p, float a) {
  float c = cos(a), s = sin(a);
  return vec3(p.x, c * p.y - s * p.z, s * p.y + c * p.z);
}

vec3 rot_z(vec3 p, float a) {
  float c = cos(a), s = sin(a);
  return vec3(c * p.x - s * p.y, s * p.x + c * p.y, p.z);
}

// Colour of a lightstick in the current mode at a place and beat phase.
vec3 stick_light(vec3 world, float phase) {
  float mode = crowd.stick.x;
  if (mode < 0.5) return vec3(0.0);
  float pulse = mode < 1.5 ? step(0.5, fract(crowd.anim.y + phase)) : 1.0;
  return crowd.stick_col.rgb * crowd.stick.y * pulse;
}

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

#if defined(ENTRY_vs_crowd) || defined(ENTRY_fs_crowd)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) VARYING vec3 v_color;
layout(location = 3) VARYING float v_emit;
#endif

#if defined(ENTRY_fs_crowd) || defined(ENTRY_fs_people)
layout(location = 0) out vec4 out_color;
layout(location = 1) out float out_dist;
void emit(FragOut o) {
  out_color = o.color;
  out_dist = o.dist;
}
#endif

#ifdef ENTRY_vs_crowd
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in uint info;
layout(location = 3) in vec4 pos_yaw;
layout(location = 4) in vec4 style;
layout(location = 5) in uvec4 colors;

void main() {
  uint slot = info & 255u;
  vec3 p = rot_z(pos * style.x, pos_yaw.w);
  v_world = pos_yaw.xyz + p;
  v_normal = rot_z(normal, pos_yaw.w);
  vec3 c = unpack_rgb(colors.z);  // skin, hands, bare legs
  if (slot == 1u) c = unpack_rgb(colors.x);
  if (slot == 2u) c = unpack_rgb(colors.y);
  if (slot == 3u) c = unpack_rgb(colors.w);
  if (slot == 4u) c = vec3(0.02);
  v_color = c;
  v_emit = slot == 5u ? 1.0 : 0.0;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_crowd
void main() {
  vec3 lit = shade(v_world, v_normal, v_color) + v_emit * stick_light(v_world, 0.0);
  emit(frag_out(vec4(lit, 1.0), v_world));
}
#endif
