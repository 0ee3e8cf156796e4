#pragma once
// The colour seen along a ray.

#include <optional>

#include "core/colour.h"
#include "core/intersection.h"
#include "core/ray.h"

struct Known_Shadow;
struct Trace_Context;

// Sets result, except beyond the depth limit where it is left as the caller set it.
void trace(Ray& ray, Colour& result, Trace_Context& ctx);

// A ray's nearest hit, found ahead of its trace (found empty: not looked for).
struct Found_Hit {
    std::optional<bool> found;
    Intersection hit;
    const Known_Shadow* shadow = nullptr;  // its shadow test, where gathered ahead
};

// trace, taking the nearest hit from found where it is there.
void trace_found(Ray& ray, Colour& result, Trace_Context& ctx, const Found_Hit& found);
