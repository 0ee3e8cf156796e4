#pragma once
// The hits of a plain object (no bounding shapes) whose shape is a sphere, a
// plane or a triangle, worked out without a queue: what its every_intersection
// would put in the queue, in the order the queue hands it out. The tracer's
// hot loops take this road; every other object takes the general one.

#include "core/intersection.h"
#include "geometry/object.h"
#include "geometry/plane_hit.h"
#include "geometry/sphere_hit.h"
#include "geometry/triangle_hit.h"

struct Direct_Hits {
    int count = 0;  // 0, 1 or 2
    Shape* shape;
    double depth[2];  // nearest first

    // The hit as the queue would hold it.
    Intersection hit(int k, const Ray& ray) const {
        Intersection i;
        i.depth = depth[k];
        i.object = shape->parent;
        i.point = vector_add(ray.origin, vector_scale(ray.direction, depth[k]));
        i.shape = shape;
        return i;
    }
};

// The shape of an object that may take the queue-free road, or null.
inline Shape* direct_shape(Scene_Object* object) {
    if (object->methods != &object_methods || object->bounding_shapes != nullptr) return nullptr;
    return static_cast<Object*>(object)->shape;
}

// The hits of direct_shape(object); false (and nothing tested) when the
// shape needs the general road after all.
inline bool direct_shape_hits(Shape* shape, Ray& ray, Direct_Hits& hits, Trace_Context& ctx) {
    hits.count = 0;
    hits.shape = shape;
    const Shape_Methods* kind = shape->methods;
    if (kind == &triangle_methods || kind == &smooth_triangle_methods) {
        double depth = 0.0;
        if (triangle_hit(ray, static_cast<Triangle*>(shape), depth, ctx)) {
            hits.depth[0] = depth;
            hits.count = 1;
        }
        return true;
    }
    if (kind == &plane_methods) {
        double t;
        if (plane_hit(ray, static_cast<Plane*>(shape), t, ctx) && t > 0.001) {
            hits.depth[0] = t;
            hits.count = 1;
        }
        return true;
    }
    if (kind != &sphere_methods) return false;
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

// The least depth of the hits of direct_shape(object) (the first the queue
// hands out), for the nearest-hit walk: 1 with depth set, 0 for no hit, -1
// (and nothing tested) when the shape needs the general road after all.
// Spheres are asked first: the walk meets them most.
__attribute__((always_inline, flatten)) inline int direct_nearest_depth(Shape* shape, Ray& ray, double& depth,
                                                                 Trace_Context& ctx) {
    const Shape_Methods* kind = shape->methods;
    if (kind == &sphere_methods) return sphere_nearest_hit(ray, static_cast<Sphere*>(shape), depth, ctx) ? 1 : 0;
    if (kind == &triangle_methods || kind == &smooth_triangle_methods)
        return triangle_hit(ray, static_cast<Triangle*>(shape), depth, ctx) ? 1 : 0;
    if (kind == &plane_methods) {
        double t;
        if (!plane_hit(ray, static_cast<Plane*>(shape), t, ctx) || !(t > 0.001)) return 0;
        depth = t;
        return 1;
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
    const Shape_Methods* kind = shape->methods;
    if (kind == &sphere_methods) {
        double d1, d2;
        if (!sphere_hit(ray, static_cast<Sphere*>(shape), d1, d2, ctx)) return 0;
        return blocks(d1) || blocks(d2) ? 1 : 0;
    }
    if (kind == &triangle_methods || kind == &smooth_triangle_methods) {
        double depth = 0.0;
        return triangle_hit(ray, static_cast<Triangle*>(shape), depth, ctx) && blocks(depth) ? 1 : 0;
    }
    if (kind == &plane_methods) {
        double t;
        return plane_hit(ray, static_cast<Plane*>(shape), t, ctx) && t > 0.001 && blocks(t) ? 1 : 0;
    }
    return -1;
}

// False (and nothing tested) when the object needs the general road.
inline bool direct_hits(Scene_Object* object, Ray& ray, Direct_Hits& hits, Trace_Context& ctx) {
    Shape* shape = direct_shape(object);
    return shape != nullptr && direct_shape_hits(shape, ray, hits, ctx);
}
