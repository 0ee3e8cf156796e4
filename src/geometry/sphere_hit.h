#pragma once
// The ray test of a sphere, inline so that the tracer's hot loops take it
// without a call; intersect_sphere is this same test.

#include <cmath>

#include "core/ray.h"
#include "core/statistics.h"
#include "core/tolerances.h"
#include "geometry/sphere.h"
#include "geometry/trace_context.h"

namespace sphere_detail {
// Written as the range a depth must lie in, so that a NaN depth is out too.
inline bool out_of_range(double d) { return !(d >= SMALL_TOLERANCE && d <= MAX_DISTANCE); }

// What the test needs of the ray's origin. The primary ray starts at the
// view point, for which prepare_sphere stored these.
__attribute__((always_inline)) inline void origin_terms(const Ray& ray, const Sphere* sphere,
                                                        const Trace_Context& ctx,
                                                        Vector& origin_to_centre,
                                                        double& distance_squared,
                                                        bool& origin_inside) {
    if (&ray == ctx.primary_ray) {
        origin_to_centre = sphere->vp_origin_to_centre;
        distance_squared = sphere->vp_distance_squared;
        origin_inside = sphere->vp_inside != 0;
    } else {
        origin_to_centre = vector_sub(sphere->centre, ray.origin);
        distance_squared = vector_dot(origin_to_centre, origin_to_centre);
        origin_inside = distance_squared < sphere->radius_squared;
    }
}
}  // namespace sphere_detail

__attribute__((always_inline)) inline bool sphere_hit(Ray& ray, const Sphere* sphere, double& d1,
                                                      double& d2, Trace_Context& ctx) {
    using sphere_detail::out_of_range;
    count(ctx.stats.sphere_tests);

    Vector origin_to_centre;
    double distance_squared;
    bool origin_inside;
    sphere_detail::origin_terms(ray, sphere, ctx, origin_to_centre, distance_squared,
                                origin_inside);
    double t = vector_dot(origin_to_centre, ray.direction);

    if (!origin_inside && t < SMALL_TOLERANCE) return false;

    // A ray that only grazes the sphere is a miss.
    double h = sphere->radius_squared - distance_squared + t * t;
    if (h < SMALL_TOLERANCE) return false;

    double s = std::sqrt(h);
    d1 = t + s;
    d2 = t - s;
    if (out_of_range(d1)) {
        if (out_of_range(d2)) return false;
        d1 = d2;
    } else if (out_of_range(d2)) {
        d2 = d1;
    }

    count(ctx.stats.sphere_hits);
    return true;
}

// The least depth of the hits sphere_hit finds, for the nearest-hit walk:
// the nearer one, as the queue would hand it out first.
__attribute__((always_inline)) inline bool sphere_nearest_hit(Ray& ray, const Sphere* sphere,
                                                              double& depth, Trace_Context& ctx) {
    double d1, d2;
    if (!sphere_hit(ray, sphere, d1, d2, ctx)) return false;
    depth = d2 < d1 ? d2 : d1;
    return true;
}
