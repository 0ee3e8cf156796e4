// The acceleration structure against the plain loop over the object list, on
// random scenes of every kind of object and random rays.
#include "render/accel/accel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/intersection.h"
#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/prioq.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/trace_context.h"
#include "geometry/triangle.h"
#include "support/test_context.h"

namespace {

struct Accel_Fixture : Test_Context {
    std::mt19937 rng;
    // Bounding shapes now and then; without them every box of the tree
    // bounds the depths of its hits, and the walk takes that shorter road.
    bool bounding_shapes = true;
    // Only plain spheres, triangles and planes, the scenes whose walks pair.
    bool plain_only = false;

    explicit Accel_Fixture(unsigned seed) : rng(seed) {}

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    }
    Vector point(double extent) {
        return {uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)};
    }
    Vector direction() {
        for (;;) {
            Vector v = point(1.0);
            double len = vector_length(v);
            if (len > 0.1 && len <= 1.0) return vector_scale(v, 1.0 / len);
        }
    }

    Sphere* sphere(Vector centre, double radius, Object* parent) {
        Sphere* s = new_sphere(scene.arena);
        s->centre = centre;
        s->radius = radius;
        s->radius_squared = radius * radius;
        s->inverse_radius = 1.0 / radius;
        s->parent = parent;
        return s;
    }
    Shape* random_shape(Object* parent, int depth = 0) {
        const int kind =
            std::uniform_int_distribution<int>(0, depth > 0 || plain_only ? 4 : 7)(rng);
        const Vector c = point(8.0);
        switch (kind) {
            case 0:
            case 1:
                return sphere(c, uniform(0.2, 1.5), parent);
            case 2:
            case 3: {
                Triangle* t = new_triangle(scene.arena);
                t->vertex_1 = c;
                t->vertex_2 = vector_add(c, point(1.5));
                t->vertex_3 = vector_add(c, point(1.5));
                t->parent = parent;
                if (compute_triangle(t) == 0) return sphere(c, 1.0, parent);
                return t;
            }
            case 4: {
                Plane* p = new_plane(scene.arena);
                // Mostly facing an axis, so that half-spaces bound CSG shapes.
                p->normal_vector = uniform(0, 1) < 0.7
                                       ? Vector{0, uniform(0, 1) < 0.5 ? 1.0 : -1.0, 0}
                                       : direction();
                p->distance = uniform(-3, 3);
                p->parent = parent;
                return p;
            }
            case 5: {
                Quadric* q = new_quadric(scene.arena);
                q->square_terms = {uniform(0.2, 1), uniform(-1, 1), uniform(0.2, 1)};
                q->linear_terms = {uniform(-1, 1), 0, uniform(-1, 1)};
                q->constant = uniform(-3, 0);
                q->non_zero_square_term = 1;
                q->parent = parent;
                return q;
            }
            default: {
                CSG_Shape* c2 = uniform(0, 1) < 0.5 ? new_csg_union(scene.arena)
                                                    : new_csg_intersection(scene.arena);
                Sphere* first = sphere(c, uniform(0.5, 2), parent);
                Shape* second = random_shape(parent, depth + 1);
                if (uniform(0, 1) < 0.4) second->methods->invert(second);
                first->next_shape = second;
                c2->shapes = first;
                c2->parent = parent;
                return c2;
            }
        }
    }
    Scene_Object* random_object(int depth = 0) {
        if (depth == 0 && !plain_only && uniform(0, 1) < 0.1) {
            Composite* c = new_composite(scene.arena);
            for (int i = 0; i < 3; ++i) {
                Scene_Object* m = random_object(1);
                m->next_object = c->objects;
                c->objects = m;
            }
            if (uniform(0, 1) < 0.5 && bounding_shapes)
                c->bounding_shapes = sphere(point(6.0), uniform(1, 6), nullptr);
            return c;
        }
        Object* o = new_object(scene.arena, nullptr);
        o->shape = random_shape(o);
        if (uniform(0, 1) < 0.15) o->shape->methods->invert(o->shape);
        if (uniform(0, 1) < 0.2 && bounding_shapes)
            o->bounding_shapes = sphere(point(6.0), uniform(0.5, 4), o);
        o->transparent = uniform(0, 1) < 0.3 ? 1 : 0;
        return o;
    }
    // lights: how many of the plain objects are also the scene's lights
    // (the first few stay out of the tree).
    void build(int count, int lights = 0) {
        for (int i = 0; i < count; ++i) {
            Scene_Object* o = random_object();
            o->next_object = scene.objects;
            scene.objects = o;
            if (lights > 0 && o->kind == OBJECT_KIND) {
                Object* light = static_cast<Object*>(o);
                light->light_source = 1;
                light->next_light_source = scene.light_sources;
                scene.light_sources = light;
                --lights;
            }
        }
        build_accel(scene);
    }

    // The plain loop's answer.
    bool linear_nearest(Ray& ray, Intersection& nearest) {
        bool found = false;
        for (Scene_Object* o = scene.objects; o != nullptr; o = o->next_object) {
            Intersection hit;
            if (!o->methods->nearest_intersection(o, ray, hit, ctx)) continue;
            if (!found || nearest.depth > hit.depth) nearest = hit;
            found = true;
        }
        return found;
    }

    // One object of the shadow test: counts every hit before the light,
    // notes the transparent ones (which filter the light) and stops at an
    // opaque one.
    bool blocks(Scene_Object* o, Ray& ray, double distance, std::vector<Intersection>& seen) {
        Prioq* q = prioq_new(pool, PRIOQ_SLOTS);
        o->methods->every_intersection(o, ray, *q, ctx);
        bool stop = false;
        while (!stop && !prioq_empty(*q)) {
            const Intersection hit = *prioq_top(*q);
            if (hit.depth < distance - 0.001 && hit.depth > 0.001) {
                count(stats.blocking_objects);
                stop = !hit.object->transparent;
                if (!stop) seen.push_back(hit);
            }
            prioq_pop(*q);
        }
        prioq_free(pool, q);
        return stop;
    }
};

