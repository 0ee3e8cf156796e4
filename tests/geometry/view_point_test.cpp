/*
 * Checks the camera record: its default axes, the transforms it shares with shapes through a
 * method table, copying, and aiming with look_at. The records come from an arena in the fixture,
 * or from the stack where init_view_point is tried on its own. Two threads run through the
 * expectations: the sky vector stays apart from the other four when the camera is turned or
 * copied, and degenerate input ends in zero vectors, not in NaN.
 */
#include "geometry/view_point.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/record_store.h"

namespace {

// Zero tolerance goes through EXPECT_EQ, which compares with ==, so -0.0 still matches 0.0 after a
// cross product or a multiplication by a negative number.
void expect_vector(const Vector& v, double x, double y, double z, double tolerance = 0.0) {
    if (tolerance == 0.0) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
    } else {
        EXPECT_NEAR(v.x, x, tolerance);
        EXPECT_NEAR(v.y, y, tolerance);
        EXPECT_NEAR(v.z, z, tolerance);
    }
}

// False for NaN as well as for infinities, which a division by a zero length or factor would leave
// behind.
bool finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct ViewPointTest : testing::Test {
    // Declared before vp, whose initialiser already allocates from it.
    Record_Store arena;
    View_Point* vp = new_view_point(arena);
};

TEST_F(ViewPointTest, DefaultLooksAlongZWithUpYAndRightX) {
    EXPECT_EQ(vp->kind, VIEW_POINT_KIND);
    EXPECT_EQ(vp->methods, &view_point_methods);
    expect_vector(vp->location, 0, 0, 0);
    expect_vector(vp->direction, 0, 0, 1);
    expect_vector(vp->up, 0, 1, 0);
    expect_vector(vp->right, 1, 0, 0);
    expect_vector(vp->sky, 0, 1, 0);

    // A camera has no surface or volume, so the intersection, inside, normal and invert entries
    // are null and must not be called through this table; the transforms and copy are there.
    const Shape_Methods& m = view_point_methods;
    EXPECT_EQ(m.nearest_intersection, nullptr);
    EXPECT_EQ(m.every_intersection, nullptr);
    EXPECT_EQ(m.inside, nullptr);
    EXPECT_EQ(m.normal, nullptr);
    EXPECT_EQ(m.invert, nullptr);
    EXPECT_NE(m.copy, nullptr);
    EXPECT_NE(m.translate, nullptr);
    EXPECT_NE(m.rotate, nullptr);
    EXPECT_NE(m.scale, nullptr);
}

TEST_F(ViewPointTest, InitResetsARecordInPlace) {
    // Lives outside any arena, so init_view_point has to set the method table as well as the
    // vectors.
    View_Point held;
    held.location = {1, 2, 3};
    held.sky = {1, 0, 0};
    init_view_point(held);
    EXPECT_EQ(held.methods, &view_point_methods);
    expect_vector(held.location, 0, 0, 0);
    expect_vector(held.sky, 0, 1, 0);
}

// The axes are directions, not points, so moving the camera must leave them alone.
TEST_F(ViewPointTest, TranslateMovesOnlyTheLocation) {
    view_point_methods.translate(vp, {1, 2, 3});
    expect_vector(vp->location, 1, 2, 3);
    expect_vector(vp->direction, 0, 0, 1);
    expect_vector(vp->right, 1, 0, 0);
}

TEST_F(ViewPointTest, RotateAboutYTurnsDirectionAndRight) {
    // The default sky lies along y, which a turn about y leaves as it is. With (0, 0, 1) a turned
    // sky would show up as (-1, 0, 0).
    vp->sky = {0, 0, 1};
    view_point_methods.rotate(vp, {0, 90, 0});
    expect_vector(vp->direction, -1, 0, 0, 1e-9);
    expect_vector(vp->right, 0, 0, 1, 1e-9);
    expect_vector(vp->up, 0, 1, 0);
    expect_vector(vp->sky, 0, 0, 1);  // the sky is not turned
}

// The axes are stretched along with the location: a factor of 2 in x doubles right, while
// direction and up have no x part to change.
TEST_F(ViewPointTest, ScaleStretchesEachAxis) {
    vp->location = {3, 1, 1};
    view_point_methods.scale(vp, {2, 1, 1});
    expect_vector(vp->location, 6, 1, 1);
    expect_vector(vp->right, 2, 0, 0);
    expect_vector(vp->direction, 0, 0, 1);
    expect_vector(vp->up, 0, 1, 0);
}

