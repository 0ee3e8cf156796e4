/*
 * Checks how perturb_normal bends a surface normal for the different pattern codes. with_pattern()
 * makes the texture, and perturbed() runs a point and a normal through it. Results are compared
 * with a push computed here from DNoise, or with properties such as unit length and direction. The
 * counters in stats show how much noise was evaluated; they start at the ten DNoise calls made
 * during setup.
 */
#include "texture/normal_pattern.h"

#include <cmath>

#include "texture_fixture.h"

namespace {

struct NormalPatternTest : Texture_Fixture {
    // n is a copy, so the caller's normal stays as it was although input and output are the same
    // vector here.
    Vector perturbed(Texture* t, Vector p, Vector n) {
        perturb_normal(n, object_with(t)->texture, p, n,
                       pattern_ctx);  // in place, as the shapes call it
        return n;
    }
    Texture* with_pattern(int16_t pattern, double amount) {
        Texture* t = texture();
        t->normal_pattern = pattern;
        t->bump_amount = amount;
        return t;
    }
};

// Compares without tolerance, so expected values must be computed with the same operations in the
// same order.
void expect_vector(const Vector& v, double x, double y, double z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

TEST_F(NormalPatternTest, NoPatternLeavesTheNormalAlone) {
    // A normal of length 3 would reveal both a normalisation and a use of the scaling.
    for (int16_t code : {0, 6, -2}) {
        Texture* t = with_pattern(code, 0.8);
        t->texture_transformation = scene.arena.make<Transformation>();
        make_scaling(*t->texture_transformation, {2, 2, 2});
        expect_vector(perturbed(t, {0.3, 0.4, 0.5}, {0, 3, 0}), 0, 3, 0);
    }
    // Still the count from setup: no vector noise was evaluated.
    EXPECT_EQ(stats.dnoise_calls, 10);
}

TEST_F(NormalPatternTest, NoiseBasedPatternsWithoutAmountDoNotEvenNormalise) {
    for (int16_t code : {WRINKLES_PATTERN, BUMPS_PATTERN, DENTS_PATTERN})
        expect_vector(perturbed(with_pattern(code, 0.0), {0.3, 0.4, 0.5}, {0, 3, 0}), 0, 3, 0);
    EXPECT_EQ(stats.dnoise_calls, 10);
    EXPECT_EQ(stats.noise_calls, 0);
}

TEST_F(NormalPatternTest, WavesAndRipplesWithoutAmountStillNormalise) {
    for (int16_t code : {WAVES_PATTERN, RIPPLES_PATTERN})
        expect_vector(perturbed(with_pattern(code, 0.0), {0.3, 0.4, 0.5}, {0, 3, 0}), 0, 1, 0);
}

TEST_F(NormalPatternTest, EveryPatternGivesAUnitNormal) {
    for (int16_t code :
         {WAVES_PATTERN, RIPPLES_PATTERN, WRINKLES_PATTERN, BUMPS_PATTERN, DENTS_PATTERN}) {
        Vector n = perturbed(with_pattern(code, 0.5), {0.3, 0.4, 0.5}, {0, 1, 0});
        EXPECT_NEAR(vector_length(n), 1.0, 1e-12) << code;
        // Unit length alone would also hold for an untouched normal; this shows that the pattern
        // did push it.
        EXPECT_NE(n.y, 1.0) << code;
    }
}

TEST_F(NormalPatternTest, BumpsPushesByTheVectorNoise) {
    Vector p{12.5, -3.25, 7.75};
    Vector d;
    DNoise(d, p.x, p.y, p.z, noise, stats);
    // The expected push is the vector noise times the amount, added to the normal before
    // normalising.
    Vector n = vector_add({0, 0, 1}, vector_scale(d, 0.4));
    double l = vector_length(n);
    expect_vector(perturbed(with_pattern(BUMPS_PATTERN, 0.4), p, {0, 0, 1}), n.x / l, n.y / l,
                  n.z / l);
}

TEST_F(NormalPatternTest, DentsAndWrinklesCallCounts) {
    Statistics before = stats;
    perturbed(with_pattern(DENTS_PATTERN, 0.5), {0.1, 0.2, 0.3}, {1, 0, 0});
    EXPECT_EQ(stats.noise_calls - before.noise_calls, 1);
    EXPECT_EQ(stats.dnoise_calls - before.dnoise_calls, 1);
    perturbed(with_pattern(WRINKLES_PATTERN, 0.5), {0.1, 0.2, 0.3}, {1, 0, 0});
    // Eleven because before still dates from the start: one call for dents, then ten for wrinkles.
    EXPECT_EQ(stats.dnoise_calls - before.dnoise_calls, 11);
}

TEST_F(NormalPatternTest, WrinklesTiltTowardThePositiveAxes) {
    for (int i = 0; i < 20; i++) {
        Vector n = perturbed(with_pattern(WRINKLES_PATTERN, 1.0), {i * 0.7, -i * 0.3, i * 0.11},
                             {0, 0, -1});
        // The normal starts with x and y at 0, so a negative component here would mean a push
        // toward a negative axis.
        EXPECT_GE(n.x, 0.0);
        EXPECT_GE(n.y, 0.0);
        EXPECT_GT(n.z, -1.0);
    }
}

TEST_F(NormalPatternTest, APointOnAWaveSourceStaysFinite) {
    for (int16_t code : {WAVES_PATTERN, RIPPLES_PATTERN}) {
        // The point is the source itself, so the vector between them has length zero, and dividing
        // by that length would give NaN.
        Vector n = perturbed(with_pattern(code, 1.0), noise.wave_sources[3], {0, 1, 0});
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << code;
        EXPECT_NEAR(vector_length(n), 1.0, 1e-12);
    }
}

// A push that cancels the normal exactly leaves nothing to normalise: the
// geometric normal comes back.
TEST_F(NormalPatternTest, APushThatCancelsTheNormalKeepsTheNormal) {
    Vector p{0.3, 0.7, -1.2};
    Vector d;
    DNoise(d, p.x, p.y, p.z, noise, stats);
    // With an amount of 0.5 the push is d * 0.5, so the sum is exactly zero in each component.
    // This normal is not of unit length, so the comparison also shows that it comes back unscaled.
    Vector n = vector_scale(d, -0.5);
    Vector got = perturbed(with_pattern(BUMPS_PATTERN, 0.5), p, n);
    expect_vector(got, n.x, n.y, n.z);
}

TEST_F(NormalPatternTest, TheTransformationMovesThePatternNotTheNormal) {
    Texture* moved = with_pattern(BUMPS_PATTERN, 0.5);
    moved->texture_transformation = scene.arena.make<Transformation>();
    make_translation(*moved->texture_transformation, {1, 0, 0});
    // The translation by 1 takes x = 1.3 back to 0.3, the point used for b. 1.3 - 1 is not exactly
    // 0.3 in doubles, hence the tolerance.
    Vector a = perturbed(moved, {1.3, 0.7, -1.2}, {0, 1, 0});
    Vector b = perturbed(with_pattern(BUMPS_PATTERN, 0.5), {0.3, 0.7, -1.2}, {0, 1, 0});
    EXPECT_NEAR(a.x, b.x, 1e-15);
    EXPECT_NEAR(a.y, b.y, 1e-15);
    EXPECT_NEAR(a.z, b.z, 1e-15);
}

}  // namespace
