/*
 * Builds triangles in a scene's arena and checks them through the method table each record
 * carries, so the calls go the way they would for a shape of unknown kind. The vertices are filled
 * in first and compute_triangle then derives plane, flags and, for smooth triangles, interpolation
 * data; nothing else in the record may be relied on before that call. Most expectations start from
 * the right triangle with legs along x and y in the plane z = 0, seen by rays from z = -5, so a
 * plain hit lies at depth 5. Arena, context and counters live in the fixture, which GoogleTest
 * builds afresh for each test.
 */
#include "geometry/triangle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_context.h"

namespace {

// A tolerance of 0.0 demands equality, since EXPECT_NEAR accepts a difference no larger than its
// bound; the default leaves room for rounding in normalised vectors.
void expect_vector(const Vector& actual, const Vector& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The vector must not be zero: 1.0 / 0 is infinite and would turn zero components into NaN.
Vector normalized(const Vector& v) { return vector_scale(v, 1.0 / vector_length(v)); }

// Masks out the axis bits and shifts them down, giving 0, 1 or 2 for x, y or z; the inverted flag
// shares the same word and must not leak in.
int dominant(const Triangle* t) {
    return (t->triangle_flags & TRIANGLE_DOMINANT_AXIS_MASK) >> TRIANGLE_DOMINANT_AXIS_SHIFT;
}

struct TriangleTest : testing::Test {
    Test_Context t;
    // Refers into t, so it has to stay declared after it: members are initialised in declaration
    // order.
    Record_Store& arena = t.scene.arena;

    // For sound triangles, as it expects compute_triangle to return 1. The vertices in the result
    // may stand in another order than a, b, c, because computing can exchange the first two.
    Triangle* triangle(Vector a, Vector b, Vector c) {
        Triangle* tri = new_triangle(arena);
        tri->vertex_1 = a;
        tri->vertex_2 = b;
        tri->vertex_3 = c;
        EXPECT_EQ(compute_triangle(tri), 1);
        return tri;
    }

    // Vertex normals given as the parser stores them: the first, then differences.
    Smooth_Triangle* smooth(Vector a, Vector na, Vector b, Vector nb, Vector c, Vector nc) {
        Smooth_Triangle* tri = new_smooth_triangle(arena);
        tri->vertex_1 = a;
        tri->vertex_2 = b;
        tri->vertex_3 = c;
        tri->normal_1 = na;
        // Both differences are taken from na, before compute_triangle, which may move another
        // normal into first place and then has to restate the differences against it.
        tri->normal_2_delta = vector_sub(nb, na);
        tri->normal_3_delta = vector_sub(nc, na);
        EXPECT_EQ(compute_triangle(tri), 1);
        return tri;
    }

    Triangle* unit() { return triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}); }

    Vector normal_at(Triangle* tri, const Vector& p) {
        Vector n;
        tri->methods->normal(n, tri, p, t.ctx);
        return n;
    }

    std::vector<double> depths_from(Triangle* tri, Vector origin, Vector direction = {0, 0, 1}) {
        Ray ray = make_ray(origin, direction);
        return t.depths(tri, ray);
    }
};

TEST_F(TriangleTest, ComputeGivesUnitNormalDistanceAndDominantAxis) {
    Triangle* tri = unit();
    EXPECT_EQ(tri->kind, TRIANGLE_KIND);
    // The normal points against the right-hand rule: (b - a) x (c - a) is (0, 0, 1) here and the
    // stored one is (0, 0, -1).
    expect_vector(tri->normal_vector, {0, 0, -1}, 0.0);
    EXPECT_EQ(tri->distance, 0.0);
    EXPECT_EQ(dominant(tri), 2);
    expect_vector(tri->vertex_1, {0, 0, 0}, 0.0);  // no exchange
    expect_vector(tri->vertex_2, {1, 0, 0}, 0.0);
    EXPECT_EQ(tri->triangle_flags & TRIANGLE_INVERTED, 0);
}

