/*
 * Represents a plane as the points where N . P + D = 0, the inside being where that sum is
 * negative or within a small tolerance of zero. The transforms rewrite N and D in place, while
 * plane_prepare derives from them the numerator that plane_hit reads for the primary ray, so it
 * has to run after the last transform and before tracing. The static functions are reached through
 * plane_methods, which new_plane attaches to each record.
 */
#include "geometry/plane.h"

#include <cmath>

#include "core/intersection.h"
#include "core/ray.h"
#include "core/record_store.h"
#include "core/tolerances.h"
#include "geometry/bounds.h"
#include "geometry/miss_counts.h"
#include "geometry/object.h"
#include "geometry/plane_hit.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"
#include "texture/normal_pattern.h"

namespace {

Plane* as_plane(Record* record) { return static_cast<Plane*>(record); }
const Plane* as_plane(const Record* record) { return static_cast<const Plane*>(record); }

}  // namespace

bool intersect_plane(Ray& ray, Plane* plane, double& depth, Trace_Context& ctx) {
    return plane_hit(ray, plane, depth, ctx);
}

static bool plane_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    Plane* plane = as_plane(record);
    double t;
    // t is set only when the test succeeds, so the order of the two conditions matters. plane_hit
    // accepts a depth equal to SMALL_TOLERANCE; the strict comparison keeps that one out of the
    // queue.
    if (!intersect_plane(ray, plane, t, ctx) || !(t > SMALL_TOLERANCE)) return false;
    prioq_insert(queue, hit_at(plane, ray, t));
    return true;
}

static bool plane_inside(const Vector& point, Record* record, Trace_Context&) {
    Plane* plane = as_plane(record);
    // The tolerance makes points on the surface count as inside, for a plane and for its inverse
    // alike.
    return vector_dot(plane->normal_vector, point) + plane->distance <= SMALL_TOLERANCE;
}

// The stored normal, pointing into the outside half whichever side the ray
// came from.
static void plane_normal(Vector& result, Record* record, const Vector& point, Trace_Context& ctx) {
    Plane* plane = as_plane(record);
    result = plane->normal_vector;
    perturb_normal(result, texture_of(plane->parent), point, result, pattern_context(ctx));
}

static Record* plane_copy(Record* record, Record_Store& arena) {
    Plane* copy = arena.make<Plane>(*as_plane(record));
    // The copied link would otherwise chain the copy into the original's list; the parent pointer
    // stays as copied.
    copy->next_shape = nullptr;
    return copy;
}

static void plane_translate(Record* record, const Vector& v) {
    Plane* plane = as_plane(record);
    // Moving P by v changes N . P by N . v, which D must cancel: with N = (0, 1, 0) and D = -2,
    // the plane y = 2 moved by (0, 3, 0) gets D = -5, so y = 5.
    plane->distance = plane->distance - vector_dot(plane->normal_vector, v);
}

static void plane_rotate(Record* record, const Vector& angles) {
    Plane* plane = as_plane(record);
    Transformation rotation;
    make_rotation(rotation, angles);
    // Turning about the origin leaves the plane's distance from it unchanged, so D stays as it is.
    transform_point(plane->normal_vector, plane->normal_vector, rotation);
}

// A factor of 0 flattens space onto a coordinate plane. Dividing by it gives
// infinite (or 0/0) components; rather than let them turn into NaNs, the
// infinite components become the new normal's direction and the plane goes
// through the origin, which is where the flattened points lie. 0/0 components
// (the plane already parallel to the flattened axis) become 0.
static void collapse_infinite_normal(Plane* plane, Vector& n) {
    auto unit_or_zero = [](double c) { return std::isinf(c) ? std::copysign(1.0, c) : 0.0; };
    if (!std::isinf(n.x) && !std::isinf(n.y) && !std::isinf(n.z)) {
        if (std::isnan(n.x)) n.x = 0.0;
        if (std::isnan(n.y)) n.y = 0.0;
        if (std::isnan(n.z)) n.z = 0.0;
        return;
    }
    n = {unit_or_zero(n.x), unit_or_zero(n.y), unit_or_zero(n.z)};
    // Stays 0 through the division by the length in plane_scale.
    plane->distance = 0.0;
}

