// STUB: replaced by the plane's implementation.
#include "geometry/plane.h"

#include "render/trace_context.h"

const Shape_Methods plane_methods{};
Plane* new_plane(Arena& arena) {
    Plane* p = arena.make<Plane>();
    p->methods = &plane_methods;
    p->kind = PLANE_KIND;
    return p;
}
bool intersect_plane(Ray&, Plane*, double&, Trace_Context&) { return false; }
