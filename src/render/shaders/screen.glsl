// LED screens, gauze and kabuki drops, and their picking ids.
//
// A face point finds its picture in four steps: face coordinates (u, v) to
// the screen's picture frame (s, t) by the fit of the picture on the
// surface; the frame turned, mirrored and tilted as the screen asks; the
// frame to the composition texture through the corner-pinned rectangle and
// the input's slot; then the mask atlas says how much of it shows. The lanes
// of each screen are written by the CPU (screen_plan.hpp).

const uint MAX_SCREENS = 128u;

layout(std140, binding = 4) uniform ScreenParams {
  vec4 xforms[MAX_SCREENS];  // rotation code, flip x, flip y, brightness
  vec4 params[MAX_SCREENS];  // kind, opacity, drop fraction, has signal
  vec4 turns[MAX_SCREENS];   // picture turn, cos turn x, cos turn y, frame aspect
  vec4 fs[MAX_SCREENS];      // face uv to frame s, half texel
  vec4 ft[MAX_SCREENS];      // face uv to frame t, half texel
  vec4 cx[MAX_SCREENS];      // frame to composition x
  vec4 cy[MAX_SCREENS];      // frame to composition y
  vec4 src[MAX_SCREENS];     // input rectangle in the composition
  vec4 mask[MAX_SCREENS];    // tile in the mask atlas; width 0: no mask
  vec4 comp;                 // composition size, frame arrived, cabinet grey
  vec4 tone;                 // exposure, auto exposure, spectrum, exact colours
  vec4 wbal;                 // white balance
} screens;

layout(binding = 9) uniform sampler2D comp_tex;
layout(binding = 11) uniform sampler2D mask_tex;  // sampled with the composition's sampler
layout(binding = 12) uniform sampler2D expo_tex;

#if defined(ENTRY_vs_screen) || defined(ENTRY_vs_screen_pick)
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in uvec2 info;  // screen index, 0 on cabinet faces
#endif

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

#if defined(ENTRY_vs_screen) || defined(ENTRY_fs_screen) || defined(ENTRY_fs_screen_gauze)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) VARYING vec2 v_uv;
layout(location = 3) flat VARYING uvec2 v_info;
#endif

#if defined(ENTRY_fs_screen) || defined(ENTRY_fs_screen_gauze)
layout(location = 0) out vec4 out_color;
layout(location = 1) out float out_dist;
void emit(FragOut o) {
  out_color = o.color;
  out_dist = o.dist;
}

// One screen's lanes.
struct Lane {
  vec4 xform;
  vec4 param;
  vec4 turn;
  vec4 fs;
  vec4 ft;
  vec4 cx;
  vec4 cy;
  vec4 src;
  vec4 mask;
};

// Screens past the uniform arrays are drawn with the lanes of no screen:
// no brightness, no signal, no picture.
Lane screen_lane(uint index) {
  Lane l;
  if (index >= MAX_SCREENS) {
    l.xform = vec4(0.0);
    l.param = vec4(0.0);
    l.turn = vec4(0.0, 1.0, 1.0, 1.0);
    l.fs = vec4(1.0, 0.0, 0.0, 0.0);
    l.ft = vec4(0.0, 1.0, 0.0, 0.0);
    l.cx = vec4(1.0, 0.0, 0.0, 0.0);
    l.cy = vec4(0.0, 1.0, 0.0, 0.0);
    l.src = vec4(0.0, 0.0, 1.0, 1.0);
    l.mask = vec4(0.0);
    return l;
  }
  l.xform = screens.xforms[index];
  l.param = screens.params[index];
  l.turn = screens.turns[index];
  l.fs = screens.fs[index];
  l.ft = screens.ft[index];
  l.cx = screens.cx[index];
  l.cy = screens.cy[index];
  l.src = screens.src[index];
  l.mask = screens.mask[index];
  return l;
}

// Where a face point finds its picture.
struct ScreenPoint {
  vec2 st_raw;    // frame coordinates
  vec2 st;        // the same, kept half a frame texel inside
  vec2 uv_raw;    // composition coordinates of st_raw (for the mip level)
  vec2 uv;        // composition coordinates, inside the input's rectangle
  float visible;  // 0 outside the tilted picture or the input's rectangle
};

vec2 frame_to_tex(Lane l, vec2 p) { return vec2(dot(l.cx.xy, p) + l.cx.z, dot(l.cy.xy, p) + l.cy.z); }

// x kept at a magnitude of at least m, with its sign.
float away_from_zero(float x, float m) { return x < 0.0 ? -max(-x, m) : max(x, m); }

