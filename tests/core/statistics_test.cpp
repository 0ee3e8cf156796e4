/*
 * Pins down the printed statistics report, character for character, and the += that sums two sets
 * of counters. The report test fills a Statistics, prints it into a Captured_Console and compares
 * the whole text, so a changed space fails too. The sum test works on the counters alone. Both go
 * past 2^31 - 1, where a 32-bit count would no longer hold the value.
 */
#include "core/statistics.h"

#include <gtest/gtest.h>

#include <climits>

#include "driver/capture.h"

namespace {

TEST(Statistics_Report, EveryCounterInItsPlace) {
    Statistics s;
    int64_t n = 1;
    // The list order fixes the numbers: pixels gets 2, sphere_hits 5, transmitted_rays 20. As the
    // twenty values differ, two counters swapped in the report change the text.
    for (int64_t* c : {&s.rays,
                       &s.pixels,
                       &s.pixels_supersampled,
                       &s.sphere_tests,
                       &s.sphere_hits,
                       &s.plane_tests,
                       &s.plane_hits,
                       &s.triangle_tests,
                       &s.triangle_hits,
                       &s.quadric_tests,
                       &s.quadric_hits,
                       &s.bounds_tests,
                       &s.bounds_hits,
                       &s.noise_calls,
                       &s.dnoise_calls,
                       &s.shadow_ray_tests,
                       &s.blocking_objects,
                       &s.reflected_rays,
                       &s.refracted_rays,
                       &s.transmitted_rays})
        *c = n++;
    // Past 2^31 a count keeps its true value, wider than the field where it
    // has more digits.
    s.rays = INT32_MAX;
    s.sphere_tests = 2150399999;
    // Eleven digits make this line one column longer than the one above it in the report, which
    // shows that no digit is cut.
    s.transmitted_rays = 12345678901;
    Captured_Console capture;
    print_statistics(s, capture.console().out);
    EXPECT_EQ(capture.out(),
              "                  Statistics\n"
              "                  ----------\n\n"
              "# Rays:  2147483647    # Pixels:           2  # Pixels supersampled:          3\n\n"
              "\nIntersection Tests:\n\n"
              "   Type       Tests    Succeeded\n"
              "   ----    ----------  ----------\n\n"
              "  Sphere   2150399999           5\n"
              "  Plane             6           7\n"
              "  Triangle          8           9\n"
              "  Quadric          10          11\n"
              "  Bounds           12          13\n\n"
              "  Calls to Noise:           14\n"
              "  Calls to DNoise:          15\n"
              "  Shadow Ray Tests:         16     Blocking Objects Found:          17\n"
              "  Reflected Rays:           18\n"
              "  Refracted Rays:           19\n"
              "  Transmitted Rays: 12345678901\n");
}

TEST(Statistics_Sum, AddsEveryCounterPast32Bits) {
    Statistics a, b;
    a.rays = INT32_MAX;
    b.rays = 1;
    a.pixels = 3;
    b.pixels = 4;
    b.transmitted_rays = 9;
    b.dnoise_calls = 10;
    a += b;
    // Widened before the 1 is added, since INT32_MAX + 1 in int would overflow.
    EXPECT_EQ(a.rays, int64_t{INT32_MAX} + 1);
    EXPECT_EQ(a.pixels, 7);
    EXPECT_EQ(a.transmitted_rays, 9);
    EXPECT_EQ(a.dnoise_calls, 10);
    // A new Statistics plus b equals b only if the counters start at 0.
    Statistics c;
    c += b;
    EXPECT_EQ(c, b);
}

}  // namespace
