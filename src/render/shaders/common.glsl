// Shared head of every lit shader module: the frame uniforms, the fixtures,
// the frame bind group (group 0) and the shading model every surface uses:
// hemisphere ambient, key light, LED walls as area lights and reflections,
// the stage fixtures with gobos and shadows, light bounced off the set,
// fog, haze density, the lux view, the flat SketchUp look and the tone curve.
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
  vec4 sky;      // sky colour, ambient intensity
  vec4 ground;
  vec4 key_dir;  // direction the key light travels
  vec4 key_color;
  vec4 fog;      // colour, density per metre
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
  vec4 cells_origin;  // lowest corner of the spot cells (m); w: 1 when they are built
  vec4 cells_scale;   // cells per metre along x, y, z
} spots;

#ifdef SOFTWARE_RASTER
// Which spots reach each cell of a box around the set: bit b of word w is
// spot 32 w + b. A spot left out of a cell adds nothing anywhere in it.
layout(binding = 7) uniform usampler3D spot_cells;
#endif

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

// ---- branches ----

// `ONLY_WHERE(cond) { ... }` runs the block where cond holds. A software
// rasteriser computes both sides of an if for every pixel of its group and
// masks the results, but leaves a loop as soon as no pixel needs it: there
// the block is a loop that runs once or not at all, so a group of pixels
// that all skip it pays nothing. A GPU gets the plain if.
#ifdef SOFTWARE_RASTER
#define ONLY_WHERE(cond) for (int only_where_ = ((cond) ? 0 : 1); only_where_ < 1; ++only_where_)
#else
#define ONLY_WHERE(cond) if (cond)
#endif

// ---- guards ----

// NaN and infinities have every exponent bit set; testing the bits cannot be
// folded away by a compiler that assumes finite arithmetic.
bool not_finite(float x) { return (floatBitsToUint(x) & 0x7f800000u) == 0x7f800000u; }

// A normal that is not a finite, usable vector becomes +z.
vec3 safe_normal(vec3 n) {
  float len2 = dot(n, n);
  if (not_finite(len2) || !(len2 > 1e-12) || !(len2 < 1e12)) return vec3(0.0, 0.0, 1.0);
  return n * inversesqrt(len2);
}

// NaN and huge values become 0, the rest is clamped to 0..1e4, so one bad
// pixel cannot smear through the blur passes.
float sanitize(float x) {
  if (not_finite(x) || abs(x) >= 1e5) return 0.0;
  return clamp(x, 0.0, 1e4);
}
vec3 sanitize(vec3 c) { return vec3(sanitize(c.x), sanitize(c.y), sanitize(c.z)); }
vec4 sanitize(vec4 c) { return vec4(sanitize(c.x), sanitize(c.y), sanitize(c.z), sanitize(c.w)); }

vec3 facing_normal(vec3 n, bool front) { return front ? n : -n; }

FragOut frag_out(vec4 c, vec3 world) {
  FragOut o;
  o.color = sanitize(c);
  o.dist = distance(world, frame.view_pos.xyz);
  return o;
}

// ---- small helpers ----

// Interleaved gradient noise: a stable per-pixel jitter.
float ign(vec2 px) { return fract(52.9829189 * fract(px.x * 0.06711056 + px.y * 0.00583715)); }

// First cross-section axis of a beam along w (the light engine uses the
// same basis, so gobo images line up between beams and the set).
vec3 beam_basis_t(vec3 w) {
  vec3 h = abs(w.z) > 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 0.0, 1.0);
  return normalize(cross(h, w));
}

// Light through gobo `slot`; uv -1..1 spans the beam edge to edge.
float gobo_sample(float slot, float rot, float frost, vec2 uv, float blur) {
  float c = cos(rot), s = sin(rot);
  vec2 q = vec2(c * uv.x - s * uv.y, s * uv.x + c * uv.y);
  float layer = clamp(floor(slot + 0.5), 0.0, 15.0);
  return textureLod(gobos, vec3(q * 0.5 + 0.5, layer), frost * 5.0 + blur).r;
}

