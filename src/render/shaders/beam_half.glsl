// On a software rasteriser the cones are drawn into a target of half the
// view's size (each pixel stopped at the nearest surface under its 2 x 2
// pixels), then added to the picture: each pixel takes the four nearest
// half-size pixels, weighted by distance on the screen and by how close the
// surface each of them stopped at is to its own.

layout(binding = 8) uniform sampler2D dist_tex;  // distance to the surfaces, read with texelFetch

// A surface distance, with nothing at all (0) as the far clear value.
float stored_distance(float d) { return d > 0.0 ? d : 60000.0; }

#ifdef ENTRY_fs_beam_dist
layout(location = 0) out vec4 out_color;

void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) * 2;
  ivec2 last = textureSize(dist_tex, 0) - 1;
  float d = stored_distance(texelFetch(dist_tex, min(p, last), 0).r);
  d = min(d, stored_distance(texelFetch(dist_tex, min(p + ivec2(1, 0), last), 0).r));
  d = min(d, stored_distance(texelFetch(dist_tex, min(p + ivec2(0, 1), last), 0).r));
  d = min(d, stored_distance(texelFetch(dist_tex, min(p + ivec2(1, 1), last), 0).r));
  out_color = vec4(d, 0.0, 0.0, 0.0);
}
#endif

#ifdef ENTRY_fs_beam_up
layout(binding = 9) uniform sampler2D beam_half;       // the cones' light, read with texelFetch
layout(binding = 10) uniform sampler2D beam_half_dist;  // where each of its pixels stopped
layout(location = 0) out vec4 out_color;

void main() {
  float d = stored_distance(texelFetch(dist_tex, ivec2(gl_FragCoord.xy), 0).r);
  vec2 q = gl_FragCoord.xy * 0.5 - 0.5;  // in half-size pixels, centres at whole numbers
  ivec2 base = ivec2(floor(q));
  vec2 f = q - vec2(base);
  ivec2 last = textureSize(beam_half, 0) - 1;
  vec3 sum = vec3(0.0);
  float wsum = 0.0;
  for (int k = 0; k < 4; ++k) {
    ivec2 o = ivec2(k & 1, k >> 1);
    ivec2 t = clamp(base + o, ivec2(0), last);
    vec2 b = mix(1.0 - f, f, vec2(o));
    float dl = texelFetch(beam_half_dist, t, 0).r;
    float rel = abs(dl - d) / max(min(dl, d), 0.05) / 0.03;
    float w = b.x * b.y / (1.0 + rel * rel);
    sum += texelFetch(beam_half, t, 0).rgb * w;
    wsum += w;
  }
  out_color = vec4(sanitize(sum / max(wsum, 1e-30)), 0.0);
}
#endif
