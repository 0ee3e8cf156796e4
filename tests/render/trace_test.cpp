/*
 * Checks what trace returns for one ray and how add_transmitted, add_reflected and add_refracted
 * send further rays through it. The scenes are made of fake objects with chosen hit depths, so
 * results can be read from the colour and from the counters in the run's statistics. The
 * refraction tests link an object that records the rays it is asked about and hits nothing, which
 * shows the direction and the stack of containing objects of the new ray. Errors of that stack
 * arrive as Fatal_Error, and fatal_policy tells how the run would end.
 */
#include "render/trace.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "driver/fatal_policy.h"
#include "render/fake_scene.h"
#include "render/secondary.h"

using namespace fake;

namespace {

Colour trace_forward(Scene_Builder& s) {
    Ray ray = ray_from({0, 0, 0}, {0, 0, 1});
    Colour result;
    trace(ray, result, s.ctx);
    return result;
}

// A fog distance of 0 means no fog, and the background is black. Otherwise a ray that hits nothing
// takes the fog colour unchanged, alpha included.
TEST(Trace, NothingHitGivesTheBackground) {
    for (double fog : {0.0, 10.0}) {
        Scene_Builder s;
        s.run.scene.fog_distance = fog;
        s.run.scene.fog_colour = {0.2, 0.4, 0.6, 0.8};
        s.add_object(RED, at_depths({}));
        const Colour c = trace_forward(s);
        EXPECT_EQ(c.red, fog ? 0.2 : 0.0);
        EXPECT_EQ(c.alpha, fog ? 0.8 : 0.0);
        EXPECT_EQ(s.run.stats.rays, 1);
    }
}

TEST(Trace, QualityZeroGivesTheObjectColourOnly) {
    Scene_Builder s;
    s.ctx.quality = 0;
    // Fog at distance 1 would visibly tint a hit at depth 5, so the exact colours below show that
    // neither fog nor the light is applied.
    s.run.scene.fog_distance = 1.0;
    s.add_object({0.1, 0.2, 0.3, 0.4}, at_depths({5.0}));
    s.add_light({0, 0, -10});
    const Colour c = trace_forward(s);
    EXPECT_EQ(c.red, 0.1);
    EXPECT_EQ(c.green, 0.2);
    EXPECT_EQ(c.blue, 0.3);
    EXPECT_EQ(c.alpha, 0.4);
    EXPECT_EQ(s.run.stats.shadow_ray_tests, 0);
}

// Ties go to the object earlier in the list; a nearer later object wins.
TEST(Trace, NearestHitAndTies) {
    struct Case {
        double first_depth, second_depth;
        double expected_red;
    } cases[] = {{5.0, 5.0, 1.0}, {5.0, 4.0, 0.0}, {4.0, 5.0, 1.0}};
    for (const Case& c : cases) {
        Scene_Builder s;
        // At quality 1 the object's colour comes back without the ambient factor, so red is
        // exactly 1 if the first object won and 0 if the green one did.
        s.ctx.quality = 1;
        s.add_object(RED, at_depths({c.first_depth}));
        s.add_object({0.0, 1.0, 0.0, 0.0}, at_depths({c.second_depth}));
        EXPECT_EQ(trace_forward(s).red, c.expected_red) << c.first_depth << " " << c.second_depth;
    }
}

// The result keeps what the caller put in, so a caller that wants black for such a ray has to pass
// black.
TEST(Trace, BeyondTheDepthLimitLeavesTheResultAndCountsTheRay) {
    Scene_Builder s;
    s.add_object(RED, at_depths({5.0}));
    s.ctx.trace_level = 6;
    Ray ray = ray_from({0, 0, 0}, {0, 0, 1});
    Colour result{0.5, 0.5, 0.5, 0.5};
    trace(ray, result, s.ctx);
    EXPECT_EQ(result.red, 0.5);
    EXPECT_EQ(s.run.stats.rays, 1);
}

TEST(Trace, NormalFacingAwayIsTurnedTowardsTheRay) {
    Scene_Builder s;
    Object* wall = s.add_object(RED, wall_at_z(5.0), {0, 0, 1});
    // With ambient and diffuse at 0 the wall shows nothing but its reflection. The mirror is red,
    // yet green arrives at the full 0.3: reflected light is not tinted by the surface.
    wall->texture->ambient = 0.0;
    wall->texture->diffuse = 0.0;
    wall->texture->reflection = 1.0;
    s.add_object(WHITE, wall_at_z(-5.0));  // seen only in the mirror
    const Colour c = trace_forward(s);
    // The mirrored ray goes back towards -z and sees the white wall's ambient.
    EXPECT_NEAR(c.green, 0.3, 1e-12);
    EXPECT_EQ(s.run.stats.reflected_rays, 1);
}

TEST(Trace, PlainSurfaceSpawnsNoSecondaryRays) {
    Scene_Builder s;
    s.add_object(RED, wall_at_z(5.0));
    trace_forward(s);
    EXPECT_EQ(s.run.stats.transmitted_rays, 0);
    EXPECT_EQ(s.run.stats.reflected_rays, 0);
    EXPECT_EQ(s.run.stats.refracted_rays, 0);
    // The one ray is the primary ray itself.
    EXPECT_EQ(s.run.stats.rays, 1);
}

TEST(Secondary, TransmissionPassesTheSurfaceColourTimesAlpha) {
    Scene_Builder s;
    Object* glass = s.make_object(WHITE, at_depths({}));
    Object* behind = s.add_object(WHITE, wall_at_z(10.0));
    behind->texture->ambient = 1.0;
    behind->texture->diffuse = 0.0;
    Colour colour;
    // The surface colour is the one passed in, not the object's white. The wall behind gives 1.0,
    // so red is 1.0 * 1.0 * 0.5 = 0.5, and green is 0 because the surface passes none.
    add_transmitted(glass, {0, 0, 5}, ray_from({0, 0, 0}, {0, 0, 1}), {1.0, 0.0, 0.0, 0.5}, colour,
                    s.ctx);
    EXPECT_EQ(colour.red, 0.5);
    EXPECT_EQ(colour.green, 0.0);
    EXPECT_EQ(colour.blue, 0.0);
    EXPECT_EQ(s.run.stats.transmitted_rays, 1);
    // The level is raised for the spawned ray only and must be back afterwards, or later rays from
    // the same point would reach the limit too early.
    EXPECT_EQ(s.ctx.trace_level, 0);
}

TEST(Secondary, BeyondTheDepthLimitARayContributesBlack) {
    Scene_Builder s;
    Object* mirror = s.make_object(WHITE, at_depths({}));
    mirror->texture->reflection = 1.0;
    s.add_object(WHITE, at_depths({1.0}));
    // The reflected ray runs one level deeper, at 6, where trace leaves its result alone. Black
    // therefore means that the colour handed to it started black; the white object at depth 1 is
    // never seen.
    s.ctx.trace_level = 5;
    Colour colour;
    add_reflected(mirror, {0, 0, 5}, ray_from({0, 0, 0}, {0, 0, 1}), {0, 0, -1}, colour, s.ctx);
    EXPECT_EQ(colour.red, 0.0);
    EXPECT_EQ(s.run.stats.reflected_rays, 1);
    EXPECT_EQ(s.run.stats.rays, 1);
    EXPECT_EQ(s.ctx.trace_level, 5);
}

// The refracted ray as the next object in line sees it.
struct Refraction {
    const char* name;
    int inside;  // containing objects of the incoming ray: 0, the glass, or another then the glass
    double glass_ior, other_ior, atmosphere_ior;
    // Index of the medium being left divided by that of the medium being entered.
    double expected_ratio;
    // Top of the new ray's stack of containing objects; -1 is an empty stack.
    int16_t expected_index;
};

class RefractionTest : public testing::TestWithParam<Refraction> {};

TEST_P(RefractionTest, RatioAndStack) {
    const Refraction& c = GetParam();
    Scene_Builder s;
    s.run.scene.atmosphere_ior = c.atmosphere_ior;
    Object* glass = s.make_object(WHITE, at_depths({}));
    glass->texture->refraction = 1.0;
    glass->texture->ior = c.glass_ior;
    Object* other = s.make_object(WHITE, at_depths({}));
    other->texture->ior = c.other_ior;
    std::vector<Ray> seen;
    // The only object linked into the scene, so it is asked once for the refracted ray and not for
    // anything else. It copies the ray, as the original is gone when the test looks at it.
    s.add_object(WHITE, [&seen](const Ray& ray) {
        seen.push_back(ray);
        return std::vector<double>{};
    });

    // A ray at 45 degrees, with k = 0.7071 both along the surface and along the normal. Entering
    // glass of 1.5 from air, x / z of the new direction is 0.7071 * 0.6667 = 0.4714.
    const double k = 1.0 / std::sqrt(2.0);
    Ray ray = ray_from({0, 0, 0}, {k, 0, k});
    // Being inside the glass already makes the hit an exit. Being inside the other object makes it
    // an entry, with 1.2 as the index on the near side.
    if (c.inside == 1) push_containing(ray, glass);
    if (c.inside == 2) push_containing(ray, other);
    Colour colour;
    add_refracted(glass, {5, 0, 5}, ray, {0, 0, -1}, colour, s.ctx);

    ASSERT_EQ(seen.size(), 1u) << c.name;
    const Ray& r = seen[0];
    EXPECT_EQ(r.containing_index, c.expected_index) << c.name;
    if (c.expected_index >= 0) {
        EXPECT_EQ(r.containing_objects[c.expected_index], glass) << c.name;
    }
    // The part along the surface is k times the ratio, the normal part 1.
    EXPECT_NEAR(r.direction.x / r.direction.z, k * c.expected_ratio, 1e-12) << c.name;
    EXPECT_NEAR(vector_length(r.direction), 1.0, 1e-12) << c.name;
    EXPECT_EQ(r.origin.x, 5.0);
    EXPECT_EQ(r.quadric_terms_valid, 0);
    EXPECT_EQ(ray.containing_index, c.inside ? 0 : -1) << "the incoming ray's stack is untouched";
    EXPECT_EQ(s.run.stats.refracted_rays, 1);
}

// An index of 0 in the divisor would give an infinite ratio, so 1 is used and the ray goes
// straight on. The stack still changes as for any entry or exit: 0 after entering, -1 after
// leaving.
INSTANTIATE_TEST_SUITE_P(
    Secondary, RefractionTest,
    testing::Values(Refraction{"entering from the air", 0, 1.5, 1.2, 1.0, 1.0 / 1.5, 0},
                    Refraction{"leaving into the air", 1, 1.5, 1.2, 1.0, 1.5 / 1.0, -1},
                    Refraction{"entering from another object", 2, 1.5, 1.2, 1.0, 1.2 / 1.5, 1},
                    Refraction{"ior 0 goes on unbent", 0, 0.0, 1.2, 1.0, 1.0, 0},
                    Refraction{"atmosphere 0 leaving goes on unbent", 1, 1.5, 1.2, 0.0, 1.0, -1}));

// A head-on ray has no part along the surface, so the ratio 1 / 1.5 has nothing to scale. The
// comparison is exact: not even rounding may creep in.
TEST(Secondary, HeadOnRefractionKeepsTheDirection) {
    Scene_Builder s;
    Object* glass = s.make_object(WHITE, at_depths({}));
    glass->texture->refraction = 1.0;
    glass->texture->ior = 1.5;
    std::vector<Ray> seen;
    s.add_object(WHITE, [&seen](const Ray& ray) {
        seen.push_back(ray);
        return std::vector<double>{};
    });
    Colour colour;
    add_refracted(glass, {0, 0, 5}, ray_from({0, 0, 0}, {0, 0, 1}), {0, 0, -1}, colour, s.ctx);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].direction.x, 0.0);
    EXPECT_EQ(seen[0].direction.y, 0.0);
    EXPECT_EQ(seen[0].direction.z, 1.0);
}

