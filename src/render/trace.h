#pragma once
// The colour seen along a ray.

#include "render/colour.h"
#include "render/ray.h"

struct Trace_Context;

// Sets result, except beyond the depth limit where it is left as the caller set it.
void trace(Ray& ray, Colour& result, Trace_Context& ctx);
