// Volumetric beams in haze, lens glows, lasers and particles: the additive
// beams pass after the main pass. Every output only adds light.
//
// A beam is drawn as the back faces of a cone hull; each fragment solves
// where its view ray meets the true cone analytically and integrates the
// light along that piece, so no depth slicing is needed and a camera inside
// the cone still sees it.

layout(binding = 8) uniform sampler2D dist_tex;  // distance to the surfaces, read with texelFetch

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

// Distance from the eye to the nearest surface at this pixel.
float surface_distance(vec2 frag) {
  float d = texelFetch(dist_tex, ivec2(frag), 0).r;
  return d > 0.0 ? d : 1e6;
}

// The piece of the view ray (eye + d t, t >= 0) inside a beam: apex at the
// eye minus `co`, unit axis w, lit between the planes s_near and s_far
// along the axis, stopped at `surface`. x, y: t0, t1; z: the integral of
// 1/s² over the piece (s the distance along the axis from the apex),
// written without cancellation for beams seen side-on; w: 1 when there is
// a piece, else 0.
vec4 beam_segment(vec3 d, vec3 co, vec3 w, float tanh, float s_near, float s_far, float surface) {
  float t0 = 0.0, t1 = 1e6;
  float dw = dot(d, w), cow = dot(co, w);
  float cos2 = 1.0 / (1.0 + tanh * tanh);
  if (abs(dw) > 1e-6) {
    float ta = (s_near - cow) / dw, tb = (s_far - cow) / dw;
    t0 = max(t0, min(ta, tb));
    t1 = min(t1, max(ta, tb));
  } else if (cow < s_near || cow > s_far) {
    return vec4(0.0);
  }
  float qa = dw * dw - cos2;
  float qb = 2.0 * (dw * cow - cos2 * dot(d, co));
  float qc = cow * cow - cos2 * dot(co, co);
  if (abs(qa) < 1e-7) {
    if (abs(qb) > 1e-9) {
      float r = -qc / qb;
      if (qb > 0.0) {
        t0 = max(t0, r);
      } else {
        t1 = min(t1, r);
      }
    } else if (qc < 0.0) {
      return vec4(0.0);
    }
  } else {
    float disc = qb * qb - 4.0 * qa * qc;
    if (qa < 0.0) {
      if (disc < 0.0) return vec4(0.0);
      float sq = sqrt(disc);
      float r1 = (-qb - sq) / (2.0 * qa), r2 = (-qb + sq) / (2.0 * qa);
      t0 = max(t0, min(r1, r2));
      t1 = min(t1, max(r1, r2));
    } else if (disc > 0.0) {
      // Inside before ra and after rb (the cone and its mirror): only one
      // of the two pieces lies between the planes.
      float sq = sqrt(disc);
      float ra = (-qb - sq) / (2.0 * qa), rb = (-qb + sq) / (2.0 * qa);
      float len_lo = min(t1, ra) - t0, len_hi = t1 - max(t0, rb);
      if (len_lo >= len_hi) {
        t1 = min(t1, ra);
      } else {
        t0 = max(t0, rb);
      }
    }
  }
  t1 = min(t1, surface);
  if (!(t1 > t0)) return vec4(0.0);
  float s0 = max(cow + dw * t0, s_near * 0.5), s1 = max(cow + dw * t1, s_near * 0.5);
  return vec4(t0, t1, max((t1 - t0) / (s0 * s1), 0.0), 1.0);
}

// Corner of a camera-facing quad from the vertex index (two triangles).
vec2 sprite_corner(int index) {
  const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
  return corners[index % 6];
}

// Right axis of a sprite facing v: across the world's up, or x when v is vertical.
vec3 sprite_right(vec3 v) {
  vec3 c = cross(vec3(0.0, 0.0, 1.0), v);
  return dot(c, c) < 1e-6 ? vec3(1.0, 0.0, 0.0) : normalize(c);
}

