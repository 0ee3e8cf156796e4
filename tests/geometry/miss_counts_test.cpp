// The counts a record promises for rays far from it are what its tests add:
// seeded random records of every kind, nested, fired at with random rays.
#include "geometry/miss_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "support/test_context.h"

namespace {

// One generator makes all the choices, so the seed and the order of calls fix the records. An
// extra draw anywhere changes what comes after it, and with it the totals the tests compare with
// their minimums.
struct Maker {
    Record_Store& arena;
    std::mt19937 random;

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    }
    Vector point(double reach) {
        return {uniform(-reach, reach), uniform(-reach, reach), uniform(-reach, reach)};
    }
    // The distribution includes both ends, hence n - 1: below(3) gives 0, 1 or 2, and n must be at
    // least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    Shape* sphere() {
        Sphere* s = new_sphere(arena);
        s->centre = point(8.0);
        set_sphere_radius(s, uniform(0.2, 2.0));
        return s;
    }
    Shape* triangle() {
        Triangle* t = new_triangle(arena);
        Vector at = point(8.0);
        t->vertex_1 = at;
        t->vertex_2 = vector_add(at, point(2.0));
        t->vertex_3 = vector_add(at, point(2.0));
        compute_triangle(t);
        if (below(5) == 0) t->methods->invert(t);
        return t;
    }
    Shape* plane() {
        Plane* p = new_plane(arena);
        p->normal_vector = below(2) == 0 ? Vector{0.0, 1.0, 0.0} : vector_normalize(point(1.0));
        p->distance = uniform(-5.0, 5.0);
        return p;
    }
    // An ellipsoid, which has a box, or a cylinder, which has none.
    Shape* quadric() {
        Quadric* q = new_quadric(arena);
        Vector c = point(6.0);
        bool ellipsoid = below(2) == 0;
        // Multiplied out, the terms are those of (x - c.x)^2 + 2(y - c.y)^2 + 1.5(z - c.z)^2 = 2,
        // so the ellipsoid reaches 1 from its centre along y. Without the y terms it becomes a
        // cylinder endless along y.
        q->square_terms = {1.0, ellipsoid ? 2.0 : 0.0, 1.5};
        q->linear_terms = {-2.0 * c.x, ellipsoid ? -4.0 * c.y : 0.0, -3.0 * c.z};
        q->constant = c.x * c.x + (ellipsoid ? 2.0 * c.y * c.y : 0.0) + 1.5 * c.z * c.z - 2.0;
        note_square_terms(q);
        return q;
    }
    Shape* leaf() {
        switch (below(8)) {
            case 0:
                return plane();
            case 1:
                return quadric();
            case 2:
            case 3:
                return triangle();
            default:
                return sphere();
        }
    }
    Shape* csg(int depth) {
        CSG_Shape* c = below(2) == 0 ? new_csg_union(arena) : new_csg_intersection(arena);
        for (int i = 1 + below(3); i > 0; --i) {
            // Nesting uses up one level of depth and stops at 0, where members are leaves. Members
            // go to the front, so the list runs opposite to the order they were made in.
            Shape* m = depth > 0 && below(3) == 0 ? csg(depth - 1) : leaf();
            if (below(4) == 0) m->methods->invert(m);
            m->next_shape = c->shapes;
            c->shapes = m;
        }
        return c;
    }
    Shape* shape(int depth) { return below(3) == 0 ? csg(depth) : leaf(); }
    void bound(Scene_Object* o, int depth) {
        // Two records in three get no bound, the rest one or two. A bound can be a plane or a CSG
        // shape as well as a sphere.
        for (int i = below(3) == 0 ? 1 + below(2) : 0; i > 0; --i) {
            Shape* b = below(2) == 0 ? sphere() : shape(depth);
            b->next_shape = o->bounding_shapes;
            o->bounding_shapes = b;
        }
    }
    Scene_Object* object(int depth) {
        // Members get depth - 1, so object(3) nests composites at most three deep.
        if (depth > 0 && below(3) == 0) {
            Composite* c = new_composite(arena);
            for (int i = 1 + below(3); i > 0; --i) {
                Scene_Object* m = object(depth - 1);
                m->next_object = c->objects;
                c->objects = m;
            }
            bound(c, 1);
            return c;
        }
        Object* o = new_object(arena, nullptr);
        if (below(10) != 0) {
            o->shape = shape(1);
            adopt_shape(o->shape, o);
        }
        bound(o, 1);
        return o;
    }
};

