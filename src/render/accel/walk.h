#pragma once
// What the nearest-hit and shadow walks share: the stack's size, a leaf's
// prims, a plain shape's hit, and the lanes a ray or two go on below.

#include <cstdint>

#include "core/intersection.h"
#include "core/ray.h"
#include "geometry/direct_hit.h"
#include "render/accel/accel.h"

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

}  // namespace accel_detail