// A position outside the clip volume: the primitive draws nothing.
const vec4 kNowhere = vec4(2.0, 2.0, 2.0, 1.0);

// ---- beams ----

#if defined(ENTRY_vs_beam) || defined(ENTRY_fs_beam)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) flat VARYING vec4 v_origin;
layout(location = 2) flat VARYING vec4 v_dir;
layout(location = 3) flat VARYING vec4 v_color;
layout(location = 4) flat VARYING vec4 v_params;
layout(location = 5) flat VARYING vec4 v_optics;
#endif

#ifdef ENTRY_vs_beam
layout(location = 0) in vec3 unit;  // ring cosine, ring sine, plane
layout(location = 1) in vec4 i0;
layout(location = 2) in vec4 i1;
layout(location = 3) in vec4 i2;
layout(location = 4) in vec4 i3;
layout(location = 5) in vec4 i4;

void main() {
  vec3 w = safe_normal(i1.xyz);
  vec3 t = beam_basis_t(w);
  vec3 b = cross(w, t);
  float tanh = max(i1.w, 0.0001);
  float a = max(i2.w, 0.0) / tanh;
  vec3 apex = i0.xyz - w * a;
  float s = a + unit.z * max(i0.w, 0.0);
  float r = 1.04 * s * tanh;  // the polygon encloses the round cone
  v_world = apex + w * s + (t * unit.x + b * unit.y) * r;
  v_origin = i0;
  v_dir = vec4(w, tanh);
  v_color = i2;
  v_params = i3;
  v_optics = i4;
  gl_Position = frame.view_proj * vec4(v_world, 1.0);
}
#endif

#ifdef ENTRY_fs_beam
layout(location = 0) out vec4 out_color;

void main() {
  vec3 w = v_dir.xyz;
  float tanh = v_dir.w;
  float a = max(v_color.w, 0.0) / tanh;
  vec3 apex = v_origin.xyz - w * a;
  float s_near = a, s_far = a + max(v_origin.w, 0.0);
  vec3 eye = frame.view_pos.xyz;
  vec3 d = safe_normal(v_world - eye);
  vec3 co = eye - apex;
  vec4 seg = beam_segment(d, co, w, tanh, s_near, s_far, surface_distance(gl_FragCoord.xy));
  if (seg.w < 0.5) discard;
  float t0 = seg.x, t1 = seg.y;

  int n = int(clamp(frame.atmo.z, 4.0, 64.0));
  float edge = clamp(v_params.x, 0.05, 1.0);
  bool gobo = frame.wind.w > 0.5 && v_optics.x > 0.5;
  bool shadow = frame.atmo.w > 0.5 && v_optics.w >= 0.0 && frame.shadow.z > 0.5;
  vec3 t = beam_basis_t(w);
  vec3 b = cross(w, t);
  float jitter = ign(gl_FragCoord.xy);
  float acc = 0.0, wsum = 0.0;
  for (int k = 0; k < n; ++k) {
    float tk = t0 + (float(k) + jitter) / float(n) * (t1 - t0);
    vec3 x = co + d * tk;
    float s = max(dot(x, w), 0.001);
    vec3 rv = x - w * s;
    float rho = length(rv) / (s * tanh);
    float p = (1.0 - smoothstep(1.0 - edge, 1.0, rho)) * mix(1.0, exp(-2.5 * rho * rho), 0.6 * edge);
    float wk = 1.0 / (s * s);
    wsum += wk;
    ONLY_WHERE(p > 0.0) {
      ONLY_WHERE(gobo) {
        float blur = 2.5 * clamp(1.2 / (s - s_near + 0.6), 0.0, 1.0);  // soft close to the lens
        p *= gobo_sample(v_optics.x, v_optics.y, v_optics.z, vec2(dot(rv, t), dot(rv, b)) / (s * tanh), blur);
      }
      p *= haze_density(apex + x);
      ONLY_WHERE(shadow && p > 0.001) { p *= fixture_visible(v_optics.w, apex + x - v_origin.xyz); }
      acc += p * wk;
    }
  }
  float radial = acc / max(wsum, 1e-9);
  float g = frame.params3.y;
  float c = dot(w, -d);
  float phase = pow((1.0 + g * g) / max(1.0 + g * g - 2.0 * g * c, 0.001), 1.5);
  out_color = vec4(sanitize(v_color.rgb * seg.z * radial * phase * frame.params2.w), 0.0);
}
#endif

