// Ray tests of each shape over a fixed batch of 1024 rays. Items are ray
// tests; the "hit_ratio" counter says how much of the batch hits, so runs of
// different shapes can be read side by side. Unless a name says "primary",
// rays are secondary ones (no cache for the eye point).

#include <benchmark/benchmark.h>

#include "bench_context.h"
#include "core/intersection.h"
#include "geometry/csg.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"

namespace {

// Runs one ray test over the batch per iteration and reports the rate.
template <class Test>
void run_batch(benchmark::State& state, std::vector<Ray>& rays, Test test) {
    int64_t hits = 0;
    for (auto _ : state) {
        for (Ray& ray : rays) {
            bool hit = test(ray);
            benchmark::DoNotOptimize(hit);
            hits += hit ? 1 : 0;
        }
    }
    int64_t tests = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rays.size());
    state.SetItemsProcessed(tests);
    state.counters["hit_ratio"] =
        tests > 0 ? static_cast<double>(hits) / static_cast<double>(tests) : 0.0;
}

Sphere* unit_sphere(Record_Store& arena, Vector centre) {
    Sphere* s = new_sphere(arena);
    s->centre = centre;
    return s;  // radius 1 by default
}

void BM_IntersectSphere(benchmark::State& state) {
    Bench_Context b;
    Sphere* sphere = unit_sphere(b.scene.arena, {0.0, 0.0, 0.0});
    std::vector<Ray> rays = ray_batch();
    run_batch(state, rays, [&](Ray& ray) {
        double d1 = 0.0, d2 = 0.0;
        bool hit = intersect_sphere(ray, sphere, d1, d2, b.ctx);
        benchmark::DoNotOptimize(d1);
        benchmark::DoNotOptimize(d2);
        return hit;
    });
}
BENCHMARK(BM_IntersectSphere);

// The render loop reuses one primary ray record, for whose origin every
// shape keeps values prepared before rendering: here one record takes each
// batch direction.
void BM_IntersectSpherePrimary(benchmark::State& state) {
    Bench_Context b;
    Sphere* sphere = unit_sphere(b.scene.arena, {0.0, 0.0, 0.0});
    std::vector<Ray> rays = ray_batch();
    Ray primary = rays.front();
    b.ctx.primary_ray = &primary;
    prepare_record(sphere, primary.origin);
    run_batch(state, rays, [&](Ray& ray) {
        primary.direction = ray.direction;
        double d1 = 0.0, d2 = 0.0;
        bool hit = intersect_sphere(primary, sphere, d1, d2, b.ctx);
        benchmark::DoNotOptimize(d1);
        benchmark::DoNotOptimize(d2);
        return hit;
    });
}
BENCHMARK(BM_IntersectSpherePrimary);

void BM_IntersectPlane(benchmark::State& state) {
    Bench_Context b;
    Plane* plane = new_plane(b.scene.arena);
    plane->normal_vector = {0.0, 1.0, 0.0};
    plane->distance = 1.0;  // the floor y = -1: the lower half of the batch
    std::vector<Ray> rays = ray_batch();
    run_batch(state, rays, [&](Ray& ray) {
        double depth = 0.0;
        bool hit = intersect_plane(ray, plane, depth, b.ctx);
        benchmark::DoNotOptimize(depth);
        return hit;
    });
}
BENCHMARK(BM_IntersectPlane);

// A tilted cylinder of radius 0.8, so the mixed terms take part.
Quadric* tilted_cylinder(Record_Store& arena) {
    Quadric* q = new_quadric(arena);
    q->square_terms = {1.0, 0.0, 1.0};
    q->constant = -0.64;
    q->non_zero_square_term = 1;
    q->methods->rotate(q, {0.0, 0.0, 30.0});
    q->methods->rotate(q, {20.0, 0.0, 0.0});
    return q;
}

// The ray's quadric products kept from an earlier test, as for every quadric
// after the first that a ray meets.
void BM_IntersectQuadric(benchmark::State& state) {
    Bench_Context b;
    Quadric* quadric = tilted_cylinder(b.scene.arena);
    std::vector<Ray> rays = ray_batch();
    for (Ray& ray : rays) compute_quadric_terms(ray);
    run_batch(state, rays, [&](Ray& ray) {
        double d1 = 0.0, d2 = 0.0;
        bool hit = intersect_quadric(ray, quadric, d1, d2, b.ctx);
        benchmark::DoNotOptimize(d1);
        benchmark::DoNotOptimize(d2);
        return hit;
    });
}
BENCHMARK(BM_IntersectQuadric);