// Haze density at a point, 1 on average: drifting clouds, thicker near the floor.
float haze_density(vec3 p) {
  float st = frame.atmo.y;
  if (st <= 0.001) return 1.0;
  vec3 q = (p + frame.wind.xyz) * frame.atmo.x;
  float a = textureLod(haze_noise, q, 0.0).r;
  float b = textureLod(haze_noise, q * 2.63 + vec3(0.37, 0.71, 0.13), 0.0).r;
  float n = 0.7 * a + 0.3 * b;
  float low = 0.8 + 0.55 * exp(-max(p.z - frame.floor.x, 0.0) / 5.0);
  return max(mix(1.0, 2.4 * n, st) * mix(1.0, low, 0.7 * st), 0.0);
}

// 1 when fixture `fi` lights the point at l (fixture to point), 0 when its
// shadow cube says something is in the way, soft in between.
float fixture_visible(float fi, vec3 l) {
  float len = length(l);
  if (frame.shadow.z < 0.5 || fi < 0.0 || len < 0.6) return 1.0;
  vec3 al = abs(l);
  int axis = (al.x >= al.y && al.x >= al.z) ? 0 : (al.y >= al.z ? 1 : 2);
  float comp = axis == 0 ? l.x : (axis == 1 ? l.y : l.z);
  int face = 2 * axis + (comp < 0.0 ? 1 : 0);
  vec3 uvm = axis == 0 ? vec3(l.y, l.z, al.x) : (axis == 1 ? vec3(l.x, l.z, al.y) : vec3(l.x, l.y, al.z));
  int n = max(int(frame.shadow.x), 1);
  int per_row = max(int(frame.shadow.y), 1);
  float fx = (uvm.x / uvm.z + 1.0) * 0.5 * float(n) - 0.5;
  float fy = (uvm.y / uvm.z + 1.0) * 0.5 * float(n) - 0.5;
  int x0 = clamp(int(floor(fx)), 0, n - 1), y0 = clamp(int(floor(fy)), 0, n - 1);
  int x1 = min(x0 + 1, n - 1), y1 = min(y0 + 1, n - 1);
  int tile = int(fi) * 6 + face;
  ivec2 origin = ivec2((tile % per_row) * n, (tile / per_row) * n);
  // Atlas and spots can come from different builds: stay inside the texture.
  ivec2 last = textureSize(shadow_maps, 0) - 1;
  float occ = texelFetch(shadow_maps, clamp(origin + ivec2(x0, y0), ivec2(0), last), 0).r;
  occ = max(occ, texelFetch(shadow_maps, clamp(origin + ivec2(x1, y0), ivec2(0), last), 0).r);
  occ = max(occ, texelFetch(shadow_maps, clamp(origin + ivec2(x0, y1), ivec2(0), last), 0).r);
  occ = max(occ, texelFetch(shadow_maps, clamp(origin + ivec2(x1, y1), ivec2(0), last), 0).r);
  float slack = 0.7 + 0.012 * len;
  return clamp((occ + slack - len) / 0.6, 0.0, 1.0);
}

// ---- microfacet terms ----

float ggx_d(float nh, float a) {
  float a2 = a * a;
  float k = nh * nh * (a2 - 1.0) + 1.0;
  return a2 / (PI * k * k + 1e-6);
}

float smith_v(float nv, float nl, float a) {
  float k = a * 0.5;
  return 1.0 / ((nv * (1.0 - k) + k) * (nl * (1.0 - k) + k) * 4.0 + 1e-4);
}

vec3 fresnel(vec3 f0, float vh) { return f0 + (1.0 - f0) * pow(1.0 - clamp(vh, 0.0, 1.0), 5.0); }

// ---- stage fixtures ----

// Counts are clamped as integers, so that no value of the uniform (NaN
// included, whose conversion is undefined) lets a loop run past the arrays.
int spot_count() { return clamp(int(frame.params2.y), 0, int(MAX_SPOTS)); }