void expect_same_hit(bool found_a, const Intersection& a, bool found_b, const Intersection& b) {
    ASSERT_EQ(found_a, found_b);
    if (!found_a) return;
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.object, b.object);
    EXPECT_EQ(a.shape, b.shape);
}

// Every counter, named where two differ.
void expect_same_counts(const Statistics& plain, const Statistics& fast) {
    if (plain == fast) return;
    std::string a, b;
    char* text = nullptr;
    size_t size = 0;
    for (const Statistics* s : {&plain, &fast}) {
        FILE* out = open_memstream(&text, &size);
        print_statistics(*s, out);
        std::fclose(out);
        (s == &plain ? a : b) = std::string(text, size);
        std::free(text);
    }
    EXPECT_EQ(a, b);
}

// The nearest hit of the structure against the plain loop: the same hit and
// every counter the same. False when the structure left the ray to the loop.
bool compare_nearest(Accel_Fixture& f, Ray& ray, Intersection* found_hit = nullptr) {
    f.stats = Statistics{};
    Intersection plain, fast;
    ray.quadric_terms_valid = 0;
    const bool plain_found = f.linear_nearest(ray, plain);
    const Statistics plain_counts = f.stats;
    f.stats = Statistics{};
    ray.quadric_terms_valid = 0;
    const std::optional<bool> fast_found = f.scene.accel->nearest_hit(ray, fast, f.ctx);
    if (!fast_found.has_value()) {
        EXPECT_EQ(f.stats, Statistics{});  // nothing counted for a ray it gives back
        return false;
    }
    expect_same_hit(plain_found, plain, *fast_found, fast);
    expect_same_counts(plain_counts, f.stats);
    if (found_hit != nullptr) *found_hit = plain_found ? plain : Intersection{};
    return plain_found;
}

// The plain shadow loop: the objects in list order, each counted, the light
// passed over untested, until one stops the light.
bool plain_shadow(Accel_Fixture& f, Ray& ray, double distance, const Object* light,
                  std::vector<Intersection>& seen) {
    for (Scene_Object* o = f.scene.objects; o != nullptr; o = o->next_object) {
        count(f.stats.shadow_ray_tests);
        if (o != light && f.blocks(o, ray, distance, seen)) return true;
    }
    return false;
}

