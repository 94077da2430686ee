// Masked quads: outside the mask rectangle (left, top, right, bottom in quad
// coordinates) the mask counts as empty. Colours are premultiplied, so the
// whole texel is scaled by the mask's alpha.
uniform sampler2D g_colorTex;
uniform sampler2D g_maskTex;
uniform float g_maskInvert;
uniform vec4 g_maskRect;

varying vec2 f_colorCoord;
varying vec2 f_maskCoord;
varying vec2 f_quadCoord;

void main() {
  float inside = step(g_maskRect.x, f_quadCoord.x) * step(f_quadCoord.x, g_maskRect.z) *
                 step(g_maskRect.y, f_quadCoord.y) * step(f_quadCoord.y, g_maskRect.w);
  float alpha = texture2D(g_maskTex, f_maskCoord).a * inside;
  alpha = mix(alpha, 1.0 - alpha, g_maskInvert);
  gl_FragColor = texture2D(g_colorTex, f_colorCoord) * alpha;
}
