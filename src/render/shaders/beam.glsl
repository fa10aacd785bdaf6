// Volumetric beams in haze, lens glows, lasers and particles: the additive
// beams pass after the main pass.

layout(binding = 8) uniform sampler2D dist_tex;  // distance to the surfaces, read with texelFetch

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

#ifdef ENTRY_vs_beam
layout(location = 0) in vec3 unit;  // ring cosine, ring sine, plane
#endif
#if defined(ENTRY_vs_beam) || defined(ENTRY_vs_glow)
layout(location = 1) in vec4 i0;
layout(location = 2) in vec4 i1;
layout(location = 3) in vec4 i2;
layout(location = 4) in vec4 i3;
layout(location = 5) in vec4 i4;
#endif
#if defined(ENTRY_vs_laser) || defined(ENTRY_vs_particle)
layout(location = 1) in vec4 i0;
layout(location = 2) in vec4 i1;
layout(location = 3) in vec4 i2;
#endif

layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec4 v_color;
layout(location = 2) VARYING vec2 v_local;

#ifdef STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;

// The beam stops at the surface behind it.
float in_front_of_surface() {
  float surface = texelFetch(dist_tex, ivec2(gl_FragCoord.xy), 0).r;
  return distance(v_world, frame.view_pos.xyz) <= surface || surface <= 0.0 ? 1.0 : 0.0;
}
#endif

// Corner of a camera-facing sprite from the vertex index (two triangles).
vec2 sprite_corner(int index) {
  const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
  return corners[index % 6];
}

#ifdef ENTRY_vs_beam
void main() {
  vec3 axis = i1.xyz;
  vec3 t = beam_basis_t(safe_normal(axis));
  vec3 b = cross(safe_normal(axis), t);
  float radius = mix(i0.w, i1.w, unit.z);
  v_world = i0.xyz + axis * unit.z + (t * unit.x + b * unit.y) * radius;
  v_color = i2;
  v_local = unit.xy;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_beam
void main() { out_color = sanitize(vec4(v_color.rgb * frame.params2.w * in_front_of_surface(), 0.0)); }
#endif

#ifdef ENTRY_vs_glow
void main() {
  vec2 c = sprite_corner(gl_VertexID);
  vec4 centre = frame.view_proj * vec4(i0.xyz, 1.0);
  v_world = i0.xyz;
  v_color = i2;
  v_local = c;
  gl_Position = centre + vec4(c * max(i0.w, 0.0), 0.0, 0.0);
}
#endif

#ifdef ENTRY_fs_glow
void main() {
  float fall = max(1.0 - dot(v_local, v_local), 0.0);
  out_color = sanitize(vec4(v_color.rgb * fall * frame.params3.x * in_front_of_surface(), 0.0));
}
#endif

#ifdef ENTRY_vs_laser
void main() {
  vec2 c = sprite_corner(gl_VertexID);
  vec3 a = i0.xyz, b = i1.xyz;
  vec3 along = b - a;
  vec3 side = safe_normal(cross(along, frame.view_pos.xyz - a)) * max(i0.w, 0.001);
  v_world = mix(a, b, c.x * 0.5 + 0.5) + side * c.y;
  v_color = i2;
  v_local = c;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_laser
void main() {
  float core = max(1.0 - abs(v_local.y), 0.0);
  out_color = sanitize(vec4(v_color.rgb * core * frame.laser.x * in_front_of_surface(), 0.0));
}
#endif

#ifdef ENTRY_vs_particle
void main() {
  vec2 c = sprite_corner(gl_VertexID);
  vec4 centre = frame.view_proj * vec4(i0.xyz, 1.0);
  v_world = i0.xyz;
  v_color = i1;
  v_local = c;
  gl_Position = centre + vec4(c * max(i0.w, 0.0), 0.0, 0.0);
}
#endif

#ifdef ENTRY_fs_particle
void main() {
  float fall = max(1.0 - dot(v_local, v_local), 0.0);
  out_color = sanitize(vec4(v_color.rgb * fall * in_front_of_surface(), 0.0));
}
#endif
