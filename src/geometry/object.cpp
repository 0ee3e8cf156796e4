/*
 * Runs the ray tests, inside tests, copies, transformations and preparation of what a scene's
 * object list holds, through one method table for a shape with its look and one for a nested list.
 * A ray first has to pass the bounding shapes and then goes to the shape, or to the members,
 * directly or through a member index. Preparation works from the bottom up and builds a
 * composite's index after its members are ready; moving, inverting or copying a composite drops
 * that index again. The remaining methods fold extents, magnitudes, queue depths and miss counts
 * over the same tree, so that a parent can answer for all it holds.
 */
#include "geometry/object.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/intersection.h"
#include "core/ray.h"
#include "core/record_store.h"
#include "geometry/bounds.h"
#include "geometry/csg.h"
#include "geometry/member_hit.h"
#include "geometry/member_index.h"
#include "geometry/miss_counts.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"
#include "texture/texture.h"

namespace {

// These casts check nothing. The caller must have come through the matching method table or have
// compared kind or methods first: a Triangle_Object is also a Scene_Object, but not an Object.
Object* as_object(Record* record) { return static_cast<Object*>(record); }
Composite* as_composite(Record* record) { return static_cast<Composite*>(record); }

const Object* as_object(const Record* record) { return static_cast<const Object*>(record); }
const Composite* as_composite(const Record* record) {
    return static_cast<const Composite*>(record);
}

// Every shape reachable from an object has it as parent, the members of a CSG
// shape at any depth included.
void adopt(Shape* shape, Object* object) { adopt_shape(shape, object); }

// Calls f on every member of a composite.
template <class Member, class F>
void each_member(Member* list, F&& f) {
    // The link is read after f returns, so f must leave m alive and its next_object in place.
    for (Member* m = list; m != nullptr; m = m->next_object) f(m);
}

bool inside_all_bounds(Shape* bounds, const Vector& point, Trace_Context& ctx) {
    // An empty list gives true, so a record without bounding shapes is not limited by them.
    for (Shape* b = bounds; b != nullptr; b = b->next_shape)
        if (!b->methods->inside(point, b, ctx)) return false;
    return true;
}

// Copies of a list, each put at the head: the copy holds them in reverse order.
Shape* copy_shape_list(Shape* list, Record_Store& arena) {
    Shape* head = nullptr;
    for (Shape* s = list; s != nullptr; s = s->next_shape) {
        Shape* c = static_cast<Shape*>(s->methods->copy(s, arena));
        // The link that the copy came with is overwritten here. A list A, B, C comes out as C, B,
        // A, so the copy's bounding tests run in the opposite order and may stop after a different
        // number of tests.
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
        // Each shape reached counts a test, and a hit only once it is passed. A ray that passes
        // the first of three shapes and fails the second adds two tests and one hit, and the third
        // is not touched. bounded_miss_counts relies on this early stop.
        count(ctx.stats.bounds_tests);
        Intersection hit;
        // The inside test is asked only after a miss, for rays that start within a shape without
        // meeting its surface ahead.
        if (!b->methods->nearest_intersection(b, ray, hit, ctx)) {
            if (!b->methods->inside(ray.origin, b, ctx)) return false;
        }
        count(ctx.stats.bounds_hits);
    }
    return true;
}

// ---- Object ----

const Member_Index* plain_members_index(Scene_Object* object) {
    // The road without a queue is given only the index, so bounding shapes would go untested and
    // uncounted there.
    if (object->bounding_shapes != nullptr) return nullptr;
    const Member_Index* index = nullptr;
    if (object->methods == &object_methods) {
        const Shape* shape = as_object(object)->shape;
        // Only a union qualifies: in an intersection or a difference the nearest hit on a member
        // may not belong to the resulting surface.
        if (shape == nullptr || shape->methods != &csg_union_methods) return nullptr;
        index = static_cast<const CSG_Shape*>(shape)->index.get();
    } else if (object->methods == &composite_methods) {
        index = as_composite(object)->index.get();
    }
    // The index is null before prepare has run and for lists too short to have one; both cases
    // fall back to the queue's road.
    return index != nullptr && index->all_plain_triangles() ? index : nullptr;
}

// An object whose shape is a union of plain triangles, and a composite of
// plain triangle objects, take the road without a queue; only while the
// pool has a queue to give, so that running out of them happens where the
// queue's road would.
static bool plain_members_nearest(Record* record, Ray& ray, Intersection& result,
                                  Trace_Context& ctx) {
    const Member_Index* index = plain_members_index(static_cast<Scene_Object*>(record));
    // An empty optional means that the road gave no answer and the queue's road must be taken. A
    // value of false is an answer, a miss, and is returned as it is.
    if (index != nullptr && ctx.pool.free_list != nullptr)
        if (const std::optional<bool> found = nearest_plain_member(*index, ray, result, ctx))
            return *found;
    return nearest_intersection(record, ray, result, ctx);
}

static bool object_every_intersection(Record* record, Ray& ray, Prioq& queue, Trace_Context& ctx) {
    Object* o = as_object(record);
    if (!passes_bounds(o->bounding_shapes, ray, ctx)) return false;
    if (o->shape != nullptr) o->shape->methods->every_intersection(o->shape, ray, queue, ctx);
    // The answer is whether the queue holds anything at all, entries from before this call
    // included; what the shape's own test returns is not used.
    return !prioq_empty(queue);
}

static bool object_inside(const Vector& point, Record* record, Trace_Context& ctx) {
    Object* o = as_object(record);
    // Bounding shapes cut the object for this test too: a point outside one of them is not inside,
    // whatever the shape says. An object without a shape holds no point.
    if (!inside_all_bounds(o->bounding_shapes, point, ctx)) return false;
    return o->shape != nullptr && o->shape->methods->inside(point, o->shape, ctx);
}

// The copy shares the texture until the parser gives it its own; hits on it
// report the copy, so its texture is the one used.
static Record* object_copy(Record* record, Record_Store& arena) {
    Object* source = as_object(record);
    // The memberwise copy still points at the source's shapes and list neighbour. The steps below
    // replace those pointers, so that transforming the copy leaves the source's shapes alone.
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
    // The shape's method is handed only the shape, so the centre is turned separately, by a
    // rotation made from the same angles. It is transformed in place: input and output are the
    // same vector.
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

static Object_Extent object_extent_of(const Record* record, double pad) {
    const Object* o = as_object(record);
    if (o->shape == nullptr) return {Object_Extent::NEVER_HIT, Box{}, false};
    Object_Extent within;  // what the shape alone allows
    // Three outcomes: an empty box means nothing to hit, a finite one bounds the object, and a box
    // that is infinite somewhere leaves within at its default, the value composite_extent also
    // uses for an unbounded member. The bounding shapes are taken into account only after that.
    Box surface = surface_bounds(o->shape, pad);
    if (box_empty(surface))
        within = {Object_Extent::NEVER_HIT, Box{}, false};
    else if (box_finite(surface))
        within = {Object_Extent::BOUNDED, surface, true};
    return bounded_extent(within, o->bounding_shapes, pad);
}

static double object_magnitude_of(const Record* record) {
    const Object* o = as_object(record);
    double m = list_magnitude(o->bounding_shapes);
    if (o->shape != nullptr) m = std::max(m, record_magnitude(o->shape));
    return m;
}

static int object_queue_depth(const Record* record) {
    const Object* o = as_object(record);
    // The bounding tests are over before the shape's test begins, so the depths do not add up: 2
    // for the bounds and 3 for the shape give 3, not 5.
    int deepest = bounding_queue_depth(o->bounding_shapes);
    if (o->shape != nullptr) deepest = std::max(deepest, record_queue_depth(o->shape));
    return deepest;
}

static void object_prepare(Record* record, const Vector& view_origin) {
    Object* o = as_object(record);
    each_shape(o->bounding_shapes, [&](Shape* b) { prepare_record(b, view_origin); });
    if (o->shape != nullptr) prepare_record(o->shape, view_origin);
}

// Its diffuse light then draws from the one random sequence in pixel order.
static bool object_draws_randomness(const Record* record) {
    const Texture* texture = as_object(record)->texture;
    // The negated comparison makes every amount except zero count as drawing, NaN included.
    return texture != nullptr && !(texture->randomness == 0.0);
}

static Miss_Counts object_miss_counts(const Record* record, double pad) {
    const Object* o = as_object(record);
    Miss_Counts within{true, Box{}, Statistics{}};  // no shape: nothing counted
    // An unfixed rule from the shape may still end up fixed, because a first bounding shape puts
    // its own promise in its place.
    if (o->shape != nullptr) within = miss_counts(o->shape, pad);
    return bounded_miss_counts(o->bounding_shapes, within, pad);
}

// Objects report the hits of their shape: its normal serves.
const Shape_Methods object_methods = {
    .nearest_intersection = plain_members_nearest,
    .every_intersection = object_every_intersection,
    .inside = object_inside,
    .normal = nullptr,
    .copy = object_copy,
    .translate = object_translate,
    .rotate = object_rotate,
    .scale = object_scale,
    .invert = object_invert,
    .surface_bounds = nullptr,
    .inside_bounds = nullptr,
    .extent = object_extent_of,
    .magnitude = object_magnitude_of,
    .queue_depth = object_queue_depth,
    .prepare = object_prepare,
    .draws_randomness = object_draws_randomness,
    .miss_counts = object_miss_counts,
    .fast_road = Fast_Road::NONE,
};

// ---- Composite ----
// Members are objects or composites; both are driven through their tables.

static bool composite_every_intersection(Record* record, Ray& ray, Prioq& queue,
                                         Trace_Context& ctx) {
    Composite* c = as_composite(record);
    if (!passes_bounds(c->bounding_shapes, ray, ctx)) return false;
    bool any = false;
    auto test = [&](Record* m, Shape* triangle) {
        // The result is gathered in any without stopping, since the queue needs the hits of all
        // members and not just the first.
        if (member_every_intersection<Member_Index::Members::OBJECTS>(m, triangle, ray, queue, ctx))
            any = true;
    };
    // When each_reached returns false it has visited and counted nothing, so the plain loop can
    // start from the beginning without queueing a hit or counting a test twice.
    if (c->index == nullptr || !c->index->each_reached(ray, ctx.stats, test))
        for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object) test(m, nullptr);
    return any;
}

static bool composite_inside(const Vector& point, Record* record, Trace_Context& ctx) {
    Composite* c = as_composite(record);
    if (!inside_all_bounds(c->bounding_shapes, point, ctx)) return false;
    auto holds = [&](Record* m) { return m->methods->inside(point, m, ctx); };
    if (c->index != nullptr) {
        const Member_Index::Answer a = c->index->any_holds(point, holds);
        // UNKNOWN comes back, for instance, for a point that is not finite; the loop below then
        // asks every member.
        if (a != Member_Index::Answer::UNKNOWN) return a == Member_Index::Answer::YES;
    }
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object)
        if (holds(m)) return true;
    return false;
}

