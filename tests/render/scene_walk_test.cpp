// What the render checks and prepares in the scene before it starts.
#include "render/scene_walk.h"

#include <gtest/gtest.h>

#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "scene/scene.h"
#include "texture/texture.h"

namespace {

// Randomness anywhere in the objects (inside a composite too) sends the
// render to the serial loop.
TEST(SceneWalk, RandomnessIsFoundInEveryObject) {
    Scene scene;
    Texture plain, random;
    random.randomness = 0.2;
    Object* outer = new_object(scene.arena, &plain);
    Composite* group = new_composite(scene.arena);
    Object* inner = new_object(scene.arena, &plain);
    group->objects = inner;
    outer->next_object = group;
    scene.objects = outer;
    EXPECT_FALSE(scene_uses_randomness(scene));
    inner->texture = &random;
    EXPECT_TRUE(scene_uses_randomness(scene));
    inner->texture = &plain;
    scene.light_sources = outer;
    outer->texture = &random;
    EXPECT_TRUE(scene_uses_randomness(scene));
}

// The preparation stores what the ray tests keep for the view point, in the
// shapes of objects, bounding shapes, composites and CSG members.
TEST(SceneWalk, PreparationReachesEveryShape) {
    Scene scene;
    Texture texture;
    const Vector origin{0.5, 2.0, -7.0};
    scene.view_point.location = origin;

    Object* ball = new_object(scene.arena, &texture);
    Sphere* sphere = new_sphere(scene.arena);
    sphere->centre = {1.0, 2.0, 3.0};
    sphere->radius_squared = 4.0;
    ball->shape = sphere;
    Plane* bound = new_plane(scene.arena);
    bound->normal_vector = {0.0, 0.0, 1.0};
    bound->distance = 2.5;
    ball->bounding_shapes = bound;

    Composite* group = new_composite(scene.arena);
    Object* member = new_object(scene.arena, &texture);
    CSG_Shape* csg = new_csg_union(scene.arena);
    Quadric* quadric = new_quadric(scene.arena);
    quadric->linear_terms = {0.5, 0.25, 0.125};
    Triangle* triangle = new_triangle(scene.arena);
    triangle->normal_vector = {0.0, 1.0, 0.0};
    triangle->distance = -1.5;
    quadric->next_shape = triangle;
    csg->shapes = quadric;
    member->shape = csg;
    group->objects = member;
    ball->next_object = group;
    scene.objects = ball;

    for (int run = 0; run < 2; ++run) {  // a second run changes nothing
        prepare_scene(scene);
        EXPECT_EQ(sphere->vp_distance_squared, 0.25 + 0.0 + 100.0);
        EXPECT_EQ(sphere->vp_inside, 0);
        EXPECT_EQ(bound->vp_normal_dot_origin, (-7.0 + 2.5) * -1.0);
        EXPECT_EQ(quadric->vp_constant, (0.25 + 4.0 + 49.0) + (0.25 + 0.5 - 0.875) + 1.0);
        EXPECT_EQ(triangle->vp_normal_dot_origin, (2.0 - 1.5) * -1.0);
    }

    // From another origin.
    prepare_objects(scene.objects, {0.0, 0.0, 0.0});
    EXPECT_EQ(triangle->vp_normal_dot_origin, 1.5);
    EXPECT_EQ(sphere->vp_distance_squared, 14.0);
}

}  // namespace