// Ties are worth fixing because the dominant axis is the one the edge tests drop. For (1, 1, 0) x
// and y are equally large and the later, y, wins; for (1, 1, 1) it is z.
TEST_F(TriangleTest, DominantAxisTiesGoToTheLaterAxis) {
    struct Case {
        Vector a, b, c;
        int axis;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},   // normal along x
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1},   // along y
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2},   // (1, 1, 1): all equal
        {{0, 0, 0}, {1, -1, 0}, {0, 0, 1}, 1},  // (1, 1, 0): x ties y
        {{0, 0, 0}, {0, 1, -1}, {1, 0, 0}, 2},  // (0, 1, 1): y ties z
    };
    for (const Case& c : cases) EXPECT_EQ(dominant(triangle(c.a, c.b, c.c)), c.axis);
}

// A return of 0 must come with the plane distance still 0 and the vertices where they were. The
// tiny case has three distinct corners, but its legs of 1e-5 give a cross product of length 1e-10,
// too short to be normalised.
TEST_F(TriangleTest, DegenerateTrianglesAreReportedAndLeftAlone) {
    struct Case {
        const char* name;
        Vector a, b, c;
    } cases[] = {
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
        {"first two equal", {1, 2, 3}, {1, 2, 3}, {0, 1, 0}},
        {"last two equal", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        {"tiny", {0, 0, 0}, {1e-5, 0, 0}, {0, 1e-5, 0}},
    };
    for (const Case& c : cases) {
        Triangle* tri = new_triangle(arena);
        tri->vertex_1 = c.a;
        tri->vertex_2 = c.b;
        tri->vertex_3 = c.c;
        EXPECT_EQ(compute_triangle(tri), 0) << c.name;
        // A normalised vector would have length 1, so the small bound shows that the raw cross
        // product was not scaled up.
        EXPECT_LT(vector_length(tri->normal_vector), 1e-9) << c.name;
        EXPECT_EQ(tri->distance, 0.0) << c.name;
        EXPECT_EQ(tri->vertex_1.x, c.a.x) << c.name;
    }
}

// Inverting swaps inside and outside within the plane: the inverted triangle is hit where the
// plain one is missed, and the other way round. One side of the triangle fails in each of the
// three misses, and the ray through vertex 1 shows that the border counts as inside.
TEST_F(TriangleTest, RayTestsOfThePlainAndTheInvertedTriangle) {
    struct Case {
        const char* name;
        Vector origin, direction;
        bool hit;  // for the plain triangle; the inverted one is the opposite
    } cases[] = {
        {"through the middle", {0.25, 0.25, -5}, {0, 0, 1}, true},
        {"beside, edge 2 fails", {2, 2, -5}, {0, 0, 1}, false},
        {"beside, edge 1 fails", {0.5, -1, -5}, {0, 0, 1}, false},
        {"beside, edge 3 fails", {-1, 0.5, -5}, {0, 0, 1}, false},
        {"at vertex 1", {0, 0, -5}, {0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        Triangle* plain = unit();
        Triangle* inverted = unit();
        // Inverts a triangle of its own, since the method changes the record in place and plain
        // must keep its flag.
        inverted->methods->invert(inverted);
        EXPECT_EQ(depths_from(plain, c.origin, c.direction).size(), c.hit ? 1u : 0u) << c.name;
        EXPECT_EQ(depths_from(inverted, c.origin, c.direction).size(), c.hit ? 0u : 1u) << c.name;
    }
    EXPECT_EQ(depths_from(unit(), {0.25, 0.25, -5}), std::vector<double>{5.0});
}

// These misses are decided by the plane alone, before inside or outside matters, so the inverted
// flag must not turn them into hits.
TEST_F(TriangleTest, RaysInThePlaneOrAwayFromItMissEvenWhenInverted) {
    for (bool invert : {false, true}) {
        Triangle* tri = unit();
        if (invert) tri->methods->invert(tri);
        EXPECT_TRUE(depths_from(tri, {0.25, 0.25, 0}, {1, 0, 0}).empty());
        // Nearly parallel: the ray would reach the plane after about 1 / 0.0009, or 1111 units,
        // far outside the triangle. The inverted triangle would be hit there, so its miss shows
        // that such flat angles are refused.
        EXPECT_TRUE(depths_from(tri, {0.25, 0.25, -1}, normalized({1, 0, 0.0009})).empty());
        // Here the plain triangle is the telling one: the line does pass through its middle, but
        // at a depth of -5, behind the origin.
        EXPECT_TRUE(depths_from(tri, {0.25, 0.25, -5}, {0, 0, -1}).empty());
    }
}

// A test is counted for every ray, even one parallel to the plane, while a hit is counted just for
// the first of the three.
TEST_F(TriangleTest, CountsTestsAndHits) {
    Triangle* tri = unit();
    depths_from(tri, {0.25, 0.25, -5});
    depths_from(tri, {2, 2, -5});
    depths_from(tri, {0.25, 0.25, 0}, {1, 0, 0});
    EXPECT_EQ(t.stats.triangle_tests, 3);
    EXPECT_EQ(t.stats.triangle_hits, 1);
}

TEST_F(TriangleTest, HitCarriesPointShapeAndParent) {
    Triangle* tri = unit();
    Object owner;
    // The hit reports the parent as its object, so the pointer has to be set before the ray is
    // traced.
    tri->parent = &owner;
    Ray ray = make_ray({0.25, 0.25, -5}, {0, 0, 1});
    auto hits = t.hits(tri, ray);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].shape, tri);
    EXPECT_EQ(hits[0].object, &owner);
    expect_vector(hits[0].point, {0.25, 0.25, 0}, 0.0);
}

// prepare stores the numerator of the depth for the eye point, the negated sum of normal · origin
// and distance: -(5 + 0) = -5. Divided by normal · direction, which is -1, it gives depth 5.
TEST_F(TriangleTest, PrimaryRayKeepsItsNumerator) {
    Triangle* tri = unit();
    Ray primary = make_ray({0.25, 0.25, -5}, {0, 0, 1});
    // The primary ray is known by being the one the context points to, not by its values; a second
    // ray with equal origin and direction is computed in full.
    t.ctx.primary_ray = &primary;
    tri->methods->prepare(tri, primary.origin);
    EXPECT_EQ(tri->vp_normal_dot_origin, -5.0);
    EXPECT_EQ(t.depths(tri, primary), std::vector<double>{5.0});
    EXPECT_EQ(tri->vp_normal_dot_origin, -5.0);
    // The kept value outlives a change of the plane.
    tri->distance = 1.0;
    // Still 5 although the plane has moved: the stored numerator is used, so whoever changes the
    // plane must call prepare again before tracing primary rays.
    EXPECT_EQ(t.depths(tri, primary), std::vector<double>{5.0});
    Ray other = make_ray({0.25, 0.25, -5}, {0, 0, 1});
    // The full calculation sees the new distance: (5 + 1) / 1 = 6.
    EXPECT_EQ(t.depths(tri, other), std::vector<double>{6.0});
}

// The same triangle as unit() with its last two corners swapped, so its winding is reversed. The
// first two vertices trade places to restore the order for the edge tests, while the normal keeps
// the sign of the order given.
TEST_F(TriangleTest, VerticesAreExchangedIntoTheOrderTheEdgeTestsExpect) {
    Triangle* tri = triangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    expect_vector(tri->normal_vector, {0, 0, 1}, 0.0);
    expect_vector(tri->vertex_1, {0, 1, 0}, 0.0);
    expect_vector(tri->vertex_2, {0, 0, 0}, 0.0);
    EXPECT_EQ(depths_from(tri, {0.25, 0.25, -5}), std::vector<double>{5.0});
    EXPECT_TRUE(depths_from(tri, {2, 2, -5}).empty());
}

// A triangle encloses no volume, so even points on it, at a corner or off the plane are outside,
// and inverting does not change that.
TEST_F(TriangleTest, InsideIsAlwaysFalse) {
    Triangle* tri = unit();
    Triangle* inverted = unit();
    inverted->methods->invert(inverted);
    for (Vector p : {Vector{0.25, 0.25, 0}, Vector{0, 0, 0}, Vector{5, 5, 5}}) {
        EXPECT_FALSE(tri->methods->inside(p, tri, t.ctx));
        EXPECT_FALSE(inverted->methods->inside(p, inverted, t.ctx));
    }
}

TEST_F(TriangleTest, InvertTwiceRestores) {
    Triangle* tri = unit();
    tri->methods->invert(tri);
    EXPECT_NE(tri->triangle_flags & TRIANGLE_INVERTED, 0);
    tri->methods->invert(tri);
    EXPECT_EQ(tri->triangle_flags & TRIANGLE_INVERTED, 0);
}

TEST_F(TriangleTest, TranslateMovesPlaneAndVertices) {
    Triangle* tri = unit();
    tri->methods->translate(tri, {1, 1, 2});
    // The distance is minus normal · vertex: with normal (0, 0, -1) and z = 2 that is 2, and a ray
    // from z = -5 travels 7.
    EXPECT_EQ(tri->distance, 2.0);
    expect_vector(tri->vertex_3, {1, 2, 2}, 0.0);
    EXPECT_EQ(depths_from(tri, {1.25, 1.25, -5}), std::vector<double>{7.0});
    EXPECT_TRUE(depths_from(tri, {0.25, 0.25, -5}).empty());
}

TEST_F(TriangleTest, RotateTurnsTheTriangle) {
    // About y by 90: (1, 0, 0) goes to (0, 0, 1) with the row-vector convention.
    Triangle* tri = unit();
    tri->methods->rotate(tri, {0, 90, 0});
    // The corners now lie in the plane x = 0, so the axis dropped by the edge tests has to change
    // from z to x; a stale one would flatten the triangle to a line.
    EXPECT_EQ(dominant(tri), 0);
    EXPECT_NEAR(std::fabs(tri->normal_vector.x), 1.0, 1e-9);
    Ray ray = make_ray({-5, 0.25, 0.25}, {1, 0, 0});
    auto d = t.depths(tri, ray);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0], 5.0, 1e-9);
}

