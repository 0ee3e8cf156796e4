/*
 * Builds small trees of spheres and triangles in a scene's record store, fires axis-parallel rays
 * at them and compares hit depths, owners and inside answers with values worked out by hand. Each
 * test gets its own fixture, so its store and queue pool start fresh. Shapes are chained through
 * their own next pointers and reached through their method tables, as one record kind can turn
 * into another when inverted. Most rays start 5 units from the origin with a unit direction, so
 * depth minus 5 is the coordinate of the hit.
 */
#include "geometry/csg.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/error.h"
#include "driver/fatal_policy.h"
#include "geometry/quadric.h"
#include "geometry/triangle.h"
#include "support/test_context.h"

namespace {

struct CsgTest : testing::Test {
    Test_Context t;
    // Bound to a member of t, so it must stay declared after t.
    Record_Store& arena = t.scene.arena;

    // Spheres as quadrics: x^2 + y^2 + z^2 - r^2, moved to the centre.
    Quadric* sphere(Vector centre, double radius_squared = 1.0) {
        Quadric* q = new_quadric(arena);
        q->constant = -radius_squared;
        q->non_zero_square_term = 1;
        // Moving changes the coefficients: centre x = -0.5 with radius 1 gives a linear x term of
        // 1.0 and a constant of 0.25 - 1 = -0.75. The inversion and copy tests rely on these
        // numbers.
        q->methods->translate(q, centre);
        return q;
    }

    // Members in the order given (the list is linked first to last).
    CSG_Shape* with_members(CSG_Shape* csg, std::initializer_list<Shape*> members) {
        // Holds the address of the pointer to fill next, so the first member needs no special
        // case. The link is inside the shape, so a shape can be in one list only, and the last
        // member's own link is left as it was.
        Shape** link = &csg->shapes;
        for (Shape* m : members) {
            *link = m;
            link = &m->next_shape;
        }
        return csg;
    }

    CSG_Shape* intersection(std::initializer_list<Shape*> members) {
        return with_members(new_csg_intersection(arena), members);
    }
    CSG_Shape* csg_union(std::initializer_list<Shape*> members) {
        return with_members(new_csg_union(arena), members);
    }

    std::vector<double> depths_along_x(CSG_Shape* csg, bool* returned = nullptr) {
        // A hit at x has depth x + 5.
        Ray ray = make_ray({-5, 0, 0}, {1, 0, 0});
        return t.depths(csg, ray, returned);
    }

    bool inside(Record* r, const Vector& p) { return r->methods->inside(p, r, t.ctx); }
};

TEST_F(CsgTest, NewRecordsHaveTheirKindAndTable) {
    CSG_Shape* bare = new_csg(arena);
    EXPECT_EQ(bare->shapes, nullptr);
    EXPECT_EQ(bare->next_shape, nullptr);
    EXPECT_EQ(bare->parent, nullptr);
    CSG_Shape* u = new_csg_union(arena);
    EXPECT_EQ(u->kind, CSG_UNION_KIND);
    EXPECT_EQ(u->methods, &csg_union_methods);
    CSG_Shape* i = new_csg_intersection(arena);
    EXPECT_EQ(i->kind, CSG_INTERSECTION_KIND);
    EXPECT_EQ(i->methods, &csg_intersection_methods);
    EXPECT_EQ(csg_union_methods.normal, nullptr);
    EXPECT_EQ(csg_intersection_methods.normal, nullptr);
}

TEST_F(CsgTest, IntersectionKeepsTheHitsInsideTheOtherMember) {
    Quadric* left = sphere({-0.5, 0, 0});
    Quadric* right = sphere({0.5, 0, 0});
    bool returned = false;
    Ray ray = make_ray({-5, 0, 0}, {1, 0, 0});
    // The left sphere spans x from -1.5 to 0.5 and the right one from -0.5 to 1.5. Of the depths
    // 3.5, 4.5, 5.5 and 6.5, the outer two each lie outside the other sphere and are dropped.
    auto hits = t.hits(intersection({left, right}), ray, &returned);
    EXPECT_TRUE(returned);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].depth, 4.5);
    EXPECT_EQ(hits[0].shape, right);  // x = -0.5 is the right sphere's near side
    EXPECT_EQ(hits[1].depth, 5.5);
    EXPECT_EQ(hits[1].shape, left);
    // The queues borrowed while filtering must all be back in the pool.
    EXPECT_EQ(t.free_queues(), PRIOQ_POOL_SIZE);
}

