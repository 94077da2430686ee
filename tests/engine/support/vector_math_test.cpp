#include "engine/support/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfRoot2 = 0.70710678f;
constexpr float kTolerance = 1e-5f;

// Quarter turn about z, written out: x -> y, y -> -x.
const Matrix3x4 kQuarterTurnZ = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}};
// Integer matrices whose products and inverse were worked out by hand.
const Matrix3x4 kA = {{{1, 2, 0, 1}, {0, 1, 3, 2}, {2, 0, 1, 3}}};
const Matrix3x4 kB = {{{2, 0, 1, 4}, {1, 1, 0, 0}, {0, 3, 1, -1}}};

std::string Describe(const Vector3& v) {
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

void ExpectNear(const Vector2& got, const Vector2& want, float tolerance = kTolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
}

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance = kTolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

void ExpectNear(const Quaternion& got, const Quaternion& want, float tolerance = kTolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
  EXPECT_NEAR(got.w, want.w, tolerance);
}

void ExpectNear(const Matrix3x4& got, const Matrix3x4& want, float tolerance = kTolerance) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(got.m[i][j], want.m[i][j], tolerance) << "row " << i << " column " << j;
    }
  }
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& got, const Quaternion& want) {
  float dot = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w;
  ExpectNear(dot < 0 ? Quaternion{-got.x, -got.y, -got.z, -got.w} : got, want);
}

