// Sprites: the shared unit quad, mapped by the sprite's render matrix (the 2D
// projection, world matrix, size and sub-rectangle in one). BATCHED draws a
// run of quads (plain sprites and text) whose corners, texture coordinates
// and colours were worked out on the CPU, each from one of up to three
// textures, some of them cut round.
attribute vec3 v_position;

#ifdef BATCHED
attribute vec2 v_texCoord;
attribute vec4 v_color;
attribute vec3 v_select;  // texture unit (-1: none), coverage only, desaturation
attribute vec4 v_cut;     // the corner on the unit square, squared radius, sweep
varying vec2 f_batchTexCoord;
varying lowp vec4 f_color;
varying vec3 f_select;
#ifdef ROUND_CUT
varying vec4 f_cut;
#endif
#endif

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
#ifdef BATCHED
  gl_Position = vec4(v_position, 1.0);
  f_batchTexCoord = v_texCoord;
  f_color = v_color;
  f_select = v_select;
#ifdef ROUND_CUT
  f_cut = v_cut;
#endif
#else
  gl_Position = TransformRows(g_wvpMat[0], g_wvpMat[1], g_wvpMat[2], v_position);
#ifdef TEXTURED
  f_texCoord = v_position.xy * g_texTransform.xy + g_texTransform.zw;
#endif
#ifdef NORMALMAP
  f_texCoordNM = v_position.xy * g_texTransformNM.xy + g_texTransformNM.zw;
#endif
#endif
}
