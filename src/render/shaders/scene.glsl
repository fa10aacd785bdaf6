// Model faces (two-sided, one-sided, blended), edge lines, the venue floor
// and the picking ids of set pieces (the pick fragment entry is in common.glsl).

layout(std140, binding = 4) uniform Material {
  vec4 color;    // linear base colour, opacity
  vec4 params;   // has texture, 1 / repeat width, 1 / repeat height, alpha mask
  vec4 params2;  // emissive gain, side mode, roughness, metalness
  vec4 alt;      // colour of the unpainted side
} material;

layout(binding = 9) uniform sampler2D tex;

#if defined(ENTRY_vs_main) || defined(ENTRY_vs_edge) || defined(ENTRY_vs_pick)
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 uvw;  // texture inches at the corner and their weight w
layout(location = 3) in vec4 m0;
layout(location = 4) in vec4 m1;
layout(location = 5) in vec4 m2;
layout(location = 6) in vec4 n0;
layout(location = 7) in vec4 n1;
layout(location = 8) in vec4 n2;

vec3 world_of(vec3 p) {
  vec4 h = vec4(p, 1.0);
  return vec3(dot(m0, h), dot(m1, h), dot(m2, h));
}
#endif

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

#if defined(ENTRY_vs_main) || defined(ENTRY_fs_double) || defined(ENTRY_fs_single) || defined(ENTRY_fs_blend) || \
    defined(ENTRY_fs_depth_double) || defined(ENTRY_fs_depth_single)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) VARYING vec3 v_uvw;  // (uv·w, w): divided per pixel
layout(location = 3) flat VARYING float v_mirrored;
#endif

#if defined(ENTRY_vs_edge) || defined(ENTRY_fs_edge) || defined(ENTRY_vs_ground) || defined(ENTRY_fs_ground)
layout(location = 0) VARYING vec3 v_world;
#endif

#if defined(ENTRY_fs_double) || defined(ENTRY_fs_single) || defined(ENTRY_fs_blend) || defined(ENTRY_fs_edge) || \
    defined(ENTRY_fs_ground)
layout(location = 0) out vec4 out_color;
layout(location = 1) out float out_dist;
void emit(FragOut o) {
  out_color = o.color;
  out_dist = o.dist;
}
#endif

#if defined(ENTRY_fs_double) || defined(ENTRY_fs_single) || defined(ENTRY_fs_blend) || \
    defined(ENTRY_fs_depth_double) || defined(ENTRY_fs_depth_single)
// 0 means unset: shaded as a matt 0.8.
float roughness() { return material.params2.z < 0.001 ? 0.8 : material.params2.z; }

vec4 base_color(vec2 uv) {
  vec4 c = material.color;
  if (material.params.x > 0.5) {
    vec4 t = texture(tex, uv * material.params.yz);
    c = vec4(t.rgb, c.a * t.a);
  }
  return c;
}

// The model's default colour on the side a one-sided paint leaves bare.
vec4 side_color(vec4 c, bool front) {
  float mode = material.params2.y;
  bool use_alt = (mode > 0.5 && mode < 1.5 && !front) || (mode > 1.5 && mode < 2.5 && front) || (mode > 2.5 && !front);
  return use_alt ? vec4(material.alt.rgb, 1.0) : c;
}

// A mirrored placement turns its faces inside out.
bool front_side() { return v_mirrored > 0.5 ? !gl_FrontFacing : gl_FrontFacing; }
#endif