// The shadow test of the structure against the plain loop: the same answer,
// the same hits seen in the same order and every counter the same.
void compare_shadow(Accel_Fixture& f, Ray& ray, double distance, const Object* light) {
    std::vector<Intersection> plain_seen, fast_seen;
    f.stats = Statistics{};
    ray.quadric_terms_valid = 0;
    const bool plain = plain_shadow(f, ray, distance, light, plain_seen);
    const Statistics plain_counts = f.stats;
    f.stats = Statistics{};
    ray.quadric_terms_valid = 0;
    const std::optional<bool> fast = f.scene.accel->in_shadow(
        ray, distance, light, f.ctx,
        [&](Scene_Object* o) { return f.blocks(o, ray, distance, fast_seen); });
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(plain, *fast);
    expect_same_counts(plain_counts, f.stats);
    ASSERT_EQ(plain_seen.size(), fast_seen.size());
    for (size_t k = 0; k < plain_seen.size(); ++k) {
        EXPECT_EQ(plain_seen[k].depth, fast_seen[k].depth);
        EXPECT_EQ(plain_seen[k].shape, fast_seen[k].shape);
    }
}

// A seed, and whether objects have bounding shapes.
class AccelRandom : public testing::TestWithParam<std::tuple<unsigned, bool>> {};

TEST_P(AccelRandom, NearestHitAndShadowTestAsThePlainLoop) {
    const auto [seed, bounding_shapes] = GetParam();
    Accel_Fixture f(seed);
    f.bounding_shapes = bounding_shapes;
    f.build(300, 2 + static_cast<int>(seed));
    ASSERT_NE(f.scene.accel, nullptr);
    const Accel& accel = *f.scene.accel;
    EXPECT_FALSE(accel.nodes.empty());
    EXPECT_FALSE(accel.unbounded_objects.empty());
    EXPECT_FALSE(accel.listed_objects.empty());
    EXPECT_GE(accel.kind_counts.size(), 2u);

    int answered = 0, paired = 0;
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        Ray ray;
        ray.origin = f.point(12.0);
        ray.direction = f.direction();
        // Now and then along an axis, which the packed box test leaves to
        // the double one.
        if (i % 10 == 0)
            ray.direction = i % 20 == 0 ? Vector{0, 0, i % 40 == 0 ? 1.0 : -1.0} : Vector{0, 1, 0};
        // Rounding of a direction near unit length, as reflected rays have,
        // and a few parts in a billion off, as a reflection off a grazed
        // sphere can give (the boxes are then widened for the ray).
        if (i % 3 == 1) ray.direction = vector_scale(ray.direction, 1.0 + 1e-15 * (i % 7));
        if (i % 3 == 2) ray.direction = vector_scale(ray.direction, 1.0 + 1e-9 * (i % 5));

        Intersection plain;
        const bool plain_found = compare_nearest(f, ray, &plain);
        answered += plain_found ? 1 : 0;

        // A light somewhere along the ray.
        compare_shadow(f, ray, f.uniform(0.5, 25.0), nullptr);
        // And a light seen from the hit: shadow rays start on surfaces,
        // inside the boxes of what they start on.
        if (!plain_found) continue;
        const Object* lights[2] = {f.scene.light_sources, f.scene.light_sources->next_light_source};
        Ray rays[2];
        double distances[2];
        for (int r = 0; r < 2; ++r) {
            rays[r].origin = plain.point;
            // Now and then a point beyond the light, as a far light gives.
            const Vector target = i % 4 == 0 ? f.point(12.0) : lights[r]->centre;
            rays[r].direction = vector_sub(target, plain.point);
            distances[r] = vector_length(rays[r].direction);
            rays[r].direction = vector_scale(rays[r].direction, 1.0 / distances[r]);
        }
        if (distances[0] == 0.0 || distances[1] == 0.0) continue;
        for (int r = 0; r < 2; ++r) compare_shadow(f, rays[r], distances[r], lights[r]);

        // Two lights of the scene seen from the hit at once: the same
        // candidates and counts as for each alone.
        std::array<Accel::Candidates, 2> pair;
        f.stats = Statistics{};
        if (!accel.shadow_candidates({Accel::Light_Ray{rays[0], distances[0], lights[0]},
                                      Accel::Light_Ray{rays[1], distances[1], lights[1]}},
                                     f.ctx, pair))
            continue;
        EXPECT_EQ(f.stats, Statistics{});  // gathering counts nothing
        ++paired;
        for (int r = 0; r < 2; ++r) {
            Accel::Candidates alone;
            ASSERT_TRUE(accel.shadow_candidates(rays[r], distances[r], lights[r], f.ctx, alone));
            ASSERT_EQ(alone.size, pair[r].size);
            for (size_t k = 0; k < alone.size; ++k) {
                EXPECT_EQ(alone.items[k].index, pair[r].items[k].index);
                EXPECT_EQ(alone.items[k].kind, pair[r].items[k].kind);
                EXPECT_EQ(alone.items[k].known, pair[r].items[k].known);
                EXPECT_EQ(alone.items[k].hits, pair[r].items[k].hits);
                EXPECT_EQ(alone.items[k].object, pair[r].items[k].object);
            }
            std::vector<Intersection> seen;
            f.stats = Statistics{};
            plain_shadow(f, rays[r], distances[r], lights[r], seen);
            const Statistics plain_counts = f.stats;
            f.stats = Statistics{};
            accel.in_shadow_of(pair[r], f.ctx, [&](Scene_Object* o) {
                return f.blocks(o, rays[r], distances[r], seen);
            });
            expect_same_counts(plain_counts, f.stats);
        }
    }
    EXPECT_GT(answered, 1000);
    EXPECT_GT(paired, 500);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AccelRandom,
                         testing::Combine(testing::Values(1u, 2u, 3u, 4u), testing::Bool()));

