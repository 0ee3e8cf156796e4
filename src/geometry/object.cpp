#include "geometry/object.h"

#include "geometry/csg.h"
#include "core/intersection.h"
#include "geometry/prioq.h"
#include "core/ray.h"
#include "geometry/trace_context.h"
#include "core/record_store.h"

namespace {

Object* as_object(Record* record) { return static_cast<Object*>(record); }
Composite* as_composite(Record* record) { return static_cast<Composite*>(record); }

bool is_csg(const Shape* shape) { return shape->kind == CSG_UNION_KIND || shape->kind == CSG_INTERSECTION_KIND; }

// Every shape reachable from an object has it as parent, the members of a CSG
// shape at any depth included.
void adopt(Shape* shape, Object* object) {
    shape->parent = object;
    if (is_csg(shape)) set_parent(static_cast<CSG_Shape*>(shape), object);
}

bool inside_bounds(Shape* bounds, const Vector& point, Trace_Context& ctx) {
    for (Shape* b = bounds; b != nullptr; b = b->next_shape)
        if (!b->methods->inside(point, b, ctx)) return false;
    return true;
}

// Copies of a list, each put at the head: the copy holds them in reverse order.
Shape* copy_shape_list(Shape* list, Record_Store& arena) {
    Shape* head = nullptr;
    for (Shape* s = list; s != nullptr; s = s->next_shape) {
        Shape* c = static_cast<Shape*>(s->methods->copy(s, arena));
        c->next_shape = head;
        head = c;
    }
    return head;
}

void translate_shapes(Shape* list, const Vector& v) {
    for (Shape* s = list; s != nullptr; s = s->next_shape) s->methods->translate(s, v);
}
void rotate_shapes(Shape* list, const Vector& v) {
    for (Shape* s = list; s != nullptr; s = s->next_shape) s->methods->rotate(s, v);
}
void scale_shapes(Shape* list, const Vector& v) {
    for (Shape* s = list; s != nullptr; s = s->next_shape) s->methods->scale(s, v);
}
void invert_shapes(Shape* list) {
    for (Shape* s = list; s != nullptr; s = s->next_shape) s->methods->invert(s);
}

}  // namespace

// A ray passes when, for every bounding shape, it either hits the shape
// somewhere ahead or starts inside it.
bool passes_bounds(Shape* bounding_shapes, Ray& ray, Trace_Context& ctx) {
    for (Shape* b = bounding_shapes; b != nullptr; b = b->next_shape) {
        count(ctx.stats.bounds_tests);
        Intersection hit;
        if (!b->methods->nearest_intersection(b, ray, hit, ctx)) {
            if (!b->methods->inside(ray.origin, b, ctx)) return false;
        }
        count(ctx.stats.bounds_hits);
    }
    return true;
}

// ---- Object ----

static bool object_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    Object* o = as_object(record);
    if (!passes_bounds(o->bounding_shapes, ray, ctx)) return false;
    if (o->shape != nullptr) o->shape->methods->every_intersection(o->shape, ray, queue, ctx);
    return !prioq_empty(queue);
}

static bool object_inside(const Vector& point, Record* record, Trace_Context& ctx) {
    Object* o = as_object(record);
    if (!inside_bounds(o->bounding_shapes, point, ctx)) return false;
    return o->shape != nullptr && o->shape->methods->inside(point, o->shape, ctx);
}

// The copy shares the texture until the parser gives it its own; hits on it
// report the copy, so its texture is the one used.
static Record* object_copy(Record* record, Record_Store& arena) {
    Object* source = as_object(record);
    Object* copy = arena.make<Object>(*source);
    copy->next_object = nullptr;
    copy->bounding_shapes = copy_shape_list(source->bounding_shapes, arena);
    for (Shape* b = copy->bounding_shapes; b != nullptr; b = b->next_shape) adopt(b, copy);
    if (source->shape != nullptr) {
        copy->shape = static_cast<Shape*>(source->shape->methods->copy(source->shape, arena));
        adopt(copy->shape, copy);
    }
    return copy;
}

