/*
 * Holds a scene, options, counters, noise, random state and a queue pool together, so that one
 * shape's methods can be called without a full render. A ray from make_ray goes to hits, which
 * collects the reported intersections through a pooled queue, and depths reduces them to numbers.
 */
#pragma once
// A Trace_Context built by hand for shape tests, with helpers to cast rays
// and read back the depths a shape reports.

#include <vector>

#include "driver/console.h"
#include "driver/options.h"
#include "driver/statistics.h"
#include "geometry/intersection.h"
#include "geometry/prioq.h"
#include "geometry/shape.h"
#include "render/ray.h"
#include "render/trace_context.h"
#include "scene/scene.h"
#include "texture/noise.h"

struct Shape_Test_Context {
    Scene scene;
    Options options;
    Statistics stats;
    Noise_Tables noise;
    Random random;
    Prioq_Pool pool;
    Console console;
    // Stays below the members it is built from, since members are initialised in order of
    // declaration.
    Trace_Context ctx{scene, options, stats, noise, random, pool, console};

    Shape_Test_Context() { prioq_init_pool(pool); }

    // Every hit the record reports, in order of depth.
    std::vector<Intersection> hits(Record* record, Ray& ray, bool* returned = nullptr) {
        Prioq* q = prioq_new(pool, PRIOQ_SLOTS);
        bool r = record->methods->every_intersection(record, ray, *q, ctx);
        if (returned) *returned = r;
        std::vector<Intersection> out;
        // The entry is copied out before the pop, and the loop leaves the queue empty before it
        // goes back to the pool.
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

    // Comparing this count before and after a call shows whether the queues taken were returned.
    int free_queues() const {
        int n = 0;
        for (Prioq* q = pool.free_list; q != nullptr; q = q->next_free) n++;
        return n;
    }
};

// The direction is stored as given, not normalised.
inline Ray make_ray(const Vector& origin, const Vector& direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    return ray;
}
