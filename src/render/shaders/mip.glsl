// Composition mip levels and the downscale of a view picture into a stream
// texture. Stands alone: no frame uniforms.

layout(binding = 0) uniform sampler2D src;

#ifdef STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;
#endif

#ifdef ENTRY_fs_mip
// The source is the level above alone: at the centre of a destination texel
// linear filtering averages the 2 x 2 texels under it.
void main() { out_color = textureLod(src, v_uv, 0.0); }
#endif

#ifdef ENTRY_fs_down4
// A box filter for reductions up to 4 x: four taps spread over the
// destination pixel, a quarter of it from its centre each way.
void main() {
  vec2 d = vec2(dFdx(v_uv.x), dFdy(v_uv.y)) * 0.25;
  vec3 c = textureLod(src, v_uv + vec2(-d.x, -d.y), 0.0).rgb + textureLod(src, v_uv + vec2(d.x, -d.y), 0.0).rgb +
           textureLod(src, v_uv + vec2(-d.x, d.y), 0.0).rgb + textureLod(src, v_uv + vec2(d.x, d.y), 0.0).rgb;
  out_color = vec4(0.25 * c, 1.0);
}
#endif
