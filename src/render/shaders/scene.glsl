// Model faces (two-sided, one-sided, blended), edge lines, the venue floor
// and the two picking entries.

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
layout(location = 2) in vec2 uv;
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

#if defined(ENTRY_vs_main) || defined(ENTRY_fs_double) || defined(ENTRY_fs_single) || defined(ENTRY_fs_blend)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) VARYING vec2 v_uv;
#endif

#if defined(ENTRY_vs_edge) || defined(ENTRY_fs_edge) || defined(ENTRY_vs_ground) || defined(ENTRY_fs_ground)
layout(location = 0) VARYING vec3 v_world;
#endif

#if defined(ENTRY_vs_pick) || defined(ENTRY_fs_pick)
layout(location = 0) flat VARYING uint v_id;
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

#if defined(ENTRY_fs_double) || defined(ENTRY_fs_single) || defined(ENTRY_fs_blend)
vec4 base_color() {
  vec4 c = material.color;
  if (material.params.x > 0.5) c *= texture(tex, v_uv * material.params.yz);
  return c;
}
#endif

#ifdef ENTRY_vs_main
void main() {
  v_world = world_of(pos);
  v_normal = normal.x * n0.xyz + normal.y * n1.xyz + normal.z * n2.xyz;
  v_uv = uv;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_double
void main() {
  vec4 c = base_color();
  emit(frag_out(vec4(shade(v_world, facing_normal(v_normal, gl_FrontFacing), c.rgb), 1.0), v_world));
}
#endif

#ifdef ENTRY_fs_single
void main() {
  vec4 c = base_color();
  emit(frag_out(vec4(shade(v_world, v_normal, c.rgb), 1.0), v_world));
}
#endif

#ifdef ENTRY_fs_blend
void main() {
  vec4 c = base_color();
  emit(frag_out(vec4(shade(v_world, facing_normal(v_normal, gl_FrontFacing), c.rgb), c.a), v_world));
}
#endif

#ifdef ENTRY_vs_edge
void main() {
  v_world = world_of(pos);
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_edge
void main() { emit(frag_out(vec4(0.0, 0.0, 0.0, 1.0), v_world)); }
#endif

#ifdef ENTRY_vs_ground
void main() {
  const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
  vec2 c = corners[gl_VertexID % 6] * 500.0 + frame.view_pos.xy;
  v_world = vec3(c, frame.floor.x);
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_ground
void main() { emit(frag_out(vec4(shade(v_world, vec3(0.0, 0.0, 1.0), frame.ground.rgb), 1.0), v_world)); }
#endif

#ifdef ENTRY_vs_pick
void main() {
  // The draw's first instance counts: ids are instance index + 1.
  v_id = uint(gl_BaseInstanceARB + gl_InstanceID) + 1u;
  gl_Position = frame.view_proj * vec4(world_of(pos), 1.0);
}
#endif

#ifdef ENTRY_fs_pick
layout(location = 0) out uint out_id;
layout(location = 1) out float out_depth;
void main() {
  out_id = v_id;
  out_depth = gl_FragCoord.z;
}
#endif
