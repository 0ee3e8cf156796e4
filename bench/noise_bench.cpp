// The lattice noise and its derived forms over a fixed walk of 1024 points
// through many lattice cells. One item is one call.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_context.h"

namespace {

// With t running from 0 to about 177, x climbs from -40 to about 192, y swings within 7.5 of zero
// and z falls from 3.3 to about -97.6, so both signs occur on each axis. Successive points differ
// by about 0.23 in x.
std::vector<Vector> noise_points() {
    std::vector<Vector> points;
    points.reserve(1024);
    for (int i = 0; i < 1024; i++) {
        double t = i * 0.173;
        points.push_back({t * 1.31 - 40.0, std::sin(t) * 7.5, t * -0.57 + 3.3});
    }
    return points;
}

template <class Call>
void run_points(benchmark::State& state, Call call) {
    // Built before the timed loop, so the cost of the sines and allocation stays out of the
    // result.
    std::vector<Vector> points = noise_points();
    for (auto _ : state)
        for (const Vector& p : points) call(p);
    // One iteration walks all 1024 points, so ten iterations count as 10,240 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(points.size()));
}

void BM_Noise(benchmark::State& state) {
    Bench_Context b;
    run_points(state, [&](const Vector& p) {
        double n = Noise(p.x, p.y, p.z, b.noise, b.stats);
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(BM_Noise);

void BM_DNoise(benchmark::State& state) {
    Bench_Context b;
    run_points(state, [&](const Vector& p) {
        Vector v;
        DNoise(v, p.x, p.y, p.z, b.noise, b.stats);
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(BM_DNoise);

void BM_NoiseTurbulence(benchmark::State& state) {
    Bench_Context b;
    run_points(state, [&](const Vector& p) {
        double n = noise_turbulence(p.x, p.y, p.z, b.noise, b.stats);
        benchmark::DoNotOptimize(n);
    });
}
BENCHMARK(BM_NoiseTurbulence);

// Filling the tables, once per render.
void BM_NoiseSetup(benchmark::State& state) {
    // Shared by the iterations, unlike the tables and generator below, which are made anew so that
    // each fill starts from the same state; their construction is timed too.
    Statistics stats;
    for (auto _ : state) {
        Noise_Tables tables;
        Random random;
        noise_setup(tables, random, stats);
        benchmark::DoNotOptimize(tables.hash_table.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NoiseSetup);

}  // namespace
