// Atlas pages and vertex colours both arrive premultiplied by alpha.
uniform sampler2D g_texture;

varying mediump vec2 f_texCoord;
varying lowp vec4 f_color;

void main() {
  gl_FragColor = texture2D(g_texture, f_texCoord) * f_color;
}
