#pragma once
// Everything tracing reads and writes besides the ray: one per render (and,
// later, one per thread). Nothing of this lives at file scope.

#include <cstdint>

#include "core/console.h"
#include "core/statistics.h"
#include "geometry/prioq.h"
#include "texture/noise.h"

struct Options;
struct Scene;

inline constexpr int16_t MAX_TRACE_LEVEL = 5;

struct Trace_Context {
    Scene& scene;
    const Options& options;
    Statistics& stats;
    const Noise_Tables& noise;
    Random& random;
    Prioq_Pool& pool;
    Console& console;
    const Ray* primary_ray = nullptr;  // starts at the view point: shapes read values prepared for it
    int16_t trace_level = 0;
};