// ---- lens glow ----

#if defined(ENTRY_vs_glow) || defined(ENTRY_fs_glow)
layout(location = 0) VARYING vec2 v_corner;
layout(location = 1) flat VARYING vec4 v_glow;  // rgb × look, distance to the eye
#endif

#ifdef ENTRY_vs_glow
layout(location = 1) in vec4 i0;
layout(location = 2) in vec4 i1;
layout(location = 3) in vec4 i2;
layout(location = 4) in vec4 i3;

void main() {
  vec2 c = sprite_corner(gl_VertexID);
  v_corner = c;
  vec3 to_eye = frame.view_pos.xyz - i0.xyz;
  float dist = length(to_eye);
  vec3 v = to_eye / max(dist, 0.0001);
  vec3 right = sprite_right(v);
  vec3 up = cross(v, right);
  float lens = max(i2.w, 0.0);
  float size = max(lens * i3.y * 1.6, 0.0025 * dist);
  vec3 centre = i0.xyz + v * lens;
  float sharp = clamp(1.2 / (i1.w + 0.04), 1.0, 40.0);
  float look = 0.06 + 0.94 * pow(max(dot(v, safe_normal(i1.xyz)), 0.0), sharp);
  v_glow = vec4(i2.rgb * look, dist);
  gl_Position = i3.w > 0.5 ? kNowhere : frame.view_proj * vec4(centre + (right * c.x + up * c.y) * size, 1.0);
}
#endif

#ifdef ENTRY_fs_glow
layout(location = 0) out vec4 out_color;

void main() {
  float r2 = dot(v_corner, v_corner);
  if (r2 > 1.0) discard;
  if (surface_distance(gl_FragCoord.xy) < v_glow.w - 0.6) discard;  // behind the set
  vec3 c = v_glow.rgb * (exp(-9.0 * r2) + 0.16 * exp(-2.5 * r2)) * frame.params3.x;
  out_color = vec4(sanitize(c), 0.0);
}
#endif

// ---- lasers ----

#if defined(ENTRY_vs_laser) || defined(ENTRY_fs_laser)
layout(location = 0) VARYING vec3 v_point;
layout(location = 1) VARYING float v_across;
layout(location = 2) flat VARYING vec3 v_laser;
#endif

#ifdef ENTRY_vs_laser
layout(location = 1) in vec4 i0;
layout(location = 2) in vec4 i1;
layout(location = 3) in vec4 i2;

void main() {
  const vec2 corners[6] = vec2[6](vec2(0, -1), vec2(1, -1), vec2(1, 1), vec2(0, -1), vec2(1, 1), vec2(0, 1));
  vec2 c = corners[gl_VertexID % 6];
  vec3 eye = frame.view_pos.xyz;
  vec3 p = mix(i0.xyz, i1.xyz, c.x);
  vec3 axis = safe_normal(i1.xyz - i0.xyz);
  float dist = max(length(eye - p), 0.001);
  vec3 x = cross(axis, (eye - p) / dist);
  vec3 side = dot(x, x) < 1e-8 ? vec3(0.0, 0.0, 1.0) : normalize(x);
  float px = dist * frame.params3.w;
  float true_half = 0.5 * max(i0.w, 0.0) + 0.5 * length(p - i0.xyz) * frame.laser.y;
  float h = max(true_half, 0.65 * px);  // at least about 1.3 pixels wide
  float k = clamp(0.5 * max(i0.w, 0.0) / max(h, 1e-9), 0.0, 1.0);
  v_point = p;
  v_across = c.y;
  v_laser = i2.rgb * (0.5 + k) * frame.params2.w * frame.laser.x;
  gl_Position = frame.view_proj * vec4(p + side * c.y * h, 1.0);
}
#endif

