// The triangle ray test keeps the axes of its projection beside the vertices
// and the smooth normal its interpolation data, and the test turns some
// misses away before the division. Here both are held, bit for bit, against
// the same arithmetic done from the vertices on every call, over random
// triangles, transforms and rays, near-tolerance depths and non-finite
// values included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "geometry/triangle.h"
#include "support/test_context.h"

namespace {

constexpr double TOLERANCE = 0.001;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

double axis_value(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

struct UV {
    double u, v;
};

UV project(const Vector& p, int axis) {
    switch (axis) {
        case 0:
            return {p.y, p.z};
        case 1:
            return {p.x, p.z};
        default:
            return {p.x, p.y};
    }
}

// The ray test worked out from the vertices.
bool plain_test(const Ray& ray, const Triangle* t, double& depth) {
    double numerator = (vector_dot(t->normal_vector, ray.origin) + t->distance) * -1.0;
    double n = vector_dot(t->normal_vector, ray.direction);
    if (-TOLERANCE < n && n < TOLERANCE) return false;
    double d = numerator / n;
    if (d < TOLERANCE || d > 1.0e7) return false;
    int axis = (t->triangle_flags & TRIANGLE_DOMINANT_AXIS_MASK) >> TRIANGLE_DOMINANT_AXIS_SHIFT;
    UV o = project(ray.origin, axis), dir = project(ray.direction, axis);
    double u = o.u + d * dir.u, v = o.v + d * dir.v;
    UV p1 = project(t->vertex_1, axis), p2 = project(t->vertex_2, axis),
       p3 = project(t->vertex_3, axis);
    bool within = (p2.u - u) * (p2.v - p1.v) >= (p2.v - v) * (p2.u - p1.u) &&
                  (p3.u - u) * (p3.v - p2.v) >= (p3.v - v) * (p3.u - p2.u) &&
                  (p1.u - u) * (p1.v - p3.v) >= (p1.v - v) * (p1.u - p3.u);
    if (within == ((t->triangle_flags & TRIANGLE_INVERTED) != 0)) return false;
    depth = d;
    return true;
}

// The smooth normal worked out from the vertices (no normal pattern here).
Vector plain_normal(const Smooth_Triangle* t, const Vector& point) {
    Vector from_first = vector_sub(point, t->vertex_1);
    double d = vector_dot(from_first, t->perp);
    if (d < 1.0e-9) return t->normal_1;
    Vector on_edge =
        vector_add(t->vertex_1, {from_first.x / d, from_first.y / d, from_first.z / d});
    int axis =
        (t->triangle_flags & TRIANGLE_INTERPOLATION_AXIS_MASK) >> TRIANGLE_INTERPOLATION_AXIS_SHIFT;
    double f = axis_value(vector_sub(on_edge, t->vertex_2), axis) / t->base_delta;
    Vector along = vector_add(t->normal_2_delta,
                              vector_scale(vector_sub(t->normal_3_delta, t->normal_2_delta), f));
    return vector_normalize(vector_add(t->normal_1, vector_scale(along, d)));
}

bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

void expect_same(const Vector& a, const Vector& b, const char* what, int round) {
    EXPECT_TRUE(same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z))
        << what << " round " << round << ": " << a.x << " " << a.y << " " << a.z << " vs " << b.x
        << " " << b.y << " " << b.z;
}

struct TriangleKeptValuesTest : testing::Test {
    Test_Context t;
    std::mt19937_64 random{20240611};

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    }
    Vector point(double r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r)}; }
    Vector direction() { return vector_normalize(point(1.0)); }

    Smooth_Triangle* random_triangle() {
        for (;;) {
            Smooth_Triangle* s = new_smooth_triangle(t.scene.arena);
            s->vertex_1 = point(3.0);
            s->vertex_2 = point(3.0);
            s->vertex_3 = point(3.0);
            Vector n1 = direction(), n2 = direction(), n3 = direction();
            s->normal_1 = n1;
            s->normal_2_delta = vector_sub(n2, n1);
            s->normal_3_delta = vector_sub(n3, n1);
            if (compute_triangle(s) == 1) return s;
        }
    }

    // Some of the transforms a scene may apply, mirroring scales among them.
    void transform(Triangle* tri) {
        const Shape_Methods* m = tri->methods;
        int steps = static_cast<int>(uniform(0.0, 4.0));
        for (int k = 0; k < steps; ++k) {
            switch (static_cast<int>(uniform(0.0, 3.0))) {
                case 0:
                    m->translate(tri, point(5.0));
                    break;
                case 1:
                    m->rotate(tri, point(180.0));
                    break;
                default: {
                    Vector s = {uniform(0.3, 3.0), uniform(0.3, 3.0), uniform(0.3, 3.0)};
                    if (uniform(0.0, 1.0) < 0.3) s.y = -s.y;
                    m->scale(tri, s);
                }
            }
        }
        if (uniform(0.0, 1.0) < 0.2) m->invert(tri);
    }

    // A ray aimed at a point near the triangle, from far off or from just off
    // its plane (depths around the tolerance), now and then non-finite.
    Ray random_ray(const Triangle* tri) {
        // A point of the plane, about the triangle.
        const Vector& n = tri->normal_vector;
        Vector offset = point(2.0);
        offset = vector_sub(offset, vector_scale(n, vector_dot(n, offset)));
        Vector target = vector_add(
            vector_scale(vector_add(tri->vertex_1, vector_add(tri->vertex_2, tri->vertex_3)),
                         1.0 / 3.0),
            offset);
        Ray ray;
        double pick = uniform(0.0, 1.0);
        if (pick < 0.5) {
            ray.origin = vector_add(target, point(10.0));
            ray.direction = vector_normalize(vector_sub(target, ray.origin));
        } else if (pick < 0.9) {
            // From a point at about the tolerance from the plane, either side.
            double off = uniform(0.5, 1.5) * TOLERANCE * (uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0);
            ray.origin = vector_add(target, vector_scale(tri->normal_vector, off));
            ray.direction = vector_normalize(
                vector_add(vector_scale(tri->normal_vector, -off), point(0.3 * TOLERANCE)));
            if (uniform(0.0, 1.0) < 0.3) ray.direction = vector_scale(ray.direction, -1.0);
        } else {
            ray.origin = vector_add(target, point(5.0));
            ray.direction = direction();
            double odd[] = {INF, -INF, NOT_A_NUMBER, 1e305};
            double value = odd[static_cast<int>(uniform(0.0, 4.0))];
            switch (static_cast<int>(uniform(0.0, 3.0))) {
                case 0:
                    ray.origin.x = value;
                    break;
                case 1:
                    ray.direction.y = value;
                    break;
                default:
                    ray.direction = vector_scale(ray.direction, value);
            }
        }
        return ray;
    }
};

