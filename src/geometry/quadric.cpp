// The general second-degree surface Q(x, y, z) = 0; inside is where Q < 0.
#include "geometry/quadric.h"

#include <algorithm>
#include <cmath>

#include "core/intersection.h"
#include "core/ray.h"
#include "core/record_store.h"
#include "core/tolerances.h"
#include "geometry/bounds.h"
#include "geometry/miss_counts.h"
#include "geometry/object.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"
#include "texture/normal_pattern.h"

namespace {

bool in_range(double d) { return !(d < SMALL_TOLERANCE || d > MAX_DISTANCE); }

Vector term_group(const Ray& ray, int group) {
    const auto& t = ray.quadric_terms;
    return {t[3 * group], t[3 * group + 1], t[3 * group + 2]};
}

enum Term_Group { O_SQUARED = 0, V_SQUARED = 1, OV = 2, OO = 3, VV = 4, OV_MIXED = 5 };

bool quadric_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    Quadric* q = static_cast<Quadric*>(record);
    double d1 = 0.0, d2 = 0.0;
    if (!intersect_quadric(ray, q, d1, d2, ctx)) return false;
    insert_hits(queue, q, ray, d1, d2);
    return true;
}

bool quadric_inside(const Vector& p, Record* record, Trace_Context&) {
    const Quadric* q = static_cast<const Quadric*>(record);
    const Vector& s = q->square_terms;
    const Vector& m = q->mixed_terms;
    const Vector& l = q->linear_terms;
    double value = s.x * p.x * p.x + s.y * p.y * p.y + s.z * p.z * p.z + m.x * p.x * p.y +
                   m.y * p.x * p.z + m.z * p.y * p.z + l.x * p.x + l.y * p.y + l.z * p.z +
                   q->constant;
    return value < SMALL_TOLERANCE;
}

void quadric_normal(Vector& result, Record* record, const Vector& p, Trace_Context& ctx) {
    Quadric* q = static_cast<Quadric*>(record);
    const Vector& s = q->square_terms;
    const Vector& m = q->mixed_terms;
    const Vector& l = q->linear_terms;
    Vector n{2.0 * s.x * p.x + l.x + m.x * p.y + m.y * p.z,
             2.0 * s.y * p.y + l.y + m.x * p.x + m.z * p.z,
             2.0 * s.z * p.z + l.z + m.y * p.x + m.z * p.y};
    double len = vector_length(n);
    if (len == 0.0) {
        // Where the gradient vanishes (a cone's apex) any direction is as good
        // as another; a fixed unit normal keeps the shading finite.
        result = {0.0, 1.0, 0.0};
    } else {
        result = {n.x / len, n.y / len, n.z / len};
    }
    perturb_normal(result, texture_of(q->parent), p, result, pattern_context(ctx));
}

Record* quadric_copy(Record* record, Record_Store& arena) {
    Quadric* copy = arena.make<Quadric>(*static_cast<Quadric*>(record));
    copy->next_shape = nullptr;
    return copy;
}

void quadric_translate(Record* record, const Vector& v) {
    Transformation t;
    make_translation(t, v);
    transform_quadric(static_cast<Quadric*>(record), t);
}

void quadric_rotate(Record* record, const Vector& angles) {
    Transformation t;
    make_rotation(t, angles);
    transform_quadric(static_cast<Quadric*>(record), t);
}

void quadric_scale(Record* record, const Vector& factors) {
    Transformation t;
    make_scaling(t, factors);
    transform_quadric(static_cast<Quadric*>(record), t);
}

void quadric_invert(Record* record) {
    Quadric* q = static_cast<Quadric*>(record);
    q->square_terms = vector_scale(q->square_terms, -1.0);
    q->mixed_terms = vector_scale(q->mixed_terms, -1.0);
    q->linear_terms = vector_scale(q->linear_terms, -1.0);
    q->constant = q->constant * -1.0;
}

// A quadric's far root loses its digits when the ray runs almost along the
// surface, so its hits can lie anywhere.
Box quadric_surface_bounds(const Record*, double) { return box_everything(); }

// Q < tolerance for a quadric without mixed terms: each axis whose square
// term is positive is bounded once the other axes' terms are bounded below.
Box quadric_inside_box(const Quadric* q) {
    const Vector& s = q->square_terms;
    const Vector& l = q->linear_terms;
    const Vector& m = q->mixed_terms;
    if (m.x != 0.0 || m.y != 0.0 || m.z != 0.0 || !vector_finite(s) || !vector_finite(l) ||
        !std::isfinite(q->constant))
        return box_everything();
    double least[3];  // least value of S v^2 + L v along each axis
    for (int a = 0; a < 3; ++a) {
        const double sa = axis_of(s, a), la = axis_of(l, a);
        if (sa > 0.0)
            least[a] = -(la * la) / (4.0 * sa);
        else if (sa == 0.0 && la == 0.0)
            least[a] = 0.0;
        else
            least[a] = -HUGE_VAL;
    }
    Box b = box_everything();
    for (int a = 0; a < 3; ++a) {
        const double sa = axis_of(s, a), la = axis_of(l, a);
        if (!(sa > 0.0)) continue;
        double rest = SMALL_TOLERANCE - q->constant + la * la / (4.0 * sa);
        bool bounded = true;
        for (int o = 0; o < 3; ++o) {
            if (o == a) continue;
            if (least[o] == -HUGE_VAL) bounded = false;
            rest -= least[o];
        }
        if (!bounded) continue;
        // S (v + L / 2S)^2 < rest; a little more width for the rounding of Q.
        const double half = std::sqrt(std::max(rest, 0.0) / sa) * (1.0 + 1e-9);
        const double centre = -la / (2.0 * sa);
        axis_of(b.lo, a) = centre - half;
        axis_of(b.hi, a) = centre + half;
    }
    return box_checked(b);
}

