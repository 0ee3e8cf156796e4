/*
 * Implements the sphere as a shape whose operations are reached through the sphere_methods table.
 * new_sphere makes a unit sphere, set_sphere_radius gives it its size, and the transforms then
 * change the record in place. sphere_prepare stores the view-point terms that the ray test reads
 * for the primary ray; the transforms do not refresh them, so it has to run after the last change.
 * Inversion changes only which points count as inside, not where rays hit.
 */
#include "geometry/sphere.h"

#include <cmath>

#include "core/error.h"
#include "core/intersection.h"
#include "core/ray.h"
#include "core/record_store.h"
#include "core/tolerances.h"
#include "geometry/bounds.h"
#include "geometry/miss_counts.h"
#include "geometry/object.h"
#include "geometry/prioq.h"
#include "geometry/sphere_hit.h"
#include "geometry/trace_context.h"
#include "texture/normal_pattern.h"

namespace {

// The cast is unchecked: the record must really be a Sphere, which holds for records that carry
// sphere_methods.
Sphere* as_sphere(Record* record) { return static_cast<Sphere*>(record); }
const Sphere* as_sphere(const Record* record) { return static_cast<const Sphere*>(record); }

}  // namespace

bool intersect_sphere(Ray& ray, Sphere* sphere, double& d1, double& d2, Trace_Context& ctx) {
    return sphere_hit(ray, sphere, d1, d2, ctx);
}

static bool sphere_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    Sphere* sphere = as_sphere(record);
    double d1, d2;
    if (!intersect_sphere(ray, sphere, d1, d2, ctx)) return false;
    insert_hits(queue, sphere, ray, d1, d2);
    return true;
}

// Points on the surface, within the tolerance, are inside the plain sphere and
// outside the inverted one.
static bool sphere_inside(const Vector& point, Record* record, Trace_Context&) {
    Sphere* sphere = as_sphere(record);
    Vector offset = vector_sub(point, sphere->centre);
    double q = vector_dot(offset, offset);
    // The tolerance applies to squared distances. With radius 2 and a point at distance 2, q is 4
    // and the difference 0, so the plain sphere answers true and the inverted one false.
    if (sphere->inverted == 0) return q - sphere->radius_squared < SMALL_TOLERANCE;
    return q - sphere->radius_squared > SMALL_TOLERANCE;
}

// Outward also for an inverted sphere.
static void sphere_normal(Vector& result, Record* record, const Vector& point, Trace_Context& ctx) {
    Sphere* sphere = as_sphere(record);
    // The point lies one radius from the centre, so inverse_radius gives unit length without a
    // square root. This must come first, because perturb_normal starts from result.
    result = vector_scale(vector_sub(point, sphere->centre), sphere->inverse_radius);
    perturb_normal(result, texture_of(sphere->parent), point, result, pattern_context(ctx));
}

static Record* sphere_copy(Record* record, Record_Store& arena) {
    Sphere* copy = arena.make<Sphere>(*as_sphere(record));
    // The copied link would tie the copy to the original's neighbours.
    copy->next_shape = nullptr;
    return copy;
}

static void sphere_translate(Record* record, const Vector& v) {
    Sphere* sphere = as_sphere(record);
    sphere->centre = vector_add(sphere->centre, v);
}

// Turning a sphere leaves its form alone, so only the centre moves.
static void sphere_rotate(Record* record, const Vector& angles) {
    Sphere* sphere = as_sphere(record);
    Transformation rotation;
    make_rotation(rotation, angles);
    transform_point(sphere->centre, sphere->centre, rotation);
}

// A factor of 0 leaves radius 0 with an infinite inverse_radius; such a sphere
// is never hit (h stays below the tolerance), so the infinity never reaches a
// normal.
static void sphere_scale(Record* record, const Vector& factors) {
    Sphere* sphere = as_sphere(record);
    // Checked before anything is written, so a refused scale leaves the sphere unchanged. NaN
    // factors are refused too, since NaN differs from itself.
    if (factors.x != factors.y || factors.x != factors.z)
        throw Fatal_Error(Fatal_Kind::FAILURE, "Error - you cannot scale a sphere unevenly\n");
    // The centre scales along with the radius: with k = 3, centre (1, 0, 0) and radius 2 become
    // (3, 0, 0) and 6.
    double k = factors.x;
    sphere->centre.x *= k;
    sphere->centre.y *= k;
    sphere->centre.z *= k;
    set_sphere_radius(sphere, sphere->radius * k);
}

static void sphere_invert(Record* record) {
    Sphere* sphere = as_sphere(record);
    sphere->inverted = 1 - sphere->inverted;
}

// Inverted or not, the hits lie on the sphere itself.
static Box sphere_surface_bounds(const Record* record, double pad) {
    const Sphere* s = as_sphere(record);
    return box_padded(box_centred(s->centre, std::sqrt(s->radius_squared)), pad);
}

static Box sphere_inside_bounds(const Record* record, double pad) {
    const Sphere* s = as_sphere(record);
    if (s->inverted != 0) return box_everything();
    // The tolerance under the root matches sphere_inside, which accepts squared distances up to
    // that much beyond radius_squared.
    return box_padded(box_centred(s->centre, std::sqrt(s->radius_squared + SMALL_TOLERANCE)), pad);
}

static double sphere_magnitude(const Record* record) {
    const Sphere* s = as_sphere(record);
    return largest_component(s->centre) + std::sqrt(s->radius_squared);
}

static void sphere_prepare(Record* record, const Vector& view_origin) {
    Sphere* s = as_sphere(record);
    s->vp_origin_to_centre = vector_sub(s->centre, view_origin);
    s->vp_distance_squared = vector_dot(s->vp_origin_to_centre, s->vp_origin_to_centre);
    // The strict comparison must stay the same as in origin_terms, or primary rays would be judged
    // differently from others. With the centre 5 away and radius 2, 25 < 4 fails and the flag is
    // 0.
    s->vp_inside = s->vp_distance_squared < s->radius_squared ? 1 : 0;
}

static Miss_Counts sphere_miss_counts(const Record* record, double pad) {
    return leaf_miss_counts(static_cast<const Shape*>(record), pad, &Statistics::sphere_tests);
}

// Designated initialisers must follow the order in which Shape_Methods declares its members.
const Shape_Methods sphere_methods = {
    .nearest_intersection = nearest_intersection,
    .every_intersection = sphere_every_intersection,
    .inside = sphere_inside,
    .normal = sphere_normal,
    .copy = sphere_copy,
    .translate = sphere_translate,
    .rotate = sphere_rotate,
    .scale = sphere_scale,
    .invert = sphere_invert,
    .surface_bounds = sphere_surface_bounds,
    .inside_bounds = sphere_inside_bounds,
    .extent = nullptr,
    .magnitude = sphere_magnitude,
    .queue_depth = nullptr,
    .prepare = sphere_prepare,
    .draws_randomness = nullptr,
    .miss_counts = sphere_miss_counts,
    .fast_road = Fast_Road::SPHERE,
};

Sphere* new_sphere(Record_Store& arena) {
    Sphere* s = arena.make<Sphere>();
    set_kind(s, &sphere_methods, SPHERE_KIND);
    s->inverted = 0;
    return s;
}

// The ray test reads radius_squared and the normal reads inverse_radius, so writing radius alone
// would leave them stale. Radius 4 gives 16 and 0.25.
void set_sphere_radius(Sphere* sphere, double radius) {
    sphere->radius = radius;
    sphere->radius_squared = radius * radius;
    sphere->inverse_radius = 1.0 / radius;
}