// A new ray each test: the 18 products are computed first.
void BM_IntersectQuadricFreshRay(benchmark::State& state) {
    Bench_Context b;
    Quadric* quadric = tilted_cylinder(b.scene.arena);
    std::vector<Ray> rays = ray_batch();
    run_batch(state, rays, [&](Ray& ray) {
        ray.quadric_terms_valid = 0;
        double d1 = 0.0, d2 = 0.0;
        bool hit = intersect_quadric(ray, quadric, d1, d2, b.ctx);
        benchmark::DoNotOptimize(d1);
        benchmark::DoNotOptimize(d2);
        return hit;
    });
}
BENCHMARK(BM_IntersectQuadricFreshRay);

// A triangle facing the eye, covering about half of the batch's footprint.
template <class T>
void place_triangle(T* t) {
    t->vertex_1 = {-1.5, -1.2, 0.3};
    t->vertex_2 = {1.4, -1.0, -0.2};
    t->vertex_3 = {0.1, 1.5, 0.0};
}

void BM_IntersectTriangle(benchmark::State& state) {
    Bench_Context b;
    Triangle* triangle = new_triangle(b.scene.arena);
    place_triangle(triangle);
    if (compute_triangle(triangle) == 0) {
        state.SkipWithError("degenerate triangle");
        return;
    }
    std::vector<Ray> rays = ray_batch();
    run_batch(state, rays, [&](Ray& ray) {
        double depth = 0.0;
        bool hit = intersect_triangle(ray, triangle, depth, b.ctx);
        benchmark::DoNotOptimize(depth);
        return hit;
    });
}
BENCHMARK(BM_IntersectTriangle);

// The smooth triangle's ray test is the flat one's; its normal is what
// differs, so the normal at the hit is part of this benchmark.
void BM_IntersectSmoothTriangle(benchmark::State& state) {
    Bench_Context b;
    Smooth_Triangle* triangle = new_smooth_triangle(b.scene.arena);
    place_triangle(triangle);
    Vector n1 = vector_normalize({-0.3, -0.2, -1.0});
    Vector n2 = vector_normalize({0.3, -0.2, -1.0});
    Vector n3 = vector_normalize({0.0, 0.3, -1.0});
    triangle->normal_1 = n1;
    triangle->normal_2_delta = vector_sub(n2, n1);
    triangle->normal_3_delta = vector_sub(n3, n2);
    if (compute_triangle(triangle) == 0) {
        state.SkipWithError("degenerate triangle");
        return;
    }
    std::vector<Ray> rays = ray_batch();
    run_batch(state, rays, [&](Ray& ray) {
        double depth = 0.0;
        bool hit = intersect_triangle(ray, triangle, depth, b.ctx);
        if (hit) {
            Vector point = vector_add(ray.origin, vector_scale(ray.direction, depth));
            Vector normal;
            triangle->methods->normal(normal, triangle, point, b.ctx);
            benchmark::DoNotOptimize(normal);
        }
        return hit;
    });
}
BENCHMARK(BM_IntersectSmoothTriangle);

// A lens: the intersection of two unit spheres 1.2 apart along x, through
// every_intersection with a queue from the pool, emptied after each ray as
// nearest_intersection would.
void BM_CsgIntersectionTwoSpheres(benchmark::State& state) {
    Bench_Context b;
    Record_Store& arena = b.scene.arena;
    CSG_Shape* lens = new_csg_intersection(arena);
    Sphere* left = unit_sphere(arena, {-0.6, 0.0, 0.0});
    Sphere* right = unit_sphere(arena, {0.6, 0.0, 0.0});
    lens->shapes = left;
    left->next_shape = right;
    std::vector<Ray> rays = ray_batch();
    run_batch(state, rays, [&](Ray& ray) {
        Prioq* queue = prioq_new(b.pool, PRIOQ_SLOTS);
        bool hit = lens->methods->every_intersection(lens, ray, *queue, b.ctx);
        benchmark::DoNotOptimize(prioq_top(*queue));
        while (!prioq_empty(*queue)) prioq_pop(*queue);
        prioq_free(b.pool, queue);
        return hit;
    });
}
BENCHMARK(BM_CsgIntersectionTwoSpheres);

}  // namespace
