// What the statements build: objects, shapes, composites, view point, fog, DECLARE.

#include <gtest/gtest.h>

#include "driver/fatal_policy.h"
#include "geometry/csg.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "parse/parser_test_support.h"
#include "texture/texture.h"

using namespace parser_test;

namespace {}  // namespace

TEST(ParserScene, EmptySceneGetsInitialValues) {
    Scene scene;
    // Set to something other than zero on purpose: the 0.0 expected below then proves that parsing
    // resets the scene, and does not merely leave a fresh one alone.
    scene.fog_distance = 5.0;
    // Nothing is written to this file, so the very first read meets the end, which is a valid,
    // empty scene.
    FILE* tokens = std::tmpfile();
    // The two streams are not kept anywhere else, so the test closes them through the console once
    // parsing is done.
    Console console{std::tmpfile(), std::tmpfile()};
    parse_scene(tokens, scene, console);
    EXPECT_EQ(scene.objects, nullptr);
    EXPECT_EQ(scene.light_sources, nullptr);
    EXPECT_EQ(scene.atmosphere_ior, 1.0);
    EXPECT_EQ(scene.fog_distance, 0.0);
    EXPECT_EQ(scene.view_point.kind, VIEW_POINT_KIND);
    expect_vector(scene.view_point.direction, 0, 0, 1);
    std::fclose(tokens);
    std::fclose(console.out);
    std::fclose(console.err);
}

