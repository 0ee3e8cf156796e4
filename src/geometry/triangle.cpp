// Flat and smooth triangles. They share one ray test: the plane of the
// triangle, then three edge tests in the 2-D projection that drops the axis
// along which the normal is largest. The vertex order is normalised once, by
// compute_triangle, so the edge tests need no sign cases. The record keeps
// the axes of the projection (refresh_triangle) beside the vertices; the
// projected corners and edges are taken from the vertices on every test, the
// same subtractions a stored copy would hold, so a triangle stays small.
#include "geometry/triangle.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/intersection.h"
#include "core/ray.h"
#include "core/record_store.h"
#include "geometry/bounds.h"
#include "geometry/miss_counts.h"
#include "geometry/object.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"
#include "geometry/triangle_hit.h"
#include "texture/normal_pattern.h"

namespace {

constexpr double DEGENERATE_LENGTH = 1.0e-9;

enum Axis { X_AXIS = 0, Y_AXIS = 1, Z_AXIS = 2 };

int dominant_axis(const Triangle* t) {
    return (t->triangle_flags & TRIANGLE_DOMINANT_AXIS_MASK) >> TRIANGLE_DOMINANT_AXIS_SHIFT;
}

int interpolation_axis(const Smooth_Triangle* t) {
    return (t->triangle_flags & TRIANGLE_INTERPOLATION_AXIS_MASK) >>
           TRIANGLE_INTERPOLATION_AXIS_SHIFT;
}

// The two coordinates kept when the dominant axis is dropped.
struct UV {
    double u, v;
};

UV project(const Vector& p, int axis) {
    switch (axis) {
        case X_AXIS:
            return {p.y, p.z};
        case Y_AXIS:
            return {p.x, p.z};
        default:
            return {p.x, p.y};
    }
}

bool is_smooth(const Triangle* t) { return t->kind == SMOOTH_TRIANGLE_KIND; }

// Exchanges vertex_1 and vertex_2; a smooth triangle's vertex normals follow
// their vertices, so normal_1 stays the normal at the current vertex_1.
void exchange_first_vertices(Triangle* t) {
    std::swap(t->vertex_1, t->vertex_2);
    if (!is_smooth(t)) return;
    Smooth_Triangle* s = static_cast<Smooth_Triangle*>(t);
    // With n1, n2, n3 the vertex normals: n1' = n2, n2' - n1' = n1 - n2,
    // n3' - n1' = n3 - n2.
    s->normal_1 = vector_add(s->normal_1, s->normal_2_delta);
    s->normal_3_delta = vector_sub(s->normal_3_delta, s->normal_2_delta);
    s->normal_2_delta = vector_scale(s->normal_2_delta, -1.0);
}

// Puts the vertices in the order the edge tests expect for the current axis.
void orient_vertices(Triangle* t) {
    int axis = dominant_axis(t);
    UV p1 = project(t->vertex_1, axis);
    UV p2 = project(t->vertex_2, axis);
    UV p3 = project(t->vertex_3, axis);
    if ((p2.u - p3.u) * (p2.v - p1.v) < (p2.v - p3.v) * (p2.u - p1.u)) exchange_first_vertices(t);
}

bool triangle_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    Triangle* t = static_cast<Triangle*>(record);
    double depth = 0.0;
    if (!intersect_triangle(ray, t, depth, ctx)) return false;
    prioq_insert(queue, hit_at(t, ray, depth));
    return true;
}

// A triangle has no inside, so it cannot serve as a solid.
bool triangle_inside(const Vector&, Record*, Trace_Context&) { return false; }

void triangle_normal(Vector& result, Record* record, const Vector& point, Trace_Context& ctx) {
    Triangle* t = static_cast<Triangle*>(record);
    result = t->normal_vector;
    perturb_normal(result, texture_of(t->parent), point, result, pattern_context(ctx));
}

void smooth_triangle_normal(Vector& result, Record* record, const Vector& point,
                            Trace_Context& ctx) {
    Smooth_Triangle* t = static_cast<Smooth_Triangle*>(record);
    Vector from_first = vector_sub(point, t->vertex_1);
    double d = vector_dot(from_first, t->perp);
    if (d < DEGENERATE_LENGTH) {
        // At vertex_1 itself: its normal as stored, nothing more.
        result = t->normal_1;
        return;
    }
    // Where the line from vertex_1 through the point meets the far edge:
    // only its component along the interpolation axis is needed.
    const uint8_t axis = static_cast<uint8_t>(std::min(interpolation_axis(t), int{Z_AXIS}));
    const double first = triangle_detail::component(t->vertex_1, axis);
    const double on_edge = first + triangle_detail::component(from_first, axis) / d;
    double f = (on_edge - triangle_detail::component(t->vertex_2, axis)) / t->base_delta;
    Vector edge_step = vector_sub(t->normal_3_delta, t->normal_2_delta);
    Vector along_edge = vector_add(t->normal_2_delta, vector_scale(edge_step, f));
    result = vector_normalize(vector_add(t->normal_1, vector_scale(along_edge, d)));
    perturb_normal(result, texture_of(t->parent), point, result, pattern_context(ctx));
}