// Where the ray, from its origin on, meets the box; the box's own sides
// count as met.
bool ray_meets(const Box& box, const Ray& ray) {
    // Keeps the stretch of the ray, near to far, that lies between all three pairs of sides.
    // Starting near at 0 leaves out a box behind the origin: with sides at 1 and 2 and direction
    // -1 from 0, far becomes -1 and the result is false.
    double near = 0.0, far = HUGE_VAL;
    const double lo[3] = {box.lo.x, box.lo.y, box.lo.z}, hi[3] = {box.hi.x, box.hi.y, box.hi.z};
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    if (box_empty(box)) return false;
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to a pair of sides never crosses them, so its origin decides. Dividing
        // would give 0 / 0 for an origin on a side.
        if (d[a] == 0.0) {
            if (o[a] < lo[a] || o[a] > hi[a]) return false;
            continue;
        }
        double t1 = (lo[a] - o[a]) / d[a], t2 = (hi[a] - o[a]) / d[a];
        if (t1 > t2) std::swap(t1, t2);
        near = std::max(near, t1);
        far = std::min(far, t2);
    }
    return near <= far;
}

TEST(MissCounts, RaysThatMissTheBoxAddExactlyTheCounts) {
    Test_Context g;
    Maker make{g.scene.arena, std::mt19937(20261226)};
    int checked = 0, fixed_records = 0;
    for (int n = 0; n < 400; ++n) {
        Scene_Object* record = make.object(3);
        const Miss_Counts promise = miss_counts(record, 1e-6);
        if (!promise.fixed) continue;
        ++fixed_records;
        for (int r = 0; r < 200; ++r) {
            Ray ray = make_ray(make.point(20.0), vector_normalize(make.point(1.0)));
            // The promise does not cover rays that meet the box, so a record whose box is
            // everything has all its rays skipped here.
            if (ray_meets(promise.box, ray)) continue;
            // Clearing the counters for each ray lets the whole of g.stats be compared with the
            // promise.
            g.stats = Statistics{};
            g.hits(record, ray);
            ASSERT_EQ(g.stats, promise.counts) << "record " << n << " ray " << r;
            ++checked;
        }
    }
    // Without these minimums the test could pass having compared almost nothing, if few records
    // were fixed or most rays met their boxes.
    EXPECT_GT(fixed_records, 100);
    EXPECT_GT(checked, 10000);
}

TEST(MissCounts, KindsPromiseWhatTheirTestsCount) {
    Test_Context g;
    Maker make{g.scene.arena, std::mt19937(7)};
    Sphere* s = static_cast<Sphere*>(make.sphere());
    Miss_Counts m = miss_counts(s, 0.0);
    EXPECT_TRUE(m.fixed);
    EXPECT_EQ(m.counts.sphere_tests, 1);
    EXPECT_TRUE(box_finite(m.box));

    // A plane facing no axis promises only for rays nowhere: its box is everything.
    Plane* p = new_plane(g.scene.arena);
    p->normal_vector = vector_normalize({1.0, 1.0, 0.0});
    m = miss_counts(p, 0.0);
    EXPECT_EQ(m.counts.plane_tests, 1);
    EXPECT_FALSE(box_finite(m.box));

    // An object without a shape counts nothing; behind a bound it counts the
    // first bound's test and bounds_tests.
    Object* empty = new_object(g.scene.arena, nullptr);
    m = miss_counts(empty, 0.0);
    EXPECT_TRUE(m.fixed);
    EXPECT_EQ(m.counts, Statistics{});
    Object* bounded = new_object(g.scene.arena, nullptr);
    bounded->shape = make.triangle();
    bounded->bounding_shapes = make.sphere();
    bounded->bounding_shapes->next_shape = make.sphere();
    m = miss_counts(bounded, 0.0);
    Statistics expected;
    expected.bounds_tests = 1;
    // One, though the list holds two spheres: a miss on the first ends the bounds test, so neither
    // the second sphere nor the triangle is tried.
    expected.sphere_tests = 1;
    EXPECT_EQ(m.counts, expected);

    // A union tests every member.
    CSG_Shape* both = new_csg_union(g.scene.arena);
    both->shapes = make.sphere();
    both->shapes->next_shape = make.triangle();
    m = miss_counts(both, 0.0);
    EXPECT_EQ(m.counts.sphere_tests, 1);
    EXPECT_EQ(m.counts.triangle_tests, 1);
}

}  // namespace
