/*
 * Exercises the plane shape through its method table and through intersect_plane. A point p lies
 * on the plane when normal · p + distance is 0, so with the normal (0, 1, 0) a distance of -2
 * means y = 2. The inside is the half where that sum is negative, widened by a small tolerance.
 * The fixture gives each test a new plane linked to an owner object, so a test can overwrite the
 * fields directly without restoring them.
 */
#include "geometry/plane.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/object.h"
#include "support/test_context.h"

namespace {

// Members are initialised in the order they are declared, so g has to stay first: owner and plane
// both take their memory from its arena. The parent link set in SetUp is what lets a hit report
// owner as its object.
struct PlaneTest : testing::Test {
    Test_Context g;
    Object* owner = new_object(g.scene.arena, nullptr);
    Plane* plane = new_plane(g.scene.arena);
    void SetUp() override { plane->parent = owner; }
};

bool finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST_F(PlaneTest, NewPlaneIsTheGroundThroughTheOrigin) {
    EXPECT_EQ(plane->kind, PLANE_KIND);
    EXPECT_EQ(plane->methods, &plane_methods);
    EXPECT_EQ(plane->normal_vector.y, 1.0);
    EXPECT_EQ(plane->distance, 0.0);
    EXPECT_EQ(plane_methods.nearest_intersection, &nearest_intersection);
    // The slots have different function types, so they are cast to void* to fit in one list. A
    // slot left null would otherwise only show up when some shape operation called through it.
    for (auto slot :
         {(void*)plane_methods.every_intersection, (void*)plane_methods.inside,
          (void*)plane_methods.normal, (void*)plane_methods.copy, (void*)plane_methods.translate,
          (void*)plane_methods.rotate, (void*)plane_methods.scale, (void*)plane_methods.invert})
        EXPECT_NE(slot, nullptr);
}

TEST_F(PlaneTest, RaysAgainstTheDefaultPlane) {
    // The y part of this direction is about 0.0005. Its dot product with the normal is therefore
    // under the 0.001 limit, and the ray counts as parallel although it does slope slightly.
    Vector near_parallel = vector_normalize({1, 0.0005, 0});
    struct {
        const char* name;
        Vector origin, direction;
        std::vector<double> depths;
    } cases[] = {
        {"straight down", {0, 5, 0}, {0, -1, 0}, {5}},
        {"parallel", {0, 5, 0}, {1, 0, 0}, {}},
        {"within the tolerance of parallel", {0, 5, 0}, near_parallel, {}},
        {"pointing away", {0, 5, 0}, {0, 1, 0}, {}},
        {"at the far limit", {0, 1e7, 0}, {0, -1, 0}, {1e7}},
        {"beyond the far limit", {0, 1.0000001e7, 0}, {0, -1, 0}, {}},
        {"from the plane itself", {0, 0, 0}, {0, -1, 0}, {}},
    };
    // With the default plane the depth is -origin.y / direction.y. The far limit is inclusive, so
    // 1e7 is a hit and 10000001 is not, while a start on the plane gives depth 0, which is below
    // the least accepted depth of 0.001.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters run on from case to case within this test, so each case is checked against
        // a snapshot. A test is counted for every ray, a hit only when a depth is accepted.
        Statistics before = g.stats;
        Ray ray = make_ray(c.origin, c.direction);
        bool result = false;
        std::vector<Intersection> hits = g.hits(plane, ray, &result);
        EXPECT_EQ(depths(hits), c.depths);
        EXPECT_EQ(result, !c.depths.empty());
        EXPECT_EQ(g.stats.plane_tests, before.plane_tests + 1);
        EXPECT_EQ(g.stats.plane_hits, before.plane_hits + (c.depths.empty() ? 0 : 1));
        for (const Intersection& h : hits) {
            EXPECT_EQ(h.object, owner);
            EXPECT_EQ(h.shape, plane);
            EXPECT_EQ(h.point.y, 0.0);
        }
    }
}

TEST_F(PlaneTest, PrimaryRayNumeratorIsKept) {
    Ray primary = make_ray({0, 5, 0}, {0, -1, 0});
    g.ctx.primary_ray = &primary;
    double t;
    // Stores -(normal · origin + distance), here -5, for rays from this origin. Dividing by the
    // normal's dot product with the direction, -1, then gives depth 5.
    plane_methods.prepare(plane, primary.origin);
    EXPECT_EQ(plane->vp_normal_dot_origin, -5.0);
    ASSERT_TRUE(intersect_plane(primary, plane, t, g.ctx));
    EXPECT_EQ(t, 5.0);
    EXPECT_EQ(plane->vp_normal_dot_origin, -5.0);
    primary.origin = {0, 3, 0};  // same record: the prepared origin still counts
    ASSERT_TRUE(intersect_plane(primary, plane, t, g.ctx));
    EXPECT_EQ(t, 5.0);
    // This ray is a different record from the one in ctx.primary_ray, so its numerator is worked
    // out from its own origin: -3 / -1 = 3. The moved primary ray above has the same origin and
    // still gives 5, so prepare must run again whenever the view point changes.
    Ray other = make_ray({0, 3, 0}, {0, -1, 0});
    ASSERT_TRUE(intersect_plane(other, plane, t, g.ctx));
    EXPECT_EQ(t, 3.0);
}

