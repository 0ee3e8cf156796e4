#pragma once
// Test-local scenes for the tracer: objects whose hits come from a function of
// the ray, with a fixed normal, built in a Run so that a Trace_Context can be
// made from it.

#include <functional>
#include <vector>

#include "core/intersection.h"
#include "core/ray.h"
#include "driver/run.h"
#include "geometry/object.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"
#include "texture/texture.h"

namespace fake {

using Hits = std::function<std::vector<double>(const Ray&)>;

struct Fake_Shape : Shape {
    Hits hits;
    Vector fixed_normal{0.0, 0.0, -1.0};
};

inline bool insert_hits(Object* object, Ray& ray, Prioq& queue) {
    auto* shape = static_cast<Fake_Shape*>(object->shape);
    bool any = false;
    for (double depth : shape->hits(ray)) {
        Intersection hit;
        hit.depth = depth;
        hit.point = vector_add(ray.origin, vector_scale(ray.direction, depth));
        hit.object = object;
        hit.shape = shape;
        prioq_insert(queue, hit);
        any = true;
    }
    return any;
}

inline bool object_every(Record* record, Ray& ray, Prioq& queue, Trace_Context&) {
    return insert_hits(static_cast<Object*>(record), ray, queue);
}

// A composite whose hits belong to its member objects.
inline bool composite_every(Record* record, Ray& ray, Prioq& queue, Trace_Context&) {
    bool any = false;
    for (Scene_Object* o = static_cast<Composite*>(record)->objects; o != nullptr;
         o = o->next_object)
        any = insert_hits(static_cast<Object*>(o), ray, queue) || any;
    return any;
}

inline void shape_normal(Vector& result, Record* record, const Vector&, Trace_Context&) {
    result = static_cast<Fake_Shape*>(record)->fixed_normal;
}

// Only what tracing calls; every other slot empty.
inline const Shape_Methods object_table = [] {
    Shape_Methods m{};
    m.nearest_intersection = nearest_intersection;
    m.every_intersection = object_every;
    return m;
}();
inline const Shape_Methods composite_table = [] {
    Shape_Methods m{};
    m.nearest_intersection = nearest_intersection;
    m.every_intersection = composite_every;
    return m;
}();
inline const Shape_Methods shape_table = [] {
    Shape_Methods m{};
    m.normal = shape_normal;
    return m;
}();

// The same depths for every ray.
inline Hits at_depths(std::vector<double> depths) {
    return [depths](const Ray&) { return depths; };
}

// A wall z = const, hit from either side beyond the shapes' 0.001 tolerance.
inline Hits wall_at_z(double z) {
    return [z](const Ray& ray) {
        std::vector<double> out;
        if (ray.direction.z != 0.0) {
            double t = (z - ray.origin.z) / ray.direction.z;
            if (t > 0.001) out.push_back(t);
        }
        return out;
    };
}

inline constexpr Colour WHITE{1.0, 1.0, 1.0, 0.0};
inline constexpr Colour RED{1.0, 0.0, 0.0, 0.0};

struct Scene_Builder {
    Run run;
    Trace_Context ctx{run.scene, run.stats, run.noise, run.random, run.pool, run.console.out};
    Scene_Object** tail = &run.scene.objects;

    Scene_Builder() { prioq_init_pool(run.pool); }

    // A free-standing object (not in the scene's list) with its own texture.
    Object* make_object(const Colour& colour, Hits hits, Vector normal = {0.0, 0.0, -1.0}) {
        Record_Store& arena = run.scene.arena;
        Texture* texture = new_texture(arena);
        Object* object = new_object(arena, texture);
        object->methods = &object_table;
        object->colour = colour;
        auto* shape = arena.make<Fake_Shape>();
        shape->methods = &shape_table;
        shape->parent = object;
        shape->hits = std::move(hits);
        shape->fixed_normal = normal;
        object->shape = shape;
        return object;
    }

    // Appended, so objects are in the order of the calls.
    void link(Scene_Object* object) {
        *tail = object;
        tail = &object->next_object;
    }

    Object* add_object(const Colour& colour, Hits hits, Vector normal = {0.0, 0.0, -1.0}) {
        Object* object = make_object(colour, std::move(hits), normal);
        link(object);
        return object;
    }

    Object* add_light(const Vector& centre, const Colour& colour = WHITE) {
        Object* light = new_object(run.scene.arena, nullptr);
        light->light_source = 1;
        light->centre = centre;
        light->colour = colour;
        light->next_light_source = run.scene.light_sources;
        run.scene.light_sources = light;
        return light;
    }
};

inline Ray ray_from(const Vector& origin, const Vector& direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    return ray;
}

}  // namespace fake