TEST_F(CsgTest, DisjointIntersectionReportsNothing) {
    // Starts as true so that the false checked below has to come from the call.
    bool returned = true;
    EXPECT_TRUE(
        depths_along_x(intersection({sphere({-2, 0, 0}), sphere({2, 0, 0})}), &returned).empty());
    EXPECT_FALSE(returned);
}

TEST_F(CsgTest, UnionReportsEveryHitOfEveryMember) {
    bool returned = false;
    // The spheres are crossed at x = -3, -1, 1 and 3.
    EXPECT_EQ(depths_along_x(csg_union({sphere({-2, 0, 0}), sphere({2, 0, 0})}), &returned),
              (std::vector<double>{2, 4, 6, 8}));
    EXPECT_TRUE(returned);

    // Overlapping members are not filtered either.
    EXPECT_EQ(depths_along_x(csg_union({sphere({-0.5, 0, 0}), sphere({0.5, 0, 0})})),
              (std::vector<double>{3.5, 4.5, 5.5, 6.5}));

    // True when any member is hit, whatever its place in the list.
    Ray ray = make_ray({-5, 0, 0}, {1, 0, 0});
    EXPECT_TRUE(t.hits(csg_union({sphere({0, 5, 0}), sphere({0, 0, 0})}), ray, &returned).size() ==
                2u);
    EXPECT_TRUE(returned);
}

TEST_F(CsgTest, DifferenceKeepsTheShellBetweenTheSpheres) {
    Quadric* inner = sphere({0, 0, 0}, 0.25);
    // Inverting swaps inside and outside, so intersecting with it subtracts the ball of radius
    // 0.5. The outer surface at z = -1 and 1 lies outside that ball, and the inner surface at -0.5
    // and 0.5 lies inside the unit sphere, so all four hits stay.
    inner->methods->invert(inner);
    Ray ray = make_ray({0, 0, -5}, {0, 0, 1});
    EXPECT_EQ(t.depths(intersection({sphere({0, 0, 0}), inner}), ray),
              (std::vector<double>{4, 4.5, 5.5, 6}));
}

TEST_F(CsgTest, SingleMemberIntersectionKeepsAllItsHits) {
    // With no other member to be inside of, nothing can reject a hit.
    EXPECT_EQ(depths_along_x(intersection({sphere({0, 0, 0})})), (std::vector<double>{4, 6}));
}

TEST_F(CsgTest, TriangleInAnIntersectionKeepsOnlyItsHitsInsideTheOthers) {
    // The triangle lies in z = 0, so its hit has depth 5. At (2, 2) the ray meets it, but 2.83
    // from the centre, outside the unit sphere. The sphere's own hits are dropped in every case,
    // since no point counts as inside a triangle.
    struct Case {
        const char* name;
        Vector origin;
        std::vector<double> depths;
    } cases[] = {
        {"through the triangle inside the sphere", {0.25, 0.25, -5}, {5.0}},
        {"through the triangle outside the sphere", {2, 2, -5}, {}},
        {"through the sphere beside the triangle", {-0.25, -0.25, -5}, {}},
    };
    for (const Case& c : cases) {
        Triangle* tri = new_triangle(arena);
        tri->vertex_2 = {5, 0, 0};
        tri->vertex_3 = {0, 5, 0};
        // Has to follow the vertex assignments, from which it works out the values the hit test
        // uses.
        ASSERT_EQ(compute_triangle(tri), 1);
        Ray ray = make_ray(c.origin, {0, 0, 1});
        EXPECT_EQ(t.depths(intersection({sphere({0, 0, 0}), tri}), ray), c.depths) << c.name;
    }
}