Record* triangle_copy(Record* record, Record_Store& arena) {
    Triangle* copy = arena.make<Triangle>(*static_cast<Triangle*>(record));
    copy->next_shape = nullptr;
    return copy;
}

Record* smooth_triangle_copy(Record* record, Record_Store& arena) {
    Smooth_Triangle* copy = arena.make<Smooth_Triangle>(*static_cast<Smooth_Triangle*>(record));
    copy->next_shape = nullptr;
    return copy;
}

void triangle_translate(Record* record, const Vector& v) {
    Triangle* t = static_cast<Triangle*>(record);
    t->distance = t->distance - vector_dot(t->normal_vector, v);
    t->vertex_1 = vector_add(t->vertex_1, v);
    t->vertex_2 = vector_add(t->vertex_2, v);
    t->vertex_3 = vector_add(t->vertex_3, v);
    refresh_triangle(t);
}

void triangle_rotate(Record* record, const Vector& angles) {
    Triangle* t = static_cast<Triangle*>(record);
    Transformation r;
    make_rotation(r, angles);
    transform_point(t->normal_vector, t->normal_vector, r);
    transform_point(t->vertex_1, t->vertex_1, r);
    transform_point(t->vertex_2, t->vertex_2, r);
    transform_point(t->vertex_3, t->vertex_3, r);
    if (is_smooth(t)) {
        Smooth_Triangle* s = static_cast<Smooth_Triangle*>(t);
        transform_point(s->normal_1, s->normal_1, r);
        transform_point(s->normal_2_delta, s->normal_2_delta, r);
        transform_point(s->normal_3_delta, s->normal_3_delta, r);
    }
    compute_triangle(t);
}

Vector divide_components(const Vector& a, const Vector& s) {
    return {a.x / s.x, a.y / s.y, a.z / s.z};
}

void triangle_scale(Record* record, const Vector& s) {
    Triangle* t = static_cast<Triangle*>(record);
    Vector n = divide_components(t->normal_vector, s);
    double len = vector_length(n);
    t->normal_vector = {n.x / len, n.y / len, n.z / len};
    t->distance = t->distance / len;
    t->vertex_1 = vector_multiply(t->vertex_1, s);
    t->vertex_2 = vector_multiply(t->vertex_2, s);
    t->vertex_3 = vector_multiply(t->vertex_3, s);

    if (is_smooth(t)) {
        // Normals go through the inverse factors (the differences with them,
        // the map being linear).
        Smooth_Triangle* st = static_cast<Smooth_Triangle*>(t);
        st->normal_1 = divide_components(st->normal_1, s);
        st->normal_2_delta = divide_components(st->normal_2_delta, s);
        st->normal_3_delta = divide_components(st->normal_3_delta, s);
    }
    // A mirroring factor reverses the winding in the projection, and the edge
    // tests would then reject every point; restore the order they expect.
    orient_vertices(t);
    if (is_smooth(t)) compute_smooth_triangle(static_cast<Smooth_Triangle*>(t));
    refresh_triangle(t);
}

void triangle_invert(Record* record) {
    Triangle* t = static_cast<Triangle*>(record);
    t->triangle_flags ^= TRIANGLE_INVERTED;
}

Box triangle_surface_bounds(const Record* record, double pad) {
    const Triangle* t = static_cast<const Triangle*>(record);
    if (t->triangle_flags & TRIANGLE_INVERTED)
        return box_padded(box_plane_surface(t->normal_vector, t->distance), pad);
    // The hit point's dropped coordinate comes from the plane equation; when
    // the normal barely leans along that axis (a scale after the axis was
    // chosen) the point can stray far from the vertices.
    const int dominant = dominant_axis(t);
    if (dominant > 2 || !(std::fabs(axis_of(t->normal_vector, dominant)) >= 1e-3))
        return box_everything();
    if (!vector_finite(t->vertex_1) || !vector_finite(t->vertex_2) || !vector_finite(t->vertex_3))
        return box_everything();
    Box b = box_hull(box_of_point(t->vertex_1),
                     box_hull(box_of_point(t->vertex_2), box_of_point(t->vertex_3)));
    return box_padded(b, pad);
}

// A triangle is never inside.
Box triangle_inside_bounds(const Record*, double) { return Box{}; }

double triangle_magnitude(const Record* record) {
    const Triangle* t = static_cast<const Triangle*>(record);
    return std::max({largest_component(t->vertex_1), largest_component(t->vertex_2),
                     largest_component(t->vertex_3), std::fabs(t->distance)});
}

void triangle_prepare(Record* record, const Vector& view_origin) {
    Triangle* t = static_cast<Triangle*>(record);
    t->vp_normal_dot_origin = triangle_numerator(t, view_origin);
}

Miss_Counts triangle_miss_counts(const Record* record, double pad) {
    return leaf_miss_counts(static_cast<const Shape*>(record), pad, &Statistics::triangle_tests);
}