// ---- Small scenes, each made to show one way of getting the counts wrong ----

// A scene built object by object in list order.
struct Listed_Scene {
    Accel_Fixture f{1};
    std::vector<Scene_Object*> list;
    Object* last_light = nullptr;

    Object* ball(Vector centre, double radius, bool transparent = false) {
        Object* o = new_object(f.scene.arena, nullptr);
        o->shape = f.sphere(centre, radius, o);
        o->transparent = transparent ? 1 : 0;
        list.push_back(o);
        return o;
    }
    Object* light(Vector centre) {
        Object* o = ball(centre, 0.1);
        o->light_source = 1;
        o->centre = centre;
        (last_light != nullptr ? last_light->next_light_source : f.scene.light_sources) = o;
        last_light = o;
        return o;
    }
    // Balls off to the side, which no ray below comes near.
    void crowd(int n) {
        for (int i = 0; i < n; ++i) ball({20.0 + i % 10, 20.0 + i / 10, 5.0}, 0.3);
    }
    const Accel& build() {
        for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->next_object = list[i + 1];
        f.scene.objects = list.empty() ? nullptr : list[0];
        build_accel(f.scene);
        EXPECT_NE(f.scene.accel, nullptr);
        return *f.scene.accel;
    }
    Ray ray(Vector origin, Vector towards) {
        Ray r;
        r.origin = origin;
        r.direction = vector_normalize(vector_sub(towards, origin));
        return r;
    }
    // The shadow test from origin to the light, against the plain loop.
    void shadow(Vector origin, const Object* to) {
        Ray r = ray(origin, to->centre);
        compare_shadow(f, r, vector_length(vector_sub(to->centre, origin)), to);
    }
};

// Every ball along the ray counts its hits, the ones behind the nearest
// too, whatever their list order.
TEST(AccelCounts, BallsBehindTheNearestHitCountTheirHits) {
    Listed_Scene s;
    s.ball({0, 0, 5}, 1);  // the nearest first: a walk may well meet it first
    s.ball({0, 0, 15}, 1);
    s.crowd(40);
    s.ball({0, 0, 10}, 1);
    s.build();
    Ray ray = s.ray({0, 0, 0}, {0, 0, 1});
    Intersection hit;
    ASSERT_TRUE(compare_nearest(s.f, ray, &hit));
    EXPECT_EQ(hit.object, s.list[0]);
    EXPECT_EQ(s.f.stats.sphere_hits, 3);
    EXPECT_EQ(s.f.stats.sphere_tests, 43);
}

// Two balls at the very same depths: the earlier in the list is the hit.
TEST(AccelCounts, EqualDepthsKeepTheEarlierObject) {
    Listed_Scene s;
    s.crowd(30);
    s.ball({0, 0, 6}, 1);
    s.ball({0, 0, 6}, 1);
    s.ball({0, 0, 5}, 1, true);  // nearer, further down the list
    s.ball({0, 0, 5}, 1);
    s.build();
    Ray ray = s.ray({0, 0, 0}, {0, 0, 1});
    Intersection hit;
    ASSERT_TRUE(compare_nearest(s.f, ray, &hit));
    EXPECT_EQ(hit.object, s.list[32]);
    Ray grazing = s.ray({0, 0.95, 0}, {0, 0.95, 1});
    compare_nearest(s.f, grazing);
}