static void object_translate(Record* record, const Vector& v) {
    Object* o = as_object(record);
    translate_shapes(o->bounding_shapes, v);
    if (o->shape != nullptr) o->shape->methods->translate(o->shape, v);
    o->centre = vector_add(o->centre, v);
}

static void object_rotate(Record* record, const Vector& angles) {
    Object* o = as_object(record);
    rotate_shapes(o->bounding_shapes, angles);
    if (o->shape != nullptr) o->shape->methods->rotate(o->shape, angles);
    Transformation rotation;
    make_rotation(rotation, angles);
    transform_point(o->centre, o->centre, rotation);
}

static void object_scale(Record* record, const Vector& factors) {
    Object* o = as_object(record);
    scale_shapes(o->bounding_shapes, factors);
    if (o->shape != nullptr) o->shape->methods->scale(o->shape, factors);
    o->centre = vector_multiply(o->centre, factors);
}

static void object_invert(Record* record) {
    Object* o = as_object(record);
    invert_shapes(o->bounding_shapes);
    if (o->shape != nullptr) o->shape->methods->invert(o->shape);
}

const Shape_Methods object_methods = {
    nearest_intersection, object_every_intersection, object_inside,
    nullptr,              object_copy,               object_translate,
    object_rotate,        object_scale,              object_invert,
};

// ---- Composite ----
// Members are objects or composites; both are driven through their tables.

static bool composite_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    Composite* c = as_composite(record);
    if (!passes_bounds(c->bounding_shapes, ray, ctx)) return false;
    bool any = false;
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object)
        if (m->methods->every_intersection(m, ray, queue, ctx)) any = true;
    return any;
}

static bool composite_inside(const Vector& point, Record* record, Trace_Context& ctx) {
    Composite* c = as_composite(record);
    if (!inside_bounds(c->bounding_shapes, point, ctx)) return false;
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object)
        if (m->methods->inside(point, m, ctx)) return true;
    return false;
}

static Record* composite_copy(Record* record, Record_Store& arena) {
    Composite* source = as_composite(record);
    Composite* copy = arena.make<Composite>(*source);
    copy->next_object = nullptr;
    copy->objects = nullptr;
    for (Scene_Object* m = source->objects; m != nullptr; m = m->next_object) {
        Scene_Object* member = static_cast<Scene_Object*>(m->methods->copy(m, arena));
        member->next_object = copy->objects;
        copy->objects = member;
    }
    copy->bounding_shapes = copy_shape_list(source->bounding_shapes, arena);
    return copy;
}

static void composite_translate(Record* record, const Vector& v) {
    Composite* c = as_composite(record);
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object) m->methods->translate(m, v);
    translate_shapes(c->bounding_shapes, v);
}

static void composite_rotate(Record* record, const Vector& angles) {
    Composite* c = as_composite(record);
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object) m->methods->rotate(m, angles);
    rotate_shapes(c->bounding_shapes, angles);
}

static void composite_scale(Record* record, const Vector& factors) {
    Composite* c = as_composite(record);
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object) m->methods->scale(m, factors);
    scale_shapes(c->bounding_shapes, factors);
}

static void composite_invert(Record* record) {
    Composite* c = as_composite(record);
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object) m->methods->invert(m);
    invert_shapes(c->bounding_shapes);
}

const Shape_Methods composite_methods = {
    nearest_intersection, composite_every_intersection, composite_inside,
    nullptr,              composite_copy,               composite_translate,
    composite_rotate,     composite_scale,              composite_invert,
};

Object* new_object(Record_Store& arena, Texture* default_texture) {
    Object* o = arena.make<Object>();
    o->methods = &object_methods;
    o->kind = OBJECT_KIND;
    o->texture = default_texture;
    return o;
}

Composite* new_composite(Record_Store& arena) {
    Composite* c = arena.make<Composite>();
    c->methods = &composite_methods;
    c->kind = COMPOSITE_KIND;
    return c;
}
