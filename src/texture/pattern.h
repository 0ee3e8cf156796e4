#pragma once
// Colour of a surface point from the texture of the object hit.

#include "geometry/vector.h"
#include "render/colour.h"

struct Object;
struct Trace_Context;

// The caller clears result first. point is the hit in world coordinates.
void texture_colour(Colour& result, Object* object, const Vector& point, Trace_Context& ctx);