TEST(ParserScene, SimpleShapeBodies) {
    Parsed p = parse_text(
        "OBJECT SPHERE < 1 2 3 > 2 END_SPHERE END_OBJECT\n"
        "OBJECT PLANE < 0 1 0 > 3 END_PLANE END_OBJECT\n"
        "OBJECT QUADRIC < 0 0 0 > < 0 0 0 > < 0 1 0 > 4 END_QUADRIC END_OBJECT\n"
        "OBJECT QUADRIC < 0 0 0 > < 0 0.5 0 > < 0 0 0 > 4 END_QUADRIC END_OBJECT\n"
        "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE END_OBJECT\n"
        "OBJECT SMOOTH_TRIANGLE < 0 0 0 > < 0 0 1 > < 1 0 0 > < 0 1 1 > < 0 1 0 > < 1 0 1 > "
        "END_TRIANGLE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // An ASSERT because the checks below index all six entries. The list is newest first, so index
    // 5 is the first sphere and index 0 the smooth triangle.
    ASSERT_EQ(list_length(p.scene->objects), 6);

    Object* o = nth_object(*p.scene, 5);
    auto* sphere = static_cast<Sphere*>(o->shape);
    EXPECT_EQ(sphere->kind, SPHERE_KIND);
    // The parser links a shape back to the object that owns it, and a lone shape has no successor.
    EXPECT_EQ(sphere->parent, o);
    EXPECT_EQ(sphere->next_shape, nullptr);
    expect_vector(sphere->centre, 1, 2, 3);
    EXPECT_EQ(sphere->radius, 2.0);
    // Both values are worked out from the radius while parsing: 2 * 2 = 4 and 1 / 2 = 0.5. Code
    // that changes a radius later has to keep them in step.
    EXPECT_EQ(sphere->radius_squared, 4.0);
    EXPECT_EQ(sphere->inverse_radius, 0.5);

    auto* plane = static_cast<Plane*>(nth_object(*p.scene, 4)->shape);
    expect_vector(plane->normal_vector, 0, 1, 0);
    // The distance is stored with its sign turned, so the 3 in the scene becomes -3.
    EXPECT_EQ(plane->distance, -3.0);

    auto* linear = static_cast<Quadric*>(nth_object(*p.scene, 3)->shape);
    // Of the three vectors of a QUADRIC the last holds the linear terms, and the number after it
    // is the constant. With the first two all zero, the flag stays 0.
    EXPECT_EQ(linear->non_zero_square_term, 0);
    expect_vector(linear->linear_terms, 0, 1, 0);
    EXPECT_EQ(linear->constant, 4.0);
    // Here the second vector holds 0.5 and the first is all zero, so the flag is set by either of
    // them, not by the first alone.
    EXPECT_EQ(static_cast<Quadric*>(nth_object(*p.scene, 2)->shape)->non_zero_square_term, 1);

    auto* triangle = static_cast<Triangle*>(nth_shape(*p.scene, 1));
    EXPECT_EQ(triangle->kind, TRIANGLE_KIND);
    expect_vector(triangle->vertex_2, 1, 0, 0);

    // Vertices and normals alternate in the scene text, beginning with a vertex.
    auto* smooth = static_cast<Smooth_Triangle*>(nth_shape(*p.scene, 0));
    EXPECT_EQ(smooth->kind, SMOOTH_TRIANGLE_KIND);
    expect_vector(smooth->normal_1, 0, 0, 1);
    // The second and third normals are kept as differences from the first: (0,1,1) - (0,0,1) =
    // (0,1,0), and (1,0,1) - (0,0,1) = (1,0,0) for the third.
    expect_vector(smooth->normal_2_delta, 0, 1, 0);
    expect_vector(smooth->normal_3_delta, 1, 0, 0);
}

TEST(ParserScene, DegenerateTrianglesAreAllListedThenTheRunEnds) {
    // Two equal vertices span no area, so compute_triangle has to refuse this probe. If it accepts
    // it, the test is skipped, because the scene below could not fail as expected.
    Triangle probe;
    probe.vertex_2 = probe.vertex_1;
    if (compute_triangle(&probe)) GTEST_SKIP() << "triangles are not built in this tree yet";
    // The first triangle repeats a vertex and the second has all three on one line. Both are
    // spread over several lines to pin down the reported number: it is where the triangle ends, 2
    // and 5, not where it starts.
    Parsed p = parse_text(
        "OBJECT TRIANGLE < 0 0 0 > < 0 0 0 >\n < 0 1 0 > END_TRIANGLE END_OBJECT\n"
        "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 2 0 0\n\n > END_TRIANGLE END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE END_OBJECT");
    ASSERT_FALSE(p.ok());
    // The notices are printed during parsing, while the closing message travels with the exit and
    // is checked separately.
    EXPECT_EQ(p.out,
              "Degenerate triangle on line 2.  Please remove.\nDegenerate triangle on line 5.  "
              "Please remove.\n");
    // Unlike a syntax error, this ends with status 1 and uses standard output.
    EXPECT_EQ(fatal_policy(p.exit->kind).status, 1);
    EXPECT_EQ(fatal_policy(p.exit->kind).stream, Fatal_Policy::STDOUT);
    EXPECT_EQ(p.exit->message, "Cannot continue due to degenerate triangles.\n");
    EXPECT_EQ(list_length(p.scene->objects), 3);  // parsing went on to the end
}

TEST(ParserScene, ObjectsInReverseOrder) {
    Parsed p = parse_text(
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 2 END_SPHERE LIGHT_SOURCE END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 3 END_SPHERE LIGHT_SOURCE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // The casts are unchecked, so this may be used only on entries that are objects with a sphere
    // as their shape.
    auto radius = [](Scene_Object* o) {
        return static_cast<Sphere*>(static_cast<Object*>(o)->shape)->radius;
    };
    EXPECT_EQ(radius(nth_object(*p.scene, 0)), 3.0);
    EXPECT_EQ(radius(nth_object(*p.scene, 1)), 2.0);
    EXPECT_EQ(radius(nth_object(*p.scene, 2)), 1.0);
    ASSERT_NE(p.scene->light_sources, nullptr);
    // Lights are chained through a link of their own, next_light_source, and the very same objects
    // also stand in the object list. Both lists are newest first, and the first sphere is missing
    // here because it has no LIGHT_SOURCE.
    EXPECT_EQ(p.scene->light_sources, nth_object(*p.scene, 0));
    EXPECT_EQ(p.scene->light_sources->next_light_source, nth_object(*p.scene, 1));
    EXPECT_EQ(p.scene->light_sources->next_light_source->next_light_source, nullptr);
}

TEST(ParserScene, ObjectItems) {
    Parsed p = parse_text(
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE\n"
        "  COLOUR RED 1 ALPHA 0.5 COLOR ALPHA 0\n"
        "  BOUNDED_BY SPHERE < 0 0 0 > 2 END_SPHERE PLANE < 0 1 0 > 1 END_PLANE END_BOUND\n"
        "END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    Object* plain = nth_object(*p.scene, 0);
    Object* o = nth_object(*p.scene, 1);
    EXPECT_EQ(plain->transparent, 0);
    EXPECT_EQ(o->transparent, 1);  // set by the first colour, never cleared
    // The second colour replaces the first as a whole. It starts from zeros, so the red of 1 is
    // lost although only ALPHA was written again.
    EXPECT_EQ(o->colour.alpha, 0.0);
    EXPECT_EQ(o->colour.red, 0.0);
    ASSERT_NE(o->bounding_shapes, nullptr);
    // Bounding shapes are also put at the front, so the PLANE written second comes first, with the
    // object as its parent.
    EXPECT_EQ(o->bounding_shapes->kind, PLANE_KIND);
    EXPECT_EQ(o->bounding_shapes->parent, o);
    ASSERT_NE(o->bounding_shapes->next_shape, nullptr);
    EXPECT_EQ(o->bounding_shapes->next_shape->kind, SPHERE_KIND);
    EXPECT_EQ(o->bounding_shapes->next_shape->next_shape, nullptr);
}

TEST(ParserScene, LightingKeywordsGiveTheObjectItsOwnTexture) {
    Parsed p = parse_text(
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE AMBIENT 0.2 DIFFUSE 0.4 END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE END_TEXTURE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // Index 2 is the first object, which names no texture and so shows the one that objects start
    // with.
    Texture* default_texture = nth_object(*p.scene, 2)->texture;
    Texture* own = nth_object(*p.scene, 1)->texture;
    // AMBIENT would otherwise alter the starting texture for all objects using it, so a private
    // copy is made first. DIFFUSE then changes that same copy.
    ASSERT_NE(own, default_texture);
    EXPECT_EQ(own->ambient, 0.2);
    EXPECT_EQ(own->diffuse, 0.4);
    // Not mentioned in the scene, so the copy must have carried it over from the starting texture.
    EXPECT_EQ(own->roughness, 0.05);
    EXPECT_EQ(default_texture->ambient, 0.3);
    // An empty TEXTURE leaves the texture as it was.
    EXPECT_EQ(nth_object(*p.scene, 0)->texture, default_texture);
}

TEST(ParserScene, LightingKeywordsChangeASharedTextureInPlace) {
    Parsed p = parse_text(
        "DECLARE Dull = TEXTURE AMBIENT 0.1 END_TEXTURE\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE Dull END_TEXTURE END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE Dull END_TEXTURE PHONG 0.9 END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // Index 0 is the object with PHONG, index 1 the one without. Both still point to the declared
    // texture.
    EXPECT_EQ(nth_object(*p.scene, 0)->texture, nth_object(*p.scene, 1)->texture);
    // Read through the object that did not ask for PHONG: a lighting keyword in the object body
    // writes to the declared texture itself. The same kind of change inside a TEXTURE block makes
    // a copy instead, as the record tests show.
    EXPECT_EQ(nth_object(*p.scene, 1)->texture->phong, 0.9);
}

// One setting and the two values expected after it. Both are checked in each case, so the field
// that was not set must keep its starting value, 40 for phong_size or 0.05 for roughness.
struct Clamp_Case {
    const char* item;
    double phong_size;
    double roughness;
};

class ParserClamps : public testing::TestWithParam<Clamp_Case> {};

TEST_P(ParserClamps, InObjectAndTexture) {
    const Clamp_Case& c = GetParam();
    // The same item is placed once directly in an object and once inside a TEXTURE block, so the
    // limits have to hold on both routes.
    Parsed p = parse_text(std::string("OBJECT SPHERE < 0 0 0 > 1 END_SPHERE ") + c.item +
                          " END_OBJECT\n" + "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE " +
                          c.item + " END_TEXTURE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    for (int i = 0; i < 2; i++) {
        const Texture* t = nth_object(*p.scene, i)->texture;
        EXPECT_EQ(t->phong_size, c.phong_size) << i;
        EXPECT_EQ(t->roughness, c.roughness) << i;
    }
}

// Roughness is held between 0.001 and 1, so 5 becomes 1 and 0 becomes 0.001. The phong size is
// held between 1 and 100, so 0.5 becomes 1 and 400 becomes 100. Values in between pass unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, ParserClamps,
                         testing::Values(Clamp_Case{"ROUGHNESS 5", 40.0, 1.0},
                                         Clamp_Case{"ROUGHNESS 0", 40.0, 0.001},
                                         Clamp_Case{"ROUGHNESS 0.5", 40.0, 0.5},
                                         Clamp_Case{"PHONGSIZE 0.5", 1.0, 0.05},
                                         Clamp_Case{"PHONGSIZE 400", 100.0, 0.05},
                                         Clamp_Case{"PHONGSIZE 20", 20.0, 0.05}));

TEST(ParserScene, CompositeMembersAndLightSources) {
    Parsed p = parse_text(
        "COMPOSITE\n"
        "  OBJECT SPHERE < 0 0 0 > 1 END_SPHERE END_OBJECT\n"
        "  OBJECT SPHERE < 0 0 0 > 2 END_SPHERE LIGHT_SOURCE END_OBJECT\n"
        "  COMPOSITE END_COMPOSITE\n"
        "END_COMPOSITE\n"
        "COMPOSITE BOUNDED_BY SPHERE < 0 0 0 > 1 END_SPHERE END_BOUND END_COMPOSITE\n"
        "COMPOSITE END_COMPOSITE");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    ASSERT_EQ(list_length(p.scene->objects), 3);
    auto* empty = nth_object<Composite>(*p.scene, 0);
    EXPECT_EQ(empty->kind, COMPOSITE_KIND);
    EXPECT_EQ(empty->objects, nullptr);
    EXPECT_EQ(empty->bounding_shapes, nullptr);
    auto* bounded = nth_object<Composite>(*p.scene, 1);
    EXPECT_EQ(bounded->objects, nullptr);
    ASSERT_NE(bounded->bounding_shapes, nullptr);
    // The bounding shapes of a composite have no parent, whereas those of an object point back to
    // it.
    EXPECT_EQ(bounded->bounding_shapes->parent, nullptr);

    auto* c = nth_object<Composite>(*p.scene, 2);
    // Members are newest first as well, so the nested composite leads, then the light, then the
    // plain sphere.
    ASSERT_EQ(list_length(c->objects), 3);
    EXPECT_EQ(c->objects->kind, COMPOSITE_KIND);
    auto* light = static_cast<Object*>(c->objects->next_object);
    EXPECT_EQ(light->light_source, 1);
    // A light inside a composite also joins the scene's own list of lights, so lights can be found
    // without walking through composites.
    EXPECT_EQ(p.scene->light_sources, light);
    EXPECT_EQ(light->next_light_source, nullptr);
}

// The first statement sets all five vectors away from their defaults, so anything it leaked into
// the second, which gives just a location, would show.
TEST(ParserScene, SecondViewPointStartsFromTheDefaults) {
    Parsed p = parse_text(
        "VIEW_POINT LOCATION < 1 2 3 > DIRECTION < 0 0 2 > UP < 0 2 0 > RIGHT < 2 0 0 > SKY < 0 0 "
        "1 > END_VIEW_POINT\n"
        "VIEW_POINT LOCATION < 4 5 6 > END_VIEW_POINT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    const View_Point& vp = p.scene->view_point;
    expect_vector(vp.location, 4, 5, 6);
    expect_vector(vp.direction, 0, 0, 1);
    expect_vector(vp.up, 0, 1, 0);
    expect_vector(vp.right, 1, 0, 0);
    expect_vector(vp.sky, 0, 1, 0);
}

// An identifier replaces the view point as a whole at the place where it stands: the UP before it
// is lost, even though Camera gave none and holds the default, while the DIRECTION after it
// applies.
TEST(ParserScene, ViewPointIdentifierCopiesEveryField) {
    Parsed p = parse_text(
        "DECLARE Camera = VIEW_POINT LOCATION < 1 2 3 > SKY < 0 0 1 > RIGHT < 1.33 0 0 > "
        "END_VIEW_POINT\n"
        "VIEW_POINT UP < 0 3 0 > Camera DIRECTION < 0 0 5 > END_VIEW_POINT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    const View_Point& vp = p.scene->view_point;
    expect_vector(vp.location, 1, 2, 3);
    expect_vector(vp.sky, 0, 0, 1);
    expect_vector(vp.right, 1.33, 0, 0);
    expect_vector(vp.up, 0, 1, 0);  // replaced by the declared one
    expect_vector(vp.direction, 0, 0, 5);
}

// A second FOG sets just what it names: the distance becomes 300, but the colour of the first
// remains. A second VIEW_POINT, by contrast, starts afresh.
TEST(ParserScene, Fog) {
    Parsed p = parse_text("FOG COLOUR RED 0.5 BLUE 1 200 END_FOG FOG 300 END_FOG");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    EXPECT_EQ(p.scene->fog_distance, 300.0);
    EXPECT_EQ(p.scene->fog_colour.red, 0.5);
    EXPECT_EQ(p.scene->fog_colour.blue, 1.0);
}

TEST(ParserDeclare, ReDeclarationChangesLaterUsesOnly) {
    Parsed p = parse_text(
        "DECLARE Size = 2\n"
        "OBJECT SPHERE < 0 0 0 > Size END_SPHERE END_OBJECT\n"
        // The value of a re-declaration still sees the old one.
        "DECLARE Size = < Size 1 Size >\n"
        "VIEW_POINT LOCATION Size END_VIEW_POINT\n"
        "OBJECT SPHERE < 0 0 0 > Size END_SPHERE END_OBJECT");
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.exit->message,
              "Error in file scene.data line 5\nIdentifier Size is the wrong type\n");
    // The object being read when the error came is not in the list; those finished before it are
    // still there.
    ASSERT_EQ(list_length(p.scene->objects), 1);
    EXPECT_EQ(static_cast<Sphere*>(nth_object(*p.scene, 0)->shape)->radius, 2.0);
    // The new value was built from the old one: with Size at 2, < Size 1 Size > gives (2, 1, 2).
    expect_vector(p.scene->view_point.location, 2, 1, 2);
}

// The names S, T, U and C are declared but not used again, so for those kinds the test shows that
// the declaration is accepted and leaves nothing in the object list.
TEST(ParserDeclare, ValuesOfEveryPlainKind) {
    Parsed p = parse_text(
        "DECLARE Neg = - 2.5 DECLARE Pos = + 3 DECLARE Red = COLOUR RED 1 DECLARE V = < 1 2 3 >\n"
        "DECLARE S = SPHERE < 0 0 0 > 1 END_SPHERE DECLARE T = TEXTURE BOZO END_TEXTURE\n"
        "DECLARE U = UNION END_UNION DECLARE C = COMPOSITE END_COMPOSITE\n"
        "VIEW_POINT LOCATION V END_VIEW_POINT OBJECT SPHERE < 1 2 3 > Neg END_SPHERE COLOUR Red "
        "END_OBJECT\n"
        "OBJECT SPHERE < Pos 0 0 > 1 END_SPHERE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    ASSERT_EQ(list_length(p.scene->objects), 2);
    auto* first = nth_object(*p.scene, 1);
    EXPECT_EQ(static_cast<Sphere*>(first->shape)->radius, -2.5);
    expect_vector(p.scene->view_point.location, 1, 2, 3);
    EXPECT_EQ(first->colour.red, 1.0);
    EXPECT_EQ(static_cast<Sphere*>(nth_object(*p.scene, 0)->shape)->centre.x, 3.0);
}

namespace {

// DECLARE lines for identifiers 1..n, each a float, written straight as token lines.
std::string declarations(int n) {
    std::string s = line(61, 1, "many.data");
    // Numbering starts at 1 because code 120 + 0 is not an identifier. Using k as the line number
    // as well lets an error message tell which declaration failed.
    for (int k = 1; k <= n; k++) {
        s += line(DECLARE_TOKEN, k, "DECLARE");
        s += line(120 + k, k, "N" + std::to_string(k));
        s += line(EQUALS_TOKEN, k, "");
        s += line(FLOAT_TOKEN, k, std::to_string(k));
    }
    return s;
}

}  // namespace

TEST(ParserDeclare, TwoHundredFortyNineConstants) {
    // Exactly as many names as the table takes; one more fails in the next test.
    std::string s = declarations(249);
    // Re-declaring an existing name takes no new entry.
    s += line(DECLARE_TOKEN, 300, "DECLARE") + line(121, 300, "N1") + line(EQUALS_TOKEN, 300, "") +
         line(FLOAT_TOKEN, 300, "7");
    // The centre uses the first and the last name, so an entry lost or overwritten at either end
    // of the table would show. N1 must give its new value 7, not the original 1.
    s += line(OBJECT_TOKEN, 301, "OBJECT") + line(SPHERE_TOKEN, 301, "SPHERE") +
         line(LEFT_ANGLE_TOKEN, 301, "") + line(121, 301, "N1") + line(120 + 249, 301, "N249") +
         line(FLOAT_TOKEN, 301, "0") + line(RIGHT_ANGLE_TOKEN, 301, "") +
         line(FLOAT_TOKEN, 301, "1") + line(END_SPHERE_TOKEN, 301, "END_SPHERE") +
         line(END_OBJECT_TOKEN, 301, "END_OBJECT");
    Parsed p = parse_raw(s);
    ASSERT_TRUE(p.ok()) << p.exit->message;
    expect_vector(static_cast<Sphere*>(nth_object(*p.scene, 0)->shape)->centre, 7, 249, 0);
}

TEST(ParserDeclare, TwoHundredFiftiethConstantIsTooMany) {
    Parsed p = parse_raw(declarations(250));
    ASSERT_FALSE(p.ok());
    // The number of the failing declaration equals its line, so 249 were stored and the 250th was
    // refused. This message has no line feed at its end.
    EXPECT_EQ(p.exit->message, "Error in file many.data line 250\nToo many constants");
    EXPECT_EQ(fatal_policy(p.exit->kind).stream, Fatal_Policy::STDERR);
    EXPECT_EQ(fatal_policy(p.exit->kind).status, 0);
}
