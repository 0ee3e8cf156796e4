#pragma once
// A tracing context built by hand for unit tests: one scene, full quality,
// fresh counters, noise tables (empty until noise_setup), a queue pool and a
// console whose output takes the tracing messages.

#include <vector>

#include "core/console.h"
#include "core/intersection.h"
#include "core/ray.h"
#include "geometry/prioq.h"
#include "geometry/shape.h"
#include "geometry/trace_context.h"
#include "scene/scene.h"

struct Test_Context {
    Scene scene;
    Statistics stats;
    Noise_Tables noise;
    Random random;
    Prioq_Pool pool;
    Console console;
    Trace_Context ctx{scene, stats, noise, random, pool, console.out};

    Test_Context() { prioq_init_pool(pool); }

    // Every hit the record inserts, in the order the queue gives them.
    std::vector<Intersection> hits(Record* record, Ray& ray, bool* returned = nullptr) {
        Prioq* q = prioq_new(pool, PRIOQ_SLOTS);
        bool r = record->methods->every_intersection(record, ray, *q, ctx);
        if (returned) *returned = r;
        std::vector<Intersection> out;
        while (Intersection* e = prioq_top(*q)) {
            out.push_back(*e);
            prioq_pop(*q);
        }
        prioq_free(pool, q);
        return out;
    }

    std::vector<double> depths(Record* record, Ray& ray, bool* returned = nullptr) {
        std::vector<double> out;
        for (const Intersection& e : hits(record, ray, returned)) out.push_back(e.depth);
        return out;
    }

    int free_queues() const {
        int n = 0;
        for (Prioq* q = pool.free_list; q != nullptr; q = q->next_free) n++;
        return n;
    }
};

inline Ray make_ray(const Vector& origin, const Vector& direction) {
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
