// The bloom chain: soft-threshold prefilter into half size, five halvings
// and the additive way back up. Stands alone: no frame uniforms.

layout(binding = 0) uniform sampler2D src;
layout(std140, binding = 2) uniform PostParams {
  vec4 texel;   // 1 / width, 1 / height of the source, threshold, knee (negative: flat look)
  vec4 params;  // bloom, exposure, vignette, upsample radius
} pp;
layout(binding = 3) uniform sampler2D bloom_tex;

#ifdef STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;

vec3 tap(vec2 offset) { return textureLod(src, v_uv + offset * pp.texel.xy, 0.0).rgb; }

// 13 bilinear taps over a 4 x 4 texel neighbourhood; the weights sum to 1.
vec3 down13() {
  vec3 c = tap(vec2(0.0)) * 0.125;
  c += (tap(vec2(-2.0, -2.0)) + tap(vec2(2.0, -2.0)) + tap(vec2(-2.0, 2.0)) + tap(vec2(2.0, 2.0))) * 0.03125;
  c += (tap(vec2(0.0, -2.0)) + tap(vec2(0.0, 2.0)) + tap(vec2(-2.0, 0.0)) + tap(vec2(2.0, 0.0))) * 0.0625;
  c += (tap(vec2(-1.0, -1.0)) + tap(vec2(1.0, -1.0)) + tap(vec2(-1.0, 1.0)) + tap(vec2(1.0, 1.0))) * 0.125;
  return c;
}

// Infinities and NaN have every exponent bit set.
bool not_finite(float x) { return (floatBitsToUint(x) & 0x7f800000u) == 0x7f800000u; }
float clean(float x) { return not_finite(x) || x >= 100000.0 ? 0.0 : clamp(x, 0.0, 64.0); }
#endif

#ifdef ENTRY_fs_prefilter
void main() {
  vec3 c = down13();
  float threshold = pp.texel.z, knee = pp.texel.w;
  if (knee < 0.0) {
    // The flat look's final pass shows no bloom.
    out_color = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  float b = max(c.r, max(c.g, c.b));
  float soft = clamp(b - threshold + knee, 0.0, 2.0 * knee);
  soft = soft * soft / (4.0 * knee + 0.0001);
  c *= max(soft, b - threshold) / max(b, 0.0001);
  out_color = vec4(clean(c.r), clean(c.g), clean(c.b), 1.0);
}
#endif

#ifdef ENTRY_fs_down
void main() { out_color = vec4(down13(), 1.0); }
#endif

#ifdef ENTRY_fs_up
void main() {
  vec2 t = pp.texel.xy * pp.params.w;
  vec3 c = vec3(0.0);
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      float w = float((2 - abs(x)) * (2 - abs(y)));
      c += textureLod(src, v_uv + vec2(x, y) * t, 0.0).rgb * w;
    }
  }
  out_color = vec4(c / 16.0, 1.0);
}
#endif

#ifdef ENTRY_fs_composite
void main() {
  vec3 c = texture(src, v_uv).rgb + texture(bloom_tex, v_uv).rgb * pp.params.x;
  out_color = vec4(c * pp.params.y, 1.0);
}
#endif