TEST_F(CsgTest, InsideOfUnionAndIntersection) {
    struct Case {
        Vector p;
        bool in_union, in_intersection;
    } cases[] = {
        {{0, 0, 0}, true, true},
        {{-1.2, 0, 0}, true, false},
        {{1.2, 0, 0}, true, false},
        {{0, 3, 0}, false, false},
    };
    // At x = -1.2 a point is 0.7 from the left centre and 1.7 from the right one, so it is in the
    // union but not in the intersection.
    CSG_Shape* u = csg_union({sphere({-0.5, 0, 0}), sphere({0.5, 0, 0})});
    CSG_Shape* i = intersection({sphere({-0.5, 0, 0}), sphere({0.5, 0, 0})});
    for (const Case& c : cases) {
        EXPECT_EQ(inside(u, c.p), c.in_union) << c.p.x << " " << c.p.y;
        EXPECT_EQ(inside(i, c.p), c.in_intersection) << c.p.x << " " << c.p.y;
    }
}

TEST_F(CsgTest, InvertExchangesKindsAndInvertsMembers) {
    Quadric* a = sphere({-0.5, 0, 0});
    Quadric* b = sphere({0.5, 0, 0});
    CSG_Shape* c = csg_union({a, b});
    // By De Morgan's rule, not (A or B) is (not A) and (not B), so both the kind and the members
    // have to change.
    c->methods->invert(c);
    EXPECT_EQ(c->kind, CSG_INTERSECTION_KIND);
    EXPECT_EQ(c->methods, &csg_intersection_methods);
    // The coefficients change sign: -0.75 becomes 0.75, and the linear x term 1.0 becomes -1.0.
    EXPECT_EQ(a->constant, 0.75);
    EXPECT_EQ(a->linear_terms.x, -1.0);
    // not (A or B): only points outside both.
    EXPECT_TRUE(inside(c, {0, 3, 0}));
    EXPECT_FALSE(inside(c, {-1.2, 0, 0}));

    c->methods->invert(c);
    EXPECT_EQ(c->kind, CSG_UNION_KIND);
    EXPECT_EQ(c->methods, &csg_union_methods);
    EXPECT_EQ(a->square_terms.x, 1.0);
    EXPECT_EQ(b->linear_terms.x, -1.0);
    // Two inversions leave the member list itself untouched, in the same order.
    EXPECT_EQ(c->shapes, a);
    EXPECT_EQ(a->next_shape, b);
    EXPECT_TRUE(inside(c, {-1.2, 0, 0}));
}

TEST_F(CsgTest, InvertReachesNestedMembers) {
    Quadric* deep = sphere({0, 0, 0});
    CSG_Shape* inner = intersection({deep});
    CSG_Shape* outer = csg_union({inner});
    outer->methods->invert(outer);
    EXPECT_EQ(outer->kind, CSG_INTERSECTION_KIND);
    EXPECT_EQ(inner->kind, CSG_UNION_KIND);
    EXPECT_EQ(inner->methods, &csg_union_methods);
    // The constant went from -1 to 1, so the leaf was inverted an odd number of times; a second
    // flip would have restored -1.
    EXPECT_EQ(deep->constant, 1.0);
}

TEST_F(CsgTest, CopyReversesTheMembersAndKeepsTheirParents) {
    Object owner;
    Quadric* a = sphere({-0.5, 0, 0});
    Quadric* b = sphere({0.5, 0, 0});
    a->parent = b->parent = &owner;
    CSG_Shape* c = intersection({a, b});
    auto* copy = static_cast<CSG_Shape*>(c->methods->copy(c, arena));
    EXPECT_EQ(copy->kind, CSG_INTERSECTION_KIND);
    EXPECT_EQ(copy->methods, &csg_intersection_methods);
    auto* first = static_cast<Quadric*>(copy->shapes);
    ASSERT_NE(first, nullptr);
    auto* second = static_cast<Quadric*>(first->next_shape);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->next_shape, nullptr);
    EXPECT_NE(first, b);
    // The linear x terms are -1.0 for b and 1.0 for a, which tells the two copies apart.
    EXPECT_EQ(first->linear_terms.x, b->linear_terms.x);
    EXPECT_EQ(second->linear_terms.x, a->linear_terms.x);
    EXPECT_EQ(first->parent, &owner);

    // The copy is independent of its source.
    copy->methods->translate(copy, {0, 0, 10});
    // A leaf shared with the copy would now have a non-zero linear z term.
    EXPECT_EQ(a->linear_terms.z, 0.0);
    EXPECT_EQ(depths_along_x(c), (std::vector<double>{4.5, 5.5}));
}

