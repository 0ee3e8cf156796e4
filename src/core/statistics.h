#pragma once
// The twenty counters of a render. Each is a 32-bit signed value that wraps
// like the original counters did; count() is the only way they grow.

#include <cstdint>
#include <cstdio>

struct Statistics {
    int32_t rays = 0;
    int32_t pixels = 0;
    int32_t pixels_supersampled = 0;
    int32_t sphere_tests = 0;
    int32_t sphere_hits = 0;
    int32_t plane_tests = 0;
    int32_t plane_hits = 0;
    int32_t triangle_tests = 0;
    int32_t triangle_hits = 0;
    int32_t quadric_tests = 0;
    int32_t quadric_hits = 0;
    int32_t bounds_tests = 0;
    int32_t bounds_hits = 0;
    int32_t noise_calls = 0;
    int32_t dnoise_calls = 0;
    int32_t shadow_ray_tests = 0;
    int32_t blocking_objects = 0;
    int32_t reflected_rays = 0;
    int32_t refracted_rays = 0;
    int32_t transmitted_rays = 0;

    Statistics& operator+=(const Statistics& other);
    bool operator==(const Statistics&) const = default;
};

// Adds one with two's-complement wrap-around (no signed-overflow UB).
inline void count(int32_t& counter) {
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
}

void print_statistics(const Statistics& stats, FILE* out);