TEST_F(TriangleTest, ScaleMovesVerticesAndKeepsAUnitNormal) {
    Triangle* tri = triangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
    tri->methods->scale(tri, {2, 2, 3});
    expect_vector(tri->normal_vector, {0, 0, -1}, 0.0);
    EXPECT_DOUBLE_EQ(tri->distance, 3.0);
    expect_vector(tri->vertex_2, {2, 0, 3}, 0.0);
    // (1.5, 0.25) is inside thanks to the scaling: 1.5 / 2 + 0.25 / 2 = 0.875 is below 1, while in
    // the old size 1.75 would be outside.
    EXPECT_EQ(depths_from(tri, {1.5, 0.25, -5}), std::vector<double>{8.0});
}

// Negative factors can reverse the winding against the normal, which would make the edge tests
// take the inside for the outside. The scaled triangle must be computed again, exchange included.
TEST_F(TriangleTest, MirroringScaleKeepsTheTriangleVisible) {
    for (Vector s : {Vector{-1, 1, 1}, Vector{1, -2, 1}, Vector{-1, -1, -1}}) {
        Triangle* tri = unit();
        tri->methods->scale(tri, s);
        Vector inside_point = vector_multiply({0.25, 0.25, 0}, s);
        // The triangle stays in z = 0 under any factor, so the ray can start at z = -5 in all
        // three cases.
        Vector origin = {inside_point.x, inside_point.y, -5};
        EXPECT_EQ(depths_from(tri, origin).size(), 1u) << s.x << " " << s.y << " " << s.z;
        Vector outside_point = vector_multiply({2, 2, 0}, s);
        EXPECT_TRUE(depths_from(tri, {outside_point.x, outside_point.y, -5}).empty());
    }
}

