#pragma once
// The tree of the acceleration structure: a two-child tree split by binned
// surface-area cost, gathered into the four-child nodes the walks read.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/vector.h"
#include "geometry/bounds.h"
#include "geometry/object.h"
#include "render/accel/accel.h"

namespace accel_detail {

inline float float_below(double v) {
    float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity())
                                      : f;
}
inline float float_above(double v) {
    float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity())
                                      : f;
}

// An object of the tree as the builder sorts it: its box in floats rounded
// outwards (the nodes' boxes are hulls of these), its list place and what
// the leaves keep of it. Small, so that the builder's passes over a million
// of them stay quick and its memory stays low.
struct Build_Prim {
    std::array<float, 6> box;  // lo x y z, hi x y z
    uint32_t index;            // its place in the object list
    uint8_t kind;              // its count kind
    bool depth_bound;
    uint8_t spare[2];  // the survey's notes before the prim is placed
};
static_assert(sizeof(Build_Prim) == 32);

// The box rounded outwards to floats.
inline std::array<float, 6> float_box(const Box& b) {
    return {float_below(b.lo.x), float_below(b.lo.y), float_below(b.lo.z),
            float_above(b.hi.x), float_above(b.hi.y), float_above(b.hi.z)};
}

// A node of four unused lanes: empty boxes, no prims.
Accel::Node empty_node();

// Fills accel.nodes (the root first) and accel.prims (in leaf order) with
// a tree over the prims (objects[index] being each one's object), which it
// uses up; on up to `threads` threads, the same tree for any number.
void build_tree(Accel& accel, std::vector<Build_Prim>& prims,
                const std::vector<Scene_Object*>& objects, unsigned threads = 1);

}  // namespace accel_detail
