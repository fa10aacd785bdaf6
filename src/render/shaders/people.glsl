// The near-camera people of the people pack: skinned, textured meshes whose
// bones are posed on the CPU and read from a texture. Appended to the crowd
// text, whose uniforms and lightstick colours it uses.

layout(binding = 16) uniform sampler2DArray people_tex;
layout(binding = 17) uniform sampler2DArray hair_tex;
layout(binding = 19) uniform sampler2D bones_tex;  // 3 texels (matrix rows) per bone, read with texelFetch

#if defined(ENTRY_vs_people) || defined(ENTRY_fs_people)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) VARYING vec2 v_uv;
layout(location = 3) flat VARYING uint v_layer;
#endif

#ifdef ENTRY_vs_people
layout(location = 0) in vec3 pos;
layout(location = 1) in vec4 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in uvec4 bones;
layout(location = 4) in vec4 weights;
layout(location = 5) in uvec4 layer;
layout(location = 6) in uvec4 ia;
layout(location = 7) in vec4 ib;

// A point moved by one bone of the person's row; rows past the texture are
// clamped.
vec3 bone_point(uint row, uint bone, vec3 p) {
  ivec2 size = textureSize(bones_tex, 0);
  if (size.x < 3 || size.y < 1) return p;
  int y = min(int(row), size.y - 1);
  int x = min(int(bone) * 3, size.x - 3);
  vec4 r0 = texelFetch(bones_tex, ivec2(x, y), 0);
  vec4 r1 = texelFetch(bones_tex, ivec2(x + 1, y), 0);
  vec4 r2 = texelFetch(bones_tex, ivec2(x + 2, y), 0);
  vec4 h = vec4(p, 1.0);
  return vec3(dot(r0, h), dot(r1, h), dot(r2, h));
}

void main() {
  vec3 p = bone_point(ia.x, bones.x, pos);
  v_world = vec3(ib.xy, 0.0) + p;
  v_normal = normal.xyz;
  v_uv = uv;
  v_layer = layer.x;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_people
void main() {
  float layers = float(textureSize(people_tex, 0).z);
  vec4 c = texture(people_tex, vec3(v_uv, clamp(float(v_layer), 0.0, max(layers - 1.0, 0.0))));
  emit(frag_out(vec4(shade(v_world, v_normal, c.rgb), 1.0), v_world));
}
#endif
