// The preparation stores, for rays from the view point, exactly what the ray
// tests work out for any other ray from there: a primary ray's hits are the
// same, bit for bit, as those of an ordinary ray along it, for every leaf
// kind and at any depth of nesting.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "core/ray.h"
#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "support/test_context.h"

namespace {

struct PrepareTest : testing::Test {
    Test_Context t;
    std::mt19937_64 random{11};
    std::vector<Shape*> leaves;  // every leaf shape, nested ones included

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    }
    Vector point(double r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r)}; }

    template <class T>
    T* leaf(T* shape) {
        leaves.push_back(shape);
        return shape;
    }

    Sphere* sphere(const Vector& centre, double radius) {
        Sphere* s = leaf(new_sphere(t.scene.arena));
        s->centre = centre;
        set_sphere_radius(s, radius);
        return s;
    }

    Quadric* ellipsoid() {
        Quadric* q = leaf(new_quadric(t.scene.arena));
        q->square_terms = {1.0, 2.0, 0.5};
        q->mixed_terms = {0.1, 0.0, -0.2};
        q->linear_terms = {0.3, -0.4, 0.25};
        q->constant = -2.0;
        note_square_terms(q);
        return q;
    }

    Plane* plane(const Vector& normal, double offset) {
        Plane* p = leaf(new_plane(t.scene.arena));
        p->normal_vector = vector_normalize(normal);
        set_plane_offset(p, offset);
        return p;
    }

    Triangle* triangle(Triangle* tri) {
        tri->vertex_1 = point(3.0);
        tri->vertex_2 = point(3.0);
        tri->vertex_3 = point(3.0);
        if (tri->kind == SMOOTH_TRIANGLE_KIND)
            set_vertex_normals(static_cast<Smooth_Triangle*>(tri), point(1.0), point(1.0),
                               point(1.0));
        compute_triangle(tri);
        return leaf(tri);
    }

    // A plain sphere; an object bounded by a sphere, holding an intersection
    // of a quadric, a plane and a union of two triangles; a composite bounded
    // by a plane holding a bounded object with a smooth triangle.
    Scene_Object* scene() {
        Record_Store& arena = t.scene.arena;
        Object* ball = new_object(arena, nullptr);
        ball->shape = sphere({0.5, -0.2, 0.3}, 1.1);

        Object* solid = new_object(arena, nullptr);
        solid->bounding_shapes = sphere({0.0, 0.0, 0.0}, 4.0);
        CSG_Shape* both = new_csg_intersection(arena);
        CSG_Shape* pair = new_csg_union(arena);
        pair->shapes = triangle(new_triangle(arena));
        pair->shapes->next_shape = triangle(new_triangle(arena));
        both->shapes = ellipsoid();
        both->shapes->next_shape = plane({0.2, 1.0, -0.3}, 0.4);
        both->shapes->next_shape->next_shape = pair;
        solid->shape = both;
        adopt_shape(both, solid);

        Composite* group = new_composite(arena);
        group->bounding_shapes = plane({0.0, 0.0, 1.0}, 2.5);
        Object* member = new_object(arena, nullptr);
        member->bounding_shapes = ellipsoid();
        member->shape = triangle(new_smooth_triangle(arena));
        group->objects = member;

        ball->next_object = solid;
        solid->next_object = group;
        return ball;
    }
};

std::vector<uint64_t> depth_bits(const std::vector<Intersection>& hits) {
    std::vector<uint64_t> out;
    for (const Intersection& h : hits) out.push_back(std::bit_cast<uint64_t>(h.depth));
    return out;
}

TEST_F(PrepareTest, PrimaryRaysHitAsOrdinaryRaysFromTheViewPoint) {
    Scene_Object* objects = scene();
    int hits = 0;
    for (int view = 0; view < 20; ++view) {
        const Vector origin = point(6.0);
        prepare_objects(objects, origin);
        for (int k = 0; k < 200; ++k) {
            Ray primary = make_ray(origin, vector_normalize(point(1.0)));
            Ray ordinary = primary;
            for (Shape* shape : leaves) {
                t.ctx.primary_ray = nullptr;
                const std::vector<Intersection> expected = t.hits(shape, ordinary);
                t.ctx.primary_ray = &primary;
                primary.quadric_terms_valid = 0;
                const std::vector<Intersection> got = t.hits(shape, primary);
                ASSERT_EQ(depth_bits(got), depth_bits(expected))
                    << "view " << view << " shape " << shape->kind;
                hits += static_cast<int>(got.size());
            }
        }
    }
    t.ctx.primary_ray = nullptr;
    EXPECT_GT(hits, 1000);
}

// The stored values themselves, for each kind.
TEST_F(PrepareTest, StoresTheOriginTermsOfEachKind) {
    const Vector origin{1.5, -2.0, 0.25};
    Sphere* s = sphere({0.5, 1.0, -3.0}, 2.0);
    prepare_record(s, origin);
    EXPECT_EQ(s->vp_origin_to_centre.x, -1.0);
    EXPECT_EQ(s->vp_origin_to_centre.y, 3.0);
    EXPECT_EQ(s->vp_origin_to_centre.z, -3.25);
    EXPECT_EQ(s->vp_distance_squared, 1.0 + 9.0 + 3.25 * 3.25);
    EXPECT_EQ(s->vp_inside, 0);
    prepare_record(s, {0.5, 1.0, -2.0});
    EXPECT_EQ(s->vp_inside, 1);

    Plane* p = plane({0.0, 1.0, 0.0}, 3.0);
    prepare_record(p, origin);
    EXPECT_EQ(p->vp_normal_dot_origin, 5.0);

    Quadric* q = new_quadric(t.scene.arena);
    q->square_terms = {1.0, 1.0, 1.0};
    q->linear_terms = {2.0, 0.0, 0.0};
    q->constant = -4.0;
    prepare_record(q, origin);
    EXPECT_EQ(q->vp_constant, (2.25 + 4.0 + 0.0625) + 3.0 - 4.0);

    Triangle* tri = new_triangle(t.scene.arena);
    compute_triangle(tri);  // the default one in z = 0, normal along -z
    prepare_record(tri, origin);
    EXPECT_EQ(tri->vp_normal_dot_origin, 0.25);
}

}  // namespace
