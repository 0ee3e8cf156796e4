#pragma once
// The ray test of flat and smooth triangles, inline so that the tracer's hot
// loops take it without a call; intersect_triangle is this same test.

#include <cmath>

#include "core/ray.h"
#include "core/statistics.h"
#include "core/tolerances.h"
#include "geometry/trace_context.h"
#include "geometry/triangle.h"

namespace triangle_detail {
inline constexpr double FINITE_LIMIT = 1.0e300;
// A component by its number, without a branch: the axis differs from one
// triangle to the next, and a switch on it was mispredicted.
inline constexpr double Vector::*COMPONENTS[3] = {&Vector::x, &Vector::y, &Vector::z};
inline double component(const Vector& v, uint8_t axis) { return v.*COMPONENTS[axis]; }

// A vertex in the projection.
struct Corner {
    double u, v;
};
inline Corner corner(const Vector& vertex, const Triangle* t) {
    return {component(vertex, t->u_axis), component(vertex, t->v_axis)};
}

// Whether (u, v) lies on the inner side of the edge from corner a to corner b.
inline bool inside_edge(const Corner& a, const Corner& b, double u, double v) {
    return (b.u - u) * (b.v - a.v) >= (b.v - v) * (b.u - a.u);
}
}  // namespace triangle_detail

// The plane of the triangle, then the three edge tests in the projection that
// drops the dominant axis. For the primary ray, which starts at the view
// point, prepare_triangle stored the plane's numerator.
__attribute__((always_inline)) inline bool triangle_hit(Ray& ray, const Triangle* t, double& depth,
                                                        Trace_Context& ctx) {
    using namespace triangle_detail;
    count(ctx.stats.triangle_tests);

    double numerator;
    if (&ray == ctx.primary_ray)
        numerator = t->vp_normal_dot_origin;
    else
        numerator = triangle_numerator(t, ray.origin);

    // Both tests below are written on the size of n, with the numerator
    // turned to the side where n is positive (an exact change of sign), so
    // that no branch hangs on the side of the plane the ray comes from.
    double n = vector_dot(t->normal_vector, ray.direction);
    const double size = std::fabs(n);
    if (size < SMALL_TOLERANCE) return false;  // parallel
    // Most misses are planes met behind the origin or at the origin itself
    // (a light ray leaving its own triangle): those are known before the
    // division, whose latency is the better part of the test. The margin
    // keeps this early answer to depths the division would put below
    // SMALL_TOLERANCE too; infinite and NaN values go the long way.
    const double facing = numerator * std::copysign(1.0, n);
    if (facing < EARLY_TOLERANCE * size && size < FINITE_LIMIT) return false;
    double hit_depth = numerator / n;
    if (hit_depth < SMALL_TOLERANCE || hit_depth > MAX_DISTANCE) return false;

    double u = component(ray.origin, t->u_axis) + hit_depth * component(ray.direction, t->u_axis);
    double v = component(ray.origin, t->v_axis) + hit_depth * component(ray.direction, t->v_axis);
    // All three tests, without a branch between them: which one fails first
    // is hard to foretell.
    const Corner c1 = corner(t->vertex_1, t), c2 = corner(t->vertex_2, t),
                 c3 = corner(t->vertex_3, t);
    bool within = inside_edge(c1, c2, u, v) & inside_edge(c2, c3, u, v) & inside_edge(c3, c1, u, v);
    // An inverted triangle is its plane with a triangular hole.
    bool inverted = (t->triangle_flags & TRIANGLE_INVERTED) != 0;
    if (within == inverted) return false;

    count(ctx.stats.triangle_hits);
    depth = hit_depth;
    return true;
}
