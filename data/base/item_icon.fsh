// Item icons: the slot's texel cut to a circle (g_radius is the squared
// radius in quad units), greyed by g_desaturate, and darkened outside the
// ready part of a clockwise sweep that starts at the top (g_readinessAngle
// in radians; a full turn is ready). Textures and g_color are premultiplied.
uniform lowp vec4 g_color;
uniform sampler2D g_texture;
uniform float g_radius;
uniform float g_desaturate;
uniform float g_readinessAngle;

varying vec2 f_texCoord;
varying vec2 f_local;

const float kTwoPi = 6.2831853;
// How much light the part of the sweep that is not ready yet keeps.
const float kNotReadyLight = 0.3;

void main() {
  vec2 d = f_local - vec2(0.5);
  if (dot(d, d) > g_radius) discard;
  lowp vec4 color = texture2D(g_texture, f_texCoord);
  float grey = dot(color.rgb, vec3(0.299, 0.587, 0.114));
  color.rgb = mix(color.rgb, vec3(grey), clamp(g_desaturate, 0.0, 1.0));
  float angle = atan(d.x, -d.y);
  if (angle < 0.0) angle += kTwoPi;
  if (angle > g_readinessAngle) color.rgb *= kNotReadyLight;
  gl_FragColor = color * g_color;
}
