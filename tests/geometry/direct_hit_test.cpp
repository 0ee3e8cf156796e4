// The queue-free road gives what every_intersection puts in the queue, in the
// order the queue hands it out, with the same counters.
#include "geometry/direct_hit.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "geometry/plane.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "support/test_context.h"

namespace {

struct DirectHitTest : testing::Test {
    Test_Context t;
    std::mt19937_64 random{7};

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    }
    Vector point(double r) { return {uniform(-r, r), uniform(-r, r), uniform(-r, r)}; }

    std::vector<Shape*> shapes() {
        Object* owner = new_object(t.scene.arena, nullptr);
        std::vector<Shape*> out;
        Sphere* s = new_sphere(t.scene.arena);
        s->centre = {0.5, -0.2, 0.3};
        out.push_back(s);
        Plane* p = new_plane(t.scene.arena);
        p->normal_vector = vector_normalize({0.2, 1.0, 0.1});
        p->distance = 0.4;
        out.push_back(p);
        Triangle* flat = new_triangle(t.scene.arena);
        flat->vertex_1 = {-1, -1, 0.2};
        flat->vertex_2 = {1.5, -0.8, 0.0};
        flat->vertex_3 = {0.1, 1.4, -0.3};
        compute_triangle(flat);
        out.push_back(flat);
        Smooth_Triangle* smooth = new_smooth_triangle(t.scene.arena);
        smooth->vertex_1 = {-1, 0.5, 0.9};
        smooth->vertex_2 = {1.2, 0.2, -0.4};
        smooth->vertex_3 = {0.3, -1.3, 0.1};
        compute_triangle(smooth);
        smooth->methods->invert(smooth);  // its plane with a hole
        out.push_back(smooth);
        for (Shape* shape : out) shape->parent = owner;
        return out;
    }
};

// The values kept for the primary ray, prepared for a primary ray from origin.
void prepare_primary_values(const std::vector<Shape*>& all, const Vector& origin) {
    for (Shape* shape : all) prepare_record(shape, origin);
}

TEST_F(DirectHitTest, GivesTheQueuesHitsInItsOrder) {
    const std::vector<Shape*> all = shapes();
    int hits = 0;
    for (int k = 0; k < 2000; ++k) {
        Ray ray = make_ray(point(4.0), vector_normalize(point(1.0)));
        for (Shape* shape : all) {
            const Statistics before = t.stats;
            const std::vector<Intersection> queued = t.hits(shape, ray);
            const Statistics after_queue = t.stats;
            t.stats = before;
            Direct_Hits direct;
            ASSERT_TRUE(direct_shape_hits(shape, ray, direct, t.ctx));
            EXPECT_EQ(t.stats, after_queue);
            ASSERT_EQ(direct.count, static_cast<int>(queued.size()));
            for (int i = 0; i < direct.count; ++i) {
                const Intersection hit = direct.hit(i, ray);
                EXPECT_EQ(std::bit_cast<uint64_t>(hit.depth),
                          std::bit_cast<uint64_t>(queued[i].depth));
                EXPECT_EQ(hit.shape, queued[i].shape);
                EXPECT_EQ(hit.object, queued[i].object);
                ++hits;
            }
        }
    }
    EXPECT_GT(hits, 1000);
}

// The nearest-hit walk's road: the queue's first hit, bit for bit, with the
// same counters, for random rays, rays from inside, grazing and far-off ones,
// and the primary ray (whose origin-dependent values the shapes keep).
TEST_F(DirectHitTest, NearestDepthIsTheQueuesFirstHit) {
    const std::vector<Shape*> all = shapes();
    std::vector<Ray> rays;
    for (int k = 0; k < 2000; ++k)
        rays.push_back(make_ray(point(4.0), vector_normalize(point(1.0))));
    const Vector centre{0.5, -0.2, 0.3};                              // the sphere's
    rays.push_back(make_ray(centre, {0, 0, 1}));                      // from its centre
    rays.push_back(make_ray({0.5, 0.8, -5.0}, {0, 0, 1}));            // grazing its top
    rays.push_back(make_ray({0.5, -0.2, -2e7}, {0, 0, 1}));           // both hits beyond reach
    rays.push_back(make_ray({0.5, -0.2, -1e7 + 0.5}, {0, 0, 1}));     // the far hit beyond reach
    rays.push_back(make_ray({0.5, -0.2, 1.3 - 0.0005}, {0, 0, -1}));  // on the surface, looking in
    rays.push_back(make_ray({0.5, -0.2, 3.0}, {0, 0, 1}));            // moving away
    rays.push_back(make_ray({0.5, -0.2, -3.0}, {0, 0, NAN}));
    rays.push_back(make_ray({0.5, -0.2, -3.0}, {0, 0, INFINITY}));
    int hits = 0;
    for (size_t k = 0; k < rays.size(); ++k) {
        SCOPED_TRACE(k);
        Ray& ray = rays[k];
        for (int primary = 0; primary < 2; ++primary) {
            t.ctx.primary_ray = primary != 0 ? &ray : nullptr;
            if (primary != 0) prepare_primary_values(all, ray.origin);
            for (Shape* shape : all) {
                const Statistics before = t.stats;
                const std::vector<Intersection> queued = t.hits(shape, ray);
                const Statistics after_queue = t.stats;
                t.stats = before;
                double depth = -1.0;
                const int found = direct_nearest_depth(shape, ray, depth, t.ctx);
                EXPECT_EQ(t.stats, after_queue);
                ASSERT_EQ(found, queued.empty() ? 0 : 1);
                if (found == 0) continue;
                EXPECT_EQ(std::bit_cast<uint64_t>(depth), std::bit_cast<uint64_t>(queued[0].depth));
                ++hits;
            }
        }
    }
    t.ctx.primary_ray = nullptr;
    EXPECT_GT(hits, 1000);
}

}  // namespace
