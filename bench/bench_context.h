#pragma once
// A tracing context built by hand for the microbenchmarks, and a fixed batch
// of rays fanned out from one eye point, so that every benchmark sees the same
// mix of hits and misses instead of one ray the branch predictor learns.

#include <cmath>
#include <vector>

#include "core/ray.h"
#include "support/test_context.h"

// The tests' hand-built context, with the noise tables filled.
struct Bench_Context : Test_Context {
    Bench_Context() { noise_setup(noise, random, stats); }
};

inline constexpr int RAY_GRID = 32;  // 32 x 32 = 1024 rays a batch

// Rays from (0, 0, -5) through a 32 x 32 grid spanning [-1.5, 1.5] on z = 0,
// with unit directions: a unit sphere at the origin catches about a third.
inline std::vector<Ray> ray_batch() {
    std::vector<Ray> rays;
    rays.reserve(RAY_GRID * RAY_GRID);
    for (int j = 0; j < RAY_GRID; j++) {
        for (int i = 0; i < RAY_GRID; i++) {
            double x = -1.5 + 3.0 * (i + 0.5) / RAY_GRID;
            double y = -1.5 + 3.0 * (j + 0.5) / RAY_GRID;
            Ray ray;
            ray.origin = {0.0, 0.0, -5.0};
            ray.direction = vector_normalize({x, y, 5.0});
            rays.push_back(ray);
        }
    }
    return rays;
}