static void plane_scale(Record* record, const Vector& factors) {
    Plane* plane = as_plane(record);
    Vector n = plane->normal_vector;
    // Normals scale by the inverse factors. N = (0, 1, 0), D = -2 scaled by 3 in y gives n.y =
    // 1/3; dividing both n and D by that length restores a unit normal and D = -6, the plane y =
    // 6.
    n.x = n.x / factors.x;
    n.y = n.y / factors.y;
    n.z = n.z / factors.z;
    collapse_infinite_normal(plane, n);

    double len = vector_length(n);
    if (len == 0.0) {  // a zero normal stays zero: every ray is parallel to it
        plane->normal_vector = n;
        return;
    }
    double k = 1.0 / len;
    n.x *= k;
    n.y *= k;
    n.z *= k;
    plane->normal_vector = n;
    plane->distance = plane->distance / len;
}

// Negating both N and D keeps the same surface but flips the sign of N . P + D, and with it the
// inside.
static void plane_invert(Record* record) {
    Plane* plane = as_plane(record);
    plane->normal_vector = vector_scale(plane->normal_vector, -1.0);
    plane->distance = plane->distance * -1.0;
}

static Box plane_surface_bounds(const Record* record, double pad) {
    const Plane* p = as_plane(record);
    return box_padded(box_plane_surface(p->normal_vector, p->distance), pad);
}

// The half-space N . P + D <= tolerance, when N lies along an axis.
static Box plane_inside_bounds(const Record* record, double pad) {
    const Plane* plane = as_plane(record);
    const Vector& n = plane->normal_vector;
    const int axis = single_axis(n);
    if (axis < 0 || !vector_finite(n) || !std::isfinite(plane->distance))
        return box_padded(box_everything(), pad);
    Box b = box_everything();
    const double k = axis_of(n, axis);
    const double limit = (SMALL_TOLERANCE - plane->distance) / k;
    // Dividing by a negative k turns the inequality round, so the limit becomes a lower bound: N =
    // (0, -1, 0) with D = 2 is inside from about y = 2 upwards.
    if (k > 0.0)
        axis_of(b.hi, axis) = limit;
    else
        axis_of(b.lo, axis) = limit;
    return box_padded(box_checked(b), pad);
}

static double plane_magnitude(const Record* record) {
    return std::fabs(as_plane(record)->distance);
}

static void plane_prepare(Record* record, const Vector& view_origin) {
    Plane* plane = as_plane(record);
    plane->vp_normal_dot_origin = plane_numerator(plane, view_origin);
}

static Miss_Counts plane_miss_counts(const Record* record, double pad) {
    return leaf_miss_counts(static_cast<const Shape*>(record), pad, &Statistics::plane_tests);
}

const Shape_Methods plane_methods = {
    .nearest_intersection = nearest_intersection,
    .every_intersection = plane_every_intersection,
    .inside = plane_inside,
    .normal = plane_normal,
    .copy = plane_copy,
    .translate = plane_translate,
    .rotate = plane_rotate,
    .scale = plane_scale,
    .invert = plane_invert,
    .surface_bounds = plane_surface_bounds,
    .inside_bounds = plane_inside_bounds,
    .extent = nullptr,
    .magnitude = plane_magnitude,
    .queue_depth = nullptr,
    .prepare = plane_prepare,
    .draws_randomness = nullptr,
    .miss_counts = plane_miss_counts,
    .fast_road = Fast_Road::PLANE,
};

Plane* new_plane(Record_Store& arena) {
    Plane* p = arena.make<Plane>();
    set_kind(p, &plane_methods, PLANE_KIND);
    p->normal_vector = {0.0, 1.0, 0.0};
    p->distance = 0.0;
    return p;
}

void set_plane_offset(Plane* plane, double offset) { plane->distance = offset * -1.0; }
