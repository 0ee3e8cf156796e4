// Constructs that go through the records' operations: transformations,
// copies of declared records, CSG shapes.

#include <gtest/gtest.h>

#include "geometry/csg.h"
#include "geometry/plane.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "parse/parser_test_support.h"
#include "texture/texture.h"

using namespace parser_test;

namespace {

// Parses small scenes and checks the records that come out after moves, copies and set operations.
// parse_text turns the text into tokens and runs the parser, and the helpers then walk the scene's
// lists, with casts that rely on each test knowing which shape it wrote. Objects are linked in at
// the head, so index 0 is the last one in the text. Several tests compare pointers as well as
// values, because whether a record is copied or shared decides which objects a later change
// reaches.
Sphere* sphere_of(Scene_Object* o) { return static_cast<Sphere*>(static_cast<Object*>(o)->shape); }

// True when the kind's operations are built in this tree.
bool csg_ready() { return csg_union_methods.copy != nullptr; }
// The plain triangle's table also decides whether the smooth triangle test runs.
bool triangles_ready() { return triangle_methods.translate != nullptr; }

}  // namespace

TEST(ParserTransform, ShapeAndObjectItemsApplyInOrder) {
    Parsed p = parse_text(
        "OBJECT SPHERE < 0 0 0 > 1 TRANSLATE < 1 0 0 > SCALE < 2 2 2 > END_SPHERE\n"
        "  TRANSLATE < 0 1 0 >\n"
        "  BOUNDED_BY SPHERE < 0 0 0 > 5 END_SPHERE END_BOUND\n"
        "END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    Object* o = nth_object(*p.scene, 0);
    // The items inside SPHERE act first: x goes 0, 1, 2, while scaling before moving would give 1.
    // The object's own TRANSLATE then adds 1 to y.
    expect_vector(sphere_of(o)->centre, 2, 1, 0);
    EXPECT_EQ(sphere_of(o)->radius, 2.0);
    // Bounds written after the TRANSLATE are not moved by it.
    expect_vector(static_cast<Sphere*>(o->bounding_shapes)->centre, 0, 0, 0);
    // The object's centre follows only the object's own TRANSLATE; the items inside SPHERE do not
    // touch it.
    expect_vector(o->centre, 0, 1, 0);
}

TEST(ParserTransform, PlaneInverse) {
    Parsed p = parse_text("OBJECT PLANE < 0 1 0 > 3 INVERSE END_PLANE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    auto* plane = static_cast<Plane*>(nth_object(*p.scene, 0)->shape);
    expect_vector(plane->normal_vector, 0, -1, 0);
    // A plane's distance is stored negated, as the -1 of the uninverted plane in
    // CsgListsAndDifference shows. INVERSE negates both parts, which turns -3 back into 3.
    EXPECT_EQ(plane->distance, 3.0);
}

TEST(ParserTransform, DeclaredShapesAreCopiedOnUse) {
    Parsed p = parse_text(
        "DECLARE Ball = SPHERE < 0 0 0 > 1 END_SPHERE\n"
        "OBJECT SPHERE Ball TRANSLATE < 5 0 0 > END_SPHERE END_OBJECT\n"
        "OBJECT SPHERE Ball END_SPHERE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    Sphere* moved = sphere_of(nth_object(*p.scene, 1));
    Sphere* plain = sphere_of(nth_object(*p.scene, 0));
    EXPECT_NE(moved, plain);
    expect_vector(moved->centre, 5, 0, 0);
    // The second use comes after the first one was moved. It would sit at x = 5 if the move had
    // reached the declared sphere.
    expect_vector(plain->centre, 0, 0, 0);
    // A copied shape has to be given the object that uses it as its parent.
    EXPECT_EQ(plain->parent, nth_object(*p.scene, 0));
}

TEST(ParserTransform, DeclaredObjectCopiedAndTextureShared) {
    Parsed p = parse_text(
        "DECLARE Lamp = OBJECT SPHERE < 0 0 0 > 1 END_SPHERE LIGHT_SOURCE TEXTURE BOZO END_TEXTURE "
        "END_OBJECT\n"
        "OBJECT Lamp TRANSLATE < 0 3 0 > END_OBJECT\n"
        "OBJECT Lamp END_OBJECT\n"
        "OBJECT Lamp AMBIENT 0.9 END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    ASSERT_EQ(list_length(p.scene->objects), 3);
    // The last use in the text is the head of the list, so these three run backwards through the
    // scene.
    Object* changed = nth_object(*p.scene, 0);
    Object* plain = nth_object(*p.scene, 1);
    Object* moved = nth_object(*p.scene, 2);
    expect_vector(sphere_of(moved)->centre, 0, 3, 0);
    expect_vector(sphere_of(plain)->centre, 0, 0, 0);
    // The shape inside a copied object must point to the copy and not to the declared object.
    EXPECT_EQ(sphere_of(moved)->parent, moved);
    // The copies share the declared texture, so AMBIENT reaches all of them.
    EXPECT_EQ(plain->texture, moved->texture);
    EXPECT_EQ(changed->texture, moved->texture);
    // The 0.9 comes from the last use, yet it is visible through the first. This differs from a
    // change inside a TEXTURE body, which makes a copy.
    EXPECT_EQ(moved->texture->ambient, 0.9);
    // Every copy is a light source of the scene.
    EXPECT_EQ(p.scene->light_sources, changed);
    EXPECT_EQ(changed->next_light_source, plain);
    EXPECT_EQ(plain->next_light_source, moved);
    // The list ends here, so the declared Lamp itself is not among the scene's light sources.
    EXPECT_EQ(moved->next_light_source, nullptr);
}

TEST(ParserTransform, DeclaredCompositeLightSourcesLinkedOnce) {
    Parsed p = parse_text(
        "DECLARE Pair = COMPOSITE\n"
        "  OBJECT SPHERE < 0 0 0 > 1 END_SPHERE LIGHT_SOURCE END_OBJECT\n"
        "  OBJECT SPHERE < 2 0 0 > 1 END_SPHERE END_OBJECT\n"
        "END_COMPOSITE\n"
        "COMPOSITE Pair OBJECT SPHERE < 9 0 0 > 1 END_SPHERE END_OBJECT TRANSLATE < 0 1 0 > "
        "END_COMPOSITE");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // Declaring the composite adds nothing to the object list; only its use does.
    ASSERT_EQ(list_length(p.scene->objects), 1);
    auto* c = nth_object<Composite>(*p.scene, 0);
    // Two objects come from the copy of Pair and one is added after the identifier.
    ASSERT_EQ(list_length(c->objects), 3);
    expect_vector(sphere_of(c->objects)->centre, 9, 1, 0);  // joined the copy, then moved with it
    // The declared composite's light source went to the list while declaring; the copy's does not.
    ASSERT_NE(p.scene->light_sources, nullptr);
    EXPECT_EQ(p.scene->light_sources->next_light_source, nullptr);
    // The copy's light source was moved to y = 1. A centre still at the origin shows that the
    // linked one belongs to the declared composite.
    expect_vector(sphere_of(p.scene->light_sources)->centre, 0, 0, 0);
}

TEST(ParserTransform, ViewPointOperationsAndLookAt) {
    Parsed p = parse_text("VIEW_POINT LOCATION < 0 0 - 5 > TRANSLATE < 1 2 3 > END_VIEW_POINT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // The moves apply to the location already read: z is -5 + 3 = -2. The minus is a token of its
    // own, since the tokens carry numbers without a sign.
    expect_vector(p.scene->view_point.location, 1, 2, -2);

    Parsed aimed =
        parse_text("VIEW_POINT LOCATION < 0 0 - 5 > LOOK_AT < 10 0 - 5 > END_VIEW_POINT");
    ASSERT_TRUE(aimed.ok()) << aimed.exit->message;
    // The expected view is built by the parser's own steps: defaults first, then the location,
    // then look_at, so the target is seen from the new location.
    View_Point expected;
    init_view_point(expected);
    expected.location = {0, 0, -5};
    look_at(expected, {10, 0, -5});
    const View_Point& vp = aimed.scene->view_point;
    expect_vector(vp.direction, expected.direction.x, expected.direction.y, expected.direction.z);
    expect_vector(vp.right, expected.right.x, expected.right.y, expected.right.z);
    expect_vector(vp.up, expected.up.x, expected.up.y, expected.up.z);
}

TEST(ParserTransform, SmoothTriangleMovesLikeATriangle) {
    if (!triangles_ready()) GTEST_SKIP() << "triangles are not built in this tree yet";
    Parsed p = parse_text(
        "OBJECT SMOOTH_TRIANGLE < 0 0 0 > < 0 0 1 > < 1 0 0 > < 0 0 1 > < 0 1 0 > < 0 0 1 >"
        " TRANSLATE < 1 0 0 > END_TRIANGLE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    auto* t = static_cast<Smooth_Triangle*>(nth_shape(*p.scene, 0));
    // Vertices and normals alternate in the text, so the x values are 0, 1 and 0. Moving each
    // vertex by 1 gives 1 + 3 = 4, a sum that does not depend on the order in which they are
    // stored.
    EXPECT_EQ(t->vertex_1.x + t->vertex_2.x + t->vertex_3.x, 4.0);
}

TEST(ParserTransform, CsgListsAndDifference) {
    if (!csg_ready()) GTEST_SKIP() << "CSG shapes are not built in this tree yet";
    Parsed p = parse_text(
        "OBJECT UNION SPHERE < 0 0 0 > 1 END_SPHERE SPHERE < 0 0 0 > 2 END_SPHERE"
        " SPHERE < 0 0 0 > 3 END_SPHERE END_DIFFERENCE END_OBJECT\n"
        "OBJECT DIFFERENCE PLANE < 0 1 0 > 1 END_PLANE PLANE < 0 1 0 > 2 END_PLANE"
        " PLANE < 0 1 0 > 3 END_PLANE END_DIFFERENCE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    auto* u = static_cast<CSG_Shape*>(nth_object(*p.scene, 1)->shape);
    EXPECT_EQ(u->kind, CSG_UNION_KIND);
    std::vector<double> radii;
    for (Shape* s = u->shapes; s; s = s->next_shape) {
        radii.push_back(static_cast<Sphere*>(s)->radius);
        // The parts point to the object itself and not to the CSG shape that holds them.
        EXPECT_EQ(s->parent, nth_object(*p.scene, 1));
    }
    // Parts are put at the head of the list, so they come out in reverse. The union also accepts
    // END_DIFFERENCE as its end.
    EXPECT_EQ(radii, (std::vector<double>{3, 2, 1}));

    auto* d = static_cast<CSG_Shape*>(nth_object(*p.scene, 0)->shape);
    // A difference is stored as an intersection in which each part after the first is inverted: A
    // minus B is A with the outside of B.
    EXPECT_EQ(d->kind, CSG_INTERSECTION_KIND);
    std::vector<double> normals_y, distances;
    for (Shape* s = d->shapes; s; s = s->next_shape) {
        normals_y.push_back(static_cast<Plane*>(s)->normal_vector.y);
        distances.push_back(static_cast<Plane*>(s)->distance);
    }
    EXPECT_EQ(normals_y, (std::vector<double>{-1, -1, 1}));  // C and B inverted, A not
    // Distances are stored negated, so A reads -1, while inverting B and C turns -2 and -3 into 2
    // and 3.
    EXPECT_EQ(distances, (std::vector<double>{3, 2, -1}));
}

TEST(ParserTransform, CsgIdentifierReplacesTheRecord) {
    if (!csg_ready()) GTEST_SKIP() << "CSG shapes are not built in this tree yet";
    Parsed p = parse_text(
        "DECLARE Pair = UNION PLANE < 0 1 0 > 1 END_PLANE PLANE < 0 1 0 > 2 END_PLANE END_UNION\n"
        // The plane before the identifier is dropped; the one after is inverted, since
        // the copy already holds shapes.
        "OBJECT DIFFERENCE PLANE < 0 1 0 > 9 END_PLANE Pair PLANE < 0 1 0 > 3 END_PLANE "
        "END_DIFFERENCE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    Object* o = nth_object(*p.scene, 0);
    auto* csg = static_cast<CSG_Shape*>(o->shape);
    // The kind comes from the declared union along with the shapes, although the text opened a
    // DIFFERENCE.
    EXPECT_EQ(csg->kind, CSG_UNION_KIND);
    std::vector<double> distances;
    for (Shape* s = csg->shapes; s; s = s->next_shape) {
        distances.push_back(static_cast<Plane*>(s)->distance);
        EXPECT_EQ(s->parent, o);
    }
    // The plane added last is the head, and its inversion gives 3 instead of -3. The declared
    // union holds -2 before -1, and copying reverses that order. The 9 is gone with the record
    // that was replaced.
    EXPECT_EQ(distances, (std::vector<double>{3, -1, -2}));
}
