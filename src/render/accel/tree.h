#pragma once
// The tree of the acceleration structure: prims split two ways by binned
// surface-area cost, the splits gathered straight into the four-child nodes
// the walks read.

#include <array>
#include <cmath>
#include <cstddef>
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

// The builder's prims, in pages of their own: the survey fills them, the
// tree sorts them, and the pages past what is still needed go back to the
// system at once, with no copy.
class Build_Prims {
  public:
    explicit Build_Prims(size_t count);  // zeroed; throws std::bad_alloc
    ~Build_Prims() { release(); }
    Build_Prims(const Build_Prims&) = delete;
    Build_Prims& operator=(const Build_Prims&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Build_Prim& operator[](size_t i) { return begin()[i]; }
    const Build_Prim& operator[](size_t i) const { return begin()[i]; }
    Build_Prim* begin() { return reinterpret_cast<Build_Prim*>(pages_); }
    Build_Prim* end() { return begin() + size_; }
    const Build_Prim* begin() const { return reinterpret_cast<const Build_Prim*>(pages_); }
    const Build_Prim* end() const { return begin() + size_; }
    // Keeps the first count prims and gives back the pages past them.
    void shrink(size_t count);
    // The pages as bytes, the first `bytes` of them kept, the rest given
    // back; no prims are left.
    std::byte* keep_bytes(size_t bytes);
    void release();

  private:
    void give_back_after(size_t bytes);
    std::byte* pages_ = nullptr;
    size_t mapped_ = 0;  // bytes mapped from pages_ on
    size_t size_ = 0;
};

// A node of four unused lanes: empty boxes, no prims.
Accel::Node empty_node();

// Fills accel.nodes (the root first) and accel.prims (in leaf order) with
// a tree over the prims (objects[index] being each one's object), which it
// uses up; on up to `threads` threads, the same tree for any number.
void build_tree(Accel& accel, Build_Prims& prims, const std::vector<Scene_Object*>& objects,
                unsigned threads = 1);

}  // namespace accel_detail
