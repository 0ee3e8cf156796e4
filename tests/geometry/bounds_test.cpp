/*
 * Checks the boxes computed around shapes, objects and composites, both for the surface where rays
 * hit and for the inside region that clips other shapes. A fixture builds shapes by hand in the
 * arena of a test context, links them into CSG, object and composite lists, and hands them to the
 * bounds functions. The results are compared with extents worked out by hand: a finite edge must
 * lie just past the true one, an infinite edge must match exactly. The last test covers queue
 * depth instead of boxes.
 */
#include "geometry/bounds.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "support/test_context.h"

namespace {

constexpr double PAD = 1e-5;
// Ten times PAD, so a padded edge passes, yet below the roughly 0.0005 that the inside tolerance
// adds to a unit sphere. A box with the wrong one of the two extents therefore fails.
constexpr double NEAR = 1e-4;  // how close a box edge must come to the shape's own extent

struct BoundsTest : testing::Test {
    Test_Context g;
    // Refers into g, so it has to stay declared after it: members are initialised in order of
    // declaration.
    Record_Store& arena = g.scene.arena;

    Sphere* sphere(Vector centre, double radius, bool inverted = false) {
        Sphere* s = new_sphere(arena);
        s->centre = centre;
        s->radius = radius;
        // The derived fields are filled in by hand and must agree with radius. A negative radius
        // gives a positive square but a negative inverse.
        s->radius_squared = radius * radius;
        s->inverse_radius = 1.0 / radius;
        s->inverted = inverted ? 1 : 0;
        return s;
    }
    // The plane normal . P = d, inside on the side opposite the normal.
    Plane* plane(Vector normal, double d) {
        Plane* p = new_plane(arena);
        p->normal_vector = normal;
        // The shape stores the negated distance, so points on the plane satisfy normal . P +
        // distance = 0.
        p->distance = d * -1.0;
        return p;
    }
    Triangle* triangle(Vector a, Vector b, Vector c, bool inverted = false) {
        Triangle* t = new_triangle(arena);
        t->vertex_1 = a;
        t->vertex_2 = b;
        t->vertex_3 = c;
        // A result of 1 means the vertices were accepted. EXPECT is used because ASSERT can't
        // return from a function that yields a value.
        EXPECT_EQ(compute_triangle(t), 1);
        if (inverted) t->methods->invert(t);
        return t;
    }
    Quadric* quadric(Vector square, Vector mixed, Vector linear, double constant) {
        Quadric* q = new_quadric(arena);
        q->square_terms = square;
        q->mixed_terms = mixed;
        q->linear_terms = linear;
        q->constant = constant;
        q->non_zero_square_term = 1;
        return q;
    }
    CSG_Shape* csg(bool intersection, std::initializer_list<Shape*> members) {
        CSG_Shape* c = intersection ? new_csg_intersection(arena) : new_csg_union(arena);
        // tail points at the link to fill next, so members keep the order of the call. The last
        // member's own next_shape is left untouched, and a shape can be in only one such list at a
        // time.
        Shape** tail = &c->shapes;
        for (Shape* m : members) {
            *tail = m;
            tail = &m->next_shape;
        }
        return c;
    }
    Object* object(Shape* shape, std::initializer_list<Shape*> bounds = {}) {
        Object* o = new_object(arena, nullptr);
        o->shape = shape;
        for (Shape* b : bounds) {
            // Each bound is pushed on the front, so the list ends up in the reverse order of the
            // call.
            b->next_shape = o->bounding_shapes;
            o->bounding_shapes = b;
        }
        return o;
    }
};

// The box reaches just past lo and hi: conservative, but not loose.
void expect_box(const Box& b, Vector lo, Vector hi) {
    const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    const double bl[3] = {b.lo.x, b.lo.y, b.lo.z}, bh[3] = {b.hi.x, b.hi.y, b.hi.z};
    for (int a = 0; a < 3; ++a) {
        SCOPED_TRACE(a);
        // Infinite edges need an exact match, since the strict comparisons below can't hold
        // between equal infinities. A finite expectation still rejects an infinite box edge, which
        // fails the NEAR test.
        if (std::isinf(l[a])) {
            EXPECT_EQ(bl[a], l[a]);
        } else {
            EXPECT_LT(bl[a], l[a]);
            EXPECT_GT(bl[a], l[a] - NEAR);
        }
        if (std::isinf(h[a])) {
            EXPECT_EQ(bh[a], h[a]);
        } else {
            EXPECT_GT(bh[a], h[a]);
            EXPECT_LT(bh[a], h[a] + NEAR);
        }
    }
}

void expect_everything(const Box& b) {
    expect_box(b, {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, {HUGE_VAL, HUGE_VAL, HUGE_VAL});
}

TEST_F(BoundsTest, SphereHitsLieOnItEvenInverted) {
    expect_box(surface_bounds(sphere({1, 2, 3}, 2), PAD), {-1, 0, 1}, {3, 4, 5});
    // Inverting swaps inside and outside but leaves the surface where it was, so the box is the
    // same.
    expect_box(surface_bounds(sphere({1, 2, 3}, 2, true), PAD), {-1, 0, 1}, {3, 4, 5});
    // Negative radii come from scaling by a negative factor.
    expect_box(surface_bounds(sphere({0, 0, 0}, -1), PAD), {-1, -1, -1}, {1, 1, 1});
}

TEST_F(BoundsTest, SphereInsideHasTheToleranceAndInvertedIsUnbounded) {
    // The inside test allows 0.001 on the squared distance, so the unit sphere reaches
    // sqrt(1.001), about 1.0005.
    const double r = std::sqrt(1.0 + 0.001);
    expect_box(inside_bounds(sphere({0, 0, 0}, 1), PAD), {-r, -r, -r}, {r, r, r});
    expect_everything(inside_bounds(sphere({0, 0, 0}, 1, true), PAD));
}

TEST_F(BoundsTest, TriangleIsItsVerticesAndNeverInside) {
    Triangle* t = triangle({0, 0, 0}, {2, 0, 1}, {0, 3, 0});
    expect_box(surface_bounds(t, PAD), {0, 0, 0}, {2, 3, 1});
    EXPECT_TRUE(box_empty(inside_bounds(t, PAD)));
    Smooth_Triangle* s = new_smooth_triangle(arena);
    s->vertex_1 = {0, 0, 0};
    s->vertex_2 = {1, 0, 0};
    s->vertex_3 = {0, 1, -1};
    ASSERT_EQ(compute_triangle(s), 1);
    expect_box(surface_bounds(s, PAD), {0, 0, -1}, {1, 1, 0});
}

TEST_F(BoundsTest, InvertedTriangleIsItsPlane) {
    // A plane with a hole: a slab when it faces an axis, else everything.
    expect_box(surface_bounds(triangle({0, 0, 2}, {1, 0, 2}, {0, 1, 2}, true), PAD),
               {-HUGE_VAL, -HUGE_VAL, 2}, {HUGE_VAL, HUGE_VAL, 2});
    // This triangle lies in the plane x = z, which faces no axis, so no coordinate is limited.
    expect_everything(surface_bounds(triangle({0, 0, 0}, {1, 0, 1}, {0, 1, 0}, true), PAD));
}

TEST_F(BoundsTest, PlaneFacingAnAxisIsASlabAndAHalfSpace) {
    Plane* p = plane({0, 1, 0}, 2);
    expect_box(surface_bounds(p, PAD), {-HUGE_VAL, 2, -HUGE_VAL}, {HUGE_VAL, 2, HUGE_VAL});
    // Inside carries a tolerance of 0.001 on the distance, hence 2.001 here while the surface slab
    // stays at 2.
    expect_box(inside_bounds(p, PAD), {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL},
               {HUGE_VAL, 2.001, HUGE_VAL});
    Plane* q = plane({-1, 0, 0}, 3);  // -x = 3: inside x >= -3.001
    expect_box(inside_bounds(q, PAD), {-3.001, -HUGE_VAL, -HUGE_VAL},
               {HUGE_VAL, HUGE_VAL, HUGE_VAL});
    Plane* oblique = plane(vector_normalize({1, 1, 0}), 1);
    expect_everything(surface_bounds(oblique, PAD));
    expect_everything(inside_bounds(oblique, PAD));
}

TEST_F(BoundsTest, QuadricInsideIsBoundedWhereItsSquaresAre) {
    // x^2 + y^2/4 + z^2 < 1.001 around (1, 0, 0): x^2 - 2x + 1 + ... - 1.
    Quadric* ellipsoid = quadric({1, 0.25, 1}, {0, 0, 0}, {-2, 0, 0}, 0);
    const double r = std::sqrt(1.001);
    // Completing the square gives (x - 1)^2 + y^2/4 + z^2 < 1.001, so y reaches 2 * sqrt(1.001),
    // twice as far as x and z.
    expect_box(inside_bounds(ellipsoid, PAD), {1 - r, -2 * r, -r}, {1 + r, 2 * r, r});
    Quadric* cylinder = quadric({1, 0, 1}, {0, 0, 0}, {0, 0, 0}, -1);
    // With neither a square nor a linear term in y, only x and z are limited.
    expect_box(inside_bounds(cylinder, PAD), {-r, -HUGE_VAL, -r}, {r, HUGE_VAL, r});
    expect_everything(inside_bounds(quadric({1, -1, 1}, {0, 0, 0}, {0, 0, 0}, 0), PAD));  // cone
    // A mixed term gives up on the box altogether, even though this particular quadric is a closed
    // ellipsoid.
    expect_everything(inside_bounds(quadric({1, 1, 1}, {0.5, 0, 0}, {0, 0, 0}, -1), PAD));
    expect_everything(
        inside_bounds(quadric({1, 0, 1}, {0, 0, 0}, {0, 1, 0}, -1), PAD));  // paraboloid
    // Far roots lose their digits: the surface is never bounded.
    expect_everything(surface_bounds(ellipsoid, PAD));
}

TEST_F(BoundsTest, QuadricInsideBoxHoldsEveryInsidePoint) {
    // The centre is off the origin on all three axes, so the linear terms matter: in x it is
    // -0.25, and the box runs from about -2.0 to 1.5.
    Quadric* q = quadric({2, 0.5, 3}, {0, 0, 0}, {1, -2, 0.5}, -4);
    const Box b = inside_bounds(q, PAD);
    ASSERT_TRUE(box_finite(b));
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j)
            for (int k = 0; k <= 40; ++k) {
                // The grid runs from one unit below the box to one unit above it, 41 points per
                // axis, so inside points that the box misses can show up.
                const Vector p{b.lo.x - 1 + (b.hi.x - b.lo.x + 2) * i / 40.0,
                               b.lo.y - 1 + (b.hi.y - b.lo.y + 2) * j / 40.0,
                               b.lo.z - 1 + (b.hi.z - b.lo.z + 2) * k / 40.0};
                if (!q->methods->inside(p, q, g.ctx)) continue;
                ASSERT_TRUE(p.x >= b.lo.x && p.x <= b.hi.x && p.y >= b.lo.y && p.y <= b.hi.y &&
                            p.z >= b.lo.z && p.z <= b.hi.z);
            }
}

TEST_F(BoundsTest, CsgUnionIsTheHull) {
    CSG_Shape* u = csg(false, {sphere({-2, 0, 0}, 1), sphere({3, 1, 0}, 0.5)});
    expect_box(surface_bounds(u, PAD), {-3, -1, -1}, {3.5, 1.5, 1});
    u = csg(false, {sphere({0, 0, 0}, 1), plane({0, 1, 0}, 0)});
    // The plane opens x and z, while y still comes from the sphere, -1 to 1, around the slab at 0.
    expect_box(surface_bounds(u, PAD), {-HUGE_VAL, -1, -HUGE_VAL}, {HUGE_VAL, 1, HUGE_VAL});
}

TEST_F(BoundsTest, CsgIntersectionKeepsHitsInsideTheOtherMembers) {
    // Two spheres overlapping along x: the lens between them.
    CSG_Shape* lens = csg(true, {sphere({-0.5, 0, 0}, 1), sphere({0.5, 0, 0}, 1)});
    const double r = std::sqrt(1.001);
    // Hits on the left sphere end at x = 0.5 and must lie inside the right one, which starts at
    // 0.5 - r, about -0.5005. The right sphere mirrors this. In y and z the surfaces stop at 1,
    // short of the tolerance.
    expect_box(surface_bounds(lens, PAD), {0.5 - r, -1, -1}, {r - 0.5, 1, 1});
    expect_box(inside_bounds(lens, PAD), {0.5 - r, -r, -r}, {r - 0.5, r, r});

    // A cube of six planes.
    CSG_Shape* cube = csg(true, {plane({1, 0, 0}, 1), plane({-1, 0, 0}, 1), plane({0, 1, 0}, 1),
                                 plane({0, -1, 0}, 1), plane({0, 0, 1}, 1), plane({0, 0, -1}, 1)});
    // Each face is a slab on its own axis, cut on the other two by the inside of its neighbours,
    // which is where the 1.001 comes from.
    expect_box(surface_bounds(cube, PAD), {-1.001, -1.001, -1.001}, {1.001, 1.001, 1.001});

    // Spheres apart: no hit survives.
    EXPECT_TRUE(
        box_empty(surface_bounds(csg(true, {sphere({-3, 0, 0}, 1), sphere({3, 0, 0}, 1)}), PAD)));
    // A triangle inside an intersection is never inside, so only its own
    // hits inside the sphere are left.
    CSG_Shape* cut = csg(true, {triangle({-5, 0, 0}, {5, 0, 0}, {0, 5, 0}), sphere({0, 0, 0}, 1)});
    // The triangle's box, x from -5 to 5 and y from 0 to 5, is clipped by the sphere's inside to
    // r. Its lower y edge and its z stay at 0.
    expect_box(surface_bounds(cut, PAD), {-r, 0, 0}, {r, r, 0});
    EXPECT_TRUE(box_empty(inside_bounds(cut, PAD)));
}

TEST_F(BoundsTest, DifferenceIsBoundedByItsFirstShape) {
    Sphere* hole = sphere({0, 0, 0}, 0.5);
    hole->methods->invert(hole);
    CSG_Shape* d = csg(true, {sphere({0, 0, 0}, 1), hole});
    expect_box(surface_bounds(d, PAD), {-1, -1, -1}, {1, 1, 1});
    // Inverting the whole exchanges union and intersection: (not A) or B.
    d->methods->invert(d);
    expect_box(surface_bounds(d, PAD), {-1, -1, -1}, {1, 1, 1});
    // The inverted outer sphere now counts everything beyond it as inside, so the union has no
    // limits although its surfaces do.
    expect_everything(inside_bounds(d, PAD));
}

TEST_F(BoundsTest, CappedCylinderIsUnboundedForItsQuadric) {
    CSG_Shape* c = csg(true, {quadric({1, 0, 1}, {0, 0, 0}, {0, 0, 0}, -1), plane({0, 1, 0}, 2),
                              plane({0, -1, 0}, 0)});
    // The caps cut y to between -0.001 and 2.001, but the quadric's surface has no box of its own
    // and nothing else limits x and z.
    expect_box(surface_bounds(c, PAD), {-HUGE_VAL, -0.001, -HUGE_VAL}, {HUGE_VAL, 2.001, HUGE_VAL});
}

TEST_F(BoundsTest, ObjectExtents) {
    Object_Extent e = object_extent(object(sphere({0, 1, 0}, 1)), PAD);
    EXPECT_EQ(e.kind, Object_Extent::BOUNDED);
    // depth_bound says that the hits themselves lie in the box, not merely that rays must pass
    // through it.
    EXPECT_TRUE(e.depth_bound);
    expect_box(e.box, {-1, 0, -1}, {1, 2, 1});

    EXPECT_EQ(object_extent(object(plane({0, 1, 0}, 0)), PAD).kind, Object_Extent::UNBOUNDED);
    EXPECT_EQ(object_extent(object(nullptr), PAD).kind, Object_Extent::NEVER_HIT);

    // An unbounded shape behind a bounding sphere: the box says which rays
    // get through, not where the hits lie.
    e = object_extent(object(plane({0, 1, 0}, 0), {sphere({0, 0, 0}, 2)}), PAD);
    EXPECT_EQ(e.kind, Object_Extent::BOUNDED);
    EXPECT_FALSE(e.depth_bound);
    const double r = std::sqrt(4.001);
    expect_box(e.box, {-r, -r, -r}, {r, r, r});

    // A bounded shape keeps its own box even when a bounding shape is
    // smaller: rays through the bound reach all of the shape.
    e = object_extent(object(sphere({0, 0, 0}, 3), {sphere({0, 0, 0}, 1)}), PAD);
    EXPECT_TRUE(e.depth_bound);
    expect_box(e.box, {-3, -3, -3}, {3, 3, 3});

    // Of several bounding shapes the smallest serves; an empty one stops every ray.
    e = object_extent(object(plane({0, 1, 0}, 0), {sphere({0, 0, 0}, 5), sphere({9, 0, 0}, 1)}),
                      PAD);
    expect_box(e.box, {9 - std::sqrt(1.001), -std::sqrt(1.001), -std::sqrt(1.001)},
               {9 + std::sqrt(1.001), std::sqrt(1.001), std::sqrt(1.001)});
    // The two spheres don't meet, so the inside of this bound is empty and no ray gets past it to
    // the unbounded plane.
    EXPECT_EQ(object_extent(object(plane({0, 1, 0}, 0),
                                   {csg(true, {sphere({-3, 0, 0}, 1), sphere({3, 0, 0}, 1)})}),
                            PAD)
                  .kind,
              Object_Extent::NEVER_HIT);
}

TEST_F(BoundsTest, CompositeExtents) {
    Composite* c = new_composite(arena);
    Object* a = object(sphere({-2, 0, 0}, 1));
    Object* b = object(triangle({0, 0, 0}, {4, 0, 0}, {0, 1, 1}));
    a->next_object = b;
    c->objects = a;
    Object_Extent e = object_extent(c, PAD);
    EXPECT_EQ(e.kind, Object_Extent::BOUNDED);
    EXPECT_TRUE(e.depth_bound);
    // The hull of both members: x runs from the sphere's -3 to the triangle's 4.
    expect_box(e.box, {-3, -1, -1}, {4, 1, 1});

    Object* p = object(plane({0, 1, 0}, 0));
    b->next_object = p;
    // One unbounded member is enough to make the whole composite unbounded until it gets a
    // bounding shape of its own.
    EXPECT_EQ(object_extent(c, PAD).kind, Object_Extent::UNBOUNDED);
    c->bounding_shapes = sphere({0, 0, 0}, 10);
    e = object_extent(c, PAD);
    EXPECT_EQ(e.kind, Object_Extent::BOUNDED);
    // The bound limits which rays enter, but hits on the plane may lie outside it, as with a
    // single object.
    EXPECT_FALSE(e.depth_bound);

    EXPECT_EQ(object_extent(new_composite(arena), PAD).kind, Object_Extent::NEVER_HIT);
}

TEST_F(BoundsTest, QueueDepthCountsNestedIntersectionsAndBounds) {
    EXPECT_EQ(queue_depth(object(sphere({0, 0, 0}, 1))), 0);
    CSG_Shape* inner = csg(true, {sphere({0, 0, 0}, 1), sphere({0, 0, 0}, 2)});
    CSG_Shape* outer = csg(true, {csg(false, {inner}), sphere({0, 0, 0}, 3)});
    // The two nested intersections count one each; the union between them adds nothing.
    EXPECT_EQ(queue_depth(object(outer)), 2);
    // The intersection used as a bound counts one, and having bounds at all counts another.
    EXPECT_EQ(queue_depth(object(sphere({0, 0, 0}, 1), {csg(true, {sphere({0, 0, 0}, 1)})})), 2);
}

}  // namespace
