// Item icons: the sprite quad, with the position on the unit square passed
// on for the round mask and the readiness sweep.
attribute vec3 v_position;

uniform vec4 g_wvpMat[3];
uniform vec4 g_texTransform;  // scale u, scale v, offset u, offset v

varying vec2 f_texCoord;
varying vec2 f_local;  // 0..1 across the quad, y down

void main() {
  gl_Position = TransformRows(g_wvpMat[0], g_wvpMat[1], g_wvpMat[2], v_position);
  f_texCoord = v_position.xy * g_texTransform.xy + g_texTransform.zw;
  f_local = v_position.xy;
}