// The light ray is stopped by an object early in the list; objects later in
// the list lie in its way, nearer and farther, and count nothing.
TEST(AccelCounts, ShadowStoppedEarlyWithLaterObjectsInTheWay) {
    Listed_Scene s;
    s.crowd(20);
    s.ball({0, 0, 7}, 1);  // the stopper, at place 20
    s.ball({0, 0, 3}, 1, true);
    s.ball({0, 0, 5}, 1);
    s.crowd(20);
    const Object* light = s.light({0, 0, 12});
    s.ball({0, 0, 15}, 1);  // beyond the light
    s.build();
    s.shadow({0, 0, 0}, light);
    EXPECT_EQ(s.f.stats.shadow_ray_tests, 21);
    EXPECT_EQ(s.f.stats.sphere_tests, 21);
    EXPECT_EQ(s.f.stats.blocking_objects, 1);
}

// A transparent ball before the light filters it and counts its hits; the
// light is not first in the list, and balls beyond it count their hits too.
TEST(AccelCounts, TransparentObjectBeforeALightLaterInTheList) {
    Listed_Scene s;
    s.ball({0, 0, 4}, 1, true);
    s.crowd(25);
    const Object* light = s.light({0, 0, 10});
    s.ball({0, 0, 14}, 1);
    s.ball({0, 0, 20}, 1, true);
    s.crowd(25);
    const Object* other = s.light({30, 0, 10});
    s.build();
    s.shadow({0, 0, 0}, light);
    EXPECT_EQ(s.f.stats.blocking_objects, 2);  // both sides of the glass ball
    EXPECT_EQ(s.f.stats.sphere_hits, 3);
    EXPECT_EQ(s.f.stats.sphere_tests, 54);  // the light's own ball left out
    s.shadow({0, 0, 0}, other);
    s.shadow({0, 0, 30}, light);  // from beyond the light, the balls behind it in the way
}

// Objects that take another road: a bounded object whose ray starts inside
// its bound (counts beyond the first bound test), one with bounds and no
// shape (never hit, still counted), composites of many sizes (more count
// kinds than the structure keeps: the rest are tested by every ray).
TEST(AccelCounts, BoundsCompositesAndMoreKindsThanKept) {
    Listed_Scene s;
    s.crowd(10);
    Object* bounded = s.ball({0, 0, 20}, 0.5);
    bounded->bounding_shapes = s.f.sphere({0, 0, 8}, 9, bounded);
    Object* empty = new_object(s.f.scene.arena, nullptr);
    empty->bounding_shapes = s.f.sphere({3, 0, 8}, 1, empty);
    s.list.push_back(empty);
    for (int n = 1; n <= 12; ++n) {
        Composite* c = new_composite(s.f.scene.arena);
        for (int m = 0; m < n; ++m) {
            Object* o = new_object(s.f.scene.arena, nullptr);
            o->shape = s.f.sphere({-3.0 + n * 0.5, m * 0.3, 6.0}, 0.2, o);
            o->next_object = c->objects;
            c->objects = o;
        }
        s.list.push_back(c);
    }
    const Object* light = s.light({0, 5, 30});
    const Accel& accel = s.build();
    EXPECT_EQ(accel.kind_counts.size(), Accel::COUNT_KINDS);
    EXPECT_FALSE(accel.unbounded_objects.empty());
    for (const Vector& from : {Vector{0, 0, 0}, Vector{0, 0, 8}, Vector{-10, 0, 6}}) {
        for (const Vector& to : {Vector{0, 0, 20}, Vector{3, 0, 8}, Vector{1, 0.5, 6},
                                 Vector{0, 30, 0}, Vector{-2, 1, 6}}) {
            SCOPED_TRACE(testing::Message() << from.x << " " << from.z << " to " << to.x);
            Ray ray = s.ray(from, to);
            compare_nearest(s.f, ray);
            s.shadow(from, light);
        }
    }
}

// More candidates than the buffer holds: the structure gives the ray back
// to the plain loop before counting anything.
TEST(AccelCounts, ACrowdedLightRayGoesBackUncounted) {
    Listed_Scene s;
    for (size_t i = 0; i < Accel::SHADOW_CANDIDATES + 10; ++i)
        s.ball({0, 0, 2.0 + 0.1 * static_cast<double>(i)}, 0.04, true);
    const Object* light = s.light({0, 0, 100});
    s.build();
    Ray ray = s.ray({0, 0, 0}, {0, 0, 1});
    s.f.stats = Statistics{};
    EXPECT_FALSE(
        s.f.scene.accel->in_shadow(ray, 100.0, light, s.f.ctx, [](Scene_Object*) { return false; })
            .has_value());
    EXPECT_EQ(s.f.stats, Statistics{});
}