#ifdef ENTRY_vs_main
void main() {
  v_world = world_of(pos);
  v_normal = n0.xyz * normal.x + n1.xyz * normal.y + n2.xyz * normal.z;
  v_uvw = vec3(uvw.xy * uvw.z, uvw.z);
  v_mirrored = n0.w;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_double
void main() {
  bool front = front_side();
  vec4 c = side_color(base_color(v_uvw.xy / v_uvw.z), front);
  if (material.params.w > 0.5 && c.a < 0.5) discard;
  vec3 n = facing_normal(v_normal, front);
  vec3 rgb = shade_pbr(v_world, n, c.rgb, roughness(), material.params2.w) + c.rgb * material.params2.x;
  rgb = lux_or(rgb, v_world, v_normal);
  emit(frag_out(vec4(sanitize(rgb), 1.0), v_world));
}
#endif

#ifdef ENTRY_fs_single
void main() {
  if (!front_side()) discard;
  vec4 c = base_color(v_uvw.xy / v_uvw.z);
  if (material.params.w > 0.5 && c.a < 0.5) discard;
  vec3 rgb = shade_pbr(v_world, v_normal, c.rgb, roughness(), material.params2.w) + c.rgb * material.params2.x;
  rgb = lux_or(rgb, v_world, v_normal);
  emit(frag_out(vec4(sanitize(rgb), 1.0), v_world));
}
#endif

// The depth pre-pass of the software path: the faces' depth alone, leaving
// out the same pixels as the shaded entries above, so that these are then
// shaded once per pixel (a software rasteriser shades every face it draws
// nearer than what is already there, in draw order).
#ifdef ENTRY_fs_depth_double
void main() {
  if (material.params.w > 0.5 && side_color(base_color(v_uvw.xy / v_uvw.z), front_side()).a < 0.5) discard;
}
#endif

#ifdef ENTRY_fs_depth_single
void main() {
  if (!front_side()) discard;
  if (material.params.w > 0.5 && base_color(v_uvw.xy / v_uvw.z).a < 0.5) discard;
}
#endif

#ifdef ENTRY_fs_blend
void main() {
  bool front = front_side();
  vec4 c = side_color(base_color(v_uvw.xy / v_uvw.z), front);
  vec3 n = facing_normal(v_normal, front);
  vec3 rgb = shade_pbr(v_world, n, c.rgb, roughness(), material.params2.w);
  emit(frag_out(vec4(sanitize(rgb), clamp(c.a, 0.0, 1.0)), v_world));
}
#endif

#ifdef ENTRY_vs_edge
void main() {
  v_world = world_of(pos);
  vec4 clip = frame.view_proj * vec4(v_world, 1.0);
  clip.z *= 1.0012;  // a hair in front of its faces (larger depth is nearer)
  gl_Position = clip;
}
#endif

#ifdef ENTRY_fs_edge
void main() {
  vec3 col = frame.params3.z >= 0.5 ? vec3(0.0) : vec3(0.02);
  emit(frag_out(vec4(col, 1.0), v_world));
}
#endif

#ifdef ENTRY_vs_ground
void main() {
  const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
  // The square follows the camera in 10 m steps so its pattern does not swim.
  vec2 centre = floor(frame.view_pos.xy / 10.0) * 10.0;
  v_world = vec3(centre + corners[gl_VertexID % 6] * 3000.0, frame.floor.x);
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_ground
// Lines every `spacing` metres, faded out where they crowd the pixels.
float grid_line(vec2 coord, float spacing, float width) {
  vec2 g = coord / spacing;
  vec2 d = fwidth(g);
  vec2 f = abs(fract(g - 0.5) - 0.5) / max(d, vec2(1e-5));
  float line = 1.0 - min(min(f.x, f.y) / width, 1.0);
  float fade = 1.0 - smoothstep(0.15, 0.5, max(d.x, d.y));
  return line * fade;
}

void main() {
  vec3 world = v_world;
  vec3 base;
  bool sketchup = frame.params3.z > 0.5;
  if (sketchup) {
    base = mix(vec3(0.80, 0.80, 0.77), vec3(0.70, 0.70, 0.67), grid_line(world.xy, 5.0, 1.0) * 0.6);
  } else {
    float n = fract(sin(dot(floor(world.xy * 4.0), vec2(12.9898, 78.233))) * 43758.5453);
    base = vec3(0.050, 0.050, 0.055) * (0.85 + 0.3 * n) + 0.025 * grid_line(world.xy, 5.0, 1.2);
  }
  vec3 col = shade_pbr(world, vec3(0.0, 0.0, 1.0), base, 0.55, 0.0);
  if (!sketchup) {
    // The floor melts into the night without a horizon line.
    col = mix(col, frame.fog.rgb, smoothstep(250.0, 2200.0, distance(frame.view_pos.xyz, world)));
  }
  emit(frag_out(vec4(sanitize(col), 1.0), world));
}
#endif

#ifdef ENTRY_vs_pick
void main() {
  // The draw's first instance counts: ids are instance index + 1.
  v_id = uint(gl_BaseInstanceARB + gl_InstanceID) + 1u;
  gl_Position = frame.view_proj * vec4(world_of(pos), 1.0);
}
#endif
