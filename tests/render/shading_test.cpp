/*
 * Checks the colour that lights add at a hit point: ambient, diffuse, phong and specular terms,
 * shadows and fog. Some tests send a ray through trace into a small built scene, others call one
 * term directly with vectors simple enough to work the expected value by hand. Scene_Builder
 * carries the state of a test: its statistics tell how many shadow tests and blockers there were,
 * its pool whether the queues came back, its random state how many numbers were drawn. The last
 * test compares object_shadows, ray by ray, with a reference built from the queue functions.
 */
#include "render/shading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/prioq.h"
#include "geometry/triangle.h"
#include "render/fake_scene.h"
#include "render/trace.h"
#include "support/test_context.h"
#include "texture/texture.h"

using namespace fake;

namespace {

// A red wall at z = 5 seen head-on from the origin, ambient 0.3 and diffuse 0.7.
struct Lit_Wall {
    // Chooses z = -100 or z = +100 for the light. The expected colour is the same for both, so the
    // diffuse term must not depend on which side of the wall the light is.
    bool light_in_front;
    int16_t quality;
    int32_t shadow_tests;
};

class LitWallTest : public testing::TestWithParam<Lit_Wall> {};

// With the light straight along the normal the cosine has size 1, so red is 0.3 + 0.7 * 1 = 1.0.
TEST_P(LitWallTest, AmbientAndDiffuseMakeFullRed) {
    const Lit_Wall& c = GetParam();
    Scene_Builder s;
    s.ctx.quality = c.quality;
    s.add_object(RED, wall_at_z(5.0));
    s.add_light({0.0, 0.0, c.light_in_front ? -100.0 : 100.0});
    Ray ray = ray_from({0, 0, 0}, {0, 0, 1});
    Colour result;
    trace(ray, result, s.ctx);
    EXPECT_NEAR(result.red, 1.0, 1e-12);
    EXPECT_EQ(result.green, 0.0);
    EXPECT_EQ(result.blue, 0.0);
    // The primary hit is not a shadow test. One light gives one test at most, and even then the
    // wall must not count as its own blocker, hence the 0 below.
    EXPECT_EQ(s.run.stats.shadow_ray_tests, c.shadow_tests);
    EXPECT_EQ(s.run.stats.blocking_objects, 0);
}

// Qualities 3 and 4 stand on either side of the step where shadow tests begin: the light is added
// at both, but only from 4 on is its path tested.
INSTANTIATE_TEST_SUITE_P(Shading, LitWallTest,
                         testing::Values(Lit_Wall{true, 9, 1}, Lit_Wall{false, 9, 1},
                                         Lit_Wall{true, 3, 0}, Lit_Wall{true, 4, 1}));

// The alpha of 1.0 in the wall's colour is what makes it fully transparent. Light, eye and normal
// lie on one line, so the phong cosine is 1 and the highlight is 1.0 * 1^1 = 1.
TEST(Shading, FullyTransparentSurfaceGetsOnlyHighlights) {
    Scene_Builder s;
    s.ctx.quality = 5;
    Object* wall = s.add_object({1.0, 0.0, 0.0, 1.0}, wall_at_z(5.0));
    wall->texture->phong = 1.0;
    wall->texture->phong_size = 1.0;
    s.add_light({0.0, 0.0, -100.0});
    Ray ray = ray_from({0, 0, 0}, {0, 0, 1});
    Colour result;
    trace(ray, result, s.ctx);
    // Ambient and diffuse vanish; the phong highlight is the light's white.
    EXPECT_NEAR(result.red, 1.0, 1e-12);
    // Green and blue carry the proof: the wall itself is pure red, so a highlight tinted by the
    // surface would leave them at 0.
    EXPECT_NEAR(result.green, 1.0, 1e-12);
    EXPECT_NEAR(result.blue, 1.0, 1e-12);
}

// Highlights: the power is taken only when the exponent is not 1, and
// exponents the parser would never pass (0) give finite values.
struct Highlight {
    bool phong;               // else specular
    double exponent_setting;  // phong_size or roughness
    double expected;
};

class HighlightTest : public testing::TestWithParam<Highlight> {};

TEST_P(HighlightTest, Term) {
    const Highlight& c = GetParam();
    Scene_Builder s;
    // The object has no hits and is not linked into the scene. The terms read only its texture, so
    // nothing is traced here.
    Object* o = s.make_object(WHITE, at_depths({}));
    const Vector normal{0, 0, -1};
    const Ray ray = ray_from({0, 0, 0}, {0, 0, 1});
    Colour colour;
    if (c.phong) {
        // Light 60 degrees off the mirror direction (0, 0, -1): w = 0.5.
        o->texture->phong = 1.0;
        // With w = 0.5 a size of 2 gives 0.5^2 = 0.25, and a size of 0 gives 0.5^0 = 1.
        o->texture->phong_size = c.exponent_setting;
        const Ray light = ray_from({}, {std::sqrt(0.75), 0, -0.5});
        add_phong(o, light, ray, normal, colour, WHITE);
    } else {
        // Light at 90 degrees to the eye: the half vector is 45 degrees off N.
        o->texture->specular = 1.0;
        // The exponent is the reciprocal of the roughness. The cosine to the half vector is
        // sqrt(0.5), so 0.05 gives sqrt(0.5)^20 = 0.5^10.
        o->texture->roughness = c.exponent_setting;
        const Ray light = ray_from({}, {1, 0, 0});
        add_specular(o, light, {0, 0, -1}, normal, colour, WHITE);
    }
    // The tolerance scales with the expected value because 0.5^40 is about 9.1e-13: a fixed 1e-12
    // would accept 0 in its place. Where 0 is expected the tolerance is 0 too, so the result must
    // be exact.
    EXPECT_NEAR(colour.red, c.expected, 1e-12 * c.expected);
    EXPECT_TRUE(std::isfinite(colour.green));
    // Highlights must leave alpha alone, as it holds transparency and not light.
    EXPECT_EQ(colour.alpha, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Shading, HighlightTest,
                         testing::Values(Highlight{true, 1.0, 0.5}, Highlight{true, 2.0, 0.25},
                                         Highlight{true, 40.0, std::pow(0.5, 40)},
                                         Highlight{true, 0.0, 1.0},
                                         Highlight{false, 1.0, std::sqrt(0.5)},
                                         Highlight{false, 0.05, std::pow(0.5, 10)},
                                         Highlight{false, 0.0, 0.0}));

// The shadow test from the origin to a white light 10 units away along -z, on
// a white surface with diffuse 1 and nothing else.
struct Shadow {
    const char* name;
    // Depths along the shadow ray, which starts at the surface point; the light lies at depth 10.
    std::vector<double> blocker_depths;
    bool transparent;
    bool blocker_is_light;
    bool in_composite;
    double expected_red;
    // Hits counted as blocking. Counting ends at the first opaque one, so the two opaque hits at 5
    // and 6 give 1, while two transparent ones give 2.
    int32_t blocking;
};

class ShadowTest : public testing::TestWithParam<Shadow> {};

TEST_P(ShadowTest, LightReachingThePoint) {
    const Shadow& c = GetParam();
    Scene_Builder s;
    // The surface is not linked into the scene, so the hits met on the way to the light are the
    // blocker's alone.
    Object* surface = s.make_object(WHITE, at_depths({}));
    surface->texture->ambient = 0.0;
    surface->texture->diffuse = 1.0;
    // Alpha 0.5 on white lets half the light through at each hit: two hits leave 0.5 * 0.5 = 0.25.
    // It matters only when transparent is set; otherwise the first hit blocks everything.
    Object* blocker = s.make_object({1.0, 1.0, 1.0, 0.5}, at_depths(c.blocker_depths));
    blocker->transparent = c.transparent;
    if (c.in_composite) {
        Composite* composite = new_composite(s.run.scene.arena);
        composite->methods = &composite_table;
        composite->objects = blocker;
        s.link(composite);
    } else {
        s.link(blocker);
    }
    Object* light = s.add_light({0, 0, -10});
    if (c.blocker_is_light) {
        // Replaces the head of the light list instead of adding to it, so one light is left and
        // the count of one shadow test below still holds. The blocker takes over the light's
        // centre and a white colour, so the expected red stays 1.
        s.run.scene.light_sources = blocker;
        blocker->centre = light->centre;
        blocker->colour = WHITE;
    }
    Colour colour;
    add_light_sources(surface, {0, 0, 0}, ray_from({0, 0, -1}, {0, 0, 1}), {0, 0, -1}, WHITE,
                      colour, s.ctx);
    EXPECT_DOUBLE_EQ(colour.red, c.expected_red) << c.name;
    EXPECT_EQ(s.run.stats.blocking_objects, c.blocking) << c.name;
    EXPECT_EQ(s.run.stats.shadow_ray_tests, 1) << c.name;
    // The number of queues in the pool must still be 20, whatever the blocker did.
    EXPECT_EQ(s.run.pool.queues.size(), 20u);
}

// The depths 0.0005 and 9.9995 each lie half a thousandth from an end of the path. Hits that close
// to the surface or to the light must not block.
INSTANTIATE_TEST_SUITE_P(
    Shading, ShadowTest,
    testing::Values(Shadow{"surface itself", {0.0005}, false, false, false, 1.0, 0},
                    Shadow{"beyond the light", {12.0}, false, false, false, 1.0, 0},
                    Shadow{"at the light", {9.9995}, false, false, false, 1.0, 0},
                    Shadow{"opaque between", {5.0, 6.0}, false, false, false, 0.0, 1},
                    Shadow{"glass filters twice", {4.0, 6.0}, true, false, false, 0.25, 2},
                    Shadow{"glass in a composite", {4.0, 6.0}, true, false, true, 0.25, 2},
                    Shadow{"the light's own object", {5.0}, false, true, false, 1.0, 0}));

// The blocker is opaque, so each shadow test is decided at depth 2 with the hits at 3 and 4 still
// unused. The queue has to go back on that early way out too.
TEST(Shading, QueueGoesBackToThePool) {
    Scene_Builder s;
    Object* surface = s.make_object(WHITE, at_depths({}));
    s.add_object(WHITE, at_depths({2.0, 3.0, 4.0}));
    s.add_light({0, 0, -10});
    s.add_light({0, 0, -20});
    for (int i = 0; i < 50; i++) {
        Colour colour;
        add_light_sources(surface, {0, 0, 0}, ray_from({0, 0, -1}, {0, 0, 1}), {0, 0, -1}, WHITE,
                          colour, s.ctx);
    }
    // Free queues are chained through next_free. After 50 calls with two lights each, 100 tests in
    // all, a single queue not handed back would make this count fall short of 20.
    int free_queues = 0;
    for (Prioq* q = s.run.pool.free_list; q != nullptr; q = q->next_free) free_queues++;
    EXPECT_EQ(free_queues, 20);
    EXPECT_EQ(s.run.stats.shadow_ray_tests, 100);
}

// The lights are shaded two at a time; each must add exactly what the light's
// own ray, phong, specular and diffuse terms add one light after another.
// Three lights (one pair and one alone), one behind the mirror direction,
// one at the point itself.
TEST(Shading, EveryLightAddsWhatItsOwnTermsAdd) {
    Scene_Builder s;
    Object* surface = s.make_object({0.9, 0.6, 0.3, 0.2}, at_depths({}));
    Texture& texture = *surface->texture;  // the scenes below have only lights
    texture.phong = 0.5;
    texture.phong_size = 37.0;
    texture.specular = 0.3;
    texture.roughness = 0.07;
    texture.diffuse = 0.6;
    texture.randomness = 0.25;
    // Covers a light alone, a full pair, a pair with one left over, and two pairs.
    for (int lights : {1, 2, 3, 4}) {
        const std::vector<Vector> centres{
            {-10.3, 20.1, -10.7}, {12.2, 15.9, 6.1}, {0.1, 0.2, 0.3}, {3, -4, -5}};
        Scene_Builder scene;
        for (int k = 0; k < lights; k++) scene.add_light(centres[k], {0.6, 0.5, 0.4, 0.0});
        const Vector point{0.1, 0.2, 0.3};
        const Vector normal{0.0, 0.6, -0.8};
        const Ray ray = ray_from({0, 9, -17}, vector_normalize({0.05, -0.4, 1.0}));
        const Colour surface_colour = surface->colour;

        // A copy of the generator, not a reference. Both ways of shading must start from the same
        // state, because the randomness of 0.25 makes the diffuse colour depend on the numbers
        // drawn.
        const Random start = scene.run.random;
        Colour together{0.01, 0.02, 0.03, 0.0};
        add_light_sources(surface, point, ray, normal, surface_colour, together, scene.ctx);
        const Random after = scene.run.random;

        scene.run.random = start;
        Colour one_by_one{0.01, 0.02, 0.03, 0.0};
        // add_specular takes the direction towards the eye, which is the ray's direction turned
        // round.
        const Vector reversed = vector_scale(ray.direction, -1.0);
        for (Object* light = scene.run.scene.light_sources; light != nullptr;
             light = light->next_light_source) {
            Ray light_ray;
            double distance = 0.0;
            make_light_ray(light, distance, light_ray, point);
            // A light at the point is left out before add_diffuse, so it takes no random number.
            // If the shading drew one for it, the states compared below would differ.
            if (distance == 0.0) continue;
            add_phong(surface, light_ray, ray, normal, one_by_one, light->colour);
            add_specular(surface, light_ray, reversed, normal, one_by_one, light->colour);
            add_diffuse(surface, light_ray, normal, one_by_one, light->colour, surface_colour,
                        scene.ctx);
        }
        EXPECT_NE(together.red, 0.01) << "the lights add something";
        // Compares the bytes, so even a different rounding fails. The terms must therefore be
        // added in the same order as here: phong, specular, diffuse, one light after the other.
        EXPECT_EQ(std::memcmp(&together, &one_by_one, sizeof together), 0) << lights << " lights";
        EXPECT_EQ(scene.run.random.state, after.state) << "the same draws";
    }
}

// A light at the hit point has no direction: it adds nothing, and no NaN.
TEST(Shading, LightAtTheHitPointAddsNothing) {
    Scene_Builder s;
    Object* surface = s.make_object(WHITE, at_depths({}));
    surface->texture->phong = 1.0;
    surface->texture->specular = 1.0;
    s.add_light({1, 2, 3});
    Colour colour{0.1, 0.2, 0.3, 0.0};
    add_light_sources(surface, {1, 2, 3}, ray_from({0, 0, 0}, {0, 0, 1}), {0, 0, -1}, WHITE, colour,
                      s.ctx);
    EXPECT_EQ(colour.red, 0.1);
    EXPECT_EQ(colour.green, 0.2);
    EXPECT_EQ(colour.blue, 0.3);

    // Distance and flag start at values that make_light_ray has to overwrite, so a result merely
    // left untouched would fail.
    double distance = -1.0;
    Ray light_ray;
    light_ray.quadric_terms_valid = 1;
    make_light_ray(s.run.scene.light_sources, distance, light_ray, {1, 2, 3});
    EXPECT_EQ(distance, 0.0);
    EXPECT_EQ(light_ray.direction.x, 0.0);
    EXPECT_EQ(light_ray.quadric_terms_valid, 0);
}

// The distance is that of a 3-4-5 triangle. In doubles 3 * (1.0 / 5.0) is 0.6000000000000001 while
// 3.0 / 5.0 is 0.6, so the exact comparison of y tells multiplying by the reciprocal from
// dividing.
TEST(Shading, LightRayIsScaledByTheReciprocalOfTheDistance) {
    Object light;
    light.centre = {0, 3, 4};
    double distance = 0.0;
    Ray light_ray;
    make_light_ray(&light, distance, light_ray, {0, 0, 0});
    EXPECT_EQ(distance, 5.0);
    EXPECT_EQ(light_ray.direction.y, 3 * (1.0 / 5.0));
    EXPECT_EQ(light_ray.direction.z, 4 * (1.0 / 5.0));
}

// The number is drawn even when randomness is 0. Skipping the draw there would shift each later
// number in the sequence and change the picture.
TEST(Shading, DiffuseDrawsOneRandomNumberPerCall) {
    Scene_Builder s;
    Object* o = s.make_object(WHITE, at_depths({}));
    const Ray light = ray_from({}, {0, 0, -1});
    for (double randomness : {0.0, 0.5}) {
        o->texture->randomness = randomness;
        // Drawing from a copy predicts the next number without advancing the run's own generator.
        Random expected = s.run.random;
        const int r = expected.next();
        Colour colour;
        add_diffuse(o, light, {0, 0, -1}, colour, WHITE, WHITE, s.ctx);
        EXPECT_EQ(s.run.random.state, expected.state);
        // The light is head-on, so the diffuse share is 1.0 * 0.7. The random part takes away at
        // most 0.5, which keeps the result at 0.2 or more.
        EXPECT_EQ(colour.red, 1.0 * 0.7 - (r / 32767.0) * randomness);
    }
}

// At depth 25 in fog of distance 25 the surface keeps e^-1 = 0.368 and the fog gives the remaining
// 0.632. Blue is full in both, so it stays at 1.
TEST(Shading, FogAtItsOwnDistanceKeepsOneOverE) {
    Colour colour = WHITE;
    add_fog(25.0, Colour{0.0, 0.0, 1.0, 0.0}, 25.0, colour);
    EXPECT_NEAR(colour.red, 0.36787944117144233, 1e-15);
    EXPECT_NEAR(colour.blue, 1.0, 1e-15);
}

// A union of flat sheets, or a composite of objects holding them, tests its
// shadows without the queue: the same answer, filter and counters as the
// queue's road (every hit put in, popped by depth to the first opaque one
// before the light). Stacks deeper than a queue holds, a sheet right at the
// start of the ray, twins at equal depths, lights within and beyond the
// stack, transparent owners.
TEST(Shading, MembersShadowWithoutTheQueueAsTheQueueGivesIt) {
    struct Case {
        const char* name;
        bool composite;
        int sheets;
        bool twins;
        int transparent;  // one owner in this many transparent (0: none)
        bool crowd;       // all at z = 0 but one behind them, put in where a full queue drops it
    };
    const Case cases[] = {
        {"union, few", false, 40, false, 0, false},
        {"union, more than a queue", false, 300, false, 0, false},
        {"union, twins", false, 100, true, 0, false},
        {"union, transparent", false, 60, false, 1, false},
        {"composite, few", true, 40, false, 0, false},
        {"composite, more than a queue", true, 300, false, 0, false},
        {"union, a crowd at the start", false, 130, false, 0, true},
        {"composite, a crowd at the start", true, 130, false, 0, true},
        {"composite, twins", true, 150, true, 0, false},
        {"composite, some transparent", true, 60, false, 5, false},
        {"composite, deep, some transparent", true, 300, true, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Test_Context t;
        Texture* texture = t.scene.arena.make<Texture>();
        // The test for > 0 must come first, since the remainder by 0 is undefined. With 5, owners
        // 0, 5, 10 and so on are transparent. The unequal colour parts make each filtering change
        // red, green and blue differently.
        auto owner = [&](int i) {
            Object* o = new_object(t.scene.arena, texture);
            o->colour = {0.5, 0.75, 1.0, 0.5};
            o->transparent = c.transparent > 0 && i % c.transparent == 0 ? 1 : 0;
            return o;
        };
        std::vector<Shape*> sheets;
        for (int i = 0; i < c.sheets; ++i) {
            // z = 0 exactly for the first: a ray from z = -0.001 meets it at
            // the start, where the test takes no hit.
            double z = 0.02 * (c.twins ? i / 2 : i);
            // Everything but one sheet lies at the start of the ray, where hits do not block. The
            // sheet at 0.1 is then the only one that can, and it is the one a full queue loses.
            if (c.crowd) z = i == PRIOQ_SLOTS - 2 ? 0.1 : 0.0;
            Triangle* tri = new_triangle(t.scene.arena);
            // Wide enough that a ray meets all the sheets ahead of it. At y = 1 the triangle
            // reaches to x = 1.5; a ray from x = 1 tilted by 0.05 over the deepest stack, 7 units,
            // gets to 1.35.
            tri->vertex_1 = {-4.0, -4.0, z};
            tri->vertex_2 = {4.0, -4.0, z};
            tri->vertex_3 = {0.0, 4.0, z};
            compute_triangle(tri);
            sheets.push_back(tri);
        }
        Scene_Object* top = nullptr;
        if (c.composite) {
            Composite* comp = new_composite(t.scene.arena);
            // Points at the link to fill next, so the objects keep the order of the sheets and the
            // first needs no special case.
            Scene_Object** link = &comp->objects;
            for (size_t i = 0; i < sheets.size(); ++i) {
                Object* o = owner(static_cast<int>(i));
                o->shape = sheets[i];
                adopt_shape(sheets[i], o);
                *link = o;
                link = &o->next_object;
            }
            top = comp;
        } else {
            CSG_Shape* u = new_csg_union(t.scene.arena);
            Shape** link = &u->shapes;
            for (Shape* s : sheets) {
                *link = s;
                link = &s->next_shape;
            }
            // One owner for the whole union, so its members are either all transparent or all
            // opaque. Owner 0 is transparent whenever the case asks for any.
            Object* holder = owner(0);
            holder->shape = u;
            adopt_shape(u, holder);
            top = holder;
        }
        prepare_record(top, {0.0, 0.0, -30.0});
        // The queue's road, as a reference.
        auto queued = [&](Ray& ray, double distance, Colour& light) {
            Prioq* q = prioq_new(t.pool, PRIOQ_SLOTS);
            top->methods->every_intersection(top, ray, *q, t.ctx);
            bool stopped = false;
            // The top is popped after each pass, also after a continue, but not after the break:
            // the opaque hit that stops the light is still in the queue and is cleared by the loop
            // below.
            for (; !prioq_empty(*q); prioq_pop(*q)) {
                const Intersection hit = *prioq_top(*q);
                if (!blocks_light_at(hit.depth, distance)) continue;
                count(t.stats.blocking_objects);
                // A hit without an object counts as opaque.
                if (hit.object == nullptr || !hit.object->transparent) {
                    stopped = true;
                    break;
                }
                filter_light(hit.object, light, hit, t.ctx);
            }
            while (!prioq_empty(*q)) prioq_pop(*q);
            prioq_free(t.pool, q);
            return stopped;
        };
        // The seed depends only on the number of sheets, so a ray number named in a failure can be
        // run again.
        std::mt19937 random(77 + static_cast<unsigned>(c.sheets));
        auto uniform = [&](double lo, double hi) {
            return std::uniform_real_distribution<double>(lo, hi)(random);
        };
        int stopped = 0, crowded = 0;
        for (int r = 0; r < 400; ++r) {
            // Every third ray starts just before the sheet at z = 0; the others start before,
            // inside or beyond the stack. The steps 3, 4 and 5 used for start, light distance and
            // direction share no factor, so all their combinations come up within 60 rays.
            const double start = r % 3 == 0 ? -0.001 : uniform(-1.0, 7.0);
            const Vector origin{uniform(-1.0, 1.0), uniform(-1.0, 1.0), start};
            Vector direction{0.0, 0.0, 1.0};
            if (r % 5 != 0) direction = vector_normalize({uniform(-0.05, 0.05), 0.0, 1.0});
            const double distances[] = {0.0015, 0.5, 3.0, 100.0};
            const double distance = distances[r % 4];
            // Each road gets its own ray and its own light, so neither sees what the other has
            // written.
            Ray a = make_ray(origin, direction), b = make_ray(origin, direction);
            Colour light_a{1.0, 1.0, 1.0, 0.0}, light_b = light_a;
            // Cleared before each road, as the whole statistics are compared and not only the
            // blockers.
            t.stats = Statistics{};
            const bool expected = queued(a, distance, light_a);
            const Statistics expected_stats = t.stats;
            t.stats = Statistics{};
            Prioq* q = prioq_new(t.pool, PRIOQ_SLOTS);
            const bool got = object_shadows(top, b, distance, light_b, *q, t.ctx);
            EXPECT_TRUE(prioq_empty(*q));
            prioq_free(t.pool, q);
            ASSERT_EQ(got, expected) << "ray " << r;
            ASSERT_TRUE(t.stats == expected_stats) << "ray " << r;
            ASSERT_EQ(std::memcmp(&light_a, &light_b, sizeof(Colour)), 0) << "ray " << r;
            EXPECT_EQ(t.free_queues(), PRIOQ_POOL_SIZE);
            stopped += got;
            // Counts the rays with at least as many hits as a queue has slots, where the reference
            // itself works with a full queue.
            crowded += expected_stats.triangle_hits >= PRIOQ_SLOTS;
        }
        // Guards against a test that passes because nothing happened. With every owner transparent
        // no ray can be stopped, so that case is left out.
        if (c.transparent != 1) {
            EXPECT_GT(stopped, 50);
        }
        if (c.sheets >= 300 || c.crowd) {
            EXPECT_GT(crowded, 50);
        }
    }
}

}  // namespace
