// The intersection queue: a queue from the pool, n hits inserted in a fixed
// scrambled depth order, then popped in depth order until empty. One item is
// one entry inserted and popped; n = 127 is the most a queue holds.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/intersection.h"
#include "geometry/prioq.h"

namespace {

std::vector<Intersection> scrambled_hits(int n) {
    std::vector<Intersection> hits(static_cast<size_t>(n));
    uint32_t state = 12345u;
    for (Intersection& h : hits) {
        state = state * 1664525u + 1013904223u;
        h.depth = 1.0 + static_cast<double>(state >> 8) / 65536.0;
    }
    return hits;
}

void BM_PrioqInsertPop(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    Prioq_Pool pool;
    prioq_init_pool(pool);
    std::vector<Intersection> hits = scrambled_hits(n);
    for (auto _ : state) {
        Prioq* q = prioq_new(pool, PRIOQ_SLOTS);
        for (const Intersection& h : hits) prioq_insert(*q, h);
        while (!prioq_empty(*q)) {
            benchmark::DoNotOptimize(prioq_top(*q)->depth);
            prioq_pop(*q);
        }
        prioq_free(pool, q);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_PrioqInsertPop)->Arg(1)->Arg(2)->Arg(8)->Arg(32)->Arg(127);

// Taking a queue from the pool and giving it back, as every
// nearest_intersection call does once.
void BM_PrioqNewFree(benchmark::State& state) {
    Prioq_Pool pool;
    prioq_init_pool(pool);
    for (auto _ : state) {
        Prioq* q = prioq_new(pool, PRIOQ_SLOTS);
        // Passed read-only: the read-write form of DoNotOptimize on this
        // pointer crashed the g++ sanitizer build.
        benchmark::DoNotOptimize(static_cast<const Prioq*>(q));
        prioq_free(pool, q);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PrioqNewFree);

}  // namespace
