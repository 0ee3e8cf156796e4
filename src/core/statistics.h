#pragma once
// The twenty counters of a render, 64 bits each so that no render of any
// size makes them wrap; they grow only through count() and count_many().

#include <cstdint>
#include <cstdio>

struct Statistics {
    int64_t rays = 0;
    int64_t pixels = 0;
    int64_t pixels_supersampled = 0;
    int64_t sphere_tests = 0;
    int64_t sphere_hits = 0;
    int64_t plane_tests = 0;
    int64_t plane_hits = 0;
    int64_t triangle_tests = 0;
    int64_t triangle_hits = 0;
    int64_t quadric_tests = 0;
    int64_t quadric_hits = 0;
    int64_t bounds_tests = 0;
    int64_t bounds_hits = 0;
    int64_t noise_calls = 0;
    int64_t dnoise_calls = 0;
    int64_t shadow_ray_tests = 0;
    int64_t blocking_objects = 0;
    int64_t reflected_rays = 0;
    int64_t refracted_rays = 0;
    int64_t transmitted_rays = 0;

    Statistics& operator+=(const Statistics& other);
    bool operator==(const Statistics&) const = default;
};

// Every counter, in the order the report and the state file list them.
inline constexpr int64_t Statistics::*STATISTICS_COUNTERS[] = {
    &Statistics::rays,
    &Statistics::pixels,
    &Statistics::pixels_supersampled,
    &Statistics::sphere_tests,
    &Statistics::sphere_hits,
    &Statistics::plane_tests,
    &Statistics::plane_hits,
    &Statistics::triangle_tests,
    &Statistics::triangle_hits,
    &Statistics::quadric_tests,
    &Statistics::quadric_hits,
    &Statistics::bounds_tests,
    &Statistics::bounds_hits,
    &Statistics::noise_calls,
    &Statistics::dnoise_calls,
    &Statistics::shadow_ray_tests,
    &Statistics::blocking_objects,
    &Statistics::reflected_rays,
    &Statistics::refracted_rays,
    &Statistics::transmitted_rays,
};
static_assert(sizeof(Statistics) ==
                  sizeof(STATISTICS_COUNTERS) / sizeof(STATISTICS_COUNTERS[0]) * sizeof(int64_t),
              "every counter is listed");

inline void count(int64_t& counter) { ++counter; }
// n counts at once, as n calls of count() would make them.
inline void count_many(int64_t& counter, int64_t n) { counter += n; }

void print_statistics(const Statistics& stats, FILE* out);