TEST_F(TriangleTest, CopyIsIndependent) {
    Triangle* tri = unit();
    // A non-null link in the source shows that the copy is not left hooked into the source's list.
    tri->next_shape = tri;
    auto* copy = static_cast<Triangle*>(tri->methods->copy(tri, arena));
    EXPECT_EQ(copy->next_shape, nullptr);
    EXPECT_EQ(copy->methods, &triangle_methods);
    copy->methods->translate(copy, {0, 0, 1});
    EXPECT_EQ(tri->vertex_1.z, 0.0);

    Smooth_Triangle* s =
        smooth({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {1, 0, -1}, {0, 1, 0}, {0, 1, -1});
    auto* smooth_copy = static_cast<Smooth_Triangle*>(s->methods->copy(s, arena));
    EXPECT_EQ(smooth_copy->kind, SMOOTH_TRIANGLE_KIND);
    expect_vector(smooth_copy->perp, s->perp, 0.0);
    expect_vector(smooth_copy->normal_3_delta, s->normal_3_delta, 0.0);
}

TEST_F(TriangleTest, FlatNormalIsTheStoredOne) {
    Triangle* tri = unit();
    expect_vector(normal_at(tri, {0.25, 0.25, 0}), {0, 0, -1}, 0.0);
}

TEST_F(TriangleTest, SmoothTriangleCountsLikeATriangle) {
    Smooth_Triangle* s =
        smooth({0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, -1});
    EXPECT_EQ(depths_from(s, {0.25, 0.25, -5}), std::vector<double>{5.0});
    EXPECT_EQ(t.stats.triangle_tests, 1);
    EXPECT_EQ(t.stats.triangle_hits, 1);
}

// With perp = (0.5, 1, 0), the product (p - vertex_1) · perp is 0 at vertex_1 and 1 along the
// whole far edge, so it tells how far a point lies between the two.
TEST_F(TriangleTest, SmoothInterpolationData) {
    Smooth_Triangle* s =
        smooth({0, 0, 0}, {0, 0, -1}, {2, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, -1});
    // Far edge from (2, 0, 0) to (0, 1, 0): longest along x.
    EXPECT_EQ(
        (s->triangle_flags & TRIANGLE_INTERPOLATION_AXIS_MASK) >> TRIANGLE_INTERPOLATION_AXIS_SHIFT,
        0);
    // Vertex 3 minus vertex 2 along the interpolation axis: 0 - 2.
    EXPECT_EQ(s->base_delta, -2.0);
    EXPECT_NEAR(vector_dot(vector_sub(s->vertex_2, s->vertex_1), s->perp), 1.0, 1e-12);
    EXPECT_NEAR(vector_dot(vector_sub(s->vertex_3, s->vertex_1), s->perp), 1.0, 1e-12);
    EXPECT_NEAR(vector_dot(vector_sub({1, 0.5, 0}, s->vertex_1), s->perp), 1.0, 1e-12);
}

// The shared normal has length 2, which tells the two paths apart: a blended normal comes back
// with length 1, the one at vertex_1 with length 2.
TEST_F(TriangleTest, EqualVertexNormalsGiveThatNormalEverywhereButAtVertexOne) {
    Vector n{0, 0, -2};
    Smooth_Triangle* s = smooth({0, 0, 0}, n, {1, 0, 0}, n, {0, 1, 0}, n);
    for (Vector p : {Vector{0.25, 0.25, 0}, Vector{1, 0, 0}, Vector{0, 1, 0}, Vector{0.5, 0.5, 0}})
        expect_vector(normal_at(s, p), {0, 0, -1});
    // Exactly at vertex_1: as stored, not normalised.
    expect_vector(normal_at(s, {0, 0, 0}), n, 0.0);
}

TEST_F(TriangleTest, SmoothNormalsAtTheVerticesAreTheirOwn) {
    Vector n1{0, -1, -1}, n2{1, 0, -1}, n3{-1, 1, -2};
    Smooth_Triangle* s = smooth({0, 0, 0}, n1, {1, 0, 0}, n2, {0, 1, 0}, n3);
    expect_vector(normal_at(s, {1, 0, 0}), normalized(n2));
    expect_vector(normal_at(s, {0, 1, 0}), normalized(n3));
    // Halfway along the far edge: the mean of n2 and n3.
    expect_vector(normal_at(s, {0.5, 0.5, 0}), normalized(vector_add(n2, n3)));
}

// A normal has to travel with its corner. After the exchange nb comes first and the differences
// count from it: for corner a that is na - nb = (-1, -1, 0).
TEST_F(TriangleTest, VertexNormalsFollowTheirVerticesThroughTheExchange) {
    // Given in the order that compute_triangle exchanges.
    Vector a{0, 0, 0}, b{0, 1, 0}, c{1, 0, 0};
    Vector na{0, -1, -1}, nb{1, 0, -1}, nc{-1, 1, -2};
    Smooth_Triangle* s = smooth(a, na, b, nb, c, nc);
    expect_vector(s->vertex_1, b, 0.0);
    expect_vector(s->vertex_2, a, 0.0);
    expect_vector(s->normal_1, nb, 0.0);
    expect_vector(normal_at(s, b), nb, 0.0);  // at vertex_1: as stored
    expect_vector(normal_at(s, a), normalized(na));
    expect_vector(normal_at(s, c), normalized(nc));
}

// Corner (1, 0, 0) goes to (0, -1, 0) and its normal (1, 0, -1) to (0, -1, -1), so corners and
// normals must turn together.
TEST_F(TriangleTest, RotatingASmoothTriangleTurnsItsNormals) {
    Vector n1{0, 0, -1}, n2{1, 0, -1}, n3{0, 1, -1};
    Smooth_Triangle* s = smooth({0, 0, 0}, n1, {1, 0, 0}, n2, {0, 1, 0}, n3);
    s->methods->rotate(s, {0, 0, 90});
    // About z by 90: (x, y, z) goes to (y, -x, z) with the row-vector convention.
    expect_vector(normal_at(s, {0, -1, 0}), normalized({0, -1, -1}), 1e-9);
    expect_vector(normal_at(s, {1, 0, 0}), normalized({1, 0, -1}), 1e-9);
}

// Dividing keeps a normal perpendicular to a stretched surface. With factors (2, 1, 4), n2 = (1,
// 0, -1) becomes (0.5, 0, -0.25) before it is normalised.
TEST_F(TriangleTest, ScalingASmoothTriangleScalesItsNormalsByTheInverseFactors) {
    Vector n1{0, 0, -1}, n2{1, 0, -1}, n3{0, 1, -1};
    Vector s{2, 1, 4};
    Smooth_Triangle* tri = smooth({0, 0, 0}, n1, {1, 0, 0}, n2, {0, 1, 0}, n3);
    tri->methods->scale(tri, s);
    auto through_inverse = [&](const Vector& n) { return Vector{n.x / s.x, n.y / s.y, n.z / s.z}; };
    expect_vector(normal_at(tri, {2, 0, 0}), normalized(through_inverse(n2)));
    expect_vector(normal_at(tri, {0, 1, 0}), normalized(through_inverse(n3)));
    expect_vector(normal_at(tri, {1, 0.5, 0}),
                  normalized(vector_add(through_inverse(n2), through_inverse(n3))));
    // perp must be derived again from the scaled corners; the old one would give 2 instead of 1
    // here.
    EXPECT_NEAR(vector_dot(vector_sub({2, 0, 0}, tri->vertex_1), tri->perp), 1.0, 1e-12);
    EXPECT_EQ(depths_from(tri, {0.5, 0.25, -5}), std::vector<double>{5.0});
}

// The mirror reverses the winding, so scaling leads to an exchange: the corner that was second
// comes first, with its normal (1, 0, -1) turned into (-1, 0, -1).
TEST_F(TriangleTest, MirroringASmoothTriangleKeepsNormalsWithTheirVertices) {
    Vector n1{0, 0, -1}, n2{1, 0, -1}, n3{0, 1, -1};
    Smooth_Triangle* tri = smooth({0, 0, 0}, n1, {1, 0, 0}, n2, {0, 1, 0}, n3);
    tri->methods->scale(tri, {-1, 1, 1});
    EXPECT_EQ(depths_from(tri, {-0.25, 0.25, -5}), std::vector<double>{5.0});
    // (-1, 0, 0) is vertex_1 now, so its normal comes back as stored.
    expect_vector(tri->vertex_1, {-1, 0, 0}, 0.0);
    expect_vector(normal_at(tri, {-1, 0, 0}), {-1, 0, -1}, 0.0);
    expect_vector(normal_at(tri, {0, 0, 0}), n1);
    expect_vector(normal_at(tri, {0, 1, 0}), normalized(n3));
}

}  // namespace
