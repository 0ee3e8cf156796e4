/*
 * Works out axis-aligned boxes that enclose shapes and objects, along with the queue depth and
 * coordinate magnitude they call for. Shape and object specifics come from function tables; a
 * missing bounds entry, or a NaN in a checked box, yields the box of all space, so uncertainty
 * makes a box larger and never cuts something off. bounded_extent then weighs an object's own
 * extent against the one its bounding shapes allow.
 */
#include "geometry/bounds.h"

#include <algorithm>
#include <cmath>

#include "geometry/object.h"
#include "geometry/shape.h"

Box box_everything() {
    Box b;
    b.lo = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    b.hi = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    return b;
}

Box box_of_point(const Vector& p) {
    Box b;
    b.lo = p;
    b.hi = p;
    return b;
}

bool vector_finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool box_finite(const Box& b) {
    return !box_empty(b) && vector_finite(b.lo) && vector_finite(b.hi);
}

// Disjoint boxes give the default Box, not an inverted one: x ranges 0 to 1 and 2 to 3 would
// otherwise leave lo 2 above hi 1.
Box box_overlap(const Box& a, const Box& b) {
    Box r;
    r.lo = {std::max(a.lo.x, b.lo.x), std::max(a.lo.y, b.lo.y), std::max(a.lo.z, b.lo.z)};
    r.hi = {std::min(a.hi.x, b.hi.x), std::min(a.hi.y, b.hi.y), std::min(a.hi.z, b.hi.z)};
    return box_empty(r) ? Box{} : r;
}

double box_volume(const Box& b) {
    // Without this test, a box inverted on two axes would have a positive volume.
    if (box_empty(b)) return 0.0;
    return (b.hi.x - b.lo.x) * (b.hi.y - b.lo.y) * (b.hi.z - b.lo.z);
}

// Comparisons with NaN are false, so one NaN coordinate would make later box tests meaningless;
// the whole box is given up for it.
Box box_checked(const Box& b) {
    for (int a = 0; a < 3; ++a)
        if (std::isnan(axis_of(b.lo, a)) || std::isnan(axis_of(b.hi, a))) return box_everything();
    return b;
}

Box box_padded(const Box& b, double pad) {
    // Widening could turn an empty box into a real one.
    if (box_empty(b)) return b;
    Box r = b;
    for (int a = 0; a < 3; ++a) {
        double& lo = axis_of(r.lo, a);
        double& hi = axis_of(r.hi, a);
        // An infinite end counts as zero here; otherwise widen would become infinite and a
        // half-open box would lose its finite side.
        const double magnitude = std::max(std::isfinite(lo) ? std::fabs(lo) : 0.0,
                                          std::isfinite(hi) ? std::fabs(hi) : 0.0);
        // The relative part keeps the margin from vanishing in rounding at large coordinates: for
        // -2000 to 1000 with pad 0.001, widen is 0.001002.
        const double widen = pad + 1e-9 * magnitude;
        lo -= widen;
        hi += widen;
    }
    return box_checked(r);
}

Box box_centred(const Vector& centre, double half_width) {
    Box b;
    b.lo = {centre.x - half_width, centre.y - half_width, centre.z - half_width};
    b.hi = {centre.x + half_width, centre.y + half_width, centre.z + half_width};
    return box_checked(b);
}

// The index of the only nonzero component, or -1 when there are several or none. The test is
// exact, and NaN counts as nonzero, so callers check finiteness themselves.
int single_axis(const Vector& n) {
    const bool x = n.x != 0.0, y = n.y != 0.0, z = n.z != 0.0;
    if (x && !y && !z) return 0;
    if (!x && y && !z) return 1;
    if (!x && !y && z) return 2;
    return -1;
}

Box box_plane_surface(const Vector& normal, double distance) {
    const int axis = single_axis(normal);
    if (axis < 0 || !vector_finite(normal) || !std::isfinite(distance)) return box_everything();
    Box b = box_everything();
    // Solves normal * p + distance = 0 on that axis: normal (0, 2, 0) with distance -6 gives a
    // flat box at y = 3, endless in x and z. A tilted plane has no such limit on any axis.
    const double at = -distance / axis_of(normal, axis);
    axis_of(b.lo, axis) = at;
    axis_of(b.hi, axis) = at;
    return box_checked(b);
}

