/*
 * Checks rotation, translation, scaling and matrix multiplication with values small enough to work
 * out by hand. Composing adds a step that applies after the ones already held. All comparisons but
 * one are exact, so a rounding change shows up.
 */
#include "core/vector.h"

#include <gtest/gtest.h>

TEST(Vectors, RotationOfNinetyDegreesAboutXUsesTheStoredConstant) {
    Transformation t;
    make_rotation(t, {90.0, 0.0, 0.0});
    Vector p;
    transform_point(p, {0.0, 1.0, 0.0}, t);
    // The cosine of the rounded constant is not exactly 0, so the expected value is computed, not
    // written as 0.
    double c = std::cos(90.0 * DEGREES_TO_RADIANS);
    EXPECT_DOUBLE_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, c);
    EXPECT_EQ(p.z, -1.0);
    transform_point(p, {0.0, 0.0, 1.0}, t);
    EXPECT_EQ(p.y, 1.0);
    EXPECT_EQ(p.z, c);
}

TEST(Vectors, ComposedTranslateThenScaleMapsOriginToTwo) {
    Transformation t = identity_transformation(), u;
    make_translation(u, {1.0, 0.0, 0.0});
    compose_transformations(t, u);
    make_scaling(u, {2.0, 2.0, 2.0});
    compose_transformations(t, u);
    Vector p;
    // 0 + 1 = 1, then 1 * 2 = 2. The inverse below undoes it as 2 / 2 - 1 = 0, with p as both
    // source and target.
    transform_point(p, {0.0, 0.0, 0.0}, t);
    EXPECT_EQ(p.x, 2.0);
    inverse_transform_point(p, p, t);
    EXPECT_EQ(p.x, 0.0);

    // The other order: 0 * 2 = 0, then 0 + 1 = 1.
    Transformation v = identity_transformation();
    make_scaling(u, {2.0, 2.0, 2.0});
    compose_transformations(v, u);
    make_translation(u, {1.0, 0.0, 0.0});
    compose_transformations(v, u);
    transform_point(p, {0.0, 0.0, 0.0}, v);
    EXPECT_EQ(p.x, 1.0);
}

TEST(Vectors, MultiplyingAMatrixByItselfInPlaceGivesTheTrueSquare) {
    Matrix a;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) a[i][j] = i * 4 + j;
    // Worked out before the call, which overwrites a; expected[0][0] is 0*0 + 1*4 + 2*8 + 3*12 =
    // 56. Writing that straight into a[0][0] would spoil a[0][1], which still needs the old 0.
    Matrix expected;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            expected[i][j] = 0;
            for (int k = 0; k < 4; k++) expected[i][j] += a[i][k] * a[k][j];
        }
    multiply_matrices(a, a, a);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(a[i][j], expected[i][j]);
}
