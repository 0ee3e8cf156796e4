#pragma once
// Everything tracing reads and writes besides the ray: the scene, and the
// counters, queue pool, noise tables and random generator of one render
// (or of one of its threads). Nothing of this lives at file scope.

#include <cstdint>
#include <cstdio>

#include "core/statistics.h"
#include "geometry/prioq.h"
#include "texture/noise.h"

struct Ray;
struct Scene;

inline constexpr int16_t MAX_TRACE_LEVEL = 5;

struct Trace_Context {
    const Scene& scene;
    Statistics& stats;
    const Noise_Tables& noise;
    Random& random;
    Prioq_Pool& pool;
    FILE* messages;       // where tracing prints its warnings
    int16_t quality = 9;  // what shading works out: 0 (object colours) to 9 (everything)
    // Starts at the view point: shapes read values prepared for it.
    const Ray* primary_ray = nullptr;
    int16_t trace_level = 0;
};