Box quadric_inside_bounds(const Record* record, double pad) {
    return box_padded(quadric_inside_box(static_cast<const Quadric*>(record)), pad);
}

void quadric_prepare(Record* record, const Vector& view_origin) {
    Quadric* q = static_cast<Quadric*>(record);
    q->vp_constant = quadric_origin_constant(q, view_origin);
}

}  // namespace

static Miss_Counts quadric_miss_counts(const Record* record, double pad) {
    return leaf_miss_counts(static_cast<const Shape*>(record), pad, &Statistics::quadric_tests);
}

// The ray tests' rounding is not tied to the coefficients' size: no magnitude.
const Shape_Methods quadric_methods{
    .nearest_intersection = nearest_intersection,
    .every_intersection = quadric_every_intersection,
    .inside = quadric_inside,
    .normal = quadric_normal,
    .copy = quadric_copy,
    .translate = quadric_translate,
    .rotate = quadric_rotate,
    .scale = quadric_scale,
    .invert = quadric_invert,
    .surface_bounds = quadric_surface_bounds,
    .inside_bounds = quadric_inside_bounds,
    .extent = nullptr,
    .magnitude = nullptr,
    .queue_depth = nullptr,
    .prepare = quadric_prepare,
    .draws_randomness = nullptr,
    .miss_counts = quadric_miss_counts,
    .fast_road = Fast_Road::NONE,
};

Quadric* new_quadric(Record_Store& arena) {
    Quadric* q = arena.make<Quadric>();
    set_kind(q, &quadric_methods, QUADRIC_KIND);
    return q;
}

double quadric_origin_constant(const Quadric* q, const Vector& o) {
    // The squares as the ray's terms hold them.
    const Vector squares{o.x * o.x, o.y * o.y, o.z * o.z};
    return vector_dot(q->square_terms, squares) + vector_dot(q->linear_terms, o) + q->constant;
}

void note_square_terms(Quadric* q) {
    const Vector& a = q->square_terms;
    const Vector& b = q->mixed_terms;
    q->non_zero_square_term =
        (a.x != 0.0 || a.y != 0.0 || a.z != 0.0 || b.x != 0.0 || b.y != 0.0 || b.z != 0.0) ? 1 : 0;
}

bool intersect_quadric(Ray& ray, Quadric* q, double& d1, double& d2, Trace_Context& ctx) {
    count(ctx.stats.quadric_tests);
    if (ray.quadric_terms_valid == 0) compute_quadric_terms(ray);

    const Vector& square = q->square_terms;
    const Vector& mixed = q->mixed_terms;
    const Vector& linear = q->linear_terms;

    double a = 0.0;
    if (q->non_zero_square_term == 1)
        a = vector_dot(square, term_group(ray, V_SQUARED)) + vector_dot(mixed, term_group(ray, VV));
    double b = 2.0 * vector_dot(square, term_group(ray, OV)) + vector_dot(linear, ray.direction) +
               vector_dot(mixed, term_group(ray, OV_MIXED));

    // The part of c that depends only on the origin: prepared for the
    // primary ray, which starts at the view point.
    double c0;
    if (&ray == ctx.primary_ray)
        c0 = q->vp_constant;
    else
        c0 = vector_dot(square, term_group(ray, O_SQUARED)) + vector_dot(linear, ray.origin) +
             q->constant;
    double c = c0 + vector_dot(mixed, term_group(ray, OO));

    if (a != 0.0) {
        double disc = b * b - 4.0 * a * c;
        if (disc < 0.0) return false;
        double s = std::sqrt(disc);
        d1 = (-b + s) / (2.0 * a);
        d2 = (-b - s) / (2.0 * a);
    } else {
        if (b == 0.0) return false;  // Q is constant along the ray
        d1 = d2 = (c * -1.0) / b;
    }

    if (!in_range(d1)) {
        if (!in_range(d2)) return false;
        d1 = d2;
    } else if (!in_range(d2)) {
        d2 = d1;
    }

    count(ctx.stats.quadric_hits);
    return true;
}

// A point p' of the moved surface satisfies Q(p' x T.inverse) = 0, whose
// matrix is T.inverse x M x transpose(T.inverse).
void transform_quadric(Quadric* q, const Transformation& t) {
    Matrix m;
    zero_matrix(m);
    m[0][0] = q->square_terms.x;
    m[1][1] = q->square_terms.y;
    m[2][2] = q->square_terms.z;
    m[3][3] = q->constant;
    m[0][1] = q->mixed_terms.x;
    m[0][2] = q->mixed_terms.y;
    m[1][2] = q->mixed_terms.z;
    m[0][3] = q->linear_terms.x;
    m[1][3] = q->linear_terms.y;
    m[2][3] = q->linear_terms.z;

    Matrix r;
    multiply_matrices(r, t.inverse, m);
    Matrix inverse_transposed;
    transpose_matrix(inverse_transposed, t.inverse);
    multiply_matrices(r, r, inverse_transposed);

    q->square_terms = {r[0][0], r[1][1], r[2][2]};
    q->constant = r[3][3];
    q->mixed_terms = {r[0][1] + r[1][0], r[0][2] + r[2][0], r[1][2] + r[2][1]};
    q->linear_terms = {r[0][3] + r[3][0], r[1][3] + r[3][1], r[2][3] + r[3][2]};
}
