// Compiled into every vertex shader.

// An affine 3x4 transform sent as three rows (the engine's Matrix3x4), applied
// to a point.
vec4 TransformRows(vec4 row0, vec4 row1, vec4 row2, vec3 p) {
  vec4 h = vec4(p, 1.0);
  return vec4(dot(row0, h), dot(row1, h), dot(row2, h), 1.0);
}
