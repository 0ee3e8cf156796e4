// STUB: replaced by the CSG implementation.
#include "geometry/csg.h"

#include "render/trace_context.h"

const Shape_Methods csg_union_methods{};
const Shape_Methods csg_intersection_methods{};

CSG_Shape* new_csg(Arena& arena) { return arena.make<CSG_Shape>(); }
CSG_Shape* new_csg_union(Arena& arena) {
    CSG_Shape* c = new_csg(arena);
    c->methods = &csg_union_methods;
    c->kind = CSG_UNION_KIND;
    return c;
}
CSG_Shape* new_csg_intersection(Arena& arena) {
    CSG_Shape* c = new_csg(arena);
    c->methods = &csg_intersection_methods;
    c->kind = CSG_INTERSECTION_KIND;
    return c;
}
void set_parent(CSG_Shape*, Object*) {}
