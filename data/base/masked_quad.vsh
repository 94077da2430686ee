// Masked quads: a colour texture drawn through the alpha of a mask texture,
// both mapped from the unit quad by their own transforms.
attribute vec3 v_position;

uniform vec4 g_wvpMat[3];
uniform vec4 g_colorUVTransform;  // scale u, scale v, offset u, offset v
uniform vec4 g_maskUVTransform;

varying vec2 f_colorCoord;
varying vec2 f_maskCoord;
varying vec2 f_quadCoord;

void main() {
  gl_Position = TransformRows(g_wvpMat[0], g_wvpMat[1], g_wvpMat[2], v_position);
  f_colorCoord = v_position.xy * g_colorUVTransform.xy + g_colorUVTransform.zw;
  f_maskCoord = v_position.xy * g_maskUVTransform.xy + g_maskUVTransform.zw;
  f_quadCoord = v_position.xy;
}