// Rotation by quaternion algebra, q v q*, independent of the matrix form.
Vector3 RotateByHamiltonProduct(const Quaternion& q, const Vector3& v) {
  auto multiply = [](const Quaternion& a, const Quaternion& b) {
    return Quaternion{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  };
  Quaternion r = multiply(multiply(q, {v.x, v.y, v.z, 0}), {-q.x, -q.y, -q.z, q.w});
  return {r.x, r.y, r.z};
}

Vector3 Normalized(const Vector3& v) {
  float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

TEST(Matrix3x4, ProductAppliesTheRightFactorFirst) {
  const Matrix3x4 translate = Matrix3x4::Translation({1, 2, 3});
  const Matrix3x4 scale = Matrix3x4::Scale({2, 2, 2});
  const Matrix3x4 shift = Matrix3x4::Translation({1, 0, 0});
  // An entity's local transform: T(position) R S T(-pivot).
  const Matrix3x4 local = Matrix3x4::Translation({10, 0, 0}) * kQuarterTurnZ *
                          Matrix3x4::Scale({2, 1, 1}) * Matrix3x4::Translation({-1, 0, 0});
  struct Case {
    const char* name;
    Matrix3x4 product;
    Vector3 point, expected;
  } cases[] = {
      {"translate after scale", translate * scale, {1, 1, 1}, {3, 4, 5}},
      {"scale after translate", scale * translate, {1, 1, 1}, {4, 6, 8}},
      {"turn after shift", kQuarterTurnZ * shift, {0, 0, 0}, {0, 1, 0}},
      {"shift after turn", shift * kQuarterTurnZ, {1, 0, 0}, {1, 1, 0}},
      {"half turn", kQuarterTurnZ * kQuarterTurnZ, {1, 2, 3}, {-1, -2, 3}},
      // Pivot to origin (1, 0, 0), scale (2, 0, 0), turn (0, 2, 0), move (10, 2, 0).
      {"entity local", local, {2, 0, 0}, {10, 2, 0}},
      {"entity local at pivot", local, {1, 5, 0}, {5, 0, 0}},
      {"integer matrices", kA * kB, {1, -1, 2}, {9, -4, 17}},  // B gives (8, 0, -2)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(c.product.TransformPoint(c.point), c.expected);
  }
}

TEST(Matrix3x4, ProductEntries) {
  ExpectNear(kA * kB, {{{4, 2, 1, 5}, {1, 10, 3, -1}, {4, 3, 3, 10}}});
  ExpectNear(kB * kA, {{{4, 4, 1, 9}, {1, 3, 3, 3}, {2, 3, 10, 8}}});
  ExpectNear(Matrix3x4::Identity() * kA, kA);
  ExpectNear(kA * Matrix3x4::Identity(), kA);
  // Associative, as the entity tree relies on when it caches world matrices.
  ExpectNear((kA * kB) * kQuarterTurnZ, kA * (kB * kQuarterTurnZ), 1e-4f);
}

TEST(Matrix3x4, DeterminantOfTheLinearBlock) {
  struct Case {
    const char* name;
    Matrix3x4 matrix;
    float expected;
  } cases[] = {
      {"identity", Matrix3x4::Identity(), 1},
      {"translation is ignored", Matrix3x4::Translation({5, 6, 7}), 1},
      {"scale", Matrix3x4::Scale({2, 3, 4}), 24},
      {"mirror", Matrix3x4::Scale({-1, 1, 1}), -1},
      {"rows swapped", {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}}, -1},
      {"rotation", kQuarterTurnZ, 1},
      {"integer", kA, 13},
      {"rank two", {{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.matrix.Determinant(), c.expected, kTolerance);
  }
}

TEST(Matrix3x4, InverseUndoesTheTransform) {
  const Matrix3x4 cases[] = {
      Matrix3x4::Translation({1, 2, 3}),
      Matrix3x4::Scale({2, 4, 8}),
      Matrix3x4::Scale({-1, 1, 1}),
      Matrix3x4::Scale({0.01f, 0.01f, 0.01f}),  // small but not collapsed
      kQuarterTurnZ * Matrix3x4::Translation({4, -2, 1}),
      kA,
      kB,
      Matrix3x4::Rotation(Quaternion::FromAxisAngle(Normalized({1, 2, 3}), 1.1f)) *
          Matrix3x4::Scale({3, 0.5f, 2}) * Matrix3x4::Translation({-7, 8, 9}),
  };
  int index = 0;
  for (const Matrix3x4& m : cases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    ExpectNear(m.Inverse() * m, Matrix3x4::Identity(), 1e-4f);
    ExpectNear(m * m.Inverse(), Matrix3x4::Identity(), 1e-4f);
  }

  // Worked out by exact elimination.
  const float t = 1.0f / 13.0f;
  ExpectNear(kA.Inverse(), {{{1 * t, -2 * t, 6 * t, -15 * t},
                             {6 * t, 1 * t, -3 * t, 1 * t},
                             {-2 * t, 4 * t, 1 * t, -9 * t}}});
  ExpectNear((Matrix3x4::Translation({1, 2, 3}) * Matrix3x4::Scale({2, 2, 2})).Inverse(),
             {{{0.5f, 0, 0, -0.5f}, {0, 0.5f, 0, -1}, {0, 0, 0.5f, -1.5f}}});
}

TEST(Matrix3x4, InverseOfACollapsedMatrixIsTheIdentity) {
  struct Case {
    const char* name;
    Matrix3x4 matrix;
  } cases[] = {
      {"zero scale on x", Matrix3x4::Scale({0, 1, 1}) * Matrix3x4::Translation({1, 2, 3})},
      {"zero scale on z", Matrix3x4::Translation({1, 2, 3}) * Matrix3x4::Scale({5, 5, 0})},
      {"tiny determinant", Matrix3x4::Scale({1, 1, 1e-9f})},
      {"rank two", {{{1, 2, 3, 4}, {2, 4, 6, 5}, {0, 0, 1, 6}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNear(c.matrix.Inverse(), Matrix3x4::Identity(), 0.0f);
  }
}

TEST(Matrix3x4, TransposeDropsTheTranslation) {
  ExpectNear(kA.Transpose(), {{{1, 0, 2, 0}, {2, 1, 0, 0}, {0, 3, 1, 0}}});
  // A rotation's transpose is its inverse.
  const Matrix3x4 rotation =
      Matrix3x4::Rotation(Quaternion::FromAxisAngle(Normalized({-2, 1, 4}), 2.5f));
  ExpectNear(rotation.Transpose() * rotation, Matrix3x4::Identity());
  ExpectNear((Matrix3x4::Translation({3, 4, 5}) * kQuarterTurnZ).Transpose(),
             {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}}});
}

TEST(Quaternion, FromAxisAngle) {
  const float third = 2.0f * kPi / 3.0f;
  struct Case {
    const char* name;
    Vector3 axis;
    float angle;
    Quaternion expected;
  } cases[] = {
      {"quarter turn about z", {0, 0, 1}, kPi / 2, {0, 0, kHalfRoot2, kHalfRoot2}},
      {"negative angle", {0, 0, 1}, -kPi / 2, {0, 0, -kHalfRoot2, kHalfRoot2}},
      {"half turn about x", {1, 0, 0}, kPi, {1, 0, 0, 0}},
      {"no angle", {0, 1, 0}, 0, {0, 0, 0, 1}},
      // The raw (0, 0, 1.414, 0.707) normalised to (0, 0, 2, 1) / sqrt(5).
      {"long axis", {0, 0, 2}, kPi / 2, {0, 0, 0.89442719f, 0.44721360f}},
      // Raw (0.866, 0.866, 0.866, 0.5) has length sqrt(2.5).
      {"unnormalised diagonal",
       {1, 1, 1},
       third,
       {0.54772256f, 0.54772256f, 0.54772256f, 0.31622777f}},
      {"unit diagonal", Normalized({1, 1, 1}), third, {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion q = Quaternion::FromAxisAngle(c.axis, c.angle);
    ExpectNear(q, c.expected);
    EXPECT_NEAR(q.Length(), 1.0f, kTolerance);
  }
}

TEST(Quaternion, NormalizeDividesByTheLength) {
  struct Case {
    Quaternion raw, expected;
  } cases[] = {
      {{0, 0, 3, 4}, {0, 0, 0.6f, 0.8f}},
      {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0, -2, 0, 0}, {0, -1, 0, 0}},
      {{0, 0, 0, 0.25f}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Quaternion q = c.raw;
    q.Normalize();
    ExpectNear(q, c.expected);
  }
}

TEST(Quaternion, RotationMatrixTurnsVectors) {
  const float third = 2.0f * kPi / 3.0f;
  struct Case {
    const char* name;
    Vector3 axis;
    float angle;
    Vector3 point, expected;
  } cases[] = {
      {"z: x toward y", {0, 0, 1}, kPi / 2, {1, 0, 0}, {0, 1, 0}},
      {"z: y toward -x", {0, 0, 1}, kPi / 2, {0, 1, 0}, {-1, 0, 0}},
      {"x: y toward z", {1, 0, 0}, kPi / 2, {0, 1, 0}, {0, 0, 1}},
      {"y: z toward x", {0, 1, 0}, kPi / 2, {0, 0, 1}, {1, 0, 0}},
      {"half turn about z", {0, 0, 1}, kPi, {1, 2, 3}, {-1, -2, 3}},
      {"diagonal cycles the axes", Normalized({1, 1, 1}), third, {1, 0, 0}, {0, 1, 0}},
      // The long axis makes a turn of 2 acos(1 / sqrt(5)), about 126.87 degrees.
      {"long axis", {0, 0, 2}, kPi / 2, {1, 0, 0}, {-0.6f, 0.8f, 0}},
      {"point on the axis stays", Normalized({1, 2, 2}), 1.0f, {1, 2, 2}, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix3x4 m = Matrix3x4::Rotation(Quaternion::FromAxisAngle(c.axis, c.angle));
    ExpectNear(m.TransformPoint(c.point), c.expected);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.m[i][3], 0.0f);
  }
  ExpectNear(Matrix3x4::Rotation(Quaternion::FromAxisAngle({0, 0, 1}, kPi / 2)), kQuarterTurnZ);
  ExpectNear(Matrix3x4::Rotation(Quaternion{}), Matrix3x4::Identity(), 0.0f);
}

TEST(Quaternion, RotationMatrixAgreesWithQuaternionProduct) {
  const Quaternion rotations[] = {
      Quaternion::FromAxisAngle(Normalized({1, 2, 3}), 0.7f),
      Quaternion::FromAxisAngle(Normalized({-3, 0.5f, 1}), 2.9f),
      Quaternion::FromAxisAngle(Normalized({0, -1, 1}), -1.3f),
      Quaternion::FromAxisAngle({0, 0, 2}, kPi / 2),
  };
  const Vector3 points[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, -3, 0.5f}};
  for (const Quaternion& q : rotations) {
    Matrix3x4 m = Matrix3x4::Rotation(q);
    for (const Vector3& p : points) {
      SCOPED_TRACE(Describe(p));
      ExpectNear(m.TransformPoint(p), RotateByHamiltonProduct(q, p));
    }
    // Composing matrices is composing rotations.
    Quaternion twice = Quaternion::FromMatrix(m * m);
    ExpectNear(Matrix3x4::Rotation(twice).TransformPoint(points[3]),
               RotateByHamiltonProduct(q, RotateByHamiltonProduct(q, points[3])), 1e-4f);
  }
}

TEST(Quaternion, FromMatrixRecoversTheRotation) {
  // Explicit matrices: a positive trace, then half turns that leave x, y or z
  // as the largest diagonal element.
  ExpectSameRotation(Quaternion::FromMatrix(kQuarterTurnZ), {0, 0, kHalfRoot2, kHalfRoot2});
  ExpectSameRotation(Quaternion::FromMatrix(Matrix3x4::Scale({1, -1, -1})), {1, 0, 0, 0});
  ExpectSameRotation(Quaternion::FromMatrix(Matrix3x4::Scale({-1, 1, -1})), {0, 1, 0, 0});
  ExpectSameRotation(Quaternion::FromMatrix(Matrix3x4::Scale({-1, -1, 1})), {0, 0, 1, 0});

  // Round trips through every branch, the near-half turns with mixed axes so
  // that the off-diagonal sums matter.
  const float nearHalfTurn = 170.0f * kDegreesToRadians;
  struct Case {
    const char* name;
    Vector3 axis;
    float angle;
  } cases[] = {
      {"small turn", Normalized({1, 2, 3}), 0.4f},
      {"identity", {0, 0, 1}, 0},
      {"mostly x", Normalized({0.9f, 0.3f, -0.1f}), nearHalfTurn},
      {"mostly y", Normalized({0.2f, -0.9f, 0.3f}), nearHalfTurn},
      {"mostly z", Normalized({-0.1f, 0.3f, 0.9f}), nearHalfTurn},
      {"negative w", Normalized({1, -1, 0.5f}), 5.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quaternion q = Quaternion::FromAxisAngle(c.axis, c.angle);
    Quaternion back = Quaternion::FromMatrix(Matrix3x4::Rotation(q));
    ExpectSameRotation(back, q);
    EXPECT_NEAR(back.Length(), 1.0f, kTolerance);
  }
}

TEST(Matrix2x3, TwoDimensionalPart) {
  Matrix2x3 m = Matrix2x3::From(kA);
  EXPECT_EQ(m.a, 1);
  EXPECT_EQ(m.b, 2);
  EXPECT_EQ(m.tx, 1);
  EXPECT_EQ(m.c, 0);
  EXPECT_EQ(m.d, 1);
  EXPECT_EQ(m.ty, 2);
  EXPECT_EQ(m.Determinant(), 1);
  // On a point of the z = 0 plane it maps x and y as the full matrix does.
  Vector3 full = kA.TransformPoint({3, -4, 0});
  ExpectNear(m.TransformPoint({3, -4}), {full.x, full.y});
}

TEST(Matrix2x3, Inverse) {
  // det = 2 - 1 = 1; worked out by hand.
  const Matrix2x3 m{2, 1, 3, 1, 1, -1};
  Matrix2x3 inverse = m.Inverse();
  EXPECT_NEAR(inverse.a, 1, kTolerance);
  EXPECT_NEAR(inverse.b, -1, kTolerance);
  EXPECT_NEAR(inverse.tx, -4, kTolerance);
  EXPECT_NEAR(inverse.c, -1, kTolerance);
  EXPECT_NEAR(inverse.d, 2, kTolerance);
  EXPECT_NEAR(inverse.ty, 5, kTolerance);

  // The 2D inverse of a flat transform is the 2D part of its full inverse.
  const Matrix3x4 flat = Matrix3x4::Translation({40, -12, 0}) *
                         Matrix3x4::Rotation(Quaternion::FromAxisAngle({0, 0, 1}, 0.6f)) *
                         Matrix3x4::Scale({1.5f, -0.5f, 1});
  Matrix2x3 viaFull = Matrix2x3::From(flat.Inverse());
  Matrix2x3 direct = Matrix2x3::From(flat).Inverse();
  const Vector2 points[] = {{0, 0}, {1, 0}, {0, 1}, {-20, 33}};
  for (const Vector2& p : points) {
    ExpectNear(direct.TransformPoint(p), viaFull.TransformPoint(p), 1e-4f);
    ExpectNear(direct.TransformPoint(Matrix2x3::From(flat).TransformPoint(p)), p, 1e-4f);
  }
}

TEST(Rect, FromPointsOrdersTheCorners) {
  struct Case {
    Vector2 p, q;
    float minX, minY, maxX, maxY;
  } cases[] = {
      {{0, 0}, {100, 50}, 0, 0, 100, 50},
      {{100, 50}, {0, 0}, 0, 0, 100, 50},
      {{10, -5}, {-3, 7}, -3, -5, 10, 7},
      {{2, 2}, {2, 2}, 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    Vector4 r = RectFromPoints(c.p, c.q);
    EXPECT_EQ(r.x, c.minX);
    EXPECT_EQ(r.y, c.minY);
    EXPECT_EQ(r.z, c.maxX);
    EXPECT_EQ(r.w, c.maxY);
  }
}

TEST(Rect, PointInRect) {
  const Vector4 rect = RectFromPoints({0, 0}, {100, 50});
  const Matrix2x3 identity;
  const Matrix2x3 moved{1, 0, 10, 0, 1, 20};
  const Matrix2x3 doubled{2, 0, 0, 0, 2, 0};
  // A quarter turn, then a move by (300, 0): local (10, 5) lands on (295, 10).
  const Matrix2x3 turned{0, -1, 300, 1, 0, 0};
  const Matrix2x3 collapsed{0, 0, 5, 0, 1, 5};
  struct Case {
    const char* name;
    Vector4 rect;
    Vector2 point;
    Matrix2x3 m;
    int corner;
    bool inside;
    Vector2 local;
  } cases[] = {
      {"minimum corner is inside", rect, {0, 0}, identity, 0, true, {0, 0}},
      {"maximum x is outside", rect, {100, 10}, identity, 0, false, {100, 10}},
      {"maximum y is outside", rect, {10, 50}, identity, 0, false, {10, 50}},
      {"just inside the maximum", rect, {99.5f, 49.5f}, identity, 0, true, {99.5f, 49.5f}},
      {"left of the minimum", rect, {-0.01f, 10}, identity, 0, false, {-0.01f, 10}},
      {"moved: origin", rect, {10, 20}, moved, 0, true, {0, 0}},
      {"moved: past the right edge", rect, {110, 20}, moved, 0, false, {100, 0}},
      {"moved: left of the edge", rect, {9, 25}, moved, 0, false, {-1, 5}},
      {"doubled: inside", rect, {199, 99}, doubled, 0, true, {99.5f, 49.5f}},
      {"doubled: outside", rect, {200, 50}, doubled, 0, false, {100, 25}},
      {"turned", rect, {295, 10}, turned, 0, true, {10, 5}},
      {"turned: unturned spot", rect, {10, 5}, turned, 0, false, {5, 290}},
      // Corners make the point relative to another corner of the rectangle.
      {"corner 1", rect, {30, 20}, identity, 1, false, {-70, 20}},
      {"corner 2", rect, {30, 20}, identity, 2, false, {-70, -30}},
      {"corner 3", rect, {30, 20}, identity, 3, false, {30, -30}},
      {"other corners count as 0", rect, {30, 20}, identity, 7, true, {30, 20}},
      // The test is on the corner-relative point, also when the rectangle does
      // not start at the origin.
      {"off-origin rect centre", {-50, -25, 50, 25}, {0, 0}, identity, 0, false, {50, 25}},
      {"off-origin rect below minimum",
       {-50, -25, 50, 25},
       {-60, -30},
       identity,
       0,
       true,
       {-10, -5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vector2 local{-1234, -1234};
    EXPECT_EQ(IsPointInRectLocal(c.rect, c.point, c.m, c.corner, &local), c.inside);
    ExpectNear(local, c.local, 1e-4f);
    EXPECT_EQ(IsPointInRect(c.rect, c.point, c.m, c.corner), c.inside);
  }

  // A collapsed drawable is never hit.
  for (const Vector2& p : {Vector2{5, 5}, Vector2{5, 10}, Vector2{0, 0}}) {
    EXPECT_FALSE(IsPointInRect(rect, p, collapsed, 0));
  }
}
