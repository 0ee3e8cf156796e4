#pragma once
// A hand-built tracing context for the geometry tests: one scene, default
// options, fresh counters and a queue pool, nothing read from files.

#include <vector>

#include "geometry/intersection.h"
#include "geometry/prioq.h"
#include "render/ray.h"
#include "render/trace_context.h"

struct Geometry_Context {
    Scene scene;
    Options options;
    Statistics stats;
    Noise_Tables noise;
    Random random;
    Prioq_Pool pool;
    Console console;
    Trace_Context ctx{scene, options, stats, noise, random, pool, console};

    Geometry_Context() { prioq_init_pool(pool); }

    // Every hit the record inserts, in the order the queue gives them.
    std::vector<Intersection> every_hit(Record* record, Ray& ray, bool* result = nullptr) {
        Prioq* q = prioq_new(pool, PRIOQ_SLOTS);
        bool hit = record->methods->every_intersection(record, ray, *q, ctx);
        if (result) *result = hit;
        std::vector<Intersection> hits;
        while (!prioq_empty(*q)) {
            hits.push_back(*prioq_top(*q));
            prioq_pop(*q);
        }
        prioq_free(pool, q);
        return hits;
    }
};

inline Ray make_ray(Vector origin, Vector direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    return ray;
}

inline std::vector<double> depths(const std::vector<Intersection>& hits) {
    std::vector<double> d;
    for (const Intersection& h : hits) d.push_back(h.depth);
    return d;
}
