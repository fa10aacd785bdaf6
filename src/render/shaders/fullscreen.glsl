// The full-screen triangle shared by the picture passes: the vertex entries
// "vs_full" and "vs_fx", and the picture coordinate they hand on.

#ifdef STAGE_VERTEX
#define VARYING out
#else
#define VARYING in
#endif

layout(location = 0) VARYING vec2 v_uv;

#if defined(ENTRY_vs_full) || defined(ENTRY_vs_fx)
// One triangle over the whole target, uv (0, 0) at the top left.
void main() {
  vec2 uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  v_uv = uv;
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif
