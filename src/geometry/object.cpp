// STUB: replaced by the object model's implementation.
#include "geometry/object.h"

#include "geometry/intersection.h"
#include "render/trace_context.h"

const Shape_Methods object_methods{};
const Shape_Methods composite_methods{};

Object* new_object(Arena& arena, Texture* default_texture) {
    Object* o = arena.make<Object>();
    o->methods = &object_methods;
    o->kind = OBJECT_KIND;
    o->texture = default_texture;
    return o;
}
Composite* new_composite(Arena& arena) {
    Composite* c = arena.make<Composite>();
    c->methods = &composite_methods;
    c->kind = COMPOSITE_KIND;
    return c;
}
bool passes_bounds(Shape*, Ray&, Trace_Context&) { return true; }
