// Text areas. Vertex colours are straight; blending wants them premultiplied.
// Glyph pages hold coverage in alpha only; FULL_COLOR is for inline images,
// whose atlas pages are premultiplied already.
uniform sampler2D g_texture;
uniform mediump float g_opacity;

varying vec2 f_uv;
varying lowp vec4 f_color;

void main() {
  lowp vec4 texel = texture2D(g_texture, f_uv);
#ifdef FULL_COLOR
  gl_FragColor = texel * vec4(f_color.rgb * f_color.a, f_color.a) * g_opacity;
#else
  lowp float alpha = texel.a * f_color.a * g_opacity;
  gl_FragColor = vec4(f_color.rgb * alpha, alpha);
#endif
}