static Record* composite_copy(Record* record, Record_Store& arena) {
    Composite* source = as_composite(record);
    Composite* copy = arena.make<Composite>(*source);
    copy->next_object = nullptr;
    copy->objects = nullptr;
    // The copied pointer would share an index that holds the source's members. Null makes the copy
    // test its own members one by one until prepare builds an index for it.
    copy->index = nullptr;
    for (Scene_Object* m = source->objects; m != nullptr; m = m->next_object) {
        Scene_Object* member = static_cast<Scene_Object*>(m->methods->copy(m, arena));
        // Putting each member at the head reverses the list, as copy_shape_list does for shapes.
        member->next_object = copy->objects;
        copy->objects = member;
    }
    copy->bounding_shapes = copy_shape_list(source->bounding_shapes, arena);
    return copy;
}

static void composite_translate(Record* record, const Vector& v) {
    Composite* c = as_composite(record);
    // The index keeps boxes and counts of the members where they stood, so it has to go before
    // they move; rotate, scale and invert do the same. Nested composites drop theirs through their
    // own methods, but a member moved on its own does not reach this pointer, so prepare must come
    // after such a move.
    c->index = nullptr;
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object)
        m->methods->translate(m, v);
    translate_shapes(c->bounding_shapes, v);
}

static void composite_rotate(Record* record, const Vector& angles) {
    Composite* c = as_composite(record);
    c->index = nullptr;
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object)
        m->methods->rotate(m, angles);
    rotate_shapes(c->bounding_shapes, angles);
}

