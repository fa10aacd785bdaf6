// The near-camera people of the people pack: skinned, textured figures
// whose bones are posed on the CPU and read from a float texture, one row
// per person. Appended to the crowd text, whose uniforms, stick_light and
// unpack_rgb it uses.
//
// Mesh layers: 0 body and 1 head (colour array layers 2 x avatar and
// 2 x avatar + 1), 2 hair and lashes (hair array layer avatar, alpha
// tested), 8 lightstick, 9 phone body, 10 phone screen, 11 microphone,
// 12 gown; any other layer is drawn as the gown. Every index read from
// data (bone, row, layer) is clamped to what the textures hold.

layout(binding = 16) uniform sampler2DArray people_color;
layout(binding = 17) uniform sampler2DArray people_hair;
layout(binding = 19) uniform sampler2D people_bones;  // 60 texels per row: 3 matrix rows per bone, texelFetch only

#if defined(ENTRY_vs_people) || defined(ENTRY_fs_people)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) VARYING vec2 v_uv;
layout(location = 3) flat VARYING uint v_layer;
layout(location = 4) flat VARYING uint v_avatar;
layout(location = 5) flat VARYING vec3 v_color;
#endif

#ifdef ENTRY_vs_people
layout(location = 0) in vec3 pos;      // pose space of the bones (m)
layout(location = 1) in vec4 normal;   // xyz used
layout(location = 2) in vec2 uv;
layout(location = 3) in uvec4 bones;
layout(location = 4) in vec4 weights;
layout(location = 5) in uvec4 layer;   // x used
layout(location = 6) in uvec4 ia;      // bone row, avatar, accessory flags, gown colour
layout(location = 7) in vec4 ib;       // feet x, y, beat phase

// Bone `bone` of bone-texture row `row` applied to h (w = 1 for a point,
// 0 for a direction).
vec3 bone_point(uint row, uint bone, vec4 h) {
  int rows = textureSize(people_bones, 0).y;
  int y = int(min(row, uint(max(rows - 1, 0))));
  int x = 3 * int(min(bone, 19u));
  return vec3(dot(texelFetch(people_bones, ivec2(x, y), 0), h), dot(texelFetch(people_bones, ivec2(x + 1, y), 0), h),
              dot(texelFetch(people_bones, ivec2(x + 2, y), 0), h));
}

void main() {
  uint l = layer.x;
  uint flags = ia.z;
  bool shown = true;
  if (l == 8u) shown = (flags & 1u) != 0u && crowd.stick.x > 0.5;
  if (l == 9u || l == 10u) shown = (flags & 2u) != 0u;
  if (l == 11u) shown = (flags & 4u) != 0u;
  if (l == 12u) shown = (flags & 8u) != 0u;
  v_world = vec3(0.0);
  v_normal = vec3(0.0, 0.0, 1.0);
  v_uv = uv;
  v_layer = l;
  v_avatar = ia.y;
  v_color = vec3(0.0);
  if (!shown) {
    gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
    return;
  }

  vec3 p = vec3(0.0);
  vec3 n = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    if (weights[i] > 0.0) {
      p += weights[i] * bone_point(ia.x, bones[i], vec4(pos, 1.0));
      n += weights[i] * bone_point(ia.x, bones[i], vec4(normal.xyz, 0.0));
    }
  }
  v_world = p;
  v_normal = n;
  v_color = l == 8u ? stick_light(ib.xy, ib.z) * frame.params.w * 1.6 : unpack_rgb(ia.w);
  gl_Position = frame.view_proj * vec4(p, 1.0);
}
#endif

#ifdef ENTRY_fs_people
// Layer `k` of an array, clamped to the layers it has.
float array_layer(sampler2DArray t, uint k) { return float(min(k, uint(max(textureSize(t, 0).z - 1, 0)))); }

void main() {
  vec3 n = facing_normal(safe_normal(v_normal), gl_FrontFacing);
  // One surface call for every layer keeps the program small enough to
  // compile quickly on a software rasteriser.
  uint l = v_layer;
  // The pack's coordinates lie in [0, 1], and so does every point inside a
  // triangle. A helper pixel of a nearly edge-on hair or lash triangle is
  // extrapolated far outside it (thousands of repeats away), which would
  // make the block's derivatives, and so the filter's footprint, huge:
  // clamped, the footprint is at most one picture wide.
  vec2 uv = clamp(v_uv, 0.0, 1.0);
  vec3 base = v_color;  // the gown, and any layer without its own look
  float rough = 0.32, metal = 0.0;
  vec3 unlit = vec3(0.0);
  bool lit = true;
  if (l <= 1u) {
    base = texture(people_color, vec3(uv, array_layer(people_color, 2u * min(v_avatar, 0x7fffffffu) + l))).rgb;
    rough = l == 0u ? 0.62 : 0.5;
  } else if (l == 2u) {
    vec4 c = texture(people_hair, vec3(uv, array_layer(people_hair, v_avatar)));
    if (c.a < 0.45) discard;
    base = c.rgb;
    rough = 0.55;
  } else if (l == 8u) {
    unlit = v_color + 0.02;  // the lightstick glows
    lit = false;
  } else if (l == 9u) {
    base = vec3(0.03);
    rough = 0.3;
    metal = 0.6;
  } else if (l == 10u) {
    float f = 0.85 + 0.15 * sin(frame.params.x * 2.7 + v_world.x * 7.0);
    unlit = vec3(0.45, 0.55, 0.75) * 0.9 * f;  // the phone's screen
    lit = false;
  } else if (l == 11u) {
    base = vec3(0.05);
    rough = 0.28;
    metal = 1.0;
  }
  vec3 rgb = lit ? shade_pbr(v_world, n, base, rough, metal) : unlit;
  emit(frag_out(vec4(sanitize(lux_or(rgb, v_world, n)), 1.0), v_world));
}
#endif