// One stage fixture on a surface point, added to `sum`.
void add_spot(inout LightSum sum, int i, vec3 world, vec3 n, vec3 v, float a, vec3 f0, float nv) {
  Spot sp = spots.s[i];
  vec3 lv = sp.pos.xyz - world;
  float d2 = max(dot(lv, lv), 1e-4);
  vec3 l = lv / sqrt(d2);
  float c = -dot(l, sp.dir.xyz);
  ONLY_WHERE(c > sp.dir.w) {
    float cone = smoothstep(sp.dir.w, max(sp.color.w, sp.dir.w + 1e-4), c);
    float ndl = max(dot(n, l), 0.0);
    ONLY_WHERE(cone * ndl > 0.0) {
      float vis = fixture_visible(sp.pos.w, -lv);
      vec3 trans = vec3(1.0);
      ONLY_WHERE(frame.wind.w > 0.5 && sp.gobo.x > 0.5) {
        vec3 tb = beam_basis_t(sp.dir.xyz);
        vec3 bb = cross(sp.dir.xyz, tb);
        vec3 lw = -lv;
        float s = max(dot(lw, sp.dir.xyz), 0.001);
        vec2 gu = vec2(dot(lw, tb), dot(lw, bb)) / (s * max(sp.gobo.w, 0.001));
        float ab = frame.fx.x * 0.035;
        // Without the lens's colour fringes the three lookups are alike: one does.
        bool one = ab == 0.0;
        ONLY_WHERE(one) { trans = vec3(gobo_sample(sp.gobo.x, sp.gobo.y, sp.gobo.z, gu, 0.3)); }
        ONLY_WHERE(!one) {
          trans = vec3(gobo_sample(sp.gobo.x, sp.gobo.y, sp.gobo.z, gu * (1.0 - ab), 0.3),
                       gobo_sample(sp.gobo.x, sp.gobo.y, sp.gobo.z, gu, 0.3),
                       gobo_sample(sp.gobo.x, sp.gobo.y, sp.gobo.z, gu * (1.0 + ab), 0.3));
        }
      }
      vec3 rad = sp.color.rgb * trans * cone * vis / (d2 + 0.25);
      sum.diff += rad * ndl;
      vec3 h = normalize(l + v);
      float nh = max(dot(n, h), 0.0);
      float D = min(ggx_d(nh, a), 400.0);
      sum.spec += rad * ndl * PI * D * smith_v(nv, ndl, a) * fresnel(f0, dot(v, h));
    }
  }
}

#ifdef SOFTWARE_RASTER
// The spots that can reach `world`: its cell's, or every spot where there
// are no cells or the point lies outside them.
uvec4 spots_reaching(vec3 world) {
  int count = spot_count();
  uvec4 every = uvec4(0u);
  for (int w = 0; w < 4; ++w) {
    int k = clamp(count - 32 * w, 0, 32);
    every[w] = k == 32 ? 0xffffffffu : (1u << uint(k)) - 1u;
  }
  ivec3 size = textureSize(spot_cells, 0);
  vec3 g = (world - spots.cells_origin.xyz) * spots.cells_scale.xyz;
  // NaN fails every comparison and takes every spot.
  bool inside = spots.cells_origin.w > 0.5 && all(greaterThanEqual(g, vec3(0.0))) && all(lessThan(g, vec3(size)));
  uvec4 cell = texelFetch(spot_cells, inside ? min(ivec3(g), size - 1) : ivec3(0), 0);
  return inside ? cell & every : every;
}
#endif

// All stage fixtures on a surface point.
LightSum spot_light_pbr(vec3 world, vec3 n, vec3 v, float a, vec3 f0) {
  LightSum sum;
  sum.diff = vec3(0.0);
  sum.spec = vec3(0.0);
  float nv = max(dot(n, v), 0.001);
#ifdef SOFTWARE_RASTER
  // A loop whose count differs between pixels runs until the last pixel of
  // the group is done: each group pays for the spots its cells hold, taken
  // in the order of the full list, so the sums are the same. One loop for
  // the four words, so that no word costs a loop of its own.
  uvec4 reach = spots_reaching(world);
  for (;;) {
    int w = reach.x != 0u ? 0 : (reach.y != 0u ? 1 : (reach.z != 0u ? 2 : (reach.w != 0u ? 3 : 4)));
    if (w == 4) break;
    uint bits = reach[w];
    reach[w] = bits & (bits - 1u);
    add_spot(sum, 32 * w + findLSB(bits), world, n, v, a, f0, nv);
  }
#else
  int count = spot_count();
  for (int i = 0; i < count; ++i) add_spot(sum, i, world, n, v, a, f0, nv);
#endif
  sum.diff *= frame.params2.z;
  sum.spec *= frame.params2.z;
  return sum;
}