double largest_component(const Vector& v) {
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

Box surface_bounds(const Shape* shape, double pad) {
    auto bounds = shape->methods->surface_bounds;
    return bounds != nullptr ? bounds(shape, pad) : box_everything();
}

Box inside_bounds(const Shape* shape, double pad) {
    auto bounds = shape->methods->inside_bounds;
    return bounds != nullptr ? bounds(shape, pad) : box_everything();
}

// Covers both the surface and the interior, since either may lie outside the other's box.
Box pass_bounds(const Shape* shape, double pad) {
    return box_hull(surface_bounds(shape, pad), inside_bounds(shape, pad));
}

namespace {

// A ray that cannot pass a bounding shape reaches nothing behind it; a
// bounded one tells which rays can get through. The smallest serves best.
Object_Extent from_bounding_shapes(const Shape* bounds, double pad) {
    Object_Extent e;
    e.kind = Object_Extent::UNBOUNDED;
    for (const Shape* b = bounds; b != nullptr; b = b->next_shape) {
        Box pass = pass_bounds(b, pad);
        // One shape that nothing can pass settles the matter, so the walk goes on to the end even
        // after a good box is found.
        if (box_empty(pass)) return {Object_Extent::NEVER_HIT, Box{}, false};
        // An unlimited shape rules out no rays, but the others in the list still may.
        if (!box_finite(pass)) continue;
        if (e.kind == Object_Extent::UNBOUNDED || box_volume(pass) < box_volume(e.box)) {
            e.kind = Object_Extent::BOUNDED;
            e.box = pass;
        }
    }
    e.depth_bound = false;
    return e;
}

}  // namespace

// NEVER_HIT on either side wins. Otherwise a bounded extent with depth_bound is kept even if the
// bounding shapes offer a smaller box; without depth_bound it gives way to their box when they
// have one.
Object_Extent bounded_extent(const Object_Extent& within, const Shape* bounding_shapes,
                             double pad) {
    Object_Extent bounds = from_bounding_shapes(bounding_shapes, pad);
    if (bounds.kind == Object_Extent::NEVER_HIT || within.kind == Object_Extent::NEVER_HIT)
        return {Object_Extent::NEVER_HIT, Box{}, false};
    if (within.kind == Object_Extent::BOUNDED &&
        (within.depth_bound || bounds.kind == Object_Extent::UNBOUNDED))
        return within;
    if (bounds.kind == Object_Extent::BOUNDED) return bounds;
    return within;
}

Object_Extent object_extent(const Scene_Object* object, double pad) {
    auto extent = object->methods->extent;
    return extent != nullptr ? extent(object, pad) : Object_Extent{};
}

// Takes the deepest shape, not the sum: record depths of 2, 0 and 3 give 4, and an empty list
// gives 0.
int bounding_queue_depth(const Shape* bounding_shapes) {
    int deepest = 0;
    for (const Shape* b = bounding_shapes; b != nullptr; b = b->next_shape)
        deepest = std::max(deepest, 1 + record_queue_depth(b));
    return deepest;
}

// Without a queue_depth entry of its own, the object needs only what its bounding shapes need.
int queue_depth(const Scene_Object* object) {
    return object->methods->queue_depth != nullptr ? record_queue_depth(object)
                                                   : bounding_queue_depth(object->bounding_shapes);
}

// The largest magnitude in the list, 0 when it is empty.
double list_magnitude(const Shape* list) {
    double m = 0.0;
    for (const Shape* s = list; s != nullptr; s = s->next_shape)
        m = std::max(m, record_magnitude(s));
    return m;
}

double object_magnitude(const Scene_Object* object) {
    return object->methods->magnitude != nullptr ? record_magnitude(object)
                                                 : list_magnitude(object->bounding_shapes);
}