TEST_F(CsgTest, SetParentReachesEveryDepth) {
    Object owner;
    Quadric* leaf = sphere({0, 0, 0});
    Quadric* top_leaf = sphere({1, 0, 0});
    CSG_Shape* inner = csg_union({leaf});
    CSG_Shape* outer = intersection({inner, top_leaf});
    set_parent(outer, &owner);
    EXPECT_EQ(inner->parent, &owner);
    EXPECT_EQ(leaf->parent, &owner);
    EXPECT_EQ(top_leaf->parent, &owner);
    EXPECT_EQ(outer->parent, nullptr);  // the record's own parent is not used

    Ray ray = make_ray({-5, 0, 0}, {1, 0, 0});
    // The two spheres overlap from x = 0 to 1, so hits survive, and their owner can only come from
    // the leaves, as outer has no parent.
    for (const Intersection& e : t.hits(outer, ray)) EXPECT_EQ(e.object, &owner);
}

TEST_F(CsgTest, TransformationsReachEveryMember) {
    CSG_Shape* c = intersection({sphere({-0.25, 0, 0}), sphere({0.25, 0, 0})});
    // Scaling works about the origin, so it also moves the centres, from -0.25 and 0.25 to -0.5
    // and 0.5. Translating first would put them at 1.5 and 2.5 instead.
    c->methods->scale(c, {2, 2, 2});
    c->methods->translate(c, {1, 0, 0});
    // Spheres of radius 2 at 0.5 and 1.5: the lens from -0.5 to 2.5.
    auto along_x = depths_along_x(c);
    ASSERT_EQ(along_x.size(), 2u);
    // Compared with a tolerance because the transformed coefficients and the roots may carry
    // rounding errors.
    EXPECT_NEAR(along_x[0], 4.5, 1e-9);
    EXPECT_NEAR(along_x[1], 7.5, 1e-9);
    // About z by 90, (1, 0, 0) goes to (0, -1, 0): the lens from y = -2.5 to 0.5.
    c->methods->rotate(c, {0, 0, 90});
    Ray down = make_ray({0, 5, 0}, {0, -1, 0});
    auto d = t.depths(c, down);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0], 4.5, 1e-9);
    EXPECT_NEAR(d[1], 7.5, 1e-9);
}

// Builds intersections nested `levels` deep around a unit sphere.
CSG_Shape* nested(Record_Store& arena, Shape* leaf, int levels) {
    // Works from the inside out: each pass wraps the previous result as the sole member of a new
    // intersection. With zero levels the result is null, not the leaf.
    Shape* inner = leaf;
    CSG_Shape* c = nullptr;
    for (int i = 0; i < levels; i++) {
        c = new_csg_intersection(arena);
        c->shapes = inner;
        inner = c;
    }
    return c;
}

TEST_F(CsgTest, NestingIsBoundedByTheQueuePool) {
    // The nearest-intersection call takes one queue, each level one more.
    Ray ray = make_ray({-5, 0, 0}, {1, 0, 0});
    // One queue for the call plus PRIOQ_POOL_SIZE - 1 for the levels uses up the pool exactly.
    CSG_Shape* deepest_fitting = nested(arena, sphere({0, 0, 0}), PRIOQ_POOL_SIZE - 1);
    Intersection hit;
    ASSERT_TRUE(deepest_fitting->methods->nearest_intersection(deepest_fitting, ray, hit, t.ctx));
    EXPECT_EQ(hit.depth, 4.0);
    EXPECT_EQ(t.free_queues(), PRIOQ_POOL_SIZE);

    // One more level needs one queue more than the pool has.
    CSG_Shape* too_deep = nested(arena, sphere({0, 0, 0}), PRIOQ_POOL_SIZE);
    try {
        too_deep->methods->nearest_intersection(too_deep, ray, hit, t.ctx);
        // Reached only if the call returns normally, so a missing error cannot pass unnoticed.
        FAIL() << "expected the run to end";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(fatal_policy(e.kind).status, 1);
        EXPECT_EQ(e.message, "\nOut of prioqs");
    }
}

}  // namespace