// The three stack errors end the run with status 0 through the close-down.
TEST(Secondary, ContainingStackErrors) {
    Scene_Builder s;
    Object* glass = s.make_object(WHITE, at_depths({}));
    struct Case {
        const char* message;
        std::function<void(Ray&)> act;
    } cases[] = {
        {"Too many nested refracting objects\n",
         [&](Ray& r) {
             for (int i = 0; i < 6; i++) push_containing(r, glass);
         }},
        {"Too many exits from refractions\n", [](Ray& r) { pop_containing(r); }},
        {"ERROR - Containing Index too high\n",
         [](Ray& r) {
             // Set by hand, because pushing up to this index would raise the first error before
             // the copy is reached.
             r.containing_index = 5;
             Ray copy;
             copy_containing_stack(copy, r);
         }},
    };
    for (const Case& c : cases) {
        // A new ray for each case, with an empty stack, so that one pop is already one too many.
        Ray ray;
        try {
            c.act(ray);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Fatal_Error& e) {
            EXPECT_EQ(fatal_policy(e.kind).status, 0);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(fatal_policy(e.kind).stream, Fatal_Policy::STDOUT);
            EXPECT_TRUE(fatal_policy(e.kind).close_down);
        }
    }
}

// One ray crossing six nested refracting objects: each entry pushes the stack.
TEST(Secondary, SixNestedRefractingObjectsEndTheRun) {
    Scene_Builder s;
    // Six different objects, each hit once, so every hit is an entry and nothing is popped. An
    // index of 1.0 keeps the ray straight, so it reaches all the walls from z = 1 to z = 6. The
    // sixth is met at trace level 5, so the stack overflows before the depth limit can end the
    // chain.
    for (int i = 0; i < 6; i++) {
        Object* shell = s.add_object(WHITE, wall_at_z(1.0 + i));
        shell->texture->refraction = 1.0;
        shell->texture->ior = 1.0;
        shell->texture->ambient = 0.0;
        shell->texture->diffuse = 0.0;
    }
    s.ctx.quality = 9;
    try {
        trace_forward(s);
        ADD_FAILURE() << "the sixth entry did not end the run";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(e.message, "Too many nested refracting objects\n");
        EXPECT_EQ(fatal_policy(e.kind).status, 0);
    }
}

}  // namespace