constexpr Shape_Methods FLAT_TABLE{
    .nearest_intersection = nearest_intersection,
    .every_intersection = triangle_every_intersection,
    .inside = triangle_inside,
    .normal = triangle_normal,
    .copy = triangle_copy,
    .translate = triangle_translate,
    .rotate = triangle_rotate,
    .scale = triangle_scale,
    .invert = triangle_invert,
    .surface_bounds = triangle_surface_bounds,
    .inside_bounds = triangle_inside_bounds,
    .extent = nullptr,
    .magnitude = triangle_magnitude,
    .queue_depth = nullptr,
    .prepare = triangle_prepare,
    .draws_randomness = nullptr,
    .miss_counts = triangle_miss_counts,
    .fast_road = Fast_Road::TRIANGLE,
};

// A smooth triangle differs in its normal and in the record its copy makes.
constexpr Shape_Methods smooth_table() {
    Shape_Methods m = FLAT_TABLE;
    m.normal = smooth_triangle_normal;
    m.copy = smooth_triangle_copy;
    return m;
}

}  // namespace

const Shape_Methods triangle_methods = FLAT_TABLE;
const Shape_Methods smooth_triangle_methods = smooth_table();

void set_vertex_normals(Smooth_Triangle* t, const Vector& n1, const Vector& n2, const Vector& n3) {
    t->normal_1 = n1;
    t->normal_2_delta = vector_sub(n2, n1);
    t->normal_3_delta = vector_sub(n3, n1);
}

Triangle* new_triangle(Record_Store& arena) {
    Triangle* t = arena.make<Triangle>();
    set_kind(t, &triangle_methods, TRIANGLE_KIND);
    return t;
}

Smooth_Triangle* new_smooth_triangle(Record_Store& arena) {
    Smooth_Triangle* t = arena.make<Smooth_Triangle>();
    set_kind(t, &smooth_triangle_methods, SMOOTH_TRIANGLE_KIND);
    return t;
}

int compute_triangle(Triangle* t) {
    Vector n =
        vector_cross(vector_sub(t->vertex_1, t->vertex_2), vector_sub(t->vertex_3, t->vertex_2));
    double len = vector_length(n);
    if (len < DEGENERATE_LENGTH) {
        t->normal_vector = n;
        refresh_triangle(t);
        return 0;
    }
    t->normal_vector = {n.x / len, n.y / len, n.z / len};
    t->distance = vector_dot(t->normal_vector, t->vertex_1) * -1.0;

    // Ties go to the later axis.
    double a = std::fabs(t->normal_vector.x);
    double b = std::fabs(t->normal_vector.y);
    double c = std::fabs(t->normal_vector.z);
    int axis;
    if (a > b)
        axis = a > c ? X_AXIS : Z_AXIS;
    else
        axis = b > c ? Y_AXIS : Z_AXIS;
    t->triangle_flags = static_cast<uint16_t>((t->triangle_flags & ~TRIANGLE_DOMINANT_AXIS_MASK) |
                                              (axis << TRIANGLE_DOMINANT_AXIS_SHIFT));

    orient_vertices(t);
    if (is_smooth(t)) compute_smooth_triangle(static_cast<Smooth_Triangle*>(t));
    refresh_triangle(t);
    return 1;
}

void refresh_triangle(Triangle* t) {
    int axis = dominant_axis(t);
    switch (axis) {
        case X_AXIS:
            t->u_axis = Y_AXIS;
            t->v_axis = Z_AXIS;
            break;
        case Y_AXIS:
            t->u_axis = X_AXIS;
            t->v_axis = Z_AXIS;
            break;
        default:
            t->u_axis = X_AXIS;
            t->v_axis = Y_AXIS;
            break;
    }
}

void compute_smooth_triangle(Smooth_Triangle* t) {
    Vector e = vector_sub(t->vertex_3, t->vertex_2);
    double ex = std::fabs(e.x), ey = std::fabs(e.y), ez = std::fabs(e.z);
    int axis;
    if (ex > ey && ex > ez)
        axis = X_AXIS;
    else if (ey > ez)
        axis = Y_AXIS;
    else
        axis = Z_AXIS;
    t->triangle_flags =
        static_cast<uint16_t>((t->triangle_flags & ~TRIANGLE_INTERPOLATION_AXIS_MASK) |
                              (axis << TRIANGLE_INTERPOLATION_AXIS_SHIFT));
    t->base_delta = axis_of(e, axis);

    Vector edge = vector_sub(t->vertex_2, t->vertex_3);
    double edge_length = vector_length(edge);
    edge = {edge.x / edge_length, edge.y / edge_length, edge.z / edge_length};
    Vector w = vector_sub(t->vertex_1, t->vertex_3);
    Vector perp = vector_sub(vector_scale(edge, vector_dot(edge, w)), w);
    double perp_length = vector_length(perp);
    perp = {perp.x / perp_length, perp.y / perp_length, perp.z / perp_length};
    t->perp = vector_scale(perp, -1.0 / vector_dot(w, perp));
}

bool intersect_triangle(Ray& ray, Triangle* t, double& depth, Trace_Context& ctx) {
    return triangle_hit(ray, t, depth, ctx);
}