#ifdef ENTRY_fs_laser
layout(location = 0) out vec4 out_color;

void main() {
  if (surface_distance(gl_FragCoord.xy) < distance(v_point, frame.view_pos.xyz) - 0.05) discard;
  float core = exp(-5.0 * v_across * v_across);
  float flicker = mix(1.0, haze_density(v_point), frame.laser.z);
  out_color = vec4(sanitize(v_laser * core * flicker), 0.0);
}
#endif

// ---- particles ----

#if defined(ENTRY_vs_particle) || defined(ENTRY_fs_particle)
layout(location = 0) VARYING vec2 v_corner;
layout(location = 1) flat VARYING vec4 v_sprite;  // rgb, distance to the eye
layout(location = 2) flat VARYING float v_kind;
#endif

#ifdef ENTRY_vs_particle
layout(location = 1) in vec4 i0;
layout(location = 2) in vec4 i1;
layout(location = 3) in vec4 i2;

void main() {
  vec2 c = sprite_corner(gl_VertexID);
  vec3 to_eye = frame.view_pos.xyz - i0.xyz;
  float dist = length(to_eye);
  vec3 v = to_eye / max(dist, 0.0001);
  bool spark = i1.w < 0.5;
  vec3 a = i2.xyz - v * dot(i2.xyz, v);  // motion across the view
  float al = length(a);
  vec3 u = vec3(0.0, 0.0, 1.0) - v * v.z;
  if (spark && al > 0.3) u = a / al;  // sparks stretch along their motion
  if (dot(u, u) < 1e-6) u = vec3(1.0, 0.0, 0.0);
  u = normalize(u);
  vec3 r = safe_normal(cross(u, v));
  float radius = max(i0.w, 0.0);
  float size = max(radius, 0.0012 * dist);  // never smaller than about a pixel
  float len = spark ? size + 0.03 * al : size;
  // A sprite blown up to the smallest size keeps its overall light; sprites
  // in front of the lens fade out.
  vec3 col = i1.rgb * (radius / size) * (radius / size) * smoothstep(0.6, 3.0, dist) *
             clamp(0.25 * dist / max(radius, 0.001), 0.0, 1.0);
  if (i1.w > 1.5) {
    float tw = abs(sin(9.0 * frame.params.x + 40.0 * i2.w));
    col *= 0.12 + 0.88 * tw * tw;
  }
  // A sprite that adds no light (one in front of the lens) would still cover
  // much of the picture: it is not rasterised at all.
  if (!(max(col.r, max(col.g, col.b)) > 0.0)) {
    gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
    return;
  }
  v_corner = c;
  v_sprite = vec4(col, dist);
  v_kind = i1.w;
  gl_Position = frame.view_proj * vec4(i0.xyz + r * (c.x * size) + u * (c.y * len), 1.0);
}
#endif

#ifdef ENTRY_fs_particle
layout(location = 0) out vec4 out_color;

void main() {
  float r2 = dot(v_corner, v_corner);
  if (r2 > 1.0) discard;
  float soft = clamp((surface_distance(gl_FragCoord.xy) - v_sprite.w) / 0.4 + 0.5, 0.0, 1.0);
  if (soft <= 0.0) discard;
  float a;
  if (v_kind < 0.5) {
    a = exp(-5.0 * r2);
  } else if (v_kind < 1.5) {
    a = exp(-3.0 * r2) * (1.0 - r2);
  } else {
    a = r2 < 0.55 ? 1.0 : 0.0;
  }
  out_color = vec4(sanitize(v_sprite.rgb * a * soft), 0.0);
}
#endif
