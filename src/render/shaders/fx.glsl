// Screen-space effects after the main pass: ambient occlusion, LED walls
// glowing in the haze, scattering in the air, glare streaks, the exposure
// meter and the final picture (lens effects, exposure, white balance, tone
// curve, vignette, sRGB and dither). Appended to the common head.

layout(binding = 8) uniform sampler2D t0;
layout(binding = 9) uniform sampler2D t1;
layout(binding = 10) uniform sampler2D t2;
layout(binding = 11) uniform sampler2D t3;
layout(binding = 12) uniform sampler2D t4;
layout(binding = 13) uniform sampler2D t5;
layout(binding = 14) uniform sampler2D dist_t;  // metres from the eye, read with texelFetch

layout(std140, binding = 12) uniform FxFrame {
  mat4 inv_vp;
  vec4 size;   // w, h, 1 / w, 1 / h of the full view
  vec4 ao;     // radius, strength, atmosphere strength, atmosphere depth scale
  vec4 haze;   // haze scale, LED glow gain, maximum distance, samples per ray
  vec4 post;   // bloom, glare per ray, lens flare, lens dirt
  vec4 post2;  // chromatic aberration, vignette, exposure, auto exposure on
  vec4 post3;  // white balance, spectrum
  vec4 post4;  // flat look, lens-flare threshold, dither amplitude
} fxf;

layout(std140, binding = 13) uniform FxPass {
  vec4 a;  // step u, step v, attenuation, exponent base
  vec4 b;  // bright-pass threshold (negative: none)
} fp;

const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);

#ifdef STAGE_FRAGMENT
layout(location = 0) out vec4 out_color;

vec3 eye() { return frame.view_pos.xyz; }

vec3 view_ray(vec2 uv) {
  vec4 p = fxf.inv_vp * vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.5, 1.0);
  return normalize(p.xyz / p.w - eye());
}

ivec2 clamp_px(ivec2 px) { return clamp(px, ivec2(0), ivec2(fxf.size.xy) - 1); }

ivec2 full_px(vec2 uv) { return clamp_px(ivec2(floor(uv * fxf.size.xy))); }

float dist_at(ivec2 px) { return texelFetch(dist_t, clamp_px(px), 0).r; }

vec3 pos_at(ivec2 px) { return eye() + view_ray((vec2(px) + 0.5) * fxf.size.zw) * abs(dist_at(px)); }

// Only the part of a colour above the threshold, hue kept.
vec3 bright(vec3 c, float threshold) {
  float m = max(c.r, max(c.g, c.b));
  return c * max(m - threshold, 0.0) / max(m, 1e-4);
}
#endif

#ifdef ENTRY_fs_ao
void main() {
  ivec2 px = full_px(v_uv);
  float d = dist_at(px);
  if (d < 0.0 || d > 400.0) {
    out_color = vec4(1.0);
    return;
  }
  vec3 ray = view_ray(v_uv);
  vec3 p = eye() + ray * d;
  vec3 r = pos_at(px + ivec2(2, 0)), l = pos_at(px - ivec2(2, 0));
  vec3 u = pos_at(px + ivec2(0, 2)), w = pos_at(px - ivec2(0, 2));
  vec3 dx = length(p - l) < length(r - p) ? p - l : r - p;
  vec3 dy = length(p - w) < length(u - p) ? p - w : u - p;
  vec3 c = cross(dx, dy);
  if (dot(c, c) < 1e-12) {
    out_color = vec4(1.0);
    return;
  }
  vec3 n = normalize(c);
  if (dot(n, ray) > 0.0) n = -n;

  float radius = fxf.ao.x * clamp(d * 0.06, 0.6, 3.0);
  vec3 aux = abs(n.z) > 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 0.0, 1.0);
  vec3 t = normalize(cross(aux, n));
  vec3 b = cross(n, t);
  float phi = ign(floor(gl_FragCoord.xy)) * 2.0 * PI;
  float occlusion = 0.0;
  for (int k = 0; k < 12; ++k) {
    float f = (float(k) + 0.5) / 12.0;
    float angle = phi + float(k) * 2.3999632;
    vec3 dir = t * cos(angle) * sqrt(f) + b * sin(angle) * sqrt(f) + n * sqrt(1.0 - f);
    vec3 s = p + dir * radius * mix(0.12, 1.0, f * f) + n * (0.01 + d * 0.0015);
    vec4 clip = frame.view_proj * vec4(s, 1.0);
    if (clip.w <= 1e-4) continue;
    vec2 ndc = clip.xy / clip.w;
    vec2 suv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    if (any(lessThan(suv, vec2(0.0))) || any(greaterThanEqual(suv, vec2(1.0)))) continue;
    float scene = abs(dist_at(full_px(suv)));
    float diff = length(s - eye()) - scene;
    if (diff > 0.02 + d * 0.002) occlusion += 1.0 - smoothstep(radius, 2.5 * radius, diff);
  }
  float ao = clamp(1.0 - occlusion / 12.0 * fxf.ao.y * 1.6, 0.0, 1.0);
  float lum = dot(texture(t1, v_uv).rgb, LUMA);
  ao = mix(1.0, ao, 1.0 - smoothstep(0.35, 1.6, lum));
  out_color = vec4(ao, ao, ao, 1.0);
}
#endif