ScreenPoint screen_map(Lane l, vec2 face_uv) {
  vec2 st = vec2(dot(l.fs.xy, face_uv) + l.fs.z, dot(l.ft.xy, face_uv) + l.ft.z);
  int r = int(floor(l.xform.x + 0.5));
  if (r == 1) {
    st = vec2(st.y, 1.0 - st.x);
  } else if (r == 2) {
    st = vec2(1.0 - st.x, 1.0 - st.y);
  } else if (r == 3) {
    st = vec2(1.0 - st.y, st.x);
  }
  if (l.xform.y > 0.5) st.x = 1.0 - st.x;
  if (l.xform.z > 0.5) st.y = 1.0 - st.y;

  float inside = 1.0;
  if (abs(l.turn.x) > 1e-5 || l.turn.y < 0.99999 || l.turn.z < 0.99999) {
    float asp = max(l.turn.w, 1e-3);
    if (r == 1 || r == 3) asp = 1.0 / asp;
    vec2 p = vec2((st.x - 0.5) * asp, st.y - 0.5);
    float co = cos(l.turn.x), si = sin(l.turn.x);
    p = vec2(co * p.x + si * p.y, -si * p.x + co * p.y);
    p /= vec2(asp * abs(co) + abs(si), abs(co) + asp * abs(si));
    // A tilt past 90 degrees mirrors the picture.
    p.x /= away_from_zero(l.turn.z, 0.02);
    p.y /= away_from_zero(l.turn.y, 0.02);
    st = p + 0.5;
    bool in_frame = all(greaterThanEqual(st, vec2(0.0))) && all(lessThanEqual(st, vec2(1.0)));
    inside = (in_frame ? 1.0 : 0.0) * smoothstep(0.02, 0.05, abs(l.turn.y)) * smoothstep(0.02, 0.05, abs(l.turn.z));
    st = clamp(st, 0.0, 1.0);
  }

  ScreenPoint o;
  o.st_raw = st;
  o.st = clamp(st, vec2(l.fs.w, l.ft.w), vec2(1.0 - l.fs.w, 1.0 - l.ft.w));
  o.uv_raw = frame_to_tex(l, o.st_raw);
  vec2 tuv = frame_to_tex(l, o.st);
  bool in_source = all(greaterThanEqual(tuv, l.src.xy - 1e-5)) && all(lessThanEqual(tuv, l.src.zw + 1e-5));
  vec2 half_texel = 0.5 / max(screens.comp.xy, vec2(1.0));
  o.uv = clamp(tuv, l.src.xy + half_texel, max(l.src.zw - half_texel, l.src.xy + half_texel));
  o.visible = inside * (in_source ? 1.0 : 0.0);
  return o;
}

// How much of the picture shows at frame point st: 1 without a mask tile.
float screen_mask(Lane l, vec2 st) {
  if (l.mask.z <= 0.0) return 1.0;
  vec2 h = 0.5 / max(l.mask.zw * vec2(textureSize(mask_tex, 0)), vec2(1.0));
  return textureLod(mask_tex, l.mask.xy + clamp(st, h, 1.0 - h) * l.mask.zw, 0.0).r;
}

// The LED pixels as dots when they are large enough on screen; pc is the
// frame point in composition texels, dx and dy its screen derivatives.
float led_dots(vec2 pc, vec2 dx, vec2 dy) {
  float g = frame.params2.x;
  if (g <= 0.0) return 1.0;
  float footprint = max(length(abs(dx) + abs(dy)), 1e-4);
  float vis = 1.0 - smoothstep(0.25, 0.7, footprint);
  if (vis <= 0.0) return 1.0;
  float d = length(fract(pc) - 0.5);
  float dot_ = 1.0 - smoothstep(0.30, 0.42, d);
  return mix(1.0, 2.6 * dot_, g * vis);
}

// The light an LED must give so that the finished picture shows `want`:
// the inverse of the final exposure, white balance, x2 pre-scale and
// hue-keeping curve.
vec3 led_exact_emit(vec3 want) {
  vec3 target = clamp(want, 0.0, 0.95);
  if (screens.tone.z < 0.0) return target;
  float e = screens.tone.x;
  if (screens.tone.y > 0.5) {
    float avg = texelFetch(expo_tex, ivec2(0, 0), 0).r;
    e *= clamp(pow(0.05 / max(avg, 1e-4), 0.3), 0.7, 1.5);
  }
  vec3 k = max(e, 1e-4) * max(screens.wbal.rgb, vec3(0.001));
  float m = max(target.r, max(target.g, target.b));
  if (m < 1e-5) return vec3(0.0);
  return target * (aces_fit_inverse(m) / m) * 0.5 / k;
}

