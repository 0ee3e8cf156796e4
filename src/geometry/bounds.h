#pragma once
// Axis-aligned boxes around what shapes and objects can report: where their
// hits can lie and where their inside test can be true. Every box is
// conservative: a point that a shape could report, or call inside, lies in it.
// Boxes may be infinite along some axes (a plane's half-space) or everywhere.

#include <algorithm>

#include "core/vector.h"

struct Shape;
struct Scene_Object;

struct Box {
    Vector lo{HUGE_VAL, HUGE_VAL, HUGE_VAL};  // empty until something is added
    Vector hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
};

Box box_everything();
Box box_of_point(const Vector& p);
// Inline: the builder of the acceleration structure asks these for every
// prim at every level.
inline bool box_empty(const Box& b) {
    return !(b.lo.x <= b.hi.x && b.lo.y <= b.hi.y && b.lo.z <= b.hi.z);
}
bool box_finite(const Box& b);  // non-empty and finite on every axis
inline Box box_hull(const Box& a, const Box& b) {
    if (box_empty(a)) return b;
    if (box_empty(b)) return a;
    Box r;
    r.lo = {std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)};
    r.hi = {std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)};
    return r;
}
Box box_overlap(const Box& a, const Box& b);
double box_volume(const Box& b);

// pad widens every box of a leaf shape on each side, for the rounding of the
// ray tests; the boxes of combinations are built from the padded ones.

// Where the shape's ray test can put a hit point (everything when its kind
// gives no box).
Box surface_bounds(const Shape* shape, double pad);
// Where the shape's inside test can answer true (likewise).
Box inside_bounds(const Shape* shape, double pad);
// Everywhere a bounding shape lets a ray through: a ray passes the shape only
// when it hits the surface or starts inside.
Box pass_bounds(const Shape* shape, double pad);

// What the acceleration structure knows of one object of the scene's list.
struct Object_Extent {
    enum Kind { NEVER_HIT, BOUNDED, UNBOUNDED } kind = UNBOUNDED;
    Box box;
    // True when every hit lies in the box, so its entry depth bounds the hit
    // depths; false when the box only tells which rays can hit at all (the
    // object is unbounded but its bounding shapes are not).
    bool depth_bound = false;
};

Object_Extent object_extent(const Scene_Object* object, double pad);

// The most queues that the object's every_intersection holds at once (CSG
// intersections and bounding tests take one each, nested).
int queue_depth(const Scene_Object* object);

// The largest coordinate that the object's spheres, triangles and planes
// reach (centres plus radii, vertices, plane distances): the scale of the
// rounding in their ray tests.
double object_magnitude(const Scene_Object* object);

// For the kinds' own bounds.
bool vector_finite(const Vector& v);
// NaN anywhere means the values cannot be trusted: the box is everything.
Box box_checked(const Box& b);
// Widens a leaf shape's box by pad plus a part in a billion of its size, for
// the rounding of the arithmetic that built it.
Box box_padded(const Box& b, double pad);
Box box_centred(const Vector& centre, double half_width);
// The plane N . P + D = 0 as a slab when N lies along an axis, else everything.
Box box_plane_surface(const Vector& normal, double distance);
// The one axis along which the vector is not zero, or -1.
int single_axis(const Vector& n);
// An object's or composite's extent from what its contents allow (within)
// and what its bounding shapes let through.
Object_Extent bounded_extent(const Object_Extent& within, const Shape* bounding_shapes, double pad);
// The queues the bounding tests take: one each for the shape's nearest hit.
int bounding_queue_depth(const Shape* bounding_shapes);
// The largest magnitude of a list of shapes, 0 for none.
double list_magnitude(const Shape* list);
// The largest absolute component.
double largest_component(const Vector& v);
