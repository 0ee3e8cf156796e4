#pragma once
// The ray test of a plane, inline so that the tracer's hot loops take it
// without a call; intersect_plane is this same test.

#include <cmath>

#include "core/ray.h"
#include "core/statistics.h"
#include "core/tolerances.h"
#include "geometry/plane.h"
#include "geometry/trace_context.h"

// The numerator depends only on the origin: for the primary ray, which starts
// at the view point, prepare_plane stored it.
__attribute__((always_inline)) inline bool plane_hit(Ray& ray, const Plane* plane, double& depth,
                                                     Trace_Context& ctx) {
    count(ctx.stats.plane_tests);

    double n = vector_dot(plane->normal_vector, ray.direction);

    double numerator;
    if (&ray == ctx.primary_ray)
        numerator = plane->vp_normal_dot_origin;
    else
        numerator = plane_numerator(plane, ray.origin);

    // Written on the size of n, with the numerator turned to the side where
    // n is positive (an exact change of sign): no branch on the ray's side.
    const double size = std::fabs(n);
    if (size < SMALL_TOLERANCE) return false;  // parallel

    // A plane met behind the origin, at it or just beyond it is a miss known
    // before the division; what the division would make NaN is a miss too.
    if (numerator * std::copysign(1.0, n) < EARLY_TOLERANCE * size) return false;

    double t = numerator / n;
    // Written as the range it must lie in, so that a NaN depth is a miss too.
    if (!(t >= SMALL_TOLERANCE && t <= MAX_DISTANCE)) return false;

    count(ctx.stats.plane_hits);
    depth = t;
    return true;
}