// A factor of 0 is multiplied in like any other, so x parts become 0 and nothing may divide by the
// factor.
TEST_F(ViewPointTest, ZeroScaleFactorFlattensWithoutNaN) {
    vp->location = {3, 1, 1};
    view_point_methods.scale(vp, {0, 1, 1});
    expect_vector(vp->location, 0, 1, 1);
    expect_vector(vp->right, 0, 0, 0);
    EXPECT_TRUE(finite(vp->direction) && finite(vp->up));
}

// The lengths differ from the defaults, so they prove that the vectors are copied and not reset.
// The sky does start again at (0, 1, 0), whatever the source held.
TEST_F(ViewPointTest, CopyTakesTheFourVectorsButNotTheSky) {
    vp->location = {1, 2, 3};
    vp->direction = {0, 0, 2};
    vp->up = {0, 3, 0};
    vp->right = {-1.33, 0, 0};
    vp->sky = {0, 0, 1};
    auto* copy = static_cast<View_Point*>(view_point_methods.copy(vp, arena));
    ASSERT_NE(copy, vp);
    EXPECT_EQ(copy->methods, &view_point_methods);
    EXPECT_EQ(copy->kind, VIEW_POINT_KIND);
    expect_vector(copy->location, 1, 2, 3);
    expect_vector(copy->direction, 0, 0, 2);
    expect_vector(copy->up, 0, 3, 0);
    expect_vector(copy->right, -1.33, 0, 0);
    expect_vector(copy->sky, 0, 1, 0);
}

// Filled by position: the name, the camera before, the target, then the three vectors expected.
struct Look_At_Case {
    const char* name;
    Vector location, direction, up, right, target;
    Vector want_direction, want_up, want_right;
};

// Aiming replaces the directions of the axes but keeps their lengths: a target 5 units away still
// gives a direction of length 1. The new right lies along sky x direction, as in (0, 1, 0) x (1,
// 0, 0) = (0, 0, -1), and is negated if the camera was mirrored before.
TEST_F(ViewPointTest, LookAtKeepsLengthsAndHandedness) {
    const Look_At_Case cases[] = {
        {"default camera at the origin",
         {0, 0, -10},
         {0, 0, 1},
         {0, 1, 0},
         {1, 0, 0},
         {0, 0, 0},
         {0, 0, 1},
         {0, 1, 0},
         {1, 0, 0}},
        {"lengths kept",
         {0, 0, -10},
         {0, 0, 2},
         {0, 3, 0},
         {1.5, 0, 0},
         {0, 0, 0},
         {0, 0, 2},
         {0, 3, 0},
         {1.5, 0, 0}},
        {"mirrored right stays mirrored",
         {0, 0, -10},
         {0, 0, 1},
         {0, 1, 0},
         {-1, 0, 0},
         {0, 0, 0},
         {0, 0, 1},
         {0, 1, 0},
         {-1, 0, 0}},
        {"turned towards +x",
         {0, 0, 0},
         {0, 0, 1},
         {0, 1, 0},
         {1, 0, 0},
         {5, 0, 0},
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, -1}},
    };
    for (const Look_At_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record is reused, so the sky and the other vectors must go back to their defaults
        // before the next case.
        init_view_point(*vp);
        vp->location = c.location;
        vp->direction = c.direction;
        vp->up = c.up;
        vp->right = c.right;
        look_at(*vp, c.target);
        expect_vector(vp->direction, c.want_direction.x, c.want_direction.y, c.want_direction.z);
        expect_vector(vp->up, c.want_up.x, c.want_up.y, c.want_up.z);
        expect_vector(vp->right, c.want_right.x, c.want_right.y, c.want_right.z);
        expect_vector(vp->location, c.location.x, c.location.y, c.location.z);
    }
}

// The sky (0, 1, 0) is parallel to the aim, so their cross product is zero and leaves no right,
// nor an up built from it. Normalising must pass a zero vector through.
TEST_F(ViewPointTest, LookAtWithADegenerateAimGivesZeroVectorsNotNaN) {
    // Looking straight along the sky: right and up are lost, direction is kept.
    look_at(*vp, {0, 5, 0});
    expect_vector(vp->direction, 0, 1, 0);
    expect_vector(vp->right, 0, 0, 0);
    expect_vector(vp->up, 0, 0, 0);

    // Looking at the eye itself: everything is lost.
    init_view_point(*vp);
    vp->location = {1, 1, 1};
    look_at(*vp, {1, 1, 1});
    EXPECT_TRUE(finite(vp->direction) && finite(vp->up) && finite(vp->right));
    EXPECT_EQ(vector_length(vp->direction), 0.0);
}

}  // namespace