static void composite_scale(Record* record, const Vector& factors) {
    Composite* c = as_composite(record);
    c->index = nullptr;
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object)
        m->methods->scale(m, factors);
    scale_shapes(c->bounding_shapes, factors);
}

static void composite_invert(Record* record) {
    Composite* c = as_composite(record);
    c->index = nullptr;
    for (Scene_Object* m = c->objects; m != nullptr; m = m->next_object) m->methods->invert(m);
    invert_shapes(c->bounding_shapes);
}

static Object_Extent composite_extent(const Record* record, double pad) {
    const Composite* c = as_composite(record);
    // The starting value is neutral: never hit, an empty box and depth_bound true, which stays so
    // until a bounded member clears it.
    Object_Extent within{Object_Extent::NEVER_HIT, Box{}, true};  // what the members alone allow
    for (const Scene_Object* m = c->objects; m != nullptr; m = m->next_object) {
        Object_Extent member = object_extent(m, pad);
        // Skipped before the fold, because an object that is never hit reports depth_bound false
        // and would spoil the result for the others.
        if (member.kind == Object_Extent::NEVER_HIT) continue;
        if (member.kind == Object_Extent::UNBOUNDED) {
            // One unbounded member settles it, and the hull gathered so far is thrown away. The
            // bounding shapes are still applied below.
            within = Object_Extent{};
            break;
        }
        within.kind = Object_Extent::BOUNDED;
        within.box = box_hull(within.box, member.box);
        within.depth_bound = within.depth_bound && member.depth_bound;
    }
    return bounded_extent(within, c->bounding_shapes, pad);
}