// What every screen fragment needs, gathered before any branch so that the
// derivatives are taken in uniform control flow.
struct ScreenFragment {
  Lane lane;
  ScreenPoint at;
  vec3 picture;  // linear composition colour
  float mask;
  float dots;
  vec3 n;        // the face normal turned towards the viewer
};

ScreenFragment screen_fragment() {
  ScreenFragment f;
  f.lane = screen_lane(v_info.x);
  f.at = screen_map(f.lane, v_uv);
  vec2 gx = dFdx(f.at.uv_raw), gy = dFdy(f.at.uv_raw);
  vec2 texels = vec2(length(vec2(f.lane.cx.x * screens.comp.x, f.lane.cy.x * screens.comp.y)),
                     length(vec2(f.lane.cx.y * screens.comp.x, f.lane.cy.y * screens.comp.y)));
  vec2 pc = f.at.st_raw * texels;
  vec2 pcx = dFdx(pc), pcy = dFdy(pc);
  f.picture = textureGrad(comp_tex, f.at.uv, gx, gy).rgb;
  f.mask = screen_mask(f.lane, f.at.st);
  f.dots = led_dots(pc, pcx, pcy);
  vec3 nrm = safe_normal(v_normal);
  f.n = dot(nrm, frame.view_pos.xyz - v_world) < 0.0 ? -nrm : nrm;
  return f;
}
#endif

#ifdef ENTRY_vs_screen
void main() {
  v_world = pos;
  v_normal = normal;
  v_uv = uv;
  v_info = info;
  gl_Position = frame.view_proj * vec4(pos, 1.0);
}
#endif

#ifdef ENTRY_fs_screen
void main() {
  ScreenFragment f = screen_fragment();
  if (frame.fx.z > 0.0) {
    emit(frag_out(vec4(lux_shade(v_world, f.n), 1.0), v_world));
    return;
  }
  Lane l = f.lane;
  vec3 cab = vec3(screens.comp.w);
  float brightness = l.xform.w;
  float gain = frame.params.w;

  // Kabuki: opaque fabric lit by the projected picture; it falls from its
  // top edge downwards.
  if (l.param.x > 1.5) {
    if (v_uv.y < l.param.z) discard;
    vec3 c = shade(v_world, f.n, vec3(0.5)) + f.picture * l.param.w * f.at.visible * f.mask * brightness * gain * 0.6;
    emit(frag_out(vec4(sanitize(c), 1.0), v_world));
    return;
  }
  // Cabinet sides and backs.
  if (v_info.y == 0u) {
    emit(frag_out(vec4(shade(v_world, f.n, cab), 1.0), v_world));
    return;
  }
  // The LED face: emits its picture, dimmer at grazing angles, under a glossy
  // black mask. With exact colours the final picture keeps the hue of
  // pixels whose alpha is 0.
  vec3 nrm = safe_normal(v_normal);
  float facing = dot(normalize(frame.view_pos.xyz - v_world), nrm);
  vec3 c = f.picture * f.at.visible * f.mask;
  vec3 emissive = c * f.dots * brightness * gain;
  float marker = 1.0;
  if (screens.tone.w > 0.5) {
    emissive = led_exact_emit(c * brightness) * f.dots;
    marker = 0.0;
  }
  if (facing < 0.0) {
    emit(frag_out(vec4(shade(v_world, -nrm, cab), 1.0), v_world));
    return;
  }
  vec3 colour = emissive * mix(0.45, 1.0, smoothstep(0.0, 0.55, facing)) + shade_pbr(v_world, nrm, vec3(0.015), 0.38, 0.0);
  emit(frag_out(vec4(sanitize(colour), marker), v_world));
}
#endif

#ifdef ENTRY_fs_screen_gauze
// Thin fabric drawn over the stage, premultiplied: its threads catch the
// projected picture and let the stage behind show through.
void main() {
  ScreenFragment f = screen_fragment();
  if (frame.fx.z > 0.0) {
    emit(frag_out(vec4(lux_shade(v_world, f.n), 1.0), v_world));
    return;
  }
  Lane l = f.lane;
  if (v_uv.y < l.param.z) discard;
  float a = clamp(l.param.y, 0.0, 1.0);
  vec3 c = f.picture * l.param.w * f.at.visible * f.mask;
  vec3 colour = shade(v_world, f.n, vec3(0.6)) * a + c * l.xform.w * frame.params.w * (0.3 + 0.7 * a);
  emit(frag_out(vec4(sanitize(colour), a), v_world));
}
#endif

#ifdef ENTRY_vs_screen_pick
void main() {
  // Screens answer picking with the high bit set; 0 stays "nothing".
  v_id = 0x80000000u | (info.x + 1u);
  gl_Position = frame.view_proj * vec4(pos, 1.0);
}
#endif
