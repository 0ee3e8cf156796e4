/*
 * Exercises the quadric, the surface where a second-degree polynomial Q in x, y and z is zero; Q
 * is negative inside. Most tests start from a sphere built out of the default coefficients, then
 * intersect, transform or query it through its method table. Two caches get special attention:
 * products kept in the ray and the origin part of the constant kept in the quadric. Both stay in
 * use after their inputs change, so callers must refresh them.
 */
#include "geometry/quadric.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_context.h"

namespace {

// The arena reference binds to a member of t, so it has to be declared after t.
struct QuadricTest : testing::Test {
    Test_Context t;
    Record_Store& arena = t.scene.arena;

    // x^2 + y^2 + z^2 - r^2, moved to the centre.
    Quadric* sphere(double radius_squared = 1.0, Vector centre = {}) {
        // A new quadric already has square terms of 1, so only the constant is needed for a sphere
        // about the origin. The flag is set by hand because it starts at 0, and writing the
        // coefficients directly does not update it.
        Quadric* q = new_quadric(arena);
        q->constant = -radius_squared;
        q->non_zero_square_term = 1;
        q->methods->translate(q, centre);
        return q;
    }

    bool inside(Quadric* q, const Vector& p) { return q->methods->inside(p, q, t.ctx); }
};

TEST_F(QuadricTest, DefaultsOfANewQuadric) {
    Quadric* q = new_quadric(arena);
    EXPECT_EQ(q->kind, QUADRIC_KIND);
    EXPECT_EQ(q->methods, &quadric_methods);
    EXPECT_EQ(q->square_terms.x, 1.0);
    EXPECT_EQ(q->mixed_terms.y, 0.0);
    EXPECT_EQ(q->linear_terms.z, 0.0);
    EXPECT_EQ(q->constant, 1.0);
    // Until prepare runs, the cached constant holds the largest finite double.
    EXPECT_EQ(q->vp_constant, 1.7976931348623157e+308);
    EXPECT_EQ(q->non_zero_square_term, 0);
    EXPECT_NE(q->methods->normal, nullptr);
    EXPECT_NE(q->methods->invert, nullptr);
}

TEST_F(QuadricTest, UnitSphereFromOutsideHitsAtFourAndSix) {
    Quadric* q = sphere();
    Ray ray = make_ray({0, 0, -5}, {0, 0, 1});
    double d1 = 0, d2 = 0;
    ASSERT_TRUE(intersect_quadric(ray, q, d1, d2, t.ctx));
    // a = 1, b = -10, c = 24: with a > 0 the first root is the far one.
    EXPECT_EQ(d1, 6.0);
    EXPECT_EQ(d2, 4.0);
    EXPECT_EQ(ray.quadric_terms_valid, 1);

    bool returned = false;
    // The two roots above came back unsorted, but the collected hits are nearest first. The
    // counters go up once per ray tested, not once per root: two calls with two depths each give 2
    // tests and 2 hits.
    auto hits = t.hits(q, ray, &returned);
    EXPECT_TRUE(returned);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].depth, 4.0);
    EXPECT_EQ(hits[1].depth, 6.0);
    EXPECT_EQ(hits[0].shape, q);
    EXPECT_EQ(hits[0].point.z, -1.0);
    EXPECT_EQ(t.stats.quadric_tests, 2);
    EXPECT_EQ(t.stats.quadric_hits, 2);
}

struct Ray_Case {
    const char* name;
    Vector origin, direction;
    std::vector<double> depths;
};

TEST_F(QuadricTest, RangeCheckKeepsOnlyDepthsAhead) {
    const Ray_Case cases[] = {
        {"from the centre", {0, 0, 0}, {0, 0, 1}, {1.0}},
        {"sphere behind", {0, 0, -5}, {0, 0, -1}, {}},
        {"passes beside", {0, 2, -5}, {0, 0, 1}, {}},
        {"beyond the far limit", {0, 0, -2e7}, {0, 0, 1}, {}},
    };
    // From the centre the roots are 1 and -1, and only the one ahead stays. Facing away they are
    // -4 and -6. The ray passing beside has a = 1, b = -10, c = 28, so b^2 - 4ac is -12 and there
    // is no root. Depths near 2e7 are out of range and add nothing to the hit counter.
    for (const Ray_Case& c : cases) {
        Ray ray = make_ray(c.origin, c.direction);
        EXPECT_EQ(t.depths(sphere(), ray), c.depths) << c.name;
    }
    EXPECT_EQ(t.stats.quadric_tests, 4);
    EXPECT_EQ(t.stats.quadric_hits, 1);
}

