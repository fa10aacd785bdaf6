// The audience: three low-poly figures, one instance per person, posed
// entirely in the vertex shader from the beat, the energy of the show and
// each person's style code: a sway when the room is calm, bouncing and
// jumping on the beat, hands up when the lights go hard, lightsticks,
// seated people, singers and dancers. The people module's text follows this
// one and uses its uniforms, stick_light and unpack_rgb.
//
// Figures stand on z = 0 facing -y, x across the shoulders, metres. Body
// groups: 0 body, 1 the -x arm, 2 the +x arm (lightstick, microphone,
// waving and pointing hand), 3 head, 4 and 5 the -x and +x legs. Colour
// slots: 0 skin, 1 top, 2 legs, 3 hair, 4 shoes, 5 lightstick.

const float TAU = 6.2831853;
const int CROWD_GRID_LAST = 575;  // 32 columns x 18 rows

layout(std140, binding = 4) uniform CrowdParams {
  vec4 anim;       // time (s), beats, both in [0, 4096); energy 0..1; dance amount 0..2
  vec4 stick;      // lightstick mode (0 off .. 4 solid), brightness, real-people cut (m), eye x
  vec4 stick_col;  // lightstick colour, linear
  vec4 place;      // audience frame: origin xy, unit right zw
  vec4 place2;     // unit forward xy (from the stage into the audience), eye y, eye z
  vec4 range;      // lateral min, max; distance min, max (m)
  vec4 grid[CROWD_GRID_LAST + 1];  // the main composition on 32 x 18 cells, linear, row-major from the top
} crowd;

