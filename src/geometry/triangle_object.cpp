/*
 * Stores an object made of one triangle as a single record: a header with the triangle directly
 * behind it. Colour, texture and the other object fields live in a separate look, an Object that
 * several triangles can share through their parent pointer. Intersection, inside tests, transforms
 * and prepare go straight to the triangle's own methods, while the remaining questions are put to
 * object_methods through a temporary Object. Callers test an object with fits_triangle_object
 * before new_triangle_object, which does not check it again.
 */
#include "geometry/triangle_object.h"

#include <cstring>

#include "geometry/miss_counts.h"
#include "geometry/prioq.h"
#include "texture/texture.h"

namespace {

// Triangle_Object may add no fields of its own, or the triangle would no longer start where the
// Scene_Object part ends.
static_assert(sizeof(Triangle_Object) == sizeof(Scene_Object));
// A type's size is a multiple of its alignment, so a triangle that needs no stricter alignment
// than the header follows it without padding.
static_assert(alignof(Smooth_Triangle) <= alignof(Scene_Object));
// The triangle follows the header with nothing between: where shape() looks.
static_assert(sizeof(Flat_Triangle_Object) == sizeof(Scene_Object) + sizeof(Triangle));
static_assert(sizeof(Smooth_Triangle_Object) == sizeof(Scene_Object) + sizeof(Smooth_Triangle));

Triangle_Object* as_triangle_object(Record* record) {
    return static_cast<Triangle_Object*>(record);
}
const Triangle_Object* as_triangle_object(const Record* record) {
    return static_cast<const Triangle_Object*>(record);
}

// The Object the record was read as: its look with its triangle. The
// questions asked once per object before rendering take this road, so that
// they answer as the Object's own table does.
Object as_read(const Record* record) {
    const Shape* shape = as_triangle_object(record)->shape();
    // Works on a local copy because the look is shared: its shape is null, and writing this
    // triangle into it would affect the others. The triangle's parent must therefore be set.
    Object o = *shape->parent;
    o.shape = const_cast<Shape*>(shape);
    o.bounding_shapes = nullptr;
    o.next_object = nullptr;
    o.next_light_source = nullptr;
    return o;
}

bool every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    Shape* shape = as_triangle_object(record)->shape();
    shape->methods->every_intersection(shape, ray, queue, ctx);
    // The answer is read from the queue, not from the triangle's result, so hits queued before the
    // call count as well.
    return !prioq_empty(queue);
}

bool inside(const Vector& point, Record* record, Trace_Context& ctx) {
    Shape* shape = as_triangle_object(record)->shape();
    // Both triangle tables answer false here, inverted or not.
    return shape->methods->inside(point, shape, ctx);
}

// T must be the type the record was made with, since a smooth triangle is larger; each table names
// its own instance. The copy goes on sharing the original's look.
template <class T>
Record* copy(Record* record, Record_Store& arena) {
    auto* copy = arena.make<Triangle_Object_Of<T>>(*static_cast<Triangle_Object_Of<T>*>(record));
    copy->next_object = nullptr;
    copy->triangle.next_shape = nullptr;
    return copy;
}

// This and the transforms below change the triangle alone; the look stays as it is, because other
// triangles may point to it.
void translate(Record* record, const Vector& v) {
    Shape* shape = as_triangle_object(record)->shape();
    shape->methods->translate(shape, v);
}
void rotate(Record* record, const Vector& angles) {
    Shape* shape = as_triangle_object(record)->shape();
    shape->methods->rotate(shape, angles);
}
void scale(Record* record, const Vector& factors) {
    Shape* shape = as_triangle_object(record)->shape();
    shape->methods->scale(shape, factors);
}
void invert(Record* record) {
    Shape* shape = as_triangle_object(record)->shape();
    shape->methods->invert(shape);
}