TEST_F(QuadricTest, PlaneWrittenAsQuadricGivesOneHit) {
    // y - 2 = 0: no second-degree terms, so the linear case applies.
    Quadric* q = new_quadric(arena);
    // non_zero_square_term stays 0, matching the zero square terms. Along the ray Q is t - 2,
    // which gives the single depth 2.
    q->square_terms = {0, 0, 0};
    q->linear_terms = {0, 1, 0};
    q->constant = -2.0;
    Ray ray = make_ray({0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(t.depths(q, ray), std::vector<double>{2.0});

    // Q constant along the ray (a = 0, b = 0) is a miss.
    Ray along = make_ray({0, 0, 0}, {1, 0, 0});
    EXPECT_TRUE(t.depths(q, along).empty());
}

TEST_F(QuadricTest, ReadsTheProductsCachedInTheRay) {
    Quadric* q = sphere();
    Ray ray = make_ray({0, 0, -5}, {0, 0, 1});
    compute_quadric_terms(ray);
    // Move the ray without clearing the flag: the stale products still rule
    // the second-degree terms.
    ray.origin = {0, 0, -3};
    // The true depths from z = -3 are 4 and 2, but the cached products still describe z = -5 and
    // give 6 and 4. Code that changes a ray must therefore clear quadric_terms_valid.
    double d1 = 0, d2 = 0;
    ASSERT_TRUE(intersect_quadric(ray, q, d1, d2, t.ctx));
    EXPECT_EQ(d1, 6.0);
    EXPECT_EQ(d2, 4.0);
}

TEST_F(QuadricTest, PrimaryRayKeepsTheOriginPartOfTheConstant) {
    Quadric* q = sphere();
    Ray primary = make_ray({0, 0, -5}, {0, 0, 1});
    t.ctx.primary_ray = &primary;
    double d1 = 0, d2 = 0;
    // Stores Q at the origin of the ray: 25 - 1 = 24.
    quadric_methods.prepare(q, primary.origin);
    EXPECT_EQ(q->vp_constant, 24.0);
    ASSERT_TRUE(intersect_quadric(primary, q, d1, d2, t.ctx));
    EXPECT_EQ(d2, 4.0);
    EXPECT_EQ(q->vp_constant, 24.0);

    // Another ray neither reads nor writes the cache.
    Ray other = make_ray({0, 0, -3}, {0, 0, 1});
    ASSERT_TRUE(intersect_quadric(other, q, d1, d2, t.ctx));
    EXPECT_EQ(d2, 2.0);
    EXPECT_EQ(q->vp_constant, 24.0);

    // The primary ray keeps using the stored value even when J changes.
    q->constant = -4.0;
    ASSERT_TRUE(intersect_quadric(primary, q, d1, d2, t.ctx));
    EXPECT_EQ(d2, 4.0);
}

TEST_F(QuadricTest, TranslationMovesTheInside) {
    Quadric* before = sphere();
    Quadric* after = sphere(1.0, {1, 0, 0});
    const Vector points[] = {{0, 0, 0},     {0.9, 0, 0}, {1.1, 0, 0},
                             {0, 0.7, 0.7}, {-2, 0, 0},  {0.3, -0.2, 0.5}};
    for (const Vector& p : points)
        EXPECT_EQ(inside(after, vector_add(p, {1, 0, 0})), inside(before, p))
            << p.x << " " << p.y << " " << p.z;
    // (x - 1)^2 - 1 expands to x^2 - 2x + 0, hence -2 and 0.
    EXPECT_EQ(after->linear_terms.x, -2.0);
    EXPECT_EQ(after->constant, 0.0);
}

TEST_F(QuadricTest, InsideHasTheSurfaceTolerance) {
    Quadric* q = sphere();
    EXPECT_TRUE(inside(q, {1, 0, 0}));
    // The tolerance of 0.001 applies to the value of Q, not to the distance from the surface. Q is
    // 0.0009 here and 0.0011 on the next line, while the points themselves are only about 0.00045
    // and 0.00055 outside the sphere.
    EXPECT_TRUE(inside(q, {std::sqrt(1.0009), 0, 0}));
    EXPECT_FALSE(inside(q, {std::sqrt(1.0011), 0, 0}));
}

TEST_F(QuadricTest, InvertExchangesInsideAndOutside) {
    Quadric* q = sphere();
    // Every coefficient changes sign, so at (2, 0, 0) Q goes from 3 to -3.
    q->methods->invert(q);
    EXPECT_EQ(q->square_terms.x, -1.0);
    EXPECT_EQ(q->constant, 1.0);
    EXPECT_TRUE(inside(q, {2, 0, 0}));
    EXPECT_FALSE(inside(q, {0, 0, 0}));
}

TEST_F(QuadricTest, ScalingAndRotationRewriteTheCoefficients) {
    Quadric* ellipsoid = sphere();
    // Stretching x by 2 replaces x with x / 2, so its square term becomes 1/4 and the constant
    // stays. At x = 1.9 Q is 0.9025 - 1, still inside.
    ellipsoid->methods->scale(ellipsoid, {2, 1, 1});
    EXPECT_EQ(ellipsoid->square_terms.x, 0.25);
    EXPECT_EQ(ellipsoid->square_terms.y, 1.0);
    EXPECT_EQ(ellipsoid->constant, -1.0);
    EXPECT_TRUE(inside(ellipsoid, {1.9, 0, 0}));
    EXPECT_FALSE(inside(ellipsoid, {0, 1.1, 0}));

    // The cylinder x^2 + y^2 = 1 about z, turned about x, lies along y.
    Quadric* cylinder = sphere();
    cylinder->square_terms.z = 0.0;
    cylinder->methods->rotate(cylinder, {90, 0, 0});
    EXPECT_NEAR(cylinder->square_terms.y, 0.0, 1e-9);
    EXPECT_NEAR(cylinder->square_terms.z, 1.0, 1e-9);
    EXPECT_TRUE(inside(cylinder, {0, 50, 0.5}));
    EXPECT_FALSE(inside(cylinder, {0, 0, 1.5}));
}

TEST_F(QuadricTest, NormalIsTheUnitGradient) {
    Quadric* q = sphere(4.0, {1, 0, 0});
    Vector n;
    // The point is on the sphere of radius 2 about (1, 0, 0). The gradient there is (2x - 2, 2y,
    // 2z) = (0, 0, -4), which scales to (0, 0, -1).
    q->methods->normal(n, q, {1, 0, -2}, t.ctx);
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.y, 0.0);
    EXPECT_EQ(n.z, -1.0);
}

TEST_F(QuadricTest, NormalAtTheApexOfAConeIsFinite) {
    Quadric* cone = new_quadric(arena);
    cone->square_terms = {1, 1, -1};
    cone->constant = 0.0;
    cone->non_zero_square_term = 1;
    Vector n;
    // At the apex the gradient is zero and cannot be normalised, so the method falls back to +y.
    cone->methods->normal(n, cone, {0, 0, 0}, t.ctx);
    EXPECT_EQ(n.x, 0.0);
    EXPECT_EQ(n.y, 1.0);
    EXPECT_EQ(n.z, 0.0);
}

TEST_F(QuadricTest, CopyTakesEveryFieldButTheLink) {
    Quadric* q = sphere(1.0, {1, 2, 3});
    // Linking the quadric to itself makes the link non-null, so a copy that kept it would fail the
    // check below.
    q->next_shape = q;
    auto* copy = static_cast<Quadric*>(q->methods->copy(q, arena));
    EXPECT_NE(copy, q);
    EXPECT_EQ(copy->next_shape, nullptr);
    EXPECT_EQ(copy->methods, &quadric_methods);
    EXPECT_EQ(copy->linear_terms.z, q->linear_terms.z);
    EXPECT_EQ(copy->constant, q->constant);
    EXPECT_EQ(copy->non_zero_square_term, 1);
}

}  // namespace
