#include "geometry/bounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"

namespace {

// The tolerance of the inside tests of spheres, planes and quadrics.
constexpr double INSIDE_TOLERANCE = 0.001;

double& axis_of(Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
double axis_of(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A box that came out of arithmetic on scene values: NaN anywhere means the
// values cannot be trusted, so the box is everything.
Box checked(const Box& b) {
    for (int a = 0; a < 3; ++a)
        if (std::isnan(axis_of(b.lo, a)) || std::isnan(axis_of(b.hi, a))) return box_everything();
    return b;
}

// Widens a leaf shape's box by pad plus a part in a billion of its size, for
// the rounding of the arithmetic that built it.
Box padded(const Box& b, double pad) {
    if (box_empty(b)) return b;
    Box r = b;
    for (int a = 0; a < 3; ++a) {
        double& lo = axis_of(r.lo, a);
        double& hi = axis_of(r.hi, a);
        const double magnitude = std::max(std::isfinite(lo) ? std::fabs(lo) : 0.0,
                                          std::isfinite(hi) ? std::fabs(hi) : 0.0);
        const double widen = pad + 1e-9 * magnitude;
        lo -= widen;
        hi += widen;
    }
    return checked(r);
}

Box centred_box(const Vector& centre, double half_width) {
    Box b;
    b.lo = {centre.x - half_width, centre.y - half_width, centre.z - half_width};
    b.hi = {centre.x + half_width, centre.y + half_width, centre.z + half_width};
    return checked(b);
}

// The one axis along which the vector is not zero, or -1.
int single_axis(const Vector& n) {
    const bool x = n.x != 0.0, y = n.y != 0.0, z = n.z != 0.0;
    if (x && !y && !z) return 0;
    if (!x && y && !z) return 1;
    if (!x && !y && z) return 2;
    return -1;
}

// The plane N . P + D = 0 as a slab, when N lies along an axis.
Box plane_surface(const Vector& normal, double distance) {
    const int axis = single_axis(normal);
    if (axis < 0 || !finite(normal) || !std::isfinite(distance)) return box_everything();
    Box b = box_everything();
    const double at = -distance / axis_of(normal, axis);
    axis_of(b.lo, axis) = at;
    axis_of(b.hi, axis) = at;
    return checked(b);
}

// The half-space N . P + D <= tolerance, when N lies along an axis.
Box plane_inside(const Plane* plane) {
    const Vector& n = plane->normal_vector;
    const int axis = single_axis(n);
    if (axis < 0 || !finite(n) || !std::isfinite(plane->distance)) return box_everything();
    Box b = box_everything();
    const double k = axis_of(n, axis);
    const double limit = (INSIDE_TOLERANCE - plane->distance) / k;
    if (k > 0.0)
        axis_of(b.hi, axis) = limit;
    else
        axis_of(b.lo, axis) = limit;
    return checked(b);
}

Box triangle_surface(const Triangle* t) {
    if (t->triangle_flags & TRIANGLE_INVERTED) return plane_surface(t->normal_vector, t->distance);
    // The hit point's dropped coordinate comes from the plane equation; when
    // the normal barely leans along that axis (a scale after the axis was
    // chosen) the point can stray far from the vertices.
    const int dominant = (t->triangle_flags & TRIANGLE_DOMINANT_AXIS_MASK) >> TRIANGLE_DOMINANT_AXIS_SHIFT;
    if (dominant > 2 || !(std::fabs(axis_of(t->normal_vector, dominant)) >= 1e-3)) return box_everything();
    Box b = box_hull(box_of_point(t->vertex_1), box_hull(box_of_point(t->vertex_2), box_of_point(t->vertex_3)));
    return finite(t->vertex_1) && finite(t->vertex_2) && finite(t->vertex_3) ? b : box_everything();
}

// Q < tolerance for a quadric without mixed terms: each axis whose square
// term is positive is bounded once the other axes' terms are bounded below.
Box quadric_inside(const Quadric* q) {
    const Vector& s = q->square_terms;
    const Vector& l = q->linear_terms;
    const Vector& m = q->mixed_terms;
    if (m.x != 0.0 || m.y != 0.0 || m.z != 0.0 || !finite(s) || !finite(l) || !std::isfinite(q->constant))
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
        double rest = INSIDE_TOLERANCE - q->constant + la * la / (4.0 * sa);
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
    return checked(b);
}

const CSG_Shape* as_csg(const Shape* s) { return static_cast<const CSG_Shape*>(s); }

// Hits of a CSG intersection's member survive only inside every other member.
Box csg_intersection_surface(const CSG_Shape* csg, double pad) {
    std::vector<const Shape*> members;
    for (const Shape* m = csg->shapes; m != nullptr; m = m->next_shape) members.push_back(m);
    const size_t n = members.size();
    std::vector<Box> inside(n), before(n + 1), after(n + 1);
    for (size_t i = 0; i < n; ++i) inside[i] = inside_bounds(members[i], pad);
    before[0] = box_everything();
    for (size_t i = 0; i < n; ++i) before[i + 1] = box_overlap(before[i], inside[i]);
    after[n] = box_everything();
    for (size_t i = n; i-- > 0;) after[i] = box_overlap(after[i + 1], inside[i]);
    Box result;
    for (size_t i = 0; i < n; ++i) {
        Box others = box_overlap(before[i], after[i + 1]);
        result = box_hull(result, box_overlap(surface_bounds(members[i], pad), others));
    }
    return result;
}

}  // namespace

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

bool box_finite(const Box& b) { return !box_empty(b) && finite(b.lo) && finite(b.hi); }

Box box_overlap(const Box& a, const Box& b) {
    Box r;
    r.lo = {std::max(a.lo.x, b.lo.x), std::max(a.lo.y, b.lo.y), std::max(a.lo.z, b.lo.z)};
    r.hi = {std::min(a.hi.x, b.hi.x), std::min(a.hi.y, b.hi.y), std::min(a.hi.z, b.hi.z)};
    return box_empty(r) ? Box{} : r;
}

double box_volume(const Box& b) {
    if (box_empty(b)) return 0.0;
    return (b.hi.x - b.lo.x) * (b.hi.y - b.lo.y) * (b.hi.z - b.lo.z);
}

Box surface_bounds(const Shape* shape, double pad) {
    switch (shape->kind) {
        case SPHERE_KIND: {
            // Inverted or not, the hits lie on the sphere itself.
            const Sphere* s = static_cast<const Sphere*>(shape);
            return padded(centred_box(s->centre, std::sqrt(s->radius_squared)), pad);
        }
        case TRIANGLE_KIND:
        case SMOOTH_TRIANGLE_KIND:
            return padded(triangle_surface(static_cast<const Triangle*>(shape)), pad);
        case PLANE_KIND: {
            const Plane* p = static_cast<const Plane*>(shape);
            return padded(plane_surface(p->normal_vector, p->distance), pad);
        }
        case CSG_UNION_KIND: {
            Box b;
            for (const Shape* m = as_csg(shape)->shapes; m != nullptr; m = m->next_shape)
                b = box_hull(b, surface_bounds(m, pad));
            return b;
        }
        case CSG_INTERSECTION_KIND: return csg_intersection_surface(as_csg(shape), pad);
        default:
            // A quadric's far root loses its digits when the ray runs almost
            // along the surface, so its hits can lie anywhere.
            return box_everything();
    }
}

Box inside_bounds(const Shape* shape, double pad) {
    switch (shape->kind) {
        case SPHERE_KIND: {
            const Sphere* s = static_cast<const Sphere*>(shape);
            if (s->inverted != 0) return box_everything();
            return padded(centred_box(s->centre, std::sqrt(s->radius_squared + INSIDE_TOLERANCE)), pad);
        }
        case TRIANGLE_KIND:
        case SMOOTH_TRIANGLE_KIND: return Box{};  // a triangle is never inside
        case PLANE_KIND: return padded(plane_inside(static_cast<const Plane*>(shape)), pad);
        case QUADRIC_KIND: return padded(quadric_inside(static_cast<const Quadric*>(shape)), pad);
        case CSG_UNION_KIND: {
            Box b;
            for (const Shape* m = as_csg(shape)->shapes; m != nullptr; m = m->next_shape)
                b = box_hull(b, inside_bounds(m, pad));
            return b;
        }
        case CSG_INTERSECTION_KIND: {
            Box b = box_everything();
            for (const Shape* m = as_csg(shape)->shapes; m != nullptr; m = m->next_shape)
                b = box_overlap(b, inside_bounds(m, pad));
            return b;
        }
        default: return box_everything();
    }
}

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
        if (box_empty(pass)) return {Object_Extent::NEVER_HIT, Box{}, false};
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

Object_Extent object_extent(const Scene_Object* object, double pad) {
    Object_Extent within;  // what the contents alone allow
    if (object->kind == OBJECT_KIND) {
        const Object* o = static_cast<const Object*>(object);
        if (o->shape == nullptr) return {Object_Extent::NEVER_HIT, Box{}, false};
        Box surface = surface_bounds(o->shape, pad);
        if (box_empty(surface))
            within = {Object_Extent::NEVER_HIT, Box{}, false};
        else if (box_finite(surface))
            within = {Object_Extent::BOUNDED, surface, true};
    } else if (object->kind == COMPOSITE_KIND) {
        const Composite* c = static_cast<const Composite*>(object);
        within = {Object_Extent::NEVER_HIT, Box{}, true};
        for (const Scene_Object* m = c->objects; m != nullptr; m = m->next_object) {
            Object_Extent member = object_extent(m, pad);
            if (member.kind == Object_Extent::NEVER_HIT) continue;
            if (member.kind == Object_Extent::UNBOUNDED) {
                within = Object_Extent{};
                break;
            }
            within.kind = Object_Extent::BOUNDED;
            within.box = box_hull(within.box, member.box);
            within.depth_bound = within.depth_bound && member.depth_bound;
        }
    } else {
        return Object_Extent{};
    }

    Object_Extent bounds = from_bounding_shapes(object->bounding_shapes, pad);
    if (bounds.kind == Object_Extent::NEVER_HIT || within.kind == Object_Extent::NEVER_HIT)
        return {Object_Extent::NEVER_HIT, Box{}, false};
    if (within.kind == Object_Extent::BOUNDED && (within.depth_bound || bounds.kind == Object_Extent::UNBOUNDED))
        return within;
    if (bounds.kind == Object_Extent::BOUNDED) return bounds;
    return within;
}

namespace {

int shape_queue_depth(const Shape* shape) {
    if (shape->kind != CSG_UNION_KIND && shape->kind != CSG_INTERSECTION_KIND) return 0;
    int deepest = 0;
    for (const Shape* m = as_csg(shape)->shapes; m != nullptr; m = m->next_shape)
        deepest = std::max(deepest, shape_queue_depth(m));
    return deepest + (shape->kind == CSG_INTERSECTION_KIND ? 1 : 0);
}

}  // namespace

int queue_depth(const Scene_Object* object) {
    int deepest = 0;
    // Each bounding test takes a queue for the bounding shape's nearest hit.
    for (const Shape* b = object->bounding_shapes; b != nullptr; b = b->next_shape)
        deepest = std::max(deepest, 1 + shape_queue_depth(b));
    if (object->kind == OBJECT_KIND) {
        const Object* o = static_cast<const Object*>(object);
        if (o->shape != nullptr) deepest = std::max(deepest, shape_queue_depth(o->shape));
    } else if (object->kind == COMPOSITE_KIND) {
        for (const Scene_Object* m = static_cast<const Composite*>(object)->objects; m != nullptr;
             m = m->next_object)
            deepest = std::max(deepest, queue_depth(m));
    }
    return deepest;
}

namespace {

double largest(const Vector& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

double shape_magnitude(const Shape* shape) {
    switch (shape->kind) {
        case SPHERE_KIND: {
            const Sphere* s = static_cast<const Sphere*>(shape);
            return largest(s->centre) + std::sqrt(s->radius_squared);
        }
        case TRIANGLE_KIND:
        case SMOOTH_TRIANGLE_KIND: {
            const Triangle* t = static_cast<const Triangle*>(shape);
            return std::max({largest(t->vertex_1), largest(t->vertex_2), largest(t->vertex_3),
                             std::fabs(t->distance)});
        }
        case PLANE_KIND: return std::fabs(static_cast<const Plane*>(shape)->distance);
        case CSG_UNION_KIND:
        case CSG_INTERSECTION_KIND: {
            double m = 0.0;
            for (const Shape* s = as_csg(shape)->shapes; s != nullptr; s = s->next_shape)
                m = std::max(m, shape_magnitude(s));
            return m;
        }
        default: return 0.0;
    }
}

}  // namespace

double object_magnitude(const Scene_Object* object) {
    double m = 0.0;
    for (const Shape* b = object->bounding_shapes; b != nullptr; b = b->next_shape)
        m = std::max(m, shape_magnitude(b));
    if (object->kind == OBJECT_KIND) {
        const Object* o = static_cast<const Object*>(object);
        if (o->shape != nullptr) m = std::max(m, shape_magnitude(o->shape));
    } else if (object->kind == COMPOSITE_KIND) {
        for (const Scene_Object* c = static_cast<const Composite*>(object)->objects; c != nullptr;
             c = c->next_object)
            m = std::max(m, object_magnitude(c));
    }
    return m;
}
