/*
 * Merges one set of render counters into another and prints a set as a fixed-layout text report.
 * Merging goes counter by counter through a wrapping 64-bit add, so sets can be summed in whatever
 * order and give the same totals. Printing only reads the set, and leaves the caller's stream
 * open.
 */
#include "core/statistics.h"

namespace {

// Two's-complement wrap-around rather than signed-overflow UB, should a
// sum ever reach 2^63.
void add(int64_t& a, int64_t b) {
    // Unsigned addition is modulo 2^64 and the cast back keeps the bits: the largest int64_t plus
    // 1 gives the smallest.
    a = static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

// Each counter is named by hand: one added to the struct needs its line here too, since the size
// check in the header covers only STATISTICS_COUNTERS. Adding a set to itself doubles it, as add
// takes its second value by copy.
Statistics& Statistics::operator+=(const Statistics& o) {
    add(rays, o.rays);
    add(pixels, o.pixels);
    add(pixels_supersampled, o.pixels_supersampled);
    add(sphere_tests, o.sphere_tests);
    add(sphere_hits, o.sphere_hits);
    add(plane_tests, o.plane_tests);
    add(plane_hits, o.plane_hits);
    add(triangle_tests, o.triangle_tests);
    add(triangle_hits, o.triangle_hits);
    add(quadric_tests, o.quadric_tests);
    add(quadric_hits, o.quadric_hits);
    add(bounds_tests, o.bounds_tests);
    add(bounds_hits, o.bounds_hits);
    add(noise_calls, o.noise_calls);
    add(dnoise_calls, o.dnoise_calls);
    add(shadow_ray_tests, o.shadow_ray_tests);
    add(blocking_objects, o.blocking_objects);
    add(reflected_rays, o.reflected_rays);
    add(refracted_rays, o.refracted_rays);
    add(transmitted_rays, o.transmitted_rays);
    return *this;
}

void print_statistics(const Statistics& s, FILE* out) {
    // The formats print a long; a long long keeps the whole 64-bit count on
    // every host, in the same field width.
    auto n = [](int64_t v) { return static_cast<long long>(v); };
    std::fprintf(out, "                  Statistics\n");
    std::fprintf(out, "                  ----------\n\n");
    // Ten is a least width, not a limit: an eleven-digit count prints whole and pushes the rest of
    // its line one column right.
    std::fprintf(out, "# Rays:  %10lld    # Pixels:  %10lld  # Pixels supersampled: %10lld\n\n",
                 n(s.rays), n(s.pixels), n(s.pixels_supersampled));
    std::fprintf(out, "\nIntersection Tests:\n\n");
    std::fprintf(out, "   Type       Tests    Succeeded\n");
    std::fprintf(out, "   ----    ----------  ----------\n\n");
    std::fprintf(out, "  Sphere   %10lld  %10lld\n", n(s.sphere_tests), n(s.sphere_hits));
    std::fprintf(out, "  Plane    %10lld  %10lld\n", n(s.plane_tests), n(s.plane_hits));
    std::fprintf(out, "  Triangle %10lld  %10lld\n", n(s.triangle_tests), n(s.triangle_hits));
    std::fprintf(out, "  Quadric  %10lld  %10lld\n", n(s.quadric_tests), n(s.quadric_hits));
    std::fprintf(out, "  Bounds   %10lld  %10lld\n\n", n(s.bounds_tests), n(s.bounds_hits));
    std::fprintf(out, "  Calls to Noise:   %10lld\n", n(s.noise_calls));
    std::fprintf(out, "  Calls to DNoise:  %10lld\n", n(s.dnoise_calls));
    std::fprintf(out, "  Shadow Ray Tests: %10lld     Blocking Objects Found:  %10lld\n",
                 n(s.shadow_ray_tests), n(s.blocking_objects));
    std::fprintf(out, "  Reflected Rays:   %10lld\n", n(s.reflected_rays));
    std::fprintf(out, "  Refracted Rays:   %10lld\n", n(s.refracted_rays));
    std::fprintf(out, "  Transmitted Rays: %10lld\n", n(s.transmitted_rays));
}
