#pragma once
// Objects and composites: what the scene's object list holds.

#include <cstdint>
#include <memory>

#include "core/colour.h"
#include "geometry/shape.h"
#include "geometry/trace_context.h"
#include "texture/pattern.h"
#include "texture/pattern_context.h"

struct Texture;
class Member_Index;

// Fields shared by everything an object list holds, in the order of each record.
struct Scene_Object : Record {
    Scene_Object* next_object = nullptr;
    Shape* bounding_shapes = nullptr;
};

struct Object : Scene_Object {
    Object* next_light_source = nullptr;
    Shape* shape = nullptr;
    uint8_t light_source = 0;
    uint8_t transparent = 0;
    Vector centre;
    Colour colour;
    Texture* texture = nullptr;
};

struct Composite : Scene_Object {
    Scene_Object* objects = nullptr;
    // Built by prepare for a long member list; until then, and whenever the
    // members change, null: every member is tested.
    std::shared_ptr<const Member_Index> index;
};

// A plain triangle object in one record (triangle_object.h): the list's
// header, and right after it the triangle, whose parent is an Object that
// only gives the look (colour, texture), shared by every triangle object
// that looks the same.
struct Triangle_Object : Scene_Object {
    Shape* shape() { return reinterpret_cast<Shape*>(this + 1); }
    const Shape* shape() const { return reinterpret_cast<const Shape*>(this + 1); }
};

// What the patterns take of the tracing context.
inline Pattern_Context pattern_context(Trace_Context& ctx) {
    return {ctx.noise, ctx.stats, ctx.messages};
}

// The texture that shades the shape's hits: its object's, if any.
inline const Texture* texture_of(const Object* object) {
    return object != nullptr ? object->texture : nullptr;
}

// The colour of the object's surface at a hit point; the caller clears result first.
inline void texture_colour(Colour& result, Object* object, const Vector& point,
                           Trace_Context& ctx) {
    surface_colour(result, object->texture, object->colour, point, pattern_context(ctx));
}

extern const Shape_Methods object_methods;
extern const Shape_Methods composite_methods;

// texture: the scene's default texture, which every new object starts from.
Object* new_object(Record_Store& arena, Texture* default_texture);
Composite* new_composite(Record_Store& arena);

// Prepares every object of a list linked by next_object (Shape_Methods::prepare).
void prepare_objects(Scene_Object* list, const Vector& view_origin);

// Takes away the member indexes that prepare built, at every depth of the
// list's objects: every member list is then tested member by member, the
// plain loop that the indexes must agree with.
void forget_member_indexes(Scene_Object* list);

// The shape of a plain object (no bounding shapes), or null.
inline Shape* plain_shape(Scene_Object* object) {
    if (object->kind == TRIANGLE_OBJECT_KIND) return static_cast<Triangle_Object*>(object)->shape();
    if (object->methods != &object_methods || object->bounding_shapes != nullptr) return nullptr;
    return static_cast<Object*>(object)->shape;
}

// The bounding test that starts every_intersection of objects and composites:
// true when the ray passes every bounding shape.
bool passes_bounds(Shape* bounding_shapes, Ray& ray, Trace_Context& ctx);