static double composite_magnitude(const Record* record) {
    const Composite* c = as_composite(record);
    double m = list_magnitude(c->bounding_shapes);
    each_member(c->objects,
                [&](const Scene_Object* member) { m = std::max(m, object_magnitude(member)); });
    return m;
}

static int composite_queue_depth(const Record* record) {
    const Composite* c = as_composite(record);
    int deepest = bounding_queue_depth(c->bounding_shapes);
    each_member(c->objects, [&](const Scene_Object* member) {
        // Members are tested one after another, so the deepest decides: depths 1, 4 and 2 give 4.
        deepest = std::max(deepest, queue_depth(member));
    });
    return deepest;
}

static void composite_prepare(Record* record, const Vector& view_origin) {
    Composite* c = as_composite(record);
    each_shape(c->bounding_shapes, [&](Shape* b) { prepare_record(b, view_origin); });
    std::vector<Record*> members;
    // Each member is prepared before the index is built over it, so nested composites already have
    // theirs. The vector keeps list order, which the index uses as the members' places.
    each_member(c->objects, [&](Scene_Object* member) {
        prepare_record(member, view_origin);
        members.push_back(member);
    });
    // Nothing above a composite holds a queue while its members are tested.
    c->index = Member_Index::build(members, Member_Index::Members::OBJECTS, 0);
}

static bool composite_draws_randomness(const Record* record) {
    bool draws = false;
    each_member(as_composite(record)->objects, [&](const Scene_Object* member) {
        // each_member cannot stop early, but once draws is true the remaining members are no
        // longer asked.
        draws = draws || record_draws_randomness(member);
    });
    return draws;
}

static Miss_Counts composite_miss_counts(const Record* record, double pad) {
    const Composite* c = as_composite(record);
    Miss_Sum sum;
    each_member(c->objects, [&](const Scene_Object* member) { sum.add(miss_counts(member, pad)); });
    // Without bounds the sums stand: ten leaf members add ten tests. Behind a bounding leaf the
    // promise is one bounds test and that leaf's own test, even when some member has no fixed
    // counts.
    return bounded_miss_counts(c->bounding_shapes, sum.total, pad);
}

// As with objects, the two bounds entries are null and callers must go through extent. The normal
// is null because the hits belong to the shapes further down.
const Shape_Methods composite_methods = {
    .nearest_intersection = plain_members_nearest,
    .every_intersection = composite_every_intersection,
    .inside = composite_inside,
    .normal = nullptr,
    .copy = composite_copy,
    .translate = composite_translate,
    .rotate = composite_rotate,
    .scale = composite_scale,
    .invert = composite_invert,
    .surface_bounds = nullptr,
    .inside_bounds = nullptr,
    .extent = composite_extent,
    .magnitude = composite_magnitude,
    .queue_depth = composite_queue_depth,
    .prepare = composite_prepare,
    .draws_randomness = composite_draws_randomness,
    .miss_counts = composite_miss_counts,
    .fast_road = Fast_Road::NONE,
};

void prepare_objects(Scene_Object* list, const Vector& view_origin) {
    // Running this again after a transformation rebuilds the composite indexes that it dropped.
    each_member(list, [&](Scene_Object* o) { prepare_record(o, view_origin); });
}

void forget_member_indexes(Scene_Object* list) {
    each_member(list, [](Scene_Object* o) {
        // Bounding shapes are visited for every kind of entry, since a CSG shape among them can
        // carry an index of its own.
        each_shape(o->bounding_shapes, [](Shape* b) { forget_member_indexes(b); });
        // Composites recurse through their member lists and objects pass on to their shape. Other
        // kinds, such as a triangle object, have no member list to clear.
        if (o->kind == COMPOSITE_KIND) {
            Composite* c = as_composite(o);
            c->index = nullptr;
            forget_member_indexes(c->objects);
        } else if (o->kind == OBJECT_KIND && as_object(o)->shape != nullptr) {
            forget_member_indexes(as_object(o)->shape);
        }
    });
}

Object* new_object(Record_Store& arena, Texture* default_texture) {
    Object* o = arena.make<Object>();
    // The table and kind must be set before any other use, since every operation is dispatched
    // through them.
    set_kind(o, &object_methods, OBJECT_KIND);
    o->texture = default_texture;
    return o;
}

Composite* new_composite(Record_Store& arena) {
    Composite* c = arena.make<Composite>();
    // The new composite has no members and no index; prepare builds the index once the members are
    // linked.
    set_kind(c, &composite_methods, COMPOSITE_KIND);
    return c;
}