TEST_F(PlaneTest, InsideIncludesTheTolerance) {
    // The limit applies to normal · p + distance, which is just y here: 0.001 is still inside and
    // 0.0011 is not. There is no lower bound, so y = -100 is inside as well.
    EXPECT_TRUE(plane_methods.inside({0, 0.001, 0}, plane, g.ctx));
    EXPECT_FALSE(plane_methods.inside({0, 0.0011, 0}, plane, g.ctx));
    EXPECT_TRUE(plane_methods.inside({3, -100, 7}, plane, g.ctx));
}

TEST_F(PlaneTest, TranslateThenScaleMovesThePlaneAndKeepsAUnitNormal) {
    // Moving by v subtracts normal · v from the distance: 0 - 2 = -2, the plane y = 2. Doubling y
    // then gives y = 4, so the distance must become -4 while the normal goes back to unit length.
    plane_methods.translate(plane, {0, 2, 0});
    EXPECT_EQ(plane->distance, -2.0);
    plane_methods.scale(plane, {1, 2, 1});
    EXPECT_EQ(plane->normal_vector.x, 0.0);
    EXPECT_EQ(plane->normal_vector.y, 1.0);
    EXPECT_EQ(plane->normal_vector.z, 0.0);
    EXPECT_EQ(plane->distance, -4.0);
}

TEST_F(PlaneTest, ScaleOfATiltedPlaneKeepsTheScaledPointsOnIt) {
    plane->normal_vector = vector_normalize({1, 1, 0});
    plane->distance = -1.0;
    // With a unit normal and distance -1, the point one unit along the normal is on the plane.
    // Scaling that point by the same factors must leave it on the scaled plane, which checks
    // normal and distance together without writing out either one.
    Vector on_plane = vector_scale(plane->normal_vector, 1.0);
    Vector factors{3, 0.5, 2};
    plane_methods.scale(plane, factors);
    EXPECT_NEAR(vector_length(plane->normal_vector), 1.0, 1e-15);
    Vector moved = vector_multiply(on_plane, factors);
    EXPECT_NEAR(vector_dot(plane->normal_vector, moved) + plane->distance, 0.0, 1e-12);
}

TEST_F(PlaneTest, ZeroScaleFactorFlattensInsteadOfGivingNaN) {
    struct {
        const char* name;
        Vector normal;
        double distance;
        Vector factors;
        Vector want_normal;
        double want_distance;
    } cases[] = {
        // y = 2 flattened onto y = 0
        {"across the flattened axis", {0, 1, 0}, -2, {1, 0, 1}, {0, 1, 0}, 0},
        {"flipped sign", {0, -1, 0}, 2, {1, 0, 1}, {0, -1, 0}, 0},
        // x = 1 already runs along y: it stays
        {"along the flattened axis", {1, 0, 0}, -1, {1, 0, 1}, {1, 0, 0}, -1},
        {"every axis", {0, 1, 0}, -2, {0, 0, 0}, {0, 1, 0}, 0},
    };
    // A factor of 0 rules out simply dividing the normal by the factors. These comparisons also
    // fail on NaN, since NaN equals nothing, but they accept -0.0 where 0 is wanted, so the sign
    // of a zero is not fixed here.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        plane->normal_vector = c.normal;
        plane->distance = c.distance;
        plane_methods.scale(plane, c.factors);
        EXPECT_EQ(plane->normal_vector.x, c.want_normal.x);
        EXPECT_EQ(plane->normal_vector.y, c.want_normal.y);
        EXPECT_EQ(plane->normal_vector.z, c.want_normal.z);
        EXPECT_EQ(plane->distance, c.want_distance);
    }
}

// A zero normal has no length to divide by, so scaling must leave both normal and distance alone.
// The dot product with any finite direction is then 0, which counts as parallel, and inside sees
// only the distance: -1 is under the tolerance, so even (0, 5, 0) is inside.
TEST_F(PlaneTest, ZeroNormalStaysZeroAndEveryRayMisses) {
    plane->normal_vector = {0, 0, 0};
    plane->distance = -1.0;
    plane_methods.scale(plane, {2, 2, 2});
    EXPECT_TRUE(finite(plane->normal_vector));
    EXPECT_EQ(vector_length(plane->normal_vector), 0.0);
    EXPECT_EQ(plane->distance, -1.0);
    Ray ray = make_ray({0, 5, 0}, {0, -1, 0});
    EXPECT_TRUE(g.hits(plane, ray).empty());
    EXPECT_TRUE(plane_methods.inside({0, 5, 0}, plane, g.ctx));
}

