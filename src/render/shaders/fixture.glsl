// The bodies of the stage lights: housing, yoke and head turned by pan and
// tilt so that the lens faces where the beam goes, lenses glowing LED by LED
// with the emitted light.

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

// Distance from p to the nearest centre of a hexagonal grid of spacing s:
// the nearer of a rectangular lattice of period (1, √3) s and the same
// lattice shifted by half a period.
float hex_dist(vec2 p, float s) {
  vec2 r = vec2(1.0, 1.7320508) * s;
  vec2 a = p - r * floor(p / r + 0.5);
  vec2 q = p - 0.5 * r;
  vec2 b = q - r * floor(q / r + 0.5);
  return min(length(a), length(b));
}

// How much of a lens at uv (-1..1 across it) emits, for lens `style`: one
// big lens, LED cells, a beam lens, bar pixels, a strobe tube, 2 × 2 bulbs
// or matrix cells; `size` is the emitting fraction of the radius, `cells`
// the number of LEDs, pixels or cells per side.
float lens_emit(vec2 uv, float style, float size, float cells) {
  float rr = length(uv);
  if (style < 0.5) {
    return rr > size ? 0.0 : 0.75 + 0.25 * (1.0 - rr / size);
  }
  if (style < 1.5) {
    if (rr > size) return 0.0;
    float rings = cells < 10.0 ? 1.0 : 2.0;
    float s = 2.0 * size / (2.0 * rings + 1.0);
    float d = hex_dist(uv, s);
    float cell = 1.0 - smoothstep(0.30 * s, 0.42 * s, d);
    return 0.04 + 0.96 * cell;
  }
  if (style < 2.5) {
    if (rr > size) return 0.02 * (1.0 - smoothstep(size, 1.0, rr));
    return 0.35 + 0.65 * (1.0 - smoothstep(0.0, size, rr));
  }
  if (style < 3.5) {
    float f = fract((0.5 * uv.x + 0.5) * cells);
    float on = smoothstep(0.08, 0.18, f) * (1.0 - smoothstep(0.82, 0.92, f));
    return 0.03 + 0.97 * on * (1.0 - smoothstep(0.6, 1.0, abs(uv.y)));
  }
  if (style < 4.5) {
    return 0.15 + 0.85 * exp(-6.0 * uv.y * uv.y);
  }
  if (style < 5.5) {
    float d = length(abs(uv) - vec2(0.5));
    return 0.02 + 0.98 * (1.0 - smoothstep(0.30, 0.42, d)) * (0.6 + 0.4 * (1.0 - d / 0.42));
  }
  vec2 g = fract((0.5 * uv + 0.5) * cells);
  float on = smoothstep(0.06, 0.14, g.x) * (1.0 - smoothstep(0.86, 0.94, g.x)) * smoothstep(0.06, 0.14, g.y) *
             (1.0 - smoothstep(0.86, 0.94, g.y));
  return 0.03 + 0.97 * on * (1.0 - smoothstep(0.25, 0.4, length(g - 0.5)));
}

#if defined(ENTRY_vs_fixture) || defined(ENTRY_fs_fixture)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) flat VARYING uint v_part;
layout(location = 3) VARYING vec2 v_uv;
layout(location = 4) flat VARYING vec4 v_light;  // rgb, lens style
layout(location = 5) flat VARYING vec4 v_body;   // housing rgb, cells
layout(location = 6) VARYING float v_facing;
layout(location = 7) flat VARYING float v_lens;
#endif

#if defined(ENTRY_vs_fixture) || defined(ENTRY_vs_fixture_pick)
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in uint info;
layout(location = 3) in vec2 uv;
layout(location = 4) in vec4 f0;  // origin, scale
layout(location = 5) in vec4 f1;  // mesh x axis, pan
layout(location = 6) in vec4 f2;  // mesh y axis, tilt
layout(location = 7) in vec4 f3;  // mesh z axis, lens fraction
layout(location = 8) in vec4 f4;  // light, lens style
layout(location = 9) in vec4 f5;  // housing, cells

// The head (parts 2 and 3) tilts about the mesh's x axis; yoke and head
// (parts 1 to 3) pan about its z axis.
vec3 turn(vec3 p, uint part) {
  if (part == 2u || part == 3u) {
    float c = cos(f2.w), s = sin(f2.w);
    p = vec3(p.x, p.y * c - p.z * s, p.y * s + p.z * c);
  }
  if (part >= 1u && part <= 3u) {
    float c = cos(f1.w), s = sin(f1.w);
    p = vec3(p.x * c - p.y * s, p.x * s + p.y * c, p.z);
  }
  return p;
}

vec3 body_world(vec3 p) { return f0.xyz + (f1.xyz * p.x + f2.xyz * p.y + f3.xyz * p.z) * f0.w; }
#endif

#ifdef ENTRY_vs_fixture
void main() {
  uint part = info & 255u;
  vec3 p = turn(pos, part);
  vec3 n = turn(normal, part);
  v_world = body_world(p);
  v_normal = safe_normal(f1.xyz * n.x + f2.xyz * n.y + f3.xyz * n.z);
  v_facing = max(dot(v_normal, safe_normal(frame.view_pos.xyz - v_world)), 0.0);
  v_part = part;
  v_uv = uv;
  v_light = f4;
  v_body = f5;
  v_lens = f3.w;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_fixture
layout(location = 0) out vec4 out_color;
layout(location = 1) out float out_dist;

void main() {
  vec3 n = facing_normal(v_normal, gl_FrontFacing);
  vec3 c;
  if (v_part == 3u || v_part == 4u) {
    // Dark glass, lit from behind by the lamp or the LEDs.
    c = shade_pbr(v_world, n, vec3(0.015), 0.08, 0.0) +
        v_light.rgb * lens_emit(v_uv, v_light.w, v_lens, v_body.w) * (0.55 + 0.45 * v_facing);
    c = sanitize(lux_or(c, v_world, n));
  } else if (v_part == 5u) {
    c = shade_pbr(v_world, n, vec3(0.55, 0.56, 0.58), 0.32, 1.0);
  } else {
    c = shade_pbr(v_world, n, v_body.rgb, 0.42, 0.0);
  }
  FragOut o = frag_out(vec4(c, 1.0), v_world);
  out_color = o.color;
  out_dist = o.dist;
}
#endif

#ifdef ENTRY_vs_fixture_pick
void main() {
  // A body answers picking with its place in the upload (the draw's first
  // instance counts), marked as a light body.
  v_id = 0x40000000u | (uint(gl_BaseInstanceARB + gl_InstanceID) + 1u);
  gl_Position = frame.view_proj * vec4(body_world(turn(pos, info & 255u)), 1.0);
}
#endif
