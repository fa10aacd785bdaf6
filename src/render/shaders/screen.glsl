// LED screens, gauze and kabuki drops, and their picking entries.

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

// Screens past the uniform arrays have no lanes: clamp the index.
uint screen_slot(uint index) { return min(index, MAX_SCREENS - 1u); }

#if defined(ENTRY_vs_screen) || defined(ENTRY_vs_screen_pick)
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in uvec2 info;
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

#if defined(ENTRY_vs_screen_pick) || defined(ENTRY_fs_screen_pick)
layout(location = 0) flat VARYING uint v_id;
#endif

#if defined(ENTRY_fs_screen) || defined(ENTRY_fs_screen_gauze)
layout(location = 0) out vec4 out_color;
layout(location = 1) out float out_dist;
void emit(FragOut o) {
  out_color = o.color;
  out_dist = o.dist;
}

float screen_mask(uint slot, vec2 face_uv) {
  vec4 m = screens.mask[slot];
  if (m.z <= 0.0) return 1.0;
  return texture(mask_tex, m.xy + clamp(face_uv, 0.0, 1.0) * m.zw).r;
}

vec3 screen_picture(uint slot, vec2 face_uv) {
  vec4 r = screens.src[slot];
  vec2 t = mix(r.xy, r.zw, clamp(face_uv, 0.0, 1.0));
  return texture(comp_tex, t).rgb * screens.xforms[slot].w * screen_mask(slot, face_uv);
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
  uint slot = screen_slot(v_info.x);
  emit(frag_out(vec4(screen_picture(slot, v_uv) * frame.params.w, 1.0), v_world));
}
#endif

#ifdef ENTRY_fs_screen_gauze
void main() {
  uint slot = screen_slot(v_info.x);
  float opacity = clamp(screens.params[slot].y, 0.0, 1.0);
  emit(frag_out(vec4(screen_picture(slot, v_uv) * frame.params.w * opacity, opacity), v_world));
}
#endif

#ifdef ENTRY_vs_screen_pick
void main() {
  v_id = info.x;
  gl_Position = frame.view_proj * vec4(pos, 1.0);
}
#endif

#ifdef ENTRY_fs_screen_pick
layout(location = 0) out uint out_id;
layout(location = 1) out float out_depth;
void main() {
  out_id = v_id;
  out_depth = gl_FragCoord.z;
}
#endif