TEST_F(TriangleKeptValuesTest, RayTestMatchesTheVertices) {
    int hits = 0, near_tolerance = 0;
    for (int round = 0; round < 3000; ++round) {
        Smooth_Triangle* s = random_triangle();
        Triangle* tri = s;
        if (round % 2 == 0) {
            // A flat triangle of the same corners.
            tri = new_triangle(t.scene.arena);
            tri->vertex_1 = s->vertex_1;
            tri->vertex_2 = s->vertex_2;
            tri->vertex_3 = s->vertex_3;
            ASSERT_EQ(compute_triangle(tri), 1);
        }
        transform(tri);
        for (int k = 0; k < 20; ++k) {
            Ray ray = random_ray(tri);
            double expected = -1.0, actual = -1.0;
            const int64_t tests = t.stats.triangle_tests, found = t.stats.triangle_hits;
            const bool want = plain_test(ray, tri, expected);
            const bool got = intersect_triangle(ray, tri, actual, t.ctx);
            ASSERT_EQ(got, want) << "round " << round << " ray " << k;
            EXPECT_EQ(t.stats.triangle_tests, tests + 1);
            EXPECT_EQ(t.stats.triangle_hits, found + (want ? 1 : 0));
            if (want) {
                EXPECT_TRUE(same_bits(actual, expected)) << actual << " vs " << expected;
                ++hits;
            }
            // Planes met between the early margin and twice the tolerance.
            const double quotient = (vector_dot(tri->normal_vector, ray.origin) + tri->distance) *
                                    -1.0 / vector_dot(tri->normal_vector, ray.direction);
            if (quotient > 0.8 * TOLERANCE && quotient < 2 * TOLERANCE) ++near_tolerance;
        }
    }
    // The rays reach both answers and depths near the tolerance.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(near_tolerance, 1000);
}

