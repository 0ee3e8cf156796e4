// STUB: replaced by the sphere's implementation.
#include "geometry/sphere.h"

#include "render/trace_context.h"

const Shape_Methods sphere_methods{};
Sphere* new_sphere(Arena& arena) {
    Sphere* s = arena.make<Sphere>();
    s->methods = &sphere_methods;
    s->kind = SPHERE_KIND;
    return s;
}
bool intersect_sphere(Ray&, Sphere*, double&, double&, Trace_Context&) { return false; }
