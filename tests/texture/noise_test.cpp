/*
 * Pins the noise functions and their tables to exact numbers, so that a change in seeding, in the
 * order of random draws or in the arithmetic shows up. The fixture provides tables already set up,
 * and each test gets its own, with fresh counters. Exact comparison is used wherever the same
 * doubles must come out; a tolerance appears only where rounding may differ. Other tests check
 * properties instead: range, period, call counts and finite results for extreme input.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "texture_fixture.h"

namespace {

using NoiseTest = Texture_Fixture;

// Computes the expected table index independently of Noise. Each coordinate is cut to 12 bits, and
// since the table holds 0 to 4095, the XOR of two such numbers is again a valid index. The last
// mask leaves 0 to 255.
int lattice_hash(const Noise_Tables& t, int a, int b, int c) {
    return t.hash_table[t.hash_table[t.hash_table[a & 4095] ^ (b & 4095)] ^ (c & 4095)] & 255;
}

TEST(Crc16Table, HoldsThePublishedArcValues) {
    EXPECT_EQ(crc16_table[0], 0x0000);
    EXPECT_EQ(crc16_table[1], 0xC0C1);
    EXPECT_EQ(crc16_table[2], 0xC181);
    // Entry 128 is the reflected polynomial itself: its single bit is shifted out in the eighth
    // step, when nothing else is left.
    EXPECT_EQ(crc16_table[128], 0xA001);
    EXPECT_EQ(crc16_table[255], 0x4040);
}

TEST_F(NoiseTest, HashTableIsAPermutationFromTheFixedSeed) {
    // Sorting a copy and comparing it with 0 to 4095 shows that no value is missing or doubled;
    // the four values below pin the order.
    std::vector<int> sorted(noise.hash_table.begin(), noise.hash_table.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expected(4096);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(noise.hash_table[0], 694);
    EXPECT_EQ(noise.hash_table[1], 204);
    EXPECT_EQ(noise.hash_table[2], 2139);
    EXPECT_EQ(noise.hash_table[3], 1384);
}

TEST_F(NoiseTest, LatticeValuesComeFromTheCrcOfThePoint) {
    EXPECT_EQ(noise.lattice_values[0], -1.0);
    EXPECT_EQ(noise.lattice_values[1], -0.20842298008697646);
    // Noise at a lattice point is value * 0.5 + 0.5, so these bounds keep it there within 0 and 1.
    for (double v : noise.lattice_values) {
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 1.0);
    }
}

TEST_F(NoiseTest, WaveTablesAndCountersAfterSetUp) {
    // Setting up makes ten DNoise calls itself, so later tests count on from ten or compare with a
    // copy of the counters.
    EXPECT_EQ(stats.dnoise_calls, 10);
    EXPECT_EQ(stats.noise_calls, 0);
    EXPECT_EQ(noise.wave_sources[0].x, 0.027256788111805406);
    EXPECT_EQ(noise.wave_sources[0].y, -0.03765702023163705);
    EXPECT_EQ(noise.wave_sources[0].z, 0.9989189238016779);
    EXPECT_EQ(noise.wave_frequencies[0], 0.7989645069734794);
    EXPECT_EQ(noise.wave_frequencies[9], 0.9869280068361461);
    for (const Vector& s : noise.wave_sources) EXPECT_NEAR(vector_length(s), 1.0, 1e-12);
    for (double f : noise.wave_frequencies) {
        EXPECT_GE(f, 0.01);
        EXPECT_LE(f, 1.01);
    }
}

TEST_F(NoiseTest, SineTableUsesTheShortTwoPi) {
    EXPECT_EQ(noise.sine_table[0], 0.0);
    // Exact equality needs the same shortened constant and the same order of operations as the
    // table's setup.
    EXPECT_EQ(noise.sine_table[123], std::sin(123 / 1000.0 * 6.28318530718));
}

// A point, the Noise value expected there and the three DNoise components.
struct Golden {
    double x, y, z, noise, dx, dy, dz;
};

TEST_F(NoiseTest, GoldenValuesAtFixedPoints) {
    const Golden cases[] = {
        {0.3, 0.7, -1.2, 0.20767165654874542, -0.2923283434512546, -0.2626737499405867,
         -0.08283049834557506},
        {12.5, -3.25, 7.75, 0.5566742723353933, 0.05667427233539334, -0.14203695499661445,
         0.42909482334701876},
        {-0.5, 0.5, 0.5, 0.28984512092774856, -0.21015487907225144, 0.044329365987640174,
         -0.018469138628213935},
    };
    for (const Golden& g : cases) {
        EXPECT_EQ(Noise(g.x, g.y, g.z, noise, stats), g.noise) << g.x;
        Vector d;
        DNoise(d, g.x, g.y, g.z, noise, stats);
        EXPECT_EQ(d.x, g.dx) << g.x;
        EXPECT_EQ(d.y, g.dy) << g.x;
        EXPECT_EQ(d.z, g.dz) << g.x;
    }
    EXPECT_EQ(stats.noise_calls, 3);
    // The ten calls from setup plus one for each of the three points.
    EXPECT_EQ(stats.dnoise_calls, 13);
}

TEST_F(NoiseTest, AtLatticePointsOnlyTheFirstCornerCounts) {
    const int points[][3] = {{0, 0, 0}, {3, -7, 12}, {-9999, 5000, 1}};
    for (const auto& p : points) {
        // The 10000 is the offset that shifts coordinates before hashing: -9999 becomes 1, and 0
        // becomes 10000, which the mask cuts to 1808.
        int h = lattice_hash(noise, p[0] + 10000, p[1] + 10000, p[2] + 10000);
        const auto& L = noise.lattice_values;
        EXPECT_EQ(Noise(p[0], p[1], p[2], noise, stats), L[h] * 0.5 + 0.5);
        Vector d;
        DNoise(d, p[0], p[1], p[2], noise, stats);
        // The three components come from entries h, h + 4 and h + 8. As h reaches 255, the table
        // must be readable up to index 263.
        EXPECT_EQ(d.x, L[h] * 0.5);
        EXPECT_EQ(d.y, L[h + 4] * 0.5);
        EXPECT_EQ(d.z, L[h + 8] * 0.5);
    }
}

TEST_F(NoiseTest, RepeatsEvery4096UnitsAndStaysWithinZeroAndOne) {
    for (int i = 0; i < 200; i++) {
        double x = i * 0.37 - 30, y = i * 0.11 + 0.5, z = -i * 0.23;
        double n = Noise(x, y, z, noise, stats);
        EXPECT_GE(n, 0.0);
        EXPECT_LE(n, 1.0);
        // Adding 4096 costs the fraction some low bits, hence the tolerance.
        EXPECT_NEAR(Noise(x + 4096, y, z, noise, stats), n, 1e-9);
        EXPECT_NEAR(Noise(x, y, z + 4096, noise, stats), n, 1e-9);
    }
}

// NaN, infinities and coordinates beyond the 32-bit range must not reach an
// undefined conversion; they give a finite value in range.
TEST_F(NoiseTest, NonFiniteAndHugeCoordinatesGiveFiniteValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2147473648 is 2^31 - 10000: with the offset of 10000 added it is exactly 2^31, the first
    // value that no longer fits a signed 32-bit integer.
    for (double v : {nan, inf, -inf, 1e300, -1e300, 3e9, -3e9, 2147473648.0}) {
        double n = Noise(v, 0.5, v, noise, stats);
        EXPECT_GE(n, 0.0) << v;
        EXPECT_LE(n, 1.0) << v;
        Vector d;
        DNoise(d, 0.25, v, v, noise, stats);
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)) << v;
        EXPECT_TRUE(std::isfinite(sine_wave(v, noise))) << v;
    }
    // Beyond the 32-bit range the lattice still repeats every 4096 units.
    EXPECT_EQ(Noise(1e12 + 0.25, 0, 0, noise, stats),
              Noise(1e12 + 4096 + 0.25, 0, 0, noise, stats));
}

TEST_F(NoiseTest, TurbulenceCallCounts) {
    Statistics before = stats;
    double t = noise_turbulence(0.3, 0.4, 0.5, noise, stats);
    EXPECT_EQ(stats.noise_calls - before.noise_calls, 4);
    EXPECT_GE(t, 0.0);
    // 1.875 is 1 + 0.5 + 0.25 + 0.125, the most that four noise values up to 1 can add up to when
    // each weight is half the one before.
    EXPECT_LE(t, 1.875);
    Vector v;
    vector_turbulence(v, 0.3, 0.4, 0.5, noise, stats);
    EXPECT_EQ(stats.dnoise_calls - before.dnoise_calls, 7);
    // before is not taken again: a count still at 4 shows that vector_turbulence makes no Noise
    // calls.
    EXPECT_EQ(stats.noise_calls - before.noise_calls, 4);
}

TEST_F(NoiseTest, SineWaveReadsTheTable) {
    // The fraction times 1000 is the index: 0.25 reads entry 250, a quarter turn, and 3.123 reads
    // entry 123. Negative input gives the negated value.
    EXPECT_EQ(sine_wave(0.25, noise), noise.sine_table[250]);
    EXPECT_NEAR(sine_wave(0.25, noise), 1.0, 1e-12);
    EXPECT_EQ(sine_wave(-0.25, noise), -noise.sine_table[250]);
    EXPECT_EQ(sine_wave(3.123, noise), noise.sine_table[123]);
    EXPECT_EQ(sine_wave(-3.123, noise), -sine_wave(3.123, noise));
}

// The wave is even and peaks at one half: 2.75 has the fraction 0.75, and (1 - 0.75) * 2 is 0.5.
TEST(TriangleWave, ZeroAtWholeNumbersOneHalfWay) {
    const struct {
        double x, expected;
    } cases[] = {{0.25, 0.5}, {0.5, 1.0},  {-0.25, 0.5}, {3.0, 0.0},
                 {0.0, 0.0},  {-1.0, 0.0}, {2.75, 0.5}};
    for (const auto& c : cases) EXPECT_EQ(triangle_wave(c.x), c.expected) << c.x;
}

}  // namespace
