// The bloom chain: bright-pass prefilter, downsample and additive upsample.
// Stands alone: no frame uniforms.

layout(binding = 0) uniform sampler2D src;
layout(std140, binding = 2) uniform PostParams {
  vec4 texel;   // 1 / width, 1 / height of the source, threshold, knee
  vec4 params;  // bloom, exposure, vignette, upsample radius
} pp;
layout(binding = 3) uniform sampler2D bloom_tex;

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

layout(location = 0) VARYING vec2 v_uv;

#ifdef ENTRY_vs_full
// One triangle over the whole target, uv (0, 0) at the top left.
void main() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  v_uv = uv;
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif

#ifdef STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;
#endif

#ifdef ENTRY_fs_prefilter
void main() {
  vec3 c = texture(src, v_uv).rgb;
  out_color = vec4(max(c - vec3(pp.texel.z), vec3(0.0)), 1.0);
}
#endif

#ifdef ENTRY_fs_down
void main() {
  vec2 d = pp.texel.xy;
  vec3 c = texture(src, v_uv + vec2(-d.x, -d.y)).rgb + texture(src, v_uv + vec2(d.x, -d.y)).rgb +
           texture(src, v_uv + vec2(-d.x, d.y)).rgb + texture(src, v_uv + vec2(d.x, d.y)).rgb;
  out_color = vec4(c * 0.25, 1.0);
}
#endif

#ifdef ENTRY_fs_up
void main() {
  vec2 d = pp.texel.xy * pp.params.w;
  vec3 c = texture(src, v_uv + vec2(-d.x, -d.y)).rgb + texture(src, v_uv + vec2(d.x, -d.y)).rgb +
           texture(src, v_uv + vec2(-d.x, d.y)).rgb + texture(src, v_uv + vec2(d.x, d.y)).rgb;
  out_color = vec4(c * 0.25, 0.0);
}
#endif

#ifdef ENTRY_fs_composite
void main() {
  vec3 c = texture(src, v_uv).rgb + texture(bloom_tex, v_uv).rgb * pp.params.x;
  out_color = vec4(c * pp.params.y, 1.0);
}
#endif