TEST_F(PlaneTest, InvertSwapsTheHalvesAndTheNormal) {
    // Negating the normal turns the sum for (0, 1, 0) from 1 into -1, so the upper half becomes
    // the inside. The normal method must report the flipped direction too.
    plane_methods.invert(plane);
    EXPECT_EQ(plane->normal_vector.y, -1.0);
    EXPECT_TRUE(plane_methods.inside({0, 1, 0}, plane, g.ctx));
    EXPECT_FALSE(plane_methods.inside({0, -1, 0}, plane, g.ctx));
    Vector n;
    plane_methods.normal(n, plane, {0, 0, 0}, g.ctx);
    EXPECT_EQ(n.y, -1.0);
}

TEST_F(PlaneTest, RotateTurnsTheNormalAndKeepsTheDistance) {
    plane->distance = -2.0;
    // Angles are in degrees, and a turn of +90 about z takes +y to +x, which fixes the direction
    // of rotation. The turn is about the origin, so the plane's distance from it must not change
    // at all.
    plane_methods.rotate(plane, {0, 0, 90});
    EXPECT_NEAR(plane->normal_vector.x, 1.0, 1e-9);
    EXPECT_NEAR(plane->normal_vector.y, 0.0, 1e-9);
    EXPECT_EQ(plane->distance, -2.0);
}

TEST_F(PlaneTest, CopyIsIndependentAndUnlinked) {
    // Gives the original a link so that a copy which took it over would be noticed. The parent, by
    // contrast, is carried over to the copy.
    plane->next_shape = new_plane(g.scene.arena);
    auto* copy = static_cast<Plane*>(plane_methods.copy(plane, g.scene.arena));
    ASSERT_NE(copy, plane);
    EXPECT_EQ(copy->next_shape, nullptr);
    EXPECT_EQ(copy->parent, owner);
    plane_methods.translate(copy, {0, 1, 0});
    EXPECT_EQ(copy->distance, -1.0);
    EXPECT_EQ(plane->distance, 0.0);
}

// The test turns some misses away before its division; every answer and
// depth is still that of the division, near the tolerance and for
// non-finite rays too.
TEST_F(PlaneTest, EarlyMissesAreThoseOfTheDivision) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    plane->normal_vector = vector_normalize({0.3, 1.0, -0.2});
    plane->distance = -0.7;
    // The reference answer, always taken through the full division. A NaN slope passes the
    // parallel check because both comparisons are false, and the negated range test then rejects
    // the NaN depth; writing it as t < 0.001 || t > 1e7 would let NaN through as a hit.
    auto plain = [&](const Ray& ray, double& depth) {
        double n = vector_dot(plane->normal_vector, ray.direction);
        double numerator = (vector_dot(plane->normal_vector, ray.origin) + plane->distance) * -1.0;
        if (n > -0.001 && n < 0.001) return false;
        double t = numerator / n;
        if (!(t >= 0.001 && t <= 1e7)) return false;
        depth = t;
        return true;
    };
    int near_tolerance = 0;
    for (double off :
         {0.0, 0.0008, 0.0009, 0.00099999, 0.001, 0.0010000001, 0.0011, 0.5, inf, nan}) {
        for (double side : {1.0, -1.0}) {
            for (double slant : {1.0, 0.5, 0.0011, 0.001, 0.0009, -0.5, -1.0, inf, -inf, nan}) {
                // From a point off the plane by off (along the normal), at
                // a slant to it.
                Vector on_plane = vector_scale(plane->normal_vector, 0.7);
                // The start is side * off from the plane and the slope is -slant, so the depth is
                // about side * off / slant. For example, off 0.0008 is a miss at slant 1 but a hit
                // at slant 0.5, where the depth is 0.0016. Infinite off and slant together give
                // NaN.
                Ray ray = make_ray(
                    vector_add(on_plane, vector_scale(plane->normal_vector, side * off)),
                    vector_add(vector_scale(plane->normal_vector, -slant), Vector{0.0, 0.0, 0.0}));
                double expected = -1.0, actual = -1.0;
                const bool want = plain(ray, expected);
                ASSERT_EQ(intersect_plane(ray, plane, actual, g.ctx), want)
                    << off << " " << side << " " << slant;
                if (want) {
                    // The depth must match to the last bit, so a rewrite of the division that
                    // rounds differently fails.
                    EXPECT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected));
                    if (actual < 0.0011) ++near_tolerance;
                }
            }
        }
    }
    // Guards against the loop proving nothing near the limit: off 0.0010000001 at slant 1, for
    // one, must be a hit just above 0.001.
    EXPECT_GT(near_tolerance, 0);
}

}  // namespace
