/*
 * Builds small scenes from spheres and half spaces whose crossings can be worked out by hand, then
 * drives objects and composites through their method tables to check hits, insides, copies and
 * transforms. The fixture's helpers make the records in the context's arena and link bounds into
 * lists, and the tests read results from intersections, depth lists and the counters in g.stats.
 * Those counters add up across calls within a test, so checks on them take differences or come
 * before the next ray is fired. Transforms change records in place, so each expected value builds
 * on the calls before it.
 */
#include "geometry/object.h"

#include <gtest/gtest.h>

#include "geometry/plane.h"
#include "geometry/sphere.h"
#include "support/test_context.h"
#include "texture/texture.h"

namespace {

struct ObjectTest : testing::Test {
    Test_Context g;
    // Refers into g, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    Record_Store& arena = g.scene.arena;

    // Sets the radius, its square and its inverse by hand, and the three must agree. The parent is
    // only recorded in the sphere; the caller still has to link the sphere into the parent.
    Sphere* sphere_at(Vector centre, double radius, Object* parent) {
        Sphere* s = new_sphere(arena);
        s->centre = centre;
        s->radius = radius;
        s->radius_squared = radius * radius;
        s->inverse_radius = 1.0 / radius;
        s->parent = parent;
        return s;
    }
    // The half space y <= height.
    Plane* below(double height, Object* parent) {
        Plane* p = new_plane(arena);
        // The distance is the height negated: y <= 3 is stored as -3, and raising the plane by 1
        // makes it -4.
        p->distance = -height;
        p->parent = parent;
        return p;
    }
    Object* sphere_object(Vector centre, double radius) {
        Object* o = new_object(arena, nullptr);
        o->shape = sphere_at(centre, radius, o);
        return o;
    }
    void bound(Scene_Object* o, Shape* b) {
        // Bounds go to the front, so the one added last is tested first.
        b->next_shape = o->bounding_shapes;
        o->bounding_shapes = b;
    }
};

TEST_F(ObjectTest, TablesFillEverySlotButTheNormal) {
    for (const Shape_Methods* m : {&object_methods, &composite_methods}) {
        EXPECT_EQ(m->normal, nullptr);
        // The slots have different function types; the casts to void* let one list hold them all.
        for (auto slot : {(void*)m->nearest_intersection, (void*)m->every_intersection,
                          (void*)m->inside, (void*)m->copy, (void*)m->translate, (void*)m->rotate,
                          (void*)m->scale, (void*)m->invert})
            EXPECT_NE(slot, nullptr);
    }
    Texture* texture = arena.make<Texture>();
    Object* o = new_object(arena, texture);
    EXPECT_EQ(o->kind, OBJECT_KIND);
    EXPECT_EQ(o->texture, texture);
    EXPECT_EQ(o->shape, nullptr);
    EXPECT_EQ(o->light_source, 0);
    Composite* c = new_composite(arena);
    EXPECT_EQ(c->kind, COMPOSITE_KIND);
    EXPECT_EQ(c->objects, nullptr);
}

// One row per bounding situation: the counters tell whether the shape behind
// the bounds was tested at all.
TEST_F(ObjectTest, BoundingTestAndItsCounters) {
    struct {
        const char* name;
        Vector origin, direction;
        bool bounded_by_plane;  // else by a sphere of radius 2 round the shape
        std::vector<double> depths;
        // sphere_tests counts a sphere used as a bound as well as the shape. A missed sphere bound
        // therefore gives 1 and a hit one 2, while behind a plane bound the shape alone gives 1,
        // or 0 if it is not tried.
        int bounds_tests, bounds_hits, sphere_tests;
    } cases[] = {
        // Sphere bound missed, ray starting outside it: the shape is not tried.
        {"missed sphere bound", {5, 5, -5}, {0, 0, 1}, false, {}, 1, 0, 1},
        // Sphere bound hit: the shape is tried.
        {"hit sphere bound", {0, 0, -5}, {0, 0, 1}, false, {4, 6}, 1, 1, 2},
        // Plane bound y <= 3 missed, ray starting above it: nothing else tried.
        {"missed plane bound", {0, 5, 0}, {0, 1, 0}, true, {}, 1, 0, 0},
        // Starting inside the plane's half and pointing away: passes by inside.
        {"inside plane bound pointing away", {0, 0, -5}, {0, 0, 1}, true, {4, 6}, 1, 1, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Object* o = sphere_object({0, 0, 0}, 1);
        if (c.bounded_by_plane)
            bound(o, below(3, o));
        else
            bound(o, sphere_at({0, 0, 0}, 2, o));
        // The counters run on from row to row, so each row checks only what it added.
        Statistics before = g.stats;
        Ray ray = make_ray(c.origin, c.direction);
        bool result = false;
        EXPECT_EQ(depths(g.hits(o, ray, &result)), c.depths);
        EXPECT_EQ(result, !c.depths.empty());
        EXPECT_EQ(g.stats.bounds_tests - before.bounds_tests, c.bounds_tests);
        EXPECT_EQ(g.stats.bounds_hits - before.bounds_hits, c.bounds_hits);
        EXPECT_EQ(g.stats.sphere_tests - before.sphere_tests, c.sphere_tests);
    }
}

TEST_F(ObjectTest, PlaneBoundPointingAwayPassesThroughInside) {
    Object* o = sphere_object({0, -10, 0}, 1);
    bound(o, below(3, o));
    Ray ray = make_ray({0, 0, 0}, {0, -1, 0});
    EXPECT_TRUE(passes_bounds(o->bounding_shapes, ray, g.ctx));
    // The ray starts below the plane and heads down, so it never crosses it, yet the bound passes
    // because the origin is inside the half space. The counters are read before g.hits below,
    // which would add to them.
    EXPECT_EQ(g.stats.plane_hits, 0);
    EXPECT_EQ(g.stats.bounds_hits, 1);
    EXPECT_EQ(depths(g.hits(o, ray)), (std::vector<double>{9, 11}));
}

TEST_F(ObjectTest, FirstFailedBoundStopsTheTest) {
    Object* o = sphere_object({0, 0, 0}, 1);
    bound(o, below(3, o));                  // second in the list: never reached
    bound(o, sphere_at({50, 0, 0}, 1, o));  // first in the list: missed
    Ray ray = make_ray({0, 0, -5}, {0, 0, 1});
    EXPECT_FALSE(passes_bounds(o->bounding_shapes, ray, g.ctx));
    EXPECT_EQ(g.stats.bounds_tests, 1);
    EXPECT_EQ(g.stats.plane_tests, 0);
    // An empty list of bounds passes, so an object without bounds has its shape tried.
    EXPECT_TRUE(passes_bounds(nullptr, ray, g.ctx));
}

TEST_F(ObjectTest, InsideNeedsEveryBoundAndTheShape) {
    Object* o = sphere_object({0, 0, 0}, 2);
    bound(o, below(1, o));
    EXPECT_TRUE(object_methods.inside({0, 0, 0}, o, g.ctx));
    EXPECT_FALSE(object_methods.inside({0, 1.5, 0}, o, g.ctx));  // in the shape, above the bound
    EXPECT_FALSE(object_methods.inside({0, -5, 0}, o, g.ctx));   // in the bound, outside the shape
}

TEST_F(ObjectTest, CompositeNearestHitReportsTheMemberObject) {
    Object* far = sphere_object({0, 0, 5}, 1);
    Object* near = sphere_object({0, 0, 0}, 1);
    Composite* c = new_composite(arena);
    c->objects = far;  // the nearer member is not the first in the list
    far->next_object = near;
    Ray ray = make_ray({0, 0, -5}, {0, 0, 1});
    Intersection hit;
    ASSERT_TRUE(composite_methods.nearest_intersection(c, ray, hit, g.ctx));
    // The near sphere's front is at z = -1, 4 away from the origin of the ray at z = -5. The far
    // sphere's front, at z = 4, would give 9.
    EXPECT_EQ(hit.depth, 4.0);
    EXPECT_EQ(hit.object, near);
    EXPECT_EQ(hit.shape, near->shape);
    EXPECT_EQ(depths(g.hits(c, ray)), (std::vector<double>{4, 6, 9, 11}));

    EXPECT_TRUE(composite_methods.inside({0, 0, 5}, c, g.ctx));
    // Between the spheres, which end at z = 1 and begin again at z = 4: a point has to be in some
    // member, not merely among them.
    EXPECT_FALSE(composite_methods.inside({0, 0, 2.5}, c, g.ctx));

    // A composite bound the ray misses hides every member.
    bound(c, sphere_at({10, 10, 10}, 1, nullptr));
    Statistics before = g.stats;
    EXPECT_FALSE(composite_methods.nearest_intersection(c, ray, hit, g.ctx));
    // The one test is that of the bound itself; neither member adds to it.
    EXPECT_EQ(g.stats.sphere_tests - before.sphere_tests, 1);
    // The same point was inside before the bound was added, so the bounds limit inside as well as
    // hits.
    EXPECT_FALSE(composite_methods.inside({0, 0, 5}, c, g.ctx));
}

TEST_F(ObjectTest, CompositeInsideAComposite) {
    Object* member = sphere_object({0, 0, 0}, 1);
    Composite* inner = new_composite(arena);
    inner->objects = member;
    Composite* outer = new_composite(arena);
    outer->objects = inner;
    Ray ray = make_ray({0, 0, -5}, {0, 0, 1});
    Intersection hit;
    ASSERT_TRUE(composite_methods.nearest_intersection(outer, ray, hit, g.ctx));
    EXPECT_EQ(hit.object, member);
    // The move has to pass through the inner composite to reach the sphere, whose front goes from
    // z = -1 to 0 and the depth from 4 to 5.
    composite_methods.translate(outer, {0, 0, 1});
    ASSERT_TRUE(composite_methods.nearest_intersection(outer, ray, hit, g.ctx));
    EXPECT_EQ(hit.depth, 5.0);
}

TEST_F(ObjectTest, CopyReversesBoundsAndGivesEveryShapeTheNewParent) {
    Object* o = sphere_object({0, 0, 0}, 1);
    Sphere* b1 = sphere_at({0, 0, 0}, 2, o);
    Sphere* b2 = sphere_at({0, 0, 0}, 3, o);
    bound(o, b2);
    bound(o, b1);  // list: b1, b2
    // Gives the source a next object and a centre of its own, to show that a copy drops the first,
    // and so stays out of the source's list, but keeps the second.
    o->next_object = sphere_object({0, 0, 0}, 1);
    o->centre = {1, 2, 3};

    auto* copy = static_cast<Object*>(object_methods.copy(o, arena));
    ASSERT_NE(copy, o);
    EXPECT_EQ(copy->next_object, nullptr);
    EXPECT_EQ(copy->centre.z, 3.0);
    ASSERT_NE(copy->shape, o->shape);
    EXPECT_EQ(copy->shape->parent, copy);
    auto* first = static_cast<Sphere*>(copy->bounding_shapes);
    ASSERT_NE(first, nullptr);
    auto* second = static_cast<Sphere*>(first->next_shape);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->next_shape, nullptr);
    // Radii tell the bounds apart: the source lists 2 then 3, the copy 3 then 2. Code that depends
    // on which bound is tested first sees the other order in a copy.
    EXPECT_EQ(first->radius, 3.0);
    EXPECT_EQ(second->radius, 2.0);
    EXPECT_NE(first, b2);
    EXPECT_EQ(first->parent, copy);
    EXPECT_EQ(second->parent, copy);
    EXPECT_EQ(o->shape->parent, o);  // the source keeps its own
    EXPECT_EQ(b1->parent, o);
}

TEST_F(ObjectTest, CopyWithItsOwnTextureReportsItselfInHits) {
    Texture* declared = arena.make<Texture>();
    Texture* other = arena.make<Texture>();
    Object* o = sphere_object({0, 0, 0}, 1);
    o->texture = declared;
    auto* copy = static_cast<Object*>(object_methods.copy(o, arena));
    EXPECT_EQ(copy->texture, declared);  // shared until the copy gets its own
    copy->texture = other;
    object_methods.translate(copy, {0, 0, 10});

    Ray ray = make_ray({0, 0, -5}, {0, 0, 1});
    Intersection hit;
    ASSERT_TRUE(object_methods.nearest_intersection(copy, ray, hit, g.ctx));
    // The copy's front is now at z = 9, which is 14 from z = -5. The source is tried afterwards to
    // show that neither the move nor the new texture reached it.
    EXPECT_EQ(hit.depth, 14.0);
    EXPECT_EQ(hit.object, copy);
    EXPECT_EQ(hit.object->texture, other);
    ASSERT_TRUE(object_methods.nearest_intersection(o, ray, hit, g.ctx));
    EXPECT_EQ(hit.object, o);
    EXPECT_EQ(hit.object->texture, declared);
}

TEST_F(ObjectTest, CompositeCopyReversesMembersAndBounds) {
    Object* a = sphere_object({0, 0, 0}, 1);
    Object* b = sphere_object({0, 0, 0}, 2);
    Composite* c = new_composite(arena);
    c->objects = a;
    a->next_object = b;
    bound(c, sphere_at({0, 0, 0}, 5, nullptr));
    bound(c, sphere_at({0, 0, 0}, 4, nullptr));  // list: 4, 5

    auto* copy = static_cast<Composite*>(composite_methods.copy(c, arena));
    ASSERT_NE(copy, c);
    EXPECT_EQ(copy->next_object, nullptr);
    auto* m1 = static_cast<Object*>(copy->objects);
    auto* m2 = static_cast<Object*>(m1->next_object);
    EXPECT_EQ(m2->next_object, nullptr);
    EXPECT_EQ(static_cast<Sphere*>(m1->shape)->radius, 2.0);
    EXPECT_EQ(static_cast<Sphere*>(m2->shape)->radius, 1.0);
    // With the order reversed, the copy's first member stands for b, so b is the record it must
    // differ from. The bounds are compared crosswise below for the same reason.
    EXPECT_NE(m1, b);
    EXPECT_EQ(m1->shape->parent, m1);
    EXPECT_EQ(static_cast<Sphere*>(copy->bounding_shapes)->radius, 5.0);
    EXPECT_EQ(static_cast<Sphere*>(copy->bounding_shapes->next_shape)->radius, 4.0);
    EXPECT_NE(copy->bounding_shapes, c->bounding_shapes->next_shape);
}

TEST_F(ObjectTest, LightSourceCentreFollowsTranslateThenRotate) {
    Object* light = sphere_object({0, 0, 0}, 1);
    light->light_source = 1;
    object_methods.translate(light, {0, 10, 0});
    EXPECT_EQ(light->centre.x, 0.0);
    EXPECT_EQ(light->centre.y, 10.0);
    EXPECT_EQ(light->centre.z, 0.0);
    // A turn of 90 about z takes +y to +x, so (0, 10, 0) becomes (10, 0, 0). Turning first would
    // leave the centre at the origin and the move would then put it at (0, 10, 0). The results are
    // compared with a tolerance because the sine and cosine are rounded.
    object_methods.rotate(light, {0, 0, 90});
    EXPECT_NEAR(light->centre.x, 10.0, 1e-9);
    EXPECT_NEAR(light->centre.y, 0.0, 1e-9);
    EXPECT_NEAR(light->centre.z, 0.0, 1e-9);
    Vector shape_centre = static_cast<Sphere*>(light->shape)->centre;
    // Compared exactly, so the object's centre and the sphere's must go through the same
    // arithmetic, rounding included.
    EXPECT_EQ(shape_centre.x, light->centre.x);
    EXPECT_EQ(shape_centre.y, light->centre.y);
    object_methods.scale(light, {2, 2, 2});
    EXPECT_NEAR(light->centre.x, 20.0, 1e-9);
}

TEST_F(ObjectTest, TransformsReachBoundsShapeAndMembers) {
    Object* o = sphere_object({0, 0, 0}, 1);
    Plane* p = below(3, o);
    bound(o, p);
    Composite* c = new_composite(arena);
    c->objects = o;
    Sphere* cb = sphere_at({0, 0, 0}, 2, nullptr);
    bound(c, cb);

    composite_methods.translate(c, {0, 1, 0});
    EXPECT_EQ(p->distance, -4.0);
    EXPECT_EQ(cb->centre.y, 1.0);
    EXPECT_EQ(static_cast<Sphere*>(o->shape)->centre.y, 1.0);
    // The centre follows the move although this object's light_source is still 0.
    EXPECT_EQ(o->centre.y, 1.0);

    composite_methods.scale(c, {2, 2, 2});
    // Scaling by 2 about the origin takes the plane from height 4 to 8, the bound's radius from 2
    // to 4 and the centre from y = 1 to 2.
    EXPECT_EQ(p->distance, -8.0);
    EXPECT_EQ(cb->radius, 4.0);
    EXPECT_EQ(o->centre.y, 2.0);

    // Inverting the composite also turns over its bounds and those of its members, not only the
    // members' shapes.
    composite_methods.invert(c);
    EXPECT_EQ(p->normal_vector.y, -1.0);
    EXPECT_EQ(cb->inverted, 1);
    EXPECT_EQ(static_cast<Sphere*>(o->shape)->inverted, 1);
}

}  // namespace
