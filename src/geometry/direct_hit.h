#pragma once
// The hits of a plain object (no bounding shapes) whose shape is a sphere, a
// plane or a triangle, worked out without a queue: what its every_intersection
// would put in the queue, in the order the queue hands it out. The tracer's
// hot loops take this road; every other object takes the general one.

#include "core/intersection.h"
#include "core/tolerances.h"
#include "geometry/object.h"
#include "geometry/plane_hit.h"
#include "geometry/sphere_hit.h"
#include "geometry/triangle_hit.h"

struct Direct_Hits {
    int count = 0;  // 0, 1 or 2
    Shape* shape;
    double depth[2];  // nearest first

    // The hit as the queue would hold it.
    Intersection hit(int k, const Ray& ray) const { return hit_at(shape, ray, depth[k]); }
};

// The shape of an object that may take the queue-free road, or null.
inline Shape* direct_shape(Scene_Object* object) { return plain_shape(object); }

// The depth of a plane's hit as its every_intersection keeps it.
__attribute__((always_inline)) inline bool direct_plane_hit(Ray& ray, const Shape* shape,
                                                            double& depth, Trace_Context& ctx) {
    double t;
    if (!plane_hit(ray, static_cast<const Plane*>(shape), t, ctx) || !(t > SMALL_TOLERANCE))
        return false;
    depth = t;
    return true;
}

// The hits of direct_shape(object); false (and nothing tested) when the
// shape needs the general road after all.
inline bool direct_shape_hits(Shape* shape, Ray& ray, Direct_Hits& hits, Trace_Context& ctx) {
    hits.count = 0;
    hits.shape = shape;
    switch (shape->road) {
        case Fast_Road::TRIANGLE: {
            double depth = 0.0;
            if (triangle_hit(ray, static_cast<Triangle*>(shape), depth, ctx)) {
                hits.depth[0] = depth;
                hits.count = 1;
            }
            return true;
        }
        case Fast_Road::PLANE:
            if (direct_plane_hit(ray, shape, hits.depth[0], ctx)) hits.count = 1;
            return true;
        case Fast_Road::SPHERE: {
            double d1, d2;
            if (!sphere_hit(ray, static_cast<Sphere*>(shape), d1, d2, ctx)) return true;
            // The queue gets d1 and, when it differs, d2; the lesser comes out first.
            if (d2 == d1) {
                hits.depth[0] = d1;
                hits.count = 1;
            } else {
                hits.depth[0] = d2 < d1 ? d2 : d1;
                hits.depth[1] = d2 < d1 ? d1 : d2;
                hits.count = 2;
            }
            return true;
        }
        case Fast_Road::NONE:
            break;
    }
    return false;
}

// The least depth of the hits of direct_shape(object) (the first the queue
// hands out), for the nearest-hit walk: 1 with depth set, 0 for no hit, -1
// (and nothing tested) when the shape needs the general road after all.
__attribute__((always_inline, flatten)) inline int direct_nearest_depth(Shape* shape, Ray& ray,
                                                                        double& depth,
                                                                        Trace_Context& ctx) {
    switch (shape->road) {
        case Fast_Road::SPHERE:
            return sphere_nearest_hit(ray, static_cast<Sphere*>(shape), depth, ctx) ? 1 : 0;
        case Fast_Road::TRIANGLE:
            return triangle_hit(ray, static_cast<Triangle*>(shape), depth, ctx) ? 1 : 0;
        case Fast_Road::PLANE:
            return direct_plane_hit(ray, shape, depth, ctx) ? 1 : 0;
        case Fast_Road::NONE:
            break;
    }
    return -1;
}

// Whether direct_shape(object) has a hit with blocks(depth) among those
// direct_shape_hits finds: 1 or 0, or -1 (and nothing tested) when the shape
// needs the general road after all. For the shadow test's walk, which asks
// it of every plain shape it meets.
template <class Blocks>
__attribute__((always_inline)) inline int direct_hit_where(Shape* shape, Ray& ray, Blocks&& blocks,
                                                           Trace_Context& ctx) {
    switch (shape->road) {
        case Fast_Road::SPHERE: {
            double d1, d2;
            if (!sphere_hit(ray, static_cast<Sphere*>(shape), d1, d2, ctx)) return 0;
            return blocks(d1) || blocks(d2) ? 1 : 0;
        }
        case Fast_Road::TRIANGLE: {
            double depth = 0.0;
            return triangle_hit(ray, static_cast<Triangle*>(shape), depth, ctx) && blocks(depth)
                       ? 1
                       : 0;
        }
        case Fast_Road::PLANE: {
            double t;
            return direct_plane_hit(ray, shape, t, ctx) && blocks(t) ? 1 : 0;
        }
        case Fast_Road::NONE:
            break;
    }
    return -1;
}

// False (and nothing tested) when the object needs the general road.
inline bool direct_hits(Scene_Object* object, Ray& ray, Direct_Hits& hits, Trace_Context& ctx) {
    Shape* shape = direct_shape(object);
    return shape != nullptr && direct_shape_hits(shape, ray, hits, ctx);
}