// Two rays walked together: each gets what nearest_hit gives it alone. Half
// of them start at one eye and are tested as primary rays, each of its own
// context, as a pixel pair's are (the shapes keep values for the eye).
TEST(Accel, PairedNearestHitsAsEachAlone) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        Accel_Fixture f(seed);
        f.plain_only = true;
        f.bounding_shapes = false;
        f.build(400, 2);
        ASSERT_NE(f.scene.accel, nullptr);
        const Accel& accel = *f.scene.accel;
        ASSERT_TRUE(accel.pairable);
        Trace_Context first_ctx = f.ctx, second_ctx = f.ctx;
        const Vector eye = f.point(12.0);
        prepare_objects(f.scene.objects, eye);  // the primary rays start at the eye
        int paired = 0, hits = 0;
        for (int i = 0; i < 4000; ++i) {
            SCOPED_TRACE(i);
            Ray first, second;
            const bool primary = i % 2 == 0;
            first.origin = second.origin = primary ? eye : f.point(12.0);
            first.direction = f.direction();
            // Mostly a neighbour's direction, now and then any other, or
            // one along an axis that the packed test leaves alone.
            second.direction = i % 5 == 0
                                   ? f.direction()
                                   : vector_add(first.direction, vector_scale(f.direction(), 0.01));
            second.direction =
                vector_scale(second.direction, 1.0 / vector_length(second.direction));
            if (i % 17 == 0) second.direction = Vector{0, 1, 0};
            first_ctx.primary_ray = primary ? &first : nullptr;
            second_ctx.primary_ray = primary ? &second : nullptr;
            std::array<Intersection, 2> pair_hit;
            const std::array<std::optional<bool>, 2> found = accel.nearest_hit_pair(
                {&first, &second}, {&pair_hit[0], &pair_hit[1]}, {&first_ctx, &second_ctx});
            const std::array<Ray*, 2> rays{&first, &second};
            for (size_t r = 0; r < 2; ++r) {
                Intersection alone;
                const std::optional<bool> alone_found = accel.nearest_hit(*rays[r], alone, f.ctx);
                if (!found[r].has_value()) continue;
                ASSERT_TRUE(alone_found.has_value());
                expect_same_hit(*alone_found, alone, *found[r], pair_hit[r]);
                if (*found[r]) {
                    EXPECT_EQ(pair_hit[r].point.x, alone.point.x);
                }
                ++paired;
                hits += *found[r] ? 1 : 0;
            }
        }
        EXPECT_GT(paired, 7000);
        EXPECT_GT(hits, 2000);
    }
}

// A NaN depth (a triangle whose plane is not a number) leaves the ray to the
// plain loop, one ray or a pixel pair's two sharing their counters, with
// every count the walk made taken back, those of the balls met before too.
TEST(Accel, ANaNDepthGivesTheRaysBackUncounted) {
    Listed_Scene s;
    for (int i = 0; i < 12; ++i) s.ball({-3.0 + 0.5 * i, 0, 6.0 + 0.25 * i}, 0.6);
    Object* holder = new_object(s.f.scene.arena, nullptr);
    Triangle* t = new_triangle(s.f.scene.arena);
    t->vertex_1 = {-1, -1, 3};
    t->vertex_2 = {1, -1, 3};
    t->vertex_3 = {0, 1, 3};
    t->parent = holder;
    ASSERT_NE(compute_triangle(t), 0);
    t->methods->invert(t);  // every ray outside the hole hits it
    t->normal_vector = {NAN, NAN, NAN};
    holder->shape = t;
    s.list.push_back(holder);
    const Accel& accel = s.build();
    ASSERT_TRUE(accel.pairable);
    std::array<Ray, 2> rays{s.ray({0, 0, 0}, {0.1, 0.05, 6}), s.ray({0, 0, 0}, {0.2, 0.05, 6})};
    for (Ray& ray : rays) {
        s.f.stats = Statistics{};
        Intersection hit;
        EXPECT_FALSE(accel.nearest_hit(ray, hit, s.f.ctx).has_value());
        EXPECT_EQ(s.f.stats, Statistics{});
    }
    s.f.stats = Statistics{};
    Trace_Context second_ctx = s.f.ctx;
    std::array<Intersection, 2> hits;
    const std::array<std::optional<bool>, 2> found =
        accel.nearest_hit_pair({&rays[0], &rays[1]}, {&hits[0], &hits[1]}, {&s.f.ctx, &second_ctx});
    EXPECT_FALSE(found[0].has_value());
    EXPECT_FALSE(found[1].has_value());
    EXPECT_EQ(s.f.stats, Statistics{});
}

