#pragma once
// The tree of the acceleration structure: a two-child tree split by binned
// surface-area cost, gathered into the four-child nodes the walks read.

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

// An object of the tree as the builder sorts it.
struct Build_Prim {
    Box box;
    Vector centre;
    Scene_Object* object;
    uint32_t index;
    bool depth_bound;
    uint8_t kind;  // its count kind
};

// A node of four unused lanes: empty boxes, no prims.
Accel::Node empty_node();

// Fills accel.nodes (the root first) and accel.prims (in leaf order) with
// a tree over the prims, which it uses up; on up to `threads` threads, the
// same tree for any number.
void build_tree(Accel& accel, std::vector<Build_Prim>& prims, unsigned threads = 1);

}  // namespace accel_detail