// Diffuse fixture light for a matte surface.
vec3 spot_light(vec3 world, vec3 n) {
  vec3 v = normalize(frame.view_pos.xyz - world);
  return spot_light_pbr(world, n, v, 0.9, vec3(0.0)).diff;
}

// ---- lux meter ----

// False colour of a position 0..1 on the log lux scale (linear result).
vec3 lux_ramp(float t_in) {
  const float stops[7] = float[7](0.0, 0.3, 0.5, 0.66, 0.78, 0.9, 1.0);
  const vec3 cols[7] = vec3[7](vec3(0.02, 0.02, 0.08), vec3(0.05, 0.15, 0.9), vec3(0.0, 0.8, 0.9),
                               vec3(0.1, 0.9, 0.2), vec3(1.0, 0.95, 0.1), vec3(1.0, 0.35, 0.05), vec3(1.0));
  float t = clamp(t_in, 0.0, 1.0);
  vec3 c = cols[6];
  for (int i = 0; i < 6; ++i) {
    if (t <= stops[i + 1]) {
      c = mix(cols[i], cols[i + 1], (t - stops[i]) / (stops[i + 1] - stops[i]));
      break;
    }
  }
  return pow(c, vec3(2.2));
}

// Illuminance at a surface point (lux).
float lux_at(vec3 world, vec3 n) {
  float e = 0.0;
  int count = spot_count();
  for (int i = 0; i < count; ++i) {
    Spot sp = spots.s[i];
    vec3 lv = sp.pos.xyz - world;
    float d2 = max(dot(lv, lv), 0.01);
    vec3 l = lv / sqrt(d2);
    float c = -dot(l, sp.dir.xyz);
    float ndl = max(dot(n, l), 0.0);
    if (c <= sp.dir.w || ndl <= 0.0) continue;
    float cone = smoothstep(sp.dir.w, max(sp.color.w, sp.dir.w + 1e-4), c);
    float vis = fixture_visible(sp.pos.w, -lv);
    float gobo = 1.0;
    if (frame.wind.w > 0.5 && sp.gobo.x > 0.5) {
      vec3 tb = beam_basis_t(sp.dir.xyz);
      vec3 bb = cross(sp.dir.xyz, tb);
      vec3 lw = -lv;
      float s = max(dot(lw, sp.dir.xyz), 0.001);
      gobo = gobo_sample(sp.gobo.x, sp.gobo.y, sp.gobo.z,
                         vec2(dot(lw, tb), dot(lw, bb)) / (s * max(sp.gobo.w, 0.001)), 0.3);
    }
    e += dot(sp.color.rgb, vec3(0.2126, 0.7152, 0.0722)) * gobo * cone * vis * ndl / d2;
  }
  return e * frame.fx.z;
}

vec3 lux_shade(vec3 world, vec3 n) {
  float e = lux_at(world, n);
  float t = clamp(log(e + 1.0) / log(3001.0), 0.0, 1.0);
  vec3 v = normalize(frame.view_pos.xyz - world);
  float k = 0.72 + 0.28 * abs(dot(n, v));
  return lux_ramp(t) * k;
}

// Emissive things show their illuminance too while the lux view is on.
vec3 lux_or(vec3 rgb, vec3 world, vec3 n) { return frame.fx.z > 0.0 ? lux_shade(world, safe_normal(n)) : rgb; }

// ---- LED walls ----

int screen_light_count() { return clamp(int(frame.params.y), 0, int(MAX_LIGHTS)); }

// The point of light i's rectangle nearest to p.
vec3 screen_nearest(ScreenLight sl, vec3 p) {
  vec3 off = p - sl.pos_area.xyz;
  float x = clamp(dot(off, sl.right.xyz), -sl.right.w, sl.right.w);
  float y = clamp(dot(off, sl.up.xyz), -sl.up.w, sl.up.w);
  return sl.pos_area.xyz + sl.right.xyz * x + sl.up.xyz * y;
}