Object_Extent extent(const Record* record, double pad) {
    const Object o = as_read(record);
    return object_methods.extent(&o, pad);
}
double magnitude(const Record* record) {
    const Object o = as_read(record);
    return object_methods.magnitude(&o);
}
int queue_depth(const Record* record) {
    const Object o = as_read(record);
    return object_methods.queue_depth(&o);
}
// The value prepared is kept in the triangle itself, and moving the triangle does not renew it, so
// this runs after the transforms.
void prepare(Record* record, const Vector& view_origin) {
    prepare_record(as_triangle_object(record)->shape(), view_origin);
}
bool draws_randomness(const Record* record) {
    const Object o = as_read(record);
    return object_methods.draws_randomness(&o);
}
Miss_Counts miss_counts_of(const Record* record, double pad) {
    const Object o = as_read(record);
    return object_methods.miss_counts(&o, pad);
}

// Only copy depends on T; the other entries find the triangle through shape(). The normal and the
// two bounds are null here and are found in the triangle's own table.
template <class T>
constexpr Shape_Methods table() {
    return {
        .nearest_intersection = nearest_intersection,
        .every_intersection = every_intersection,
        .inside = inside,
        .normal = nullptr,
        .copy = copy<T>,
        .translate = translate,
        .rotate = rotate,
        .scale = scale,
        .invert = invert,
        .surface_bounds = nullptr,
        .inside_bounds = nullptr,
        .extent = extent,
        .magnitude = magnitude,
        .queue_depth = queue_depth,
        .prepare = prepare,
        .draws_randomness = draws_randomness,
        .miss_counts = miss_counts_of,
        .fast_road = Fast_Road::NONE,
    };
}

// A null look never matches, which makes the first call create one. Textures are compared by
// address and colours byte by byte; a needless mismatch costs only one more look.
bool same_look(const Object* look, const Object& object) {
    return look != nullptr && look->texture == object.texture &&
           std::memcmp(&look->colour, &object.colour, sizeof(Colour)) == 0 &&
           look->transparent == object.transparent && look->light_source == object.light_source;
}

template <class T>
Triangle_Object* make(Record_Store& arena, const T& triangle, Object* look,
                      const Shape_Methods* methods) {
    auto* o = arena.make<Triangle_Object_Of<T>>();
    set_kind(o, methods, TRIANGLE_OBJECT_KIND);
    o->triangle = triangle;
    // The assignment above also brought over the source's link and parent, so both are set after
    // it.
    o->triangle.next_shape = nullptr;
    o->triangle.parent = look;
    return o;
}

}  // namespace

const Shape_Methods triangle_object_methods = table<Triangle>();
const Shape_Methods smooth_triangle_object_methods = table<Smooth_Triangle>();

// Accepts only what the compact record can represent: one triangle, no bounding shapes, no light
// source, no refraction. The null tests stand before the reads that depend on them.
bool fits_triangle_object(const Object* object) {
    const Shape* shape = object->shape;
    return object->methods == &object_methods && object->bounding_shapes == nullptr &&
           object->light_source == 0 && shape != nullptr && shape->next_shape == nullptr &&
           shape->parent == object &&
           (shape->kind == TRIANGLE_KIND || shape->kind == SMOOTH_TRIANGLE_KIND) &&
           object->texture != nullptr && object->texture->refraction == 0.0;
}

// The caller passes the same look variable from call to call, starting with null. Only the latest
// look is remembered: objects with looks A, A, B, A create three. A replaced look must stay alive,
// as earlier triangles still point to it.
Triangle_Object* new_triangle_object(Record_Store& arena, const Object& object,
                                     const Triangle& triangle, Object*& look) {
    if (!same_look(look, object)) {
        Object* shared = new_object(arena, object.texture);
        *shared = object;
        shared->next_object = nullptr;
        shared->next_light_source = nullptr;
        shared->bounding_shapes = nullptr;
        // as_read fills in the shape for each triangle in turn.
        shared->shape = nullptr;
        look = shared;
    }
    // The kind decides the cast, so a triangle marked smooth must really be a Smooth_Triangle;
    // otherwise the copy would read past its end.
    if (triangle.kind == SMOOTH_TRIANGLE_KIND)
        return make(arena, static_cast<const Smooth_Triangle&>(triangle), look,
                    &smooth_triangle_object_methods);
    return make(arena, triangle, look, &triangle_object_methods);
}
