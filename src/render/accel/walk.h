#pragma once
// What the nearest-hit and shadow walks share: the stack's size, a leaf's
// prims, a plain shape's hit, and the lanes a ray or two go on below.

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/intersection.h"
#include "core/ray.h"
#include "core/statistics.h"
#include "geometry/direct_hit.h"
#include "render/accel/accel.h"
#include "render/accel/lanes.h"

namespace accel_detail {

constexpr int STACK_SIZE = 256;  // three lanes kept a level, for the deepest tree the builder makes

// The leaf's prims: first and count.
inline uint32_t leaf_first(uint32_t child) { return (child & ~Accel::LEAF) >> Accel::LEAF_SHIFT; }
inline uint32_t leaf_count(uint32_t child) { return child & Accel::LEAF_COUNT_MASK; }

// A plain shape's hit at depth, as the queue would hold it.
inline Intersection plain_hit(Shape* shape, double depth, const Ray& ray) {
    Direct_Hits direct;
    direct.count = 1;
    direct.shape = shape;
    direct.depth[0] = depth;
    return direct.hit(0, ray);
}

// Whether ray r takes part, rays holding bit r for each ray of N that does.
// A walk of one ray always has it.
template <int N>
inline bool takes_part(unsigned rays, int r) {
    return N == 1 || (rays >> r & 1u) != 0;
}

// The rays of N that entered lane l, lanes[r] holding ray r's lanes.
template <int N>
inline unsigned rays_in_lane(const unsigned* lanes, int l) {
    if constexpr (N == 1) {
        return 1u;
    } else {
        unsigned rays = 0;
#pragma GCC unroll 4
        for (int r = 0; r < N; ++r) rays |= (lanes[r] >> l & 1u) << r;
        return rays;
    }
}

// Counters for one walk's tests, cleared by plain vector stores: built as
// Statistics{} they were cleared by a string instruction slow to start,
// once for every ray.
struct Walk_Counts {
    static_assert(sizeof(Statistics) % 16 == 0, "whole 16-byte stores");
    alignas(16) unsigned char bytes[sizeof(Statistics)];

    // The counters, all zero (Statistics is an implicit-lifetime type:
    // copying bytes into the storage makes one there).
    __attribute__((always_inline)) Statistics& zeroed() {
#if TRACE_ACCEL_SSE2
        __m128i zero = _mm_setzero_si128();
        asm("" : "+x"(zero));  // kept from being merged back into one block clear
#pragma GCC unroll 16
        for (size_t i = 0; i < sizeof(bytes); i += 16) std::memcpy(bytes + i, &zero, 16);
        return *std::launder(reinterpret_cast<Statistics*>(bytes));
#else
        return *new (bytes) Statistics{};
#endif
    }
};

// The counters at some moment, to put them back as they were. Copied in
// 8-byte steps: a wider load of a counter just counted would wait for its
// store to land.
struct Counts_Snapshot {
    std::array<int64_t, sizeof(Statistics) / sizeof(int64_t)> values;

    __attribute__((always_inline)) void take(const Statistics& stats) {
        const auto* from = reinterpret_cast<const unsigned char*>(&stats);
#pragma GCC unroll 32
        for (size_t i = 0; i < values.size(); ++i) {
            int64_t v;
            std::memcpy(&v, from + i * sizeof(int64_t), sizeof(int64_t));
            asm("" : "+r"(v));  // one counter at a time, not merged into wider loads
            values[i] = v;
        }
    }
    __attribute__((always_inline)) void put_back(Statistics& stats) const {
        std::memcpy(static_cast<void*>(&stats), values.data(), sizeof(Statistics));
    }
};

}  // namespace accel_detail
