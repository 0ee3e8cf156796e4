// STUB: replaced by the triangles' implementation.
#include "geometry/triangle.h"

#include "render/trace_context.h"

const Shape_Methods triangle_methods{};
const Shape_Methods smooth_triangle_methods{};

Triangle* new_triangle(Arena& arena) {
    Triangle* t = arena.make<Triangle>();
    t->methods = &triangle_methods;
    t->kind = TRIANGLE_KIND;
    return t;
}
Smooth_Triangle* new_smooth_triangle(Arena& arena) {
    Smooth_Triangle* t = arena.make<Smooth_Triangle>();
    t->methods = &smooth_triangle_methods;
    t->kind = SMOOTH_TRIANGLE_KIND;
    return t;
}
int compute_triangle(Triangle*) { return 1; }
void compute_smooth_triangle(Smooth_Triangle*) {}
bool intersect_triangle(Ray&, Triangle*, double&, Trace_Context&) { return false; }
