#include "engine/support/vector_math.h"

#include <cmath>

Quaternion Quaternion::FromAxisAngle(const Vector3& axis, float radians) {
  float s = std::sin(radians * 0.5f);
  Quaternion q{axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f)};
  q.Normalize();
  return q;
}

Quaternion Quaternion::FromMatrix(const Matrix3x4& matrix) {
  const auto& m = matrix.m;
  float trace = m[0][0] + m[1][1] + m[2][2];
  Quaternion q;
  // Without a positive trace, work from the largest diagonal element so the
  // square root stays well away from zero.
  if (trace > 0.0f) {
    float s = 0.5f / std::sqrt(trace + 1.0f);
    q.w = 0.25f / s;
    q.x = (m[2][1] - m[1][2]) * s;
    q.y = (m[0][2] - m[2][0]) * s;
    q.z = (m[1][0] - m[0][1]) * s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
    q.w = (m[2][1] - m[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (m[0][1] + m[1][0]) / s;
    q.z = (m[0][2] + m[2][0]) / s;
  } else if (m[1][1] > m[2][2]) {
    float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
    q.w = (m[0][2] - m[2][0]) / s;
    q.x = (m[0][1] + m[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (m[1][2] + m[2][1]) / s;
  } else {
    float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
    q.w = (m[1][0] - m[0][1]) / s;
    q.x = (m[0][2] + m[2][0]) / s;
    q.y = (m[1][2] + m[2][1]) / s;
    q.z = 0.25f * s;
  }
  return q;
}

float Quaternion::Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

void Quaternion::Normalize() {
  float length = Length();
  x /= length;
  y /= length;
  z /= length;
  w /= length;
}

Matrix3x4 Matrix3x4::Translation(const Vector3& t) {
  Matrix3x4 r;
  r.m[0][3] = t.x;
  r.m[1][3] = t.y;
  r.m[2][3] = t.z;
  return r;
}

Matrix3x4 Matrix3x4::Scale(const Vector3& s) {
  Matrix3x4 r;
  r.m[0][0] = s.x;
  r.m[1][1] = s.y;
  r.m[2][2] = s.z;
  return r;
}

Matrix3x4 Matrix3x4::Rotation(const Quaternion& q) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
  return {{{xx - yy - zz + ww, 2.0f * (xy - zw), 2.0f * (xz + yw), 0.0f},
           {2.0f * (xy + zw), -xx + yy - zz + ww, 2.0f * (yz - xw), 0.0f},
           {2.0f * (xz - yw), 2.0f * (yz + xw), -xx - yy + zz + ww, 0.0f}}};
}

float Matrix3x4::Determinant() const {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[1][0] * (m[0][1] * m[2][2] - m[0][2] * m[2][1]) +
         m[2][0] * (m[0][1] * m[1][2] - m[0][2] * m[1][1]);
}

Matrix3x4 Matrix3x4::Inverse() const {
  float det = Determinant();
  if (std::fabs(det) < 1e-8f) return Identity();
  float f = 1.0f / det;
  Matrix3x4 r;
  // The adjugate (transposed cofactors) over the determinant.
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * f;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * f;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * f;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * f;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * f;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * f;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * f;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * f;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * f;
  // The translation undone in the inverse's own frame.
  for (int i = 0; i < 3; ++i) {
    r.m[i][3] = -(r.m[i][0] * m[0][3] + r.m[i][1] * m[1][3] + r.m[i][2] * m[2][3]);
  }
  return r;
}

Matrix3x4 Matrix3x4::Transpose() const {
  Matrix3x4 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    r.m[i][3] = 0.0f;
  }
  return r;
}

Vector3 Matrix3x4::TransformPoint(const Vector3& p) const {
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
          m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
}

Matrix3x4 operator*(const Matrix3x4& a, const Matrix3x4& b) {
  Matrix3x4 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    }
    r.m[i][3] += a.m[i][3];
  }
  return r;
}

Matrix2x3 Matrix2x3::From(const Matrix3x4& m) {
  return {m.m[0][0], m.m[0][1], m.m[0][3], m.m[1][0], m.m[1][1], m.m[1][3]};
}

Matrix2x3 Matrix2x3::Inverse() const {
  float det = Determinant();
  return {d / det, -b / det, (b * ty - d * tx) / det, -c / det, a / det, (c * tx - a * ty) / det};
}

Vector2 Matrix2x3::TransformPoint(Vector2 p) const {
  return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
}

Vector4 RectFromPoints(Vector2 p, Vector2 q) {
  return {std::fmin(p.x, q.x), std::fmin(p.y, q.y), std::fmax(p.x, q.x), std::fmax(p.y, q.y)};
}

bool IsPointInRectLocal(const Vector4& rect, Vector2 point, const Matrix2x3& m, int corner,
                        Vector2* local) {
  Vector2 l = m.Inverse().TransformPoint(point);
  // Corner 1 is (max x, min y), 2 (max x, max y), 3 (min x, max y), others the minimum.
  bool fromMaxX = corner == 1 || corner == 2;
  bool fromMaxY = corner == 2 || corner == 3;
  Vector2 origin{fromMaxX ? rect.z : rect.x, fromMaxY ? rect.w : rect.y};
  *local = l - origin;
  return rect.x <= local->x && local->x < rect.z && rect.y <= local->y && local->y < rect.w;
}

bool IsPointInRect(const Vector4& rect, Vector2 point, const Matrix2x3& m, int corner) {
  Vector2 local;
  return IsPointInRectLocal(rect, point, m, corner, &local);
}
