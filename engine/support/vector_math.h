// Float value types of the scene: positions, rotations and affine transforms.
//
// Matrices apply to column vectors: A * B is the transform that applies B
// first, then A, and points are mapped as M * p.
#pragma once

// Degrees to radians, the factor the scene data and the drawables use.
inline constexpr float kDegreesToRadians = 0.017453292f;

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;
};

// Positions, scales, pivots, ray origins and directions.
struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Colours; as a rectangle: min x, min y, max x, max y.
struct Vector4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;
};

inline Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vector2 operator*(Vector2 v, float s) { return {v.x * s, v.y * s}; }
inline Vector3 operator+(const Vector3& a, const Vector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 operator-(const Vector3& a, const Vector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 operator-(const Vector3& v) { return {-v.x, -v.y, -v.z}; }
inline Vector3 operator*(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

struct Matrix3x4;

// Rotations are unit quaternions.
struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  // (axis * sin(angle / 2), cos(angle / 2)), normalised afterwards. The axis is
  // taken as given, so an axis that is not of unit length changes the angle.
  static Quaternion FromAxisAngle(const Vector3& axis, float radians);
  // The rotation held by the linear part of `m`, which must be a rotation.
  static Quaternion FromMatrix(const Matrix3x4& m);

  float Length() const;
  // Divides all four components by the length.
  void Normalize();
};

// An affine transform, row by row: the left 3x3 block is the linear part, the
// fourth column the translation. Identity by default.
struct Matrix3x4 {
  float m[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};

  static Matrix3x4 Identity() { return {}; }
  static Matrix3x4 Translation(const Vector3& t);
  static Matrix3x4 Scale(const Vector3& s);
  // The rotation of `q`, with zero translation. With the Z axis and a positive
  // angle, +x turns toward +y.
  static Matrix3x4 Rotation(const Quaternion& q);

  // Determinant of the 3x3 block, expanded along the first column.
  float Determinant() const;
  // The inverse transform, or the identity when the 3x3 block's determinant is
  // below 1e-8 in magnitude (a collapsed axis has no inverse).
  Matrix3x4 Inverse() const;
  // The transposed 3x3 block with zero translation: the inverse of a pure rotation.
  Matrix3x4 Transpose() const;

  Vector3 TransformPoint(const Vector3& p) const;
};

// B first, then A.
Matrix3x4 operator*(const Matrix3x4& a, const Matrix3x4& b);

// The 2D part of a Matrix3x4: (a, b, tx) over (c, d, ty).
struct Matrix2x3 {
  float a = 1.0f, b = 0.0f, tx = 0.0f;
  float c = 0.0f, d = 1.0f, ty = 0.0f;

  static Matrix2x3 From(const Matrix3x4& m);

  float Determinant() const { return a * d - b * c; }
  // No guard: a singular matrix gives infinities or NaN, which no hit test passes.
  Matrix2x3 Inverse() const;
  Vector2 TransformPoint(Vector2 p) const;
};

// (min x, min y, max x, max y) of the two points.
Vector4 RectFromPoints(Vector2 p, Vector2 q);

// Maps `point` by the inverse of `m` into the rectangle's space, makes it
// relative to a corner of `rect` (1 max x/min y, 2 max x/max y, 3 min x/max y,
// anything else min x/min y) and stores that in `*local`. True when the
// corner-relative point lies in `rect`, the minimum inside and the maximum
// outside. Callers pass rectangles from the origin and corner 0, for which this
// is the plain containment test.
bool IsPointInRectLocal(const Vector4& rect, Vector2 point, const Matrix2x3& m, int corner,
                        Vector2* local);
bool IsPointInRect(const Vector4& rect, Vector2 point, const Matrix2x3& m, int corner);
