#pragma once
// The table of operations that every shape, object, composite and the view
// point carry, the kind codes, and the common headers of the records.
//
// Each kind keeps its record, constructor, ray test, normal, bounds,
// preparation and table in its own files: sphere (sphere.h, sphere.cpp and
// the inline test sphere_hit.h), plane (plane*, plane_hit.h), flat and smooth
// triangles (triangle*, triangle_hit.h), quadric (quadric*), union and
// intersection (csg*), object and composite (object*), view point
// (view_point*). direct_hit.h is the one dispatcher over the inline tests.

#include <cstdint>

#include "core/intersection.h"
#include "core/ray.h"
#include "core/vector.h"

class Record_Store;
struct Ray;
struct Intersection;
struct Prioq;
struct Trace_Context;
struct Object;
struct Box;
struct Object_Extent;
struct Miss_Counts;

enum Kind : int16_t {
    SPHERE_KIND = 0,
    TRIANGLE_KIND = 1,
    SMOOTH_TRIANGLE_KIND = 2,
    PLANE_KIND = 3,
    QUADRIC_KIND = 4,
    COMPOSITE_KIND = 5,
    OBJECT_KIND = 6,
    CSG_UNION_KIND = 7,
    CSG_INTERSECTION_KIND = 8,
    VIEW_POINT_KIND = 10,
    TRIANGLE_OBJECT_KIND = 11,
};

struct Record;

// The inline ray tests the tracer's hot walks take without a call
// (direct_hit.h); NONE sends the shape down the general road.
enum class Fast_Road : uint8_t { NONE, SPHERE, PLANE, TRIANGLE };

// A kind leaves empty (null) the slots it does not support; callers only call
// a slot the kind fills, or check it first where a slot is optional.
struct Shape_Methods {
    // Nearest hit along the ray; false when there is none. The one generic
    // implementation serves every kind that fills the slot.
    bool (*nearest_intersection)(Record* record, Ray& ray, Intersection& result,
                                 Trace_Context& ctx);
    // Inserts every hit into the queue; true when there was a hit.
    bool (*every_intersection)(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx);
    // True when the point is inside (point first, as the table has it).
    bool (*inside)(const Vector& point, Record* record, Trace_Context& ctx);
    // Surface normal at a point on the shape, after the parent's normal perturbation.
    void (*normal)(Vector& result, Record* record, const Vector& point, Trace_Context& ctx);
    // A new, independent record of the same kind, owned by the arena.
    Record* (*copy)(Record* record, Record_Store& arena);
    void (*translate)(Record* record, const Vector& v);
    void (*rotate)(Record* record, const Vector& angles);  // degrees, about x then y then z
    void (*scale)(Record* record, const Vector& factors);  // about the origin
    void (*invert)(Record* record);                        // exchanges inside and outside

    // Shapes: where the ray test can put a hit point, and where the inside
    // test can answer true (bounds.h), each box widened by pad.
    Box (*surface_bounds)(const Record* record, double pad);
    Box (*inside_bounds)(const Record* record, double pad);
    // Objects and composites: what the acceleration structure knows of them.
    Object_Extent (*extent)(const Record* record, double pad);
    // The largest coordinate the ray tests' rounding works at (bounds.h).
    double (*magnitude)(const Record* record);
    // The most queues every_intersection holds at once.
    int (*queue_depth)(const Record* record);
    // Stores what the ray tests keep for rays from the view point, for the
    // record and everything it holds; run once before rendering, after which
    // the tests only read it.
    void (*prepare)(Record* record, const Vector& view_origin);
    // Objects and composites: whether a texture draws random numbers.
    bool (*draws_randomness)(const Record* record);
    // What the ray tests add to the counters for a ray far from the record
    // (miss_counts.h), boxes widened by pad.
    Miss_Counts (*miss_counts)(const Record* record, double pad);
    Fast_Road fast_road;
};

// First fields of every record driven through a Shape_Methods table.
struct Record {
    const Shape_Methods* methods = nullptr;
    int16_t kind = 0;
    // The table's fast_road, kept beside the table pointer: the hot walks
    // read it with one load.
    Fast_Road road = Fast_Road::NONE;
};

// Gives the record its table and kind.
inline void set_kind(Record* record, const Shape_Methods* methods, int16_t kind) {
    record->methods = methods;
    record->kind = kind;
    record->road = methods->fast_road;
}

// Header of the geometric shapes (sphere, plane, quadric, triangles, CSG).
struct Shape : Record {
    Shape* next_shape = nullptr;  // link in a bounding list or a CSG member list
    Object* parent = nullptr;     // object the shape belongs to; null for a composite's bounds
};

// The generic nearest_intersection of every kind: takes a queue from the pool,
// lets the record fill it, and copies out the entry of least depth.
bool nearest_intersection(Record* record, Ray& ray, Intersection& result, Trace_Context& ctx);

// The hit of a leaf shape at a depth along the ray, as the queue holds it.
inline Intersection hit_at(Shape* shape, const Ray& ray, double depth) {
    Intersection hit;
    hit.depth = depth;
    hit.object = shape->parent;
    hit.point = vector_add(ray.origin, vector_scale(ray.direction, depth));
    hit.shape = shape;
    return hit;
}

// Puts the hits at d1 and, when it differs, d2 into the queue.
void insert_hits(Prioq& queue, Shape* shape, const Ray& ray, double d1, double d2);

// Whether the shape's hits can be worked out by the inline tests of direct_hit.h.
inline bool has_fast_road(const Shape* shape) { return shape->road != Fast_Road::NONE; }

// The optional slots through their empty cases: a kind without queue_depth
// takes no queue, one without magnitude has none, one without prepare keeps
// nothing, one without draws_randomness draws none.
inline int record_queue_depth(const Record* record) {
    auto depth = record->methods->queue_depth;
    return depth != nullptr ? depth(record) : 0;
}
inline double record_magnitude(const Record* record) {
    auto magnitude = record->methods->magnitude;
    return magnitude != nullptr ? magnitude(record) : 0.0;
}
inline void prepare_record(Record* record, const Vector& view_origin) {
    if (auto prepare = record->methods->prepare) prepare(record, view_origin);
}
inline bool record_draws_randomness(const Record* record) {
    auto draws = record->methods->draws_randomness;
    return draws != nullptr && draws(record);
}

// Calls f on every shape of a list linked by next_shape.
template <class Shape_Type, class F>
void each_shape(Shape_Type* list, F&& f) {
    for (Shape_Type* s = list; s != nullptr; s = s->next_shape) f(s);
}