TEST_F(TriangleKeptValuesTest, SmoothNormalMatchesTheVertices) {
    for (int round = 0; round < 3000; ++round) {
        Smooth_Triangle* s = random_triangle();
        transform(s);
        for (int k = 0; k < 10; ++k) {
            // Barycentric points, some beyond the edges, and vertex_1 itself.
            double a = uniform(-0.2, 1.2), b = uniform(-0.2, 1.2);
            Vector p =
                k == 0
                    ? s->vertex_1
                    : vector_add(s->vertex_1,
                                 vector_add(vector_scale(vector_sub(s->vertex_2, s->vertex_1), a),
                                            vector_scale(vector_sub(s->vertex_3, s->vertex_1), b)));
            Vector n;
            s->methods->normal(n, s, p, t.ctx);
            expect_same(n, plain_normal(s, p), "normal", round);
        }
    }
}

// Corners set by hand go through refresh_triangle before the test.
TEST_F(TriangleKeptValuesTest, RefreshFollowsFieldsSetByHand) {
    Triangle* tri = new_triangle(t.scene.arena);
    tri->vertex_1 = {0, 0, 0};
    tri->vertex_2 = {1, 0, 0};
    tri->vertex_3 = {0, 1, 0};
    ASSERT_EQ(compute_triangle(tri), 1);
    Ray ray = make_ray({2, 2, -1}, {0, 0, 1});
    double depth = 0.0;
    EXPECT_FALSE(intersect_triangle(ray, tri, depth, t.ctx));
    tri->vertex_2 = {4, 0, 0};
    tri->vertex_3 = {0, 4, 0};
    refresh_triangle(tri);
    EXPECT_TRUE(intersect_triangle(ray, tri, depth, t.ctx));
    EXPECT_EQ(depth, 1.0);
}

// A default triangle's kept projection is that of its default flags.
TEST_F(TriangleKeptValuesTest, DefaultsAgreeWithDefaultCorners) {
    Triangle fresh;
    Triangle refreshed;
    refresh_triangle(&refreshed);
    EXPECT_EQ(fresh.u_axis, refreshed.u_axis);
    EXPECT_EQ(fresh.v_axis, refreshed.v_axis);
}

// Infinite origins and directions give NaN depths that an inverted triangle
// reports as hits; the early answer leaves them to the division.
TEST_F(TriangleKeptValuesTest, NonFiniteRaysGoTheLongWay) {
    Triangle* tri = new_triangle(t.scene.arena);
    tri->vertex_1 = {0, 0, 0};
    tri->vertex_2 = {1, 0, 0};
    tri->vertex_3 = {0, 1, 0};
    ASSERT_EQ(compute_triangle(tri), 1);
    tri->methods->invert(tri);
    int nan_hits = 0;
    for (double oz : {INF, -INF, 1.0, -1.0, NOT_A_NUMBER}) {
        for (double dz : {INF, -INF, 1.0, -1.0, NOT_A_NUMBER}) {
            Ray ray = make_ray({0.25, 0.25, oz}, {0, 0, dz});
            double expected = -1.0, actual = -1.0;
            const bool want = plain_test(ray, tri, expected);
            ASSERT_EQ(intersect_triangle(ray, tri, actual, t.ctx), want) << oz << " " << dz;
            if (want) {
                EXPECT_TRUE(same_bits(actual, expected)) << oz << " " << dz;
            }
            if (want && std::isnan(expected)) ++nan_hits;
        }
    }
    EXPECT_GT(nan_hits, 0);
}

}  // namespace