TEST(Accel, OnlyPlainShapesPair) {
    Accel_Fixture f(5);
    f.build(200);
    ASSERT_NE(f.scene.accel, nullptr);
    EXPECT_FALSE(f.scene.accel->pairable);  // quadrics, CSG and composites take the general road
}

TEST(Accel, RaysItCannotVouchForGoBackToTheLoop) {
    Accel_Fixture f(7);
    f.build(50);
    const Accel& accel = *f.scene.accel;
    Ray ray;
    ray.origin = {0, 0, -20};
    ray.direction = {0, 0, 1.5};  // the sphere test wants unit length
    Intersection hit;
    EXPECT_FALSE(accel.nearest_hit(ray, hit, f.ctx).has_value());
    ray.direction = {0, 0, NAN};
    EXPECT_FALSE(accel.nearest_hit(ray, hit, f.ctx).has_value());
    Accel::Candidates candidates;
    EXPECT_FALSE(accel.shadow_candidates(ray, 10.0, nullptr, f.ctx, candidates));
    ray.direction = {0, 0, 1};
    EXPECT_TRUE(accel.nearest_hit(ray, hit, f.ctx).has_value());
}

TEST(Accel, EmptySceneAndTheLightItself) {
    Accel_Fixture f(8);
    build_accel(f.scene);
    ASSERT_NE(f.scene.accel, nullptr);
    Ray ray;
    ray.direction = {0, 0, 1};
    Intersection hit;
    EXPECT_EQ(f.scene.accel->nearest_hit(ray, hit, f.ctx), std::optional<bool>(false));

    // The light's own object is passed over but still counted.
    Object* light = new_object(f.scene.arena, nullptr);
    light->shape = f.sphere({0, 0, 5}, 1, light);
    f.scene.objects = light;
    build_accel(f.scene);
    int asked = 0;
    auto shadowed = f.scene.accel->in_shadow(ray, 10.0, light, f.ctx,
                                             [&](Scene_Object*) { return ++asked, true; });
    EXPECT_EQ(shadowed, std::optional<bool>(false));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f.stats.shadow_ray_tests, 1);

    // Known as a light, it stays out of the tree among the lights every ray
    // meets, and is passed over all the same.
    f.scene.light_sources = light;
    build_accel(f.scene);
    EXPECT_EQ(f.scene.accel->listed_objects.size(), 1u);
    EXPECT_TRUE(f.scene.accel->nodes.empty());
    f.stats.shadow_ray_tests = 0;
    shadowed = f.scene.accel->in_shadow(ray, 10.0, light, f.ctx,
                                        [&](Scene_Object*) { return ++asked, true; });
    EXPECT_EQ(shadowed, std::optional<bool>(false));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(f.stats.shadow_ray_tests, 1);
    EXPECT_EQ(f.scene.accel->nearest_hit(ray, hit, f.ctx), std::optional<bool>(true));
    EXPECT_EQ(hit.object, light);
}

TEST(Accel, AnotherLightInTheWayStopsTheLight) {
    Accel_Fixture f(10);
    Object* far = new_object(f.scene.arena, nullptr);
    far->shape = f.sphere({0, 0, 8}, 1, far);
    Object* near = new_object(f.scene.arena, nullptr);
    near->shape = f.sphere({0, 0, 4}, 1, near);
    far->next_object = near;
    f.scene.objects = far;
    far->next_light_source = near;
    f.scene.light_sources = far;
    build_accel(f.scene);
    ASSERT_EQ(f.scene.accel->listed_objects.size(), 2u);
    Ray ray;
    ray.direction = {0, 0, 1};
    // Towards the far light the near one is in the way, the far one's own
    // lane passed over; towards the near one the far one lies beyond it,
    // where its tests still count.
    for (const auto& [distance, light] : {std::pair{8.0, far}, std::pair{4.0, near}}) {
        compare_shadow(f, ray, distance, light);
        EXPECT_EQ(f.stats.shadow_ray_tests, 2);
        EXPECT_EQ(f.stats.sphere_tests, 1);  // the other light's sphere, not the own
    }
    EXPECT_EQ(f.stats.blocking_objects, 0);
    compare_shadow(f, ray, 8.0, far);
    EXPECT_EQ(f.stats.blocking_objects, 1);
}

