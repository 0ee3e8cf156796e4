/*
 * Tests a ray against a plane or triangle, chosen by method table address, and stores at most one
 * depth; true means the kind was handled, even on a miss.
 */
#include "geometry/direct_hit.h"

#include "geometry/plane.h"
#include "geometry/triangle.h"

// A miss leaves hits.count as it came, and hits.shape is not written here, so the caller must set
// both first.
bool direct_flat_hits(Shape* shape, Ray& ray, Direct_Hits& hits, Trace_Context& ctx) {
    const Shape_Methods* kind = shape->methods;
    if (kind == &plane_methods) {
        double t;
        if (intersect_plane(ray, static_cast<Plane*>(shape), t, ctx) && t > 0.001) {
            hits.depth[0] = t;
            hits.count = 1;
        }
        return true;
    }
    if (kind == &triangle_methods || kind == &smooth_triangle_methods) {
        double depth = 0.0;
        if (intersect_triangle(ray, static_cast<Triangle*>(shape), depth, ctx)) {
            hits.depth[0] = depth;
            hits.count = 1;
        }
        return true;
    }
    return false;
}
