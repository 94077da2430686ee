// Sprites: the shared unit quad, mapped by the sprite's render matrix (the 2D
// projection, world matrix, size and sub-rectangle in one).
attribute vec3 v_position;

uniform vec4 g_wvpMat[3];

#ifdef TEXTURED
uniform vec4 g_texTransform;  // scale u, scale v, offset u, offset v
varying vec2 f_texCoord;
#endif

#ifdef NORMALMAP
uniform vec4 g_texTransformNM;
varying vec2 f_texCoordNM;
#endif

void main() {
  gl_Position = TransformRows(g_wvpMat[0], g_wvpMat[1], g_wvpMat[2], v_position);
#ifdef TEXTURED
  f_texCoord = v_position.xy * g_texTransform.xy + g_texTransform.zw;
#endif
#ifdef NORMALMAP
  f_texCoordNM = v_position.xy * g_texTransformNM.xy + g_texTransformNM.zw;
#endif
}
