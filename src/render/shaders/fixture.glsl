// The bodies of the stage lights: housing, yoke and head turned by pan and
// tilt, lenses glowing with the emitted light.

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) flat VARYING uint v_part;
layout(location = 3) VARYING vec2 v_uv;
layout(location = 4) VARYING vec4 v_light;

#ifdef ENTRY_vs_fixture
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in uint info;
layout(location = 3) in vec2 uv;
layout(location = 4) in vec4 f0;
layout(location = 5) in vec4 f1;
layout(location = 6) in vec4 f2;
layout(location = 7) in vec4 f3;
layout(location = 8) in vec4 f4;
layout(location = 9) in vec4 f5;

void main() {
  vec4 h = vec4(pos, 1.0);
  v_world = vec3(dot(f0, h), dot(f1, h), dot(f2, h));
  v_normal = vec3(dot(f0.xyz, normal), dot(f1.xyz, normal), dot(f2.xyz, normal));
  v_part = info & 255u;
  v_uv = uv;
  v_light = f4;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_fixture
layout(location = 0) out vec4 out_color;
layout(location = 1) out float out_dist;

void main() {
  bool lens = v_part == 3u || v_part == 4u;
  vec3 base = v_part == 5u ? vec3(0.45) : vec3(0.05);
  vec3 c = shade(v_world, facing_normal(v_normal, gl_FrontFacing), base);
  if (lens) c = vec3(0.01) + v_light.rgb;
  FragOut o = frag_out(vec4(c, 1.0), v_world);
  out_color = o.color;
  out_dist = o.dist;
}
#endif
