// Sprites: the slot's texel (or white), recoloured, lit by the normal map,
// then tinted. Textures and g_color are premultiplied.
#ifdef BATCHED
// Quads of a batch: the units are always read, which keeps the texture
// look-ups out of varying control flow; the selector picks one.
uniform sampler2D g_texture;
#ifndef ONE_TEXTURE
uniform sampler2D g_texture1;
#endif
#ifdef THREE_TEXTURES
uniform sampler2D g_texture2;
#endif
varying vec2 f_batchTexCoord;
varying lowp vec4 f_color;
varying vec3 f_select;
#ifdef ROUND_CUT
varying vec4 f_cut;
const float kTwoPi = 6.2831853;
// How much light the part of the sweep that is not ready yet keeps.
const float kNotReadyLight = 0.3;
#endif

void main() {
#ifdef NO_TEXTURE
  // Plain quads only (a full-window shade is one): no texel to read.
  lowp vec4 color = vec4(1.0);
#elif defined(ONE_TEXTURE)
  lowp vec4 first = texture2D(g_texture, f_batchTexCoord);
  // At most one texture in the batch, always on unit 0.
  lowp vec4 color = f_select.x < -0.5 ? vec4(1.0) : first;
#elif defined(THREE_TEXTURES)
  lowp vec4 first = texture2D(g_texture, f_batchTexCoord);
  lowp vec4 second = texture2D(g_texture1, f_batchTexCoord);
  lowp vec4 third = texture2D(g_texture2, f_batchTexCoord);
  lowp vec4 color = f_select.x < -0.5 ? vec4(1.0)
                    : (f_select.x < 0.5 ? first : (f_select.x < 1.5 ? second : third));
#else
  lowp vec4 first = texture2D(g_texture, f_batchTexCoord);
  lowp vec4 second = texture2D(g_texture1, f_batchTexCoord);
  lowp vec4 color = f_select.x < -0.5 ? vec4(1.0) : (f_select.x < 0.5 ? first : second);
#endif
  if (f_select.y > 0.5) color = vec4(color.a);
#ifdef ROUND_CUT
  // Quads without a cut have a radius and a sweep beyond all of them.
  vec2 d = f_cut.xy - vec2(0.5);
  if (dot(d, d) > f_cut.z) discard;
  float grey = dot(color.rgb, vec3(0.299, 0.587, 0.114));
  color.rgb = mix(color.rgb, vec3(grey), clamp(f_select.z, 0.0, 1.0));
  float angle = atan(d.x, -d.y);
  if (angle < 0.0) angle += kTwoPi;
  if (angle > f_cut.w) color.rgb *= kNotReadyLight;
#endif
  gl_FragColor = color * f_color;
}
#else
uniform lowp vec4 g_color;
uniform lowp vec4 g_additiveColor;

#ifdef TEXTURED
uniform sampler2D g_texture;
varying vec2 f_texCoord;
#endif

#ifdef TRANSFORM_COLOR
uniform vec3 g_colorXformMat[3];
uniform float g_colorXformTrans;
#endif

#ifdef NORMALMAP
uniform sampler2D g_textureNM;
varying vec2 f_texCoordNM;
// A fixed light from the upper left, in front of the screen. The shading is
// relative to a flat surface, so a flat normal map leaves the colour as it is.
const vec3 kLight = vec3(-0.37139068, -0.37139068, 0.85096294);
#endif

void main() {
#ifdef TEXTURED
  lowp vec4 color = texture2D(g_texture, f_texCoord);
#else
  lowp vec4 color = vec4(1.0);
#endif
#ifdef TRANSFORM_COLOR
  color = TransformColor(g_colorXformMat[0], g_colorXformMat[1], g_colorXformMat[2],
                         g_colorXformTrans, color);
#endif
#ifdef NORMALMAP
  vec3 normal = normalize(texture2D(g_textureNM, f_texCoordNM).xyz * 2.0 - 1.0);
  float shade = max(dot(normal, kLight), 0.0) / kLight.z;
  color.rgb = min(color.rgb * shade, vec3(color.a));
#endif
  gl_FragColor = color * g_color + g_additiveColor * (color.a * g_color.a);
}
#endif