// One light listed beside a tree of balls, the listed node's spare lane
// holding the tree's box: rays along an axis (the double box test) and off
// it must still find the balls behind that lane.
TEST(Accel, TheTreeIsFoundBehindTheListedLights) {
    Accel_Fixture f(12);
    Object* light = new_object(f.scene.arena, nullptr);
    light->shape = f.sphere({0, 0, 20}, 0.1, light);
    f.scene.objects = light;
    f.scene.light_sources = light;
    std::vector<Object*> balls;
    for (int i = 0; i < 40; ++i) {
        Object* o = new_object(f.scene.arena, nullptr);
        o->shape = f.sphere({double(i % 8) - 3.5, double(i / 8) - 2.0, 6.0 + i % 3}, 0.4, o);
        o->next_object = f.scene.objects;
        f.scene.objects = o;
        balls.push_back(o);
    }
    build_accel(f.scene);
    ASSERT_NE(f.scene.accel, nullptr);
    ASSERT_EQ(f.scene.accel->listed_objects.size(), 1u);
    ASSERT_NE(f.scene.accel->tree_gate, 0u);
    for (const Vector& d : {Vector{0, 0, 1}, vector_normalize(Vector{0.01, 0.02, 1})}) {
        Ray ray;
        ray.origin = {0.5, 0.0, -5.0};
        ray.direction = d;
        ASSERT_TRUE(compare_nearest(f, ray));
        // And towards the light, from in front of the balls.
        compare_shadow(f, ray, 25.0, light);
        EXPECT_EQ(f.stats.blocking_objects, 1);
    }
}

TEST(Accel, DeepQueueNestingLeavesTheLoopInCharge) {
    Accel_Fixture f(9);
    Object* o = new_object(f.scene.arena, nullptr);
    Shape* shape = f.sphere({0, 0, 0}, 1, o);
    for (int i = 0; i < 12; ++i) {
        CSG_Shape* c = new_csg_intersection(f.scene.arena);
        c->shapes = shape;
        shape = c;
    }
    o->shape = shape;
    f.scene.objects = o;
    build_accel(f.scene);
    EXPECT_EQ(f.scene.accel, nullptr);
}

TEST(Accel, ManyObjectsFitTheMemoryBudget) {
    Accel_Fixture f(10);
    for (int i = 0; i < 20000; ++i) {
        Object* o = new_object(f.scene.arena, nullptr);
        o->shape = f.sphere(f.point(50.0), 0.3, o);
        o->next_object = f.scene.objects;
        f.scene.objects = o;
    }
    build_accel(f.scene);
    const Accel& a = *f.scene.accel;
    const size_t bytes =
        a.nodes.capacity() * sizeof(Accel::Node) + a.prims.capacity() * sizeof(Accel::Prim);
    EXPECT_LE(bytes, 20000u * 64u);
    EXPECT_EQ(a.prims.size(), 20000u);
}

// Subtrees built on threads of their own are put where one thread puts
// them: the same nodes, bit for bit, and the same prims in the same order.
TEST(ThreadsAccelBuild, TheTreeIsTheSameOnAnyNumberOfThreads) {
    std::vector<std::vector<Accel::Node>> nodes;
    std::vector<std::vector<uint32_t>> prims;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        Accel_Fixture f(11);
        for (int i = 0; i < 100000; ++i) {
            Object* o = new_object(f.scene.arena, nullptr);
            o->shape = f.sphere(f.point(100.0), f.uniform(0.05, 1.0), o);
            o->next_object = f.scene.objects;
            f.scene.objects = o;
        }
        build_accel(f.scene, threads);
        const Accel& a = *f.scene.accel;
        nodes.push_back(a.nodes);
        prims.emplace_back();
        for (const Accel::Prim& p : a.prims) prims.back().push_back(p.index);
    }
    for (size_t k = 1; k < nodes.size(); ++k) {
        ASSERT_EQ(nodes[k].size(), nodes[0].size());
        EXPECT_EQ(
            std::memcmp(nodes[k].data(), nodes[0].data(), nodes[0].size() * sizeof(Accel::Node)),
            0);
        EXPECT_EQ(prims[k], prims[0]);
    }
}

}  // namespace
