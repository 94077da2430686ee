// Text areas: glyph and image quads laid out in the area's own units, mapped
// by the 2D projection, the world matrix and the vertical offset in one.
attribute vec2 v_position;
attribute vec2 v_uv;
attribute vec4 v_color;

uniform vec4 g_wvpMat[3];

varying vec2 f_uv;
varying lowp vec4 f_color;

void main() {
  vec4 p = vec4(v_position, 0.0, 1.0);
  gl_Position = vec4(dot(g_wvpMat[0], p), dot(g_wvpMat[1], p), dot(g_wvpMat[2], p), 1.0);
  f_uv = v_uv;
  f_color = v_color;
}
