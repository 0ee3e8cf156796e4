// STUB: replaced by the quadric's implementation.
#include "geometry/quadric.h"

#include "render/trace_context.h"

const Shape_Methods quadric_methods{};
Quadric* new_quadric(Arena& arena) {
    Quadric* q = arena.make<Quadric>();
    q->methods = &quadric_methods;
    q->kind = QUADRIC_KIND;
    return q;
}
bool intersect_quadric(Ray&, Quadric*, double&, double&, Trace_Context&) { return false; }
void transform_quadric(Quadric*, const Transformation&) {}
