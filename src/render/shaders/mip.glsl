// Composition mip levels and the downscale of a view picture into a stream
// texture. Stands alone: no frame uniforms.

layout(binding = 0) uniform sampler2D src;

#ifdef STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;
#endif

#ifdef ENTRY_fs_mip
void main() { out_color = texture(src, v_uv); }
#endif

#ifdef ENTRY_fs_down4
void main() {
  vec2 d = 0.25 / vec2(textureSize(src, 0));
  out_color = 0.25 * (texture(src, v_uv + vec2(-d.x, -d.y)) + texture(src, v_uv + vec2(d.x, -d.y)) +
                      texture(src, v_uv + vec2(-d.x, d.y)) + texture(src, v_uv + vec2(d.x, d.y)));
}
#endif
