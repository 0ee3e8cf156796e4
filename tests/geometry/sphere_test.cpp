/*
 * Exercises the sphere through its method table and, where both depths matter, through
 * intersect_sphere directly. The fixture gives each test a fresh unit sphere owned by an object,
 * so changes to centre, radius or inversion do not carry over. Ray tests pass through the
 * context's hit queue and also compare the counters. The remaining tests cover the prepared values
 * of the primary ray, scaling, inside, normals, copying and rotation.
 */
#include "geometry/sphere.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "driver/fatal_policy.h"
#include "geometry/object.h"
#include "support/test_context.h"

namespace {

// The context comes first because the owner and the sphere are allocated from its arena while the
// members are initialised. The parent link is needed because a hit reports the owner as its
// object.
struct SphereTest : testing::Test {
    Test_Context g;
    Object* owner = new_object(g.scene.arena, nullptr);
    Sphere* sphere = new_sphere(g.scene.arena);
    void SetUp() override { sphere->parent = owner; }
};

TEST_F(SphereTest, NewSphereIsTheUnitSphereAtTheOrigin) {
    EXPECT_EQ(sphere->kind, SPHERE_KIND);
    EXPECT_EQ(sphere->methods, &sphere_methods);
    EXPECT_EQ(sphere->next_shape, nullptr);
    EXPECT_EQ(sphere->radius, 1.0);
    EXPECT_EQ(sphere->radius_squared, 1.0);
    EXPECT_EQ(sphere->inverse_radius, 1.0);
    EXPECT_EQ(sphere->inverted, 0);
    EXPECT_EQ(sphere_methods.nearest_intersection, &nearest_intersection);
    for (auto slot :
         {(void*)sphere_methods.every_intersection, (void*)sphere_methods.inside,
          (void*)sphere_methods.normal, (void*)sphere_methods.copy, (void*)sphere_methods.translate,
          (void*)sphere_methods.rotate, (void*)sphere_methods.scale, (void*)sphere_methods.invert})
        EXPECT_NE(slot, nullptr);
}

// An empty depth list stands for a miss: the method must then return false and leave the hit
// counter alone.
struct Ray_Case {
    const char* name;
    Vector origin, direction;
    std::vector<double> depths;  // in the order the queue gives them
};

TEST_F(SphereTest, RaysAgainstTheUnitSphere) {
    // From z = -5 the sphere is entered at z = -1 and left at z = 1, giving depths 4 and 6. From
    // the centre only the exit at 1 lies ahead. The tangent ray has a half-chord of zero, and at x
    // = 0.9999 its square is only about 0.0002; both count as misses. From the surface outward the
    // depths would be 0 and -2, so nothing is reported.
    const Ray_Case cases[] = {
        {"through from outside", {0, 0, -5}, {0, 0, 1}, {4, 6}},
        {"from the centre", {0, 0, 0}, {0, 0, 1}, {1}},
        {"sphere behind", {0, 0, -5}, {0, 0, -1}, {}},
        {"tangent", {1, 0, -5}, {0, 0, 1}, {}},
        {"grazing, h below the tolerance", {0.9999, 0, -5}, {0, 0, 1}, {}},
        {"from the surface outward", {0, 0, 1}, {0, 0, 1}, {}},
    };
    for (const Ray_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters run on from case to case, so the checks compare with this snapshot.
        Statistics before = g.stats;
        Ray ray = make_ray(c.origin, c.direction);
        bool result = false;
        std::vector<Intersection> hits = g.hits(sphere, ray, &result);
        EXPECT_EQ(depths(hits), c.depths);
        EXPECT_EQ(result, !c.depths.empty());
        EXPECT_EQ(g.stats.sphere_tests, before.sphere_tests + 1);
        // The counter goes up once per ray that hits, not once per depth: the case with depths 4
        // and 6 adds one.
        EXPECT_EQ(g.stats.sphere_hits, before.sphere_hits + (c.depths.empty() ? 0 : 1));
        for (const Intersection& h : hits) {
            EXPECT_EQ(h.object, owner);
            EXPECT_EQ(h.shape, sphere);
            EXPECT_EQ(h.point.z, c.origin.z + h.depth * c.direction.z);
        }
    }
}

TEST_F(SphereTest, FarLimitDropsTheFartherHit) {
    // The surface is crossed at 1e7 - 1 and 1e7 + 1, one on either side of the far limit, so just
    // the nearer depth survives.
    sphere->centre = {0, 0, 1e7};
    Ray ray = make_ray({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(depths(g.hits(sphere, ray)), (std::vector<double>{1e7 - 1}));
}

TEST_F(SphereTest, PrimaryRayValuesArePreparedAndOnlyRead) {
    Ray primary = make_ray({0, 0, -5}, {0, 0, 1});
    // The context holds the address of the primary ray, and that address decides whether the
    // prepared values are used.
    g.ctx.primary_ray = &primary;
    double d1, d2;
    sphere_methods.prepare(sphere, primary.origin);
    // The origin is 5 from the centre, so the squared distance is 25. That exceeds the squared
    // radius of 1, hence vp_inside is 0.
    EXPECT_EQ(sphere->vp_distance_squared, 25.0);
    EXPECT_EQ(sphere->vp_inside, 0);
    EXPECT_EQ(sphere->vp_origin_to_centre.z, 5.0);
    ASSERT_TRUE(intersect_sphere(primary, sphere, d1, d2, g.ctx));
    // The first output is the farther depth and the second the nearer: 5 + 1 and 5 - 1.
    EXPECT_EQ(d1, 6.0);
    EXPECT_EQ(d2, 4.0);
    // The values belong to the primary ray record, not to its origin: another
    // origin on the same record still sees the prepared one.
    primary.origin = {0, 0, 0};
    ASSERT_TRUE(intersect_sphere(primary, sphere, d1, d2, g.ctx));
    EXPECT_EQ(d1, 6.0);
    EXPECT_EQ(d2, 4.0);
    // Any other ray is computed afresh.
    Ray other = make_ray({0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(intersect_sphere(other, sphere, d1, d2, g.ctx));
    // Seen from inside there is one exit, and both outputs carry its depth. This ray has the same
    // origin and direction as the altered primary ray, yet gives 1 instead of 6 and 4, because it
    // is a different record.
    EXPECT_EQ(d1, 1.0);
    EXPECT_EQ(d2, 1.0);
    EXPECT_EQ(sphere->vp_distance_squared, 25.0);
}

TEST_F(SphereTest, EvenScaleKeepsRadiusFieldsInStep) {
    sphere->centre = {1, 0, 0};
    // The centre scales along with the radius. Radius 2 must bring a squared radius of 4 and an
    // inverse of 0.5; these are all exact in binary, so plain equality will do.
    sphere_methods.scale(sphere, {2, 2, 2});
    EXPECT_EQ(sphere->centre.x, 2.0);
    EXPECT_EQ(sphere->radius, 2.0);
    EXPECT_EQ(sphere->radius_squared, 4.0);
    EXPECT_EQ(sphere->inverse_radius, 0.5);
}

TEST_F(SphereTest, UnevenScaleEndsTheRun) {
    // The error is caught by hand rather than with EXPECT_THROW so that its kind and message can
    // be checked as well.
    try {
        sphere_methods.scale(sphere, {2, 1, 1});
        FAIL() << "expected the run to end";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(fatal_policy(e.kind).status, 1);
        EXPECT_EQ(e.message, "Error - you cannot scale a sphere unevenly\n");
        EXPECT_EQ(fatal_policy(e.kind).stream, Fatal_Policy::STDOUT);
    }
}

TEST_F(SphereTest, ZeroScaleGivesASphereNoRayHits) {
    // Zero on all three axes is still an even scale, so it is accepted, and the inverse radius
    // becomes infinite.
    sphere_methods.scale(sphere, {0, 0, 0});
    EXPECT_EQ(sphere->radius, 0.0);
    EXPECT_TRUE(std::isinf(sphere->inverse_radius));
    // One origin lies outside and the other exactly on the collapsed sphere.
    for (Vector origin : {Vector{0, 0, -5}, Vector{0, 0, 0}}) {
        Ray ray = make_ray(origin, {0, 0, 1});
        EXPECT_TRUE(g.hits(sphere, ray).empty());
    }
    EXPECT_TRUE(sphere_methods.inside({0, 0, 0}, sphere, g.ctx));
    EXPECT_FALSE(sphere_methods.inside({0, 0.1, 0}, sphere, g.ctx));
}

TEST_F(SphereTest, SurfacePointIsInsideThePlainSphereAndOutsideTheInverted) {
    struct {
        Vector point;
        bool plain, inverted;
    } cases[] = {
        {{1, 0, 0}, true, false},       // on the surface
        {{0, 1.0004, 0}, true, false},  // within the tolerance outside it
        {{0, 0, 0}, true, false},
        {{2, 0, 0}, false, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y);
        // The previous round left the sphere inverted, so the flag is cleared before the plain
        // answer is checked.
        sphere->inverted = 0;
        EXPECT_EQ(sphere_methods.inside(c.point, sphere, g.ctx), c.plain);
        sphere_methods.invert(sphere);
        EXPECT_EQ(sphere->inverted, 1);
        EXPECT_EQ(sphere_methods.inside(c.point, sphere, g.ctx), c.inverted);
    }
}

TEST_F(SphereTest, NormalPointsOutwardUnlessTheRadiusIsNegative) {
    sphere->centre = {1, 2, 3};
    sphere_methods.scale(sphere, {1, 1, 1});
    Vector n;
    // The point minus the centre is (0, 0, -1), and the inverse radius of 1 leaves it unchanged.
    sphere_methods.normal(n, sphere, {1, 2, 2}, g.ctx);
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.y, 0.0);
    EXPECT_EQ(n.z, -1.0);
    sphere_methods.invert(sphere);  // an inverted sphere keeps the outward normal
    sphere_methods.normal(n, sphere, {1, 2, 2}, g.ctx);
    EXPECT_EQ(n.z, -1.0);

    // The centre moves to (-1, -2, -3) and the radius becomes -1. For the point below, the offset
    // from the centre is (0, 0, 1), which the inverse radius of -1 turns into (0, 0, -1).
    sphere_methods.scale(sphere, {-1, -1, -1});
    EXPECT_EQ(sphere->radius, -1.0);
    EXPECT_EQ(sphere->inverse_radius, -1.0);
    sphere_methods.normal(n, sphere, {-1, -2, -2}, g.ctx);
    EXPECT_EQ(n.z, -1.0);  // the surface point (-1,-2,-2) of the sphere at (-1,-2,-3): inward
}

TEST_F(SphereTest, CopyIsIndependentAndUnlinked) {
    Sphere* other = new_sphere(g.scene.arena);
    // The original is linked to another shape first; otherwise a null next_shape in the copy would
    // prove nothing.
    sphere->next_shape = other;
    sphere->centre = {1, 2, 3};
    auto* copy = static_cast<Sphere*>(sphere_methods.copy(sphere, g.scene.arena));
    ASSERT_NE(copy, sphere);
    EXPECT_EQ(copy->next_shape, nullptr);
    EXPECT_EQ(copy->parent, owner);
    EXPECT_EQ(copy->methods, &sphere_methods);
    sphere_methods.translate(copy, {1, 0, 0});
    EXPECT_EQ(copy->centre.x, 2.0);
    EXPECT_EQ(sphere->centre.x, 1.0);
}

TEST_F(SphereTest, RotateMovesTheCentre) {
    sphere->centre = {0, 10, 0};
    // A positive quarter turn about z takes +y to +x here. The comparison allows a small error
    // because the cosine of 90 degrees does not come out as exactly zero in floating point.
    sphere_methods.rotate(sphere, {0, 0, 90});
    EXPECT_NEAR(sphere->centre.x, 10.0, 1e-9);
    EXPECT_NEAR(sphere->centre.y, 0.0, 1e-9);
    EXPECT_EQ(sphere->radius, 1.0);
}

}  // namespace