// LED walls mirrored in glossy surfaces.
vec3 screen_reflection(vec3 world, vec3 n, vec3 v, float a, vec3 f0) {
  vec3 r = reflect(-v, n);
  vec3 sum = vec3(0.0);
  int count = screen_light_count();
  for (int i = 0; i < count; ++i) {
    ScreenLight sl = frame.lights[i];
    float denom = dot(r, sl.normal.xyz);
    if (!(denom < -0.001)) continue;
    float t = dot(sl.pos_area.xyz - world, sl.normal.xyz) / denom;
    vec3 q = sl.pos_area.xyz;
    if (t > 0.0) q = screen_nearest(sl, world + r * t);
    vec3 lv = q - world;
    float dist = max(length(lv), 0.05);
    vec3 l = lv / dist;
    if (-dot(l, sl.normal.xyz) <= 0.0 || dot(n, l) <= 0.0) continue;
    float size = sqrt(max(sl.pos_area.w, 0.0)) * 0.5;
    float a2 = clamp(a + 0.15 * a * size / dist, 0.02, 1.0);
    float cosang = clamp(dot(r, l), -1.0, 1.0);
    float w = exp(-(1.0 - cosang) / max(a2 * a2 * 0.5, 1e-4));
    vec3 F = fresnel(f0, dot(v, normalize(l + v)));
    float e = clamp(0.06 / (a2 * a2 + 0.06), 0.02, 1.0);
    sum += sl.color.rgb * sl.color.w * frame.params.w * F * w * e;
  }
  return sum;
}

// LED walls as soft area lights on the set.
vec3 screen_spill(vec3 world, vec3 n) {
  vec3 sum = vec3(0.0);
  int count = screen_light_count();
  for (int i = 0; i < count; ++i) {
    ScreenLight sl = frame.lights[i];
    vec3 q = screen_nearest(sl, world);
    vec3 d = world - q;
    float dist2 = max(dot(d, d), 0.01);
    vec3 dir = d / sqrt(dist2);
    float emit = max(dot(sl.normal.xyz, dir), 0.0);
    float recv = max(dot(n, -dir), 0.0) * 0.85 + 0.15;
    float area = sl.pos_area.w;
    sum += sl.color.rgb * sl.color.w * emit * recv * area / (dist2 + 0.5 * area);
  }
  return sum * frame.params.z;
}

// ---- surfaces ----

// The flat SketchUp look: one fixed light, no venue lighting.
vec3 sketchup_shade(vec3 n, vec3 base) {
  const vec3 l = normalize(vec3(-0.38, -0.62, 0.69));
  return base * clamp(0.45 + 0.8 * max(dot(n, l), 0.0), 0.0, 1.0);
}

