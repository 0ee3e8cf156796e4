#pragma once
// Perturbation of a unit surface normal by the object's normal pattern.

#include "geometry/vector.h"

struct Object;
struct Trace_Context;

// result and normal may be the same vector (the shapes pass it so).
void perturb_normal(Vector& result, Object* object, const Vector& point, const Vector& normal,
                    Trace_Context& ctx);
