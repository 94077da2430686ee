// Particles: quads built on the CPU in the emitter's space, mapped by the
// 2D projection times the emitter's world matrix.
attribute vec2 v_position;
attribute vec2 v_texcoord;
attribute vec4 v_color;

uniform vec4 g_wvpMat[3];

varying mediump vec2 f_texCoord;
varying lowp vec4 f_color;

void main() {
  gl_Position = TransformRows(g_wvpMat[0], g_wvpMat[1], g_wvpMat[2], vec3(v_position, 0.0));
  f_texCoord = v_texcoord;
  f_color = v_color;
}
