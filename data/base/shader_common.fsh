// Compiled into every fragment shader.

// A colour transform of three rows and a translation, applied to a
// premultiplied colour: the translation is scaled by the alpha so that
// transparent texels stay transparent.
lowp vec4 TransformColor(vec3 row0, vec3 row1, vec3 row2, float translation, lowp vec4 c) {
  vec3 rgb = vec3(dot(row0, c.rgb), dot(row1, c.rgb), dot(row2, c.rgb)) + translation * c.a;
  return vec4(clamp(rgb, 0.0, c.a), c.a);
}
