#pragma once
// The colour seen along a ray.

#include <array>

#include "geometry/intersection.h"
#include "render/colour.h"
#include "render/ray.h"

struct Trace_Context;

// Sets result, except beyond the depth limit where it is left as the caller set it.
void trace(Ray& ray, Colour& result, Trace_Context& ctx);

// The nearest hits of two rays that travel together (from the view point
// through neighbouring pixels), found in one walk of the scene's structure;
// false when there is none or it cannot answer for both (then trace each).
bool nearest_hits(Ray& first, Ray& second, std::array<Found_Hit, 2>& out, Trace_Context& ctx);
// trace, for a ray whose nearest hit nearest_hits found.
void trace_found(Ray& ray, Found_Hit& known, Colour& result, Trace_Context& ctx);