float hash21(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

float srgb_lin(float b) {
  float x = b / 255.0;
  return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
}

// A colour packed as red in bits 0-7, green 8-15, blue 16-23, made linear.
vec3 unpack_rgb(uint c) {
  return vec3(srgb_lin(float(c & 255u)), srgb_lin(float((c >> 8) & 255u)), srgb_lin(float((c >> 16) & 255u)));
}

// The sideways lift of an arm hanging along -z (positive a moves it to +x).
vec3 rot_xz(vec3 v, float a) {
  float c = cos(a), s = sin(a);
  return vec3(v.x * c - v.z * s, v.y, v.x * s + v.z * c);
}

// A turn towards the front (-y).
vec3 rot_yz(vec3 v, float a) {
  float c = cos(a), s = sin(a);
  return vec3(v.x, v.y * c + v.z * s, -v.y * s + v.z * c);
}

vec3 rot_z(vec3 v, float a) {
  float c = cos(a), s = sin(a);
  return vec3(v.x * c - v.y * s, v.x * s + v.y * c, v.z);
}

// The lightstick colour of a person standing at `at` (feet xy) with a beat
// phase, in the current mode, times the brightness.
vec3 stick_light(vec2 at, float phase) {
  vec2 d = at - crowd.place.xy;
  float lateral = dot(d, crowd.place.zw);
  float dist = dot(d, crowd.place2.xy);
  float u = clamp((lateral - crowd.range.x) / max(crowd.range.y - crowd.range.x, 0.1), 0.0, 1.0);
  float w = clamp((dist - crowd.range.z) / max(crowd.range.w - crowd.range.z, 0.1), 0.0, 1.0);
  vec3 c = crowd.stick_col.rgb;
  float k = 1.0;
  float beat = crowd.anim.y;
  float mode = crowd.stick.x;
  if (mode < 1.5) {
    float n = floor(beat * 2.0);
    bool on = hash21(vec2(phase * 131.0, n)) < 0.5;
    k = on ? 1.0 - 0.3 * fract(beat * 2.0) : 0.05;
  } else if (mode < 2.5) {
    // One sweep across the audience every 8 beats.
    float x = fract(u * 1.2 + w * 0.15 - beat * 0.125);
    float t = 1.0 - min(abs(x - 0.5) * 2.0, 1.0);
    k = 0.06 + 0.94 * t * t;
  } else if (mode < 3.5) {
    // The audience shows the main composition: left to right across, top to
    // bottom from the stage back. The cell index is clamped, so a NaN in the
    // audience frame cannot read past the grid.
    int column = int(min(floor(u * 32.0), 31.0));
    int row = int(min(floor(w * 18.0), 17.0));
    vec3 p = crowd.grid[clamp(row * 32 + column, 0, CROWD_GRID_LAST)].rgb;
    float m = max(p.r, max(p.g, p.b));
    c = p / max(m, 0.001);
    k = min(sqrt(max(m, 0.0)) * 1.2, 1.0);
  }
  return c * k * crowd.stick.y;
}

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

#if defined(ENTRY_vs_crowd) || defined(ENTRY_fs_crowd)
layout(location = 0) VARYING vec3 v_world;
layout(location = 1) VARYING vec3 v_normal;
layout(location = 2) flat VARYING vec3 v_color;
layout(location = 3) flat VARYING float v_glow;
#endif

#if defined(ENTRY_fs_crowd) || defined(ENTRY_fs_people)
layout(location = 0) out vec4 out_color;
layout(location = 1) out float out_dist;
void emit(FragOut o) {
  out_color = o.color;
  out_dist = o.dist;
}
#endif

#ifdef ENTRY_vs_crowd
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in uint info;
layout(location = 3) in vec4 pos_yaw;  // feet (m), yaw (rad)
layout(location = 4) in vec4 style;    // scale, beat phase or walking distance, liveliness, style code
layout(location = 5) in uvec4 colors;  // top, legs, skin, hair

// A point turned about a pivot.
vec3 turn_yz(vec3 p, vec3 pivot, float a) { return pivot + rot_yz(p - pivot, a); }

void main() {
  uint slot = info & 255u;
  uint group = (info >> 8) & 255u;
  bool female = ((info >> 16) & 1u) != 0u;
  vec3 feet = pos_yaw.xyz;
  v_world = feet;
  v_normal = vec3(0.0, 0.0, 1.0);
  v_color = vec3(0.0);
  v_glow = 0.0;

  // The people drawn from the pack stand nearer than the cut.
  vec3 eye = vec3(crowd.stick.w, crowd.place2.z, crowd.place2.w);
  if (crowd.stick.z > 0.0 && distance(feet, eye) < crowd.stick.z) {
    gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
    return;
  }

  float code = style.w;
  bool seated = code > 31.5;
  if (seated) code -= 32.0;
  bool has_stick = code > 15.5;
  if (has_stick) code -= 16.0;
  has_stick = has_stick && crowd.stick.x > 0.5;
  float base = code;
  bool performer = base > 3.5;
  bool singer = performer && base < 4.5;
  bool dancer = performer && base > 4.5 && base < 5.5;
  float gesture = performer ? base : 0.0;
  bool idle = gesture > 9.5 && gesture < 10.5;

  float amount = performer ? max(crowd.anim.w, 1.0) : crowd.anim.w;
  float energy = clamp(crowd.anim.z * (0.5 + style.z), 0.0, 1.0) * min(amount, 1.5);
  if (performer) energy = max(energy, singer ? 0.35 : 0.75);
  if (idle) energy = 0.08;
  if (gesture > 10.5) energy = 1.0;

  float phase = performer ? 0.0 : style.y;
  float walk = performer ? style.y : 0.0;
  float b = crowd.anim.y + phase * 0.3;
  float beat_s = sin(TAU * b);
  float hop = max(beat_s, 0.0) * max(beat_s, 0.0);

  float shoulder_x = female ? 0.185 : 0.215;
  float shoulder_z = female ? 1.32 : 1.41;
  float head_z = female ? 1.45 : 1.55;

  vec3 p = pos;
  vec3 n = normal;

  if (slot == 5u) {
    if (!has_stick) {
      p = vec3(0.0, 0.0, 1.0);
    } else {
      // Far away people keep a visible dot of light.
      vec3 grip = vec3(shoulder_x + 0.05, -0.02, shoulder_z - 0.62);
      float grow = clamp(distance(feet, frame.view_pos.xyz) / 30.0, 1.0, 1.8);
      p = grip + (p - grip) * grow;
    }
  }

  if (group == 1u || group == 2u) {
    float side = group == 1u ? -1.0 : 1.0;
    float lift = 0.1 + 0.35 * energy;
    float front = 0.15 + 0.5 * energy * hop;
    bool waving = base > 2.5;
    if ((base > 0.5 && base < 1.5 && group == 2u) || (base > 1.5 && base < 2.5) || waving) {
      float up = clamp(0.35 + energy * 1.2, 0.0, 1.0);
      lift = 0.6 + (2.8 - 0.6) * up;
      front = 0.25 + 0.25 * energy * hop;
      if (waving) {
        lift += 0.35 * sin(TAU * b * 0.5 + side) * (0.4 + energy);
      } else {
        lift -= 0.12 * energy * hop;
      }
    }
    if (singer) {
      if (group == 2u) {
        lift = 0.35;  // the microphone at the mouth
        front = 2.45 + 0.05 * beat_s;
      } else {
        lift = 0.45 + 0.5 * max(sin(TAU * b * 0.25), 0.0) * energy;
        front = 0.5 + 0.6 * max(sin(TAU * b * 0.25 + 0.7), 0.0);
      }
    } else if (gesture > 5.5 && gesture < 6.5) {
      lift = group == 2u ? 2.5 + 0.35 * sin(TAU * crowd.anim.x * 1.2) : 0.12;
      front = group == 2u ? 0.35 : 0.1;
    } else if (gesture > 6.5 && gesture < 7.5) {
      // Hands meet in front twice a beat.
      float k = abs(sin(TAU * b));
      lift = 0.05 + 0.4 * k;
      front = 1.25;
    } else if (gesture > 7.5 && gesture < 8.5) {
      lift = 2.7 + 0.15 * sin(TAU * b * 0.5 + side);
      front = 0.25;
    } else if (gesture > 8.5 && gesture < 9.5) {
      lift = 0.15;
      front = group == 2u ? 1.75 + 0.1 * beat_s : 0.15;
    } else if (idle) {
      lift = 0.08;
      front = 0.06;
    } else if (gesture > 10.5) {
      lift = 1.6 + 1.1 * hop;  // arms up on the way up
      front = 0.3;
    } else if (dancer) {
      // A move every two beats, all dancers together.
      float m = mod(floor(b * 0.5), 4.0);
      float t = fract(b * 0.5);
      float swing = sin(TAU * t);
      if (m < 0.5) {
        lift = 2.6 + 0.2 * swing;
        front = 0.3;
      } else if (m < 1.5) {
        lift = 1.4 + 0.4 * swing * side;
        front = 0.2;
      } else if (m < 2.5) {
        lift = 0.3;
        front = 1.6 + 0.4 * swing;
      } else {
        lift = 0.9 + 0.8 * abs(swing);
        front = 0.6 * side * swing + 0.4;
      }
    }
    vec3 pivot = vec3(side * shoulder_x, 0.0, shoulder_z);
    p = pivot + rot_xz(rot_yz(p - pivot, front), side * lift);
    n = rot_xz(rot_yz(n, front), side * lift);
  }

  if (group == 3u) {
    float nod = 0.18 * energy * beat_s * amount;
    p = turn_yz(p, vec3(0.0, 0.0, head_z - 0.12), nod);
    n = rot_yz(n, nod);
  }

  float walk_t = crowd.anim.x * TAU / max(3.0 + walk * 1.5, 1.0);
  bool walking = walk > 0.05;

  if (group == 4u || group == 5u) {
    float side = group == 4u ? -1.0 : 1.0;
    const vec3 hip = vec3(0.0, 0.0, 0.86);
    float step = max(0.0, sin(TAU * b * 0.5 + side * 1.57)) * 0.06 * energy * amount;
    if (walking) {
      float st = sin(crowd.anim.x * TAU * 1.6 + side * 1.57);
      step = max(st, 0.0) * 0.12;
      p = turn_yz(p, hip, st * 0.35);
      n = rot_yz(n, st * 0.35);
    }
    p.z += step * clamp(p.z / 0.86, 0.0, 1.0);
    if (seated) {
      vec3 q = p - hip;
      if (q.z > -0.43) {
        p = hip + rot_yz(q, 1.45);  // the thigh forward
        n = rot_yz(n, 1.45);
      } else {
        p = vec3(p.x, -0.43, p.z + 0.43);  // the calf hangs from the knee
      }
    }
  }

  float jump = amount * (0.03 * hop + 0.16 * hop * energy * energy * style.z);
  if (gesture > 10.5) jump = 0.35 * hop;
  if (idle) jump = 0.0;
  float sway = amount * (0.05 + 0.08 * energy) * sin(TAU * (crowd.anim.y * 0.5 + phase));
  if (seated) {
    p.y += 0.4;
    p.z -= 0.42;
    jump *= 0.3;
  }
  p.x += sway * p.z * 0.12;
  p.z += jump;
  float twist = amount * 0.12 * sin(TAU * (crowd.anim.y * 0.25 + phase * 2.0));
  p = rot_z(p, twist);
  n = rot_z(n, twist);

  vec3 world = rot_z(p * style.x, pos_yaw.w) + feet;
  // A performer walks sideways and keeps facing the audience.
  if (walking) world += rot_z(vec3(1.0, 0.0, 0.0), pos_yaw.w) * walk * sin(walk_t);
  v_world = world;
  v_normal = rot_z(n, pos_yaw.w);

  vec3 c = vec3(0.03);
  if (slot == 0u) c = unpack_rgb(colors.z);
  if (slot == 1u) c = unpack_rgb(colors.x);
  if (slot == 2u) c = unpack_rgb(colors.y);
  if (slot == 3u) c = unpack_rgb(colors.w);
  if (slot == 5u) {
    c = stick_light(feet.xy, phase) * frame.params.w * 1.6;
    v_glow = 1.0;
  }
  v_color = c;
  gl_Position = frame.view_proj * vec4(world, 1.0);
}
#endif

#ifdef ENTRY_fs_crowd
void main() {
  vec3 n = facing_normal(v_normal, gl_FrontFacing);
  vec3 rgb = v_glow > 0.5 ? v_color + 0.02 : shade(v_world, n, v_color);
  emit(frag_out(vec4(sanitize(lux_or(rgb, v_world, n)), 1.0), v_world));
}
#endif