// The full surface model: rough 0 = mirror .. 1 = chalk, metal 0 = paint,
// fabric .. 1 = steel.
vec3 shade_pbr(vec3 world, vec3 n_in, vec3 base, float rough, float metal) {
  vec3 n = safe_normal(n_in);
  if (frame.fx.z > 0.0) return lux_shade(world, n);
  if (frame.params3.z > 0.5) return sketchup_shade(n, base);
  vec3 eye = frame.view_pos.xyz;
  vec3 v = normalize(eye - world);
  float refl = frame.floor.z;
  float rough_e = mix(0.9, rough, refl);
  float metal_e = metal * refl;
  float a = clamp(rough_e * rough_e, 0.02, 1.0);
  vec3 f0 = mix(vec3(0.04), min(base, vec3(0.75)), metal_e) * refl;
  vec3 diffuse = base * (1.0 - metal_e);

  vec3 hemi = mix(frame.ground.rgb, frame.sky.rgb, 0.5 * n.z + 0.5) * frame.sky.w;
  vec3 key_l = -frame.key_dir.xyz;
  float key_ndl = max(dot(n, key_l), 0.0);
  vec3 key_rgb = frame.key_color.rgb * frame.key_color.w;
  vec3 key = key_ndl * key_rgb;

  vec3 spill = screen_spill(world, n);
  LightSum fixtures = spot_light_pbr(world, n, v, a, f0);
  vec3 bounce = frame.bounce.rgb * (0.75 + 0.25 * (0.5 - 0.5 * n.z));

  vec3 colour = diffuse * (hemi + key + spill + bounce + fixtures.diff) + fixtures.spec;
  float gloss = (1.0 - rough_e) * (1.0 - rough_e);
  if (rough_e < 0.55 && refl > 0.01) colour += screen_reflection(world, n, v, a, f0) * gloss * 0.6;
  float nv = max(dot(n, v), 0.0);
  colour += fresnel(f0, nv) * gloss * hemi * 0.35 + metal_e * min(base, vec3(0.75)) * hemi * 0.25;

  vec3 kh = normalize(key_l + v);
  colour += key_rgb * key_ndl * PI * min(ggx_d(max(dot(n, kh), 0.0), a), 50.0) *
            smith_v(max(nv, 0.001), max(key_ndl, 0.001), a) * fresnel(f0, dot(v, kh)) * 0.5;

  float f = 1.0 - exp(-length(world - eye) * frame.fog.w);
  colour = mix(colour, frame.fog.rgb, clamp(f, 0.0, 0.85));
  return sanitize(colour);
}

vec3 shade(vec3 world, vec3 n_in, vec3 base) { return shade_pbr(world, n_in, base, 0.8, 0.0); }

// ---- tone curve ----

vec3 aces_fit_curve(vec3 v) {
  return (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);
}
float aces_fit_curve(float v) {
  return (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);
}

// The ACES RRT + ODT fit: film-like, bright colours shift and burn to white.
vec3 aces_hill(vec3 c) {
  const mat3 m_in = mat3(vec3(0.59719, 0.07600, 0.02840), vec3(0.35458, 0.90834, 0.13383),
                         vec3(0.04823, 0.01566, 0.83777));
  const mat3 m_out = mat3(vec3(1.60475, -0.10208, -0.00327), vec3(-0.53108, 1.10813, -0.07276),
                          vec3(-0.07367, -0.00605, 1.07602));
  return clamp(m_out * aces_fit_curve(m_in * c), 0.0, 1.0);
}

// spectrum 1: film-like ACES; 0: the same curve on brightness only, hues kept.
vec3 tonemap(vec3 c_in, float spectrum) {
  vec3 c = max(c_in, vec3(0.0)) * 2.0;
  vec3 film = aces_hill(c);
  float m = max(c.r, max(c.g, c.b));
  float tm = aces_fit_curve(m);
  vec3 keep = clamp(c * clamp(tm, 0.0, 1.0) / max(m, 1e-5), 0.0, 1.0);
  return mix(keep, film, spectrum);
}

// The x >= 0 that the curve maps to y (y below 1.0165).
float aces_fit_inverse(float y) {
  float A = 1.0 - 0.983729 * y;
  float B = 0.0245786 - 0.4329510 * y;
  float C = -(0.000090537 + 0.238081 * y);
  return (-B + sqrt(max(B * B - 4.0 * A * C, 0.0))) / (2.0 * max(A, 1e-4));
}
vec3 aces_fit_inverse(vec3 y) { return vec3(aces_fit_inverse(y.x), aces_fit_inverse(y.y), aces_fit_inverse(y.z)); }

// Picking: set pieces, light bodies and screens draw ids into an id target
// beside their depth. Each module's vertex entry gives v_id (0 stays
// "nothing"); the fragment entry, the same for all of them, is this one.
#if defined(ENTRY_vs_pick) || defined(ENTRY_vs_fixture_pick) || defined(ENTRY_vs_screen_pick)
layout(location = 0) flat out uint v_id;
#endif

#if defined(ENTRY_fs_pick) || defined(ENTRY_fs_fixture_pick) || defined(ENTRY_fs_screen_pick)
layout(location = 0) flat in uint v_id;
layout(location = 0) out uint out_id;
layout(location = 1) out float out_depth;
void main() {
  out_id = v_id;
  out_depth = gl_FragCoord.z;
}
#endif