#ifdef ENTRY_fs_ao_apply
void main() {
  ivec2 px = full_px(v_uv);
  float d0 = dist_at(px);
  if (d0 < 0.0) {
    out_color = vec4(1.0);
    return;
  }
  vec3 sum = vec3(0.0);
  float wsum = 0.0;
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      float ds = abs(dist_at(px + 2 * ivec2(x, y)));
      float w = exp(-abs(ds - d0) / (0.04 + 0.015 * d0)) * (1.0 - 0.15 * float(x * x + y * y));
      sum += texture(t0, v_uv + vec2(x, y) * 2.0 * fxf.size.zw).rgb * w;
      wsum += w;
    }
  }
  out_color = vec4(sum / max(wsum, 1e-4), 1.0);
}
#endif

#ifdef ENTRY_fs_haze
void main() {
  float density = fxf.haze.x * fxf.haze.y;
  int count = screen_light_count();
  if (density <= 0.0 || count == 0) {
    out_color = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  ivec2 px = full_px(v_uv);
  vec3 ray = view_ray(v_uv);
  float dmax = min(abs(dist_at(px)), fxf.haze.z);
  int ns = clamp(int(fxf.haze.w), 1, 32);  // the highest quality asks for 14
  float jitter = ign(floor(gl_FragCoord.xy));
  vec3 acc = vec3(0.0);
  for (int k = 0; k < ns; ++k) {
    float t = (float(k) + jitter) / float(ns) * dmax;
    vec3 x = eye() + ray * t;
    vec3 light = vec3(0.0);
    for (int i = 0; i < count; ++i) {
      ScreenLight sl = frame.lights[i];
      vec3 off = x - sl.pos_area.xyz;
      vec3 q = sl.pos_area.xyz + sl.right.xyz * clamp(dot(off, sl.right.xyz), -sl.right.w, sl.right.w) +
               sl.up.xyz * clamp(dot(off, sl.up.xyz), -sl.up.w, sl.up.w);
      vec3 v = x - q;
      float d2 = dot(v, v) + 0.25;
      float emit = max(dot(sl.normal.xyz, v), 0.0) / sqrt(d2);
      float phase = 0.75 + 0.5 * max(-dot(ray, v) / sqrt(d2), 0.0);
      float area = sl.pos_area.w;
      light += sl.color.rgb * (sl.color.w * emit * phase * area / (d2 + 0.35 * area));
    }
    acc += light * haze_density(x);
  }
  out_color = vec4(sanitize(acc * dmax / float(ns) * density * 0.0015), 1.0);
}
#endif

#ifdef ENTRY_fs_haze_apply
void main() {
  vec3 sum = vec3(0.0);
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      float w = (x == 0 && y == 0) ? 0.25 : ((x == 0 || y == 0) ? 0.125 : 0.0625);
      sum += texture(t0, v_uv + vec2(x, y) * 2.0 * fxf.size.zw).rgb * w;
    }
  }
  out_color = vec4(sum, 0.0);
}
#endif

#ifdef ENTRY_fs_streak
void main() {
  vec3 sum = vec3(0.0);
  float wsum = 0.0;
  for (int s = 0; s < 4; ++s) {
    float w = pow(fp.a.z, fp.a.w * float(s));
    vec3 c = texture(t0, v_uv + fp.a.xy * float(s)).rgb;
    if (fp.b.x >= 0.0) c = bright(c, fp.b.x);
    sum += c * w;
    wsum += w;
  }
  out_color = vec4(sum / max(wsum, 1e-6), 1.0);
}
#endif

#ifdef ENTRY_fs_down4
void main() {
  vec2 t = 1.0 / vec2(textureSize(t0, 0));
  vec3 c = 0.25 * (texture(t0, v_uv + vec2(-t.x, -t.y)).rgb + texture(t0, v_uv + vec2(t.x, -t.y)).rgb +
                   texture(t0, v_uv + vec2(-t.x, t.y)).rgb + texture(t0, v_uv + vec2(t.x, t.y)).rgb);
  out_color = vec4(min(sanitize(c), vec3(40.0)), 1.0);
}
#endif

#ifdef ENTRY_fs_atmo
vec3 tent9(sampler2D tex, vec2 uv) {
  vec2 t = 1.5 / vec2(textureSize(tex, 0));
  vec3 sum = vec3(0.0);
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      float w = (x == 0 && y == 0) ? 4.0 : ((x == 0 || y == 0) ? 2.0 : 1.0);
      sum += texture(tex, uv + vec2(x, y) * t).rgb * w;
    }
  }
  return sum / 16.0;
}

