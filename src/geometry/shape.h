#pragma once
// The table of nine operations that every shape, object, composite and the
// view point carry, the kind codes, and the common headers of the records.

#include <cstdint>

#include "core/vector.h"

class Record_Store;
struct Ray;
struct Intersection;
struct Prioq;
struct Trace_Context;
struct Object;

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
};

struct Record;

// A kind leaves empty (null) the slots it does not support; callers only call
// a slot the kind fills.
struct Shape_Methods {
    // Nearest hit along the ray; false when there is none. The one generic
    // implementation serves every kind that fills the slot.
    bool (*nearest_intersection)(Record* record, Ray& ray, Intersection& result, Trace_Context& ctx);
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
};

// First fields of every record driven through a Shape_Methods table.
struct Record {
    const Shape_Methods* methods = nullptr;
    int16_t kind = 0;
};

// Header of the geometric shapes (sphere, plane, quadric, triangles, CSG).
struct Shape : Record {
    Shape* next_shape = nullptr;  // link in a bounding list or a CSG member list
    Object* parent = nullptr;     // object the shape belongs to; null for a composite's bounds
};

// The generic nearest_intersection of every kind: takes a queue from the pool,
// lets the record fill it, and copies out the entry of least depth.
bool nearest_intersection(Record* record, Ray& ray, Intersection& result, Trace_Context& ctx);