void main() {
  float k = fxf.ao.z;
  if (k <= 0.0) {
    out_color = vec4(0.0);
    return;
  }
  vec3 glow = tent9(t0, v_uv) * 0.35 + tent9(t1, v_uv) * 0.65;
  float depth = 1.0 - exp(-abs(dist_at(full_px(v_uv))) / max(fxf.ao.w, 1.0));
  out_color = vec4(sanitize(glow * k * depth), 0.0);
}
#endif

#ifdef ENTRY_fs_lum
void main() {
  float s = 0.0;
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 32; ++x) {
      vec3 c = texture(t0, vec2((float(x) + 0.5) / 32.0, (float(y) + 0.5) / 18.0)).rgb;
      s += log(clamp(dot(c, LUMA), 1e-4, 64.0));
    }
  }
  float avg = exp(s / 576.0);
  out_color = vec4(avg, avg, avg, 1.0);
}
#endif

#ifdef ENTRY_fs_final
vec3 lens_flare(vec2 uv) {
  float thr = fxf.post4.y;
  vec2 g = 0.5 - uv;
  const float scales[5] = float[5](0.55, 1.35, 1.85, 0.25, 2.6);
  const vec3 tints[5] = vec3[5](vec3(1.0, 0.72, 0.45), vec3(0.45, 0.7, 1.0), vec3(0.7, 1.0, 0.55),
                                vec3(1.0, 0.45, 0.75), vec3(0.55, 0.85, 1.0));
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 5; ++i) {
    float k = scales[i];
    vec2 p = uv + g * k;
    vec2 off = g * 0.012 * k;
    float w = pow(clamp(1.0 - length(0.5 - p) / 0.75, 0.0, 1.0), 4.0);
    vec3 c = vec3(bright(texture(t3, p + off).rgb, thr).r, bright(texture(t3, p).rgb, thr).g,
                  bright(texture(t3, p - off).rgb, thr).b);
    sum += c * tints[i] * w;
  }
  float asp = fxf.size.x / fxf.size.y;
  vec2 hv = vec2(g.x * asp, g.y);
  if (length(hv) > 1e-4) {
    vec2 hd = hv / length(hv) * 0.42;
    hd.x /= asp;
    vec2 ph = uv + hd;
    float ring = pow(clamp(1.0 - abs(2.0 * length(0.5 - ph) - 0.6) * 3.0, 0.0, 1.0), 3.0);
    sum += bright(texture(t3, ph).rgb, thr) * vec3(0.6, 0.75, 1.0) * ring * 0.5;
  }
  return sum;
}

vec3 srgb_encode(vec3 c) {
  return mix(1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
}

void main() {
  vec4 base = texture(t0, v_uv);
  if (fxf.post4.x > 0.5) {
    out_color = vec4(srgb_encode(clamp(base.rgb, 0.0, 1.0)), 1.0);
    return;
  }
  vec2 cd = v_uv - 0.5;
  float ca = fxf.post2.x * 0.006 * (0.4 + 2.0 * dot(cd, cd));
  vec3 hdr = base.rgb;
  if (ca > 0.0) {
    hdr.r = texture(t0, v_uv - cd * ca).r;
    hdr.b = texture(t0, v_uv + cd * ca).b;
  }
  vec3 bloom = texture(t1, v_uv).rgb * fxf.post.x;
  vec3 glare = texture(t2, v_uv).rgb * fxf.post.y;
  vec3 flare = fxf.post.z > 0.001 ? lens_flare(v_uv) * fxf.post.z : vec3(0.0);
  float dirt = texture(t4, v_uv).r * fxf.post.w;
  vec3 c = hdr + (bloom + glare) * (1.0 + 4.0 * dirt) + flare * (0.5 + 3.0 * dirt);
  float e = fxf.post2.z;
  if (fxf.post2.w > 0.5) {
    float avg = texelFetch(t5, ivec2(0, 0), 0).r;
    e *= clamp(pow(0.05 / max(avg, 1e-4), 0.3), 0.7, 1.5);
  }
  c *= e * fxf.post3.rgb;
  vec3 o = tonemap(c, fxf.post3.w * clamp(base.a, 0.0, 1.0));
  o *= clamp(1.0 - fxf.post2.y * dot(cd, cd) * 1.6, 0.0, 1.0);
  o = srgb_encode(o);
  o += (ign(floor(gl_FragCoord.xy)) + ign(floor(gl_FragCoord.xy) + vec2(17.0, 31.0)) - 1.0) * fxf.post4.z / 255.0;
  out_color = vec4(clamp(o, 0.0, 1.0), 1.0);
}
#endif
