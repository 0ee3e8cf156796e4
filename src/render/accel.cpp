#include "render/accel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include <emmintrin.h>

#include "geometry/bounds.h"
#include "geometry/direct_hit.h"
#include "core/intersection.h"
#include "geometry/trace_context.h"
#include "scene/scene.h"

namespace {

constexpr double FAR_LIMIT = 1e7 + 1.0;   // beyond the farthest depth a shape reports
constexpr double COORDINATE_LIMIT = 1e30;  // boxes beyond this do not fit the float nodes
constexpr int MAX_QUEUE_DEPTH = 8;         // of PRIOQ_POOL_SIZE, leaving room for the tracer's own
constexpr size_t MAX_LEAF = 8;
constexpr uint32_t MERGED_LEAF = 3;  // prims of an inner node gathered into one leaf
constexpr int BINS = 32;
constexpr int SAH_DEPTH_LIMIT = 48;  // deeper than this, split by count: the stack stays small
constexpr int STACK_SIZE = 256;  // three lanes kept a level, for the deepest tree the builder makes
constexpr double NODE_TEST_COST = 2.0;    // a four-lane node's test, in box tests
constexpr double OBJECT_TEST_COST = 4.0;  // one object's test against one box test

float float_below(double v) {
    float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}
float float_above(double v) {
    float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

double surface_area(const Box& b) {
    const double dx = b.hi.x - b.lo.x, dy = b.hi.y - b.lo.y, dz = b.hi.z - b.lo.z;
    return 2.0 * (dx * dy + dy * dz + dz * dx);
}

// A bin's hull while the builder sweeps: a prim's box, grown by others. The
// minima and maxima are exact, so any order of growing gives box_hull's box.
struct Bin_Box {
    double lo_x, lo_y, lo_z, hi_x, hi_y, hi_z;

    Bin_Box() = default;  // unset until a prim's box is copied in
    explicit Bin_Box(const Box& b) : lo_x(b.lo.x), lo_y(b.lo.y), lo_z(b.lo.z), hi_x(b.hi.x), hi_y(b.hi.y), hi_z(b.hi.z) {}
    void grow(const Box& b) { grow(Bin_Box(b)); }
    void grow(const Bin_Box& b) {
        lo_x = std::min(lo_x, b.lo_x), lo_y = std::min(lo_y, b.lo_y), lo_z = std::min(lo_z, b.lo_z);
        hi_x = std::max(hi_x, b.hi_x), hi_y = std::max(hi_y, b.hi_y), hi_z = std::max(hi_z, b.hi_z);
    }
    Box box() const {
        Box b;
        b.lo = {lo_x, lo_y, lo_z};
        b.hi = {hi_x, hi_y, hi_z};
        return b;
    }
    // surface_area of the same box.
    double area() const {
        const double dx = hi_x - lo_x, dy = hi_y - lo_y, dz = hi_z - lo_z;
        return 2.0 * (dx * dy + dy * dz + dz * dx);
    }
};

// The two-child tree the builder splits first; the four-child nodes are
// gathered from it.
struct Binary_Node {
    std::array<float, 6> box;  // lo x y z, hi x y z
    uint32_t first = 0;        // leaf: first prim; inner: the left child, the right one next to it
    uint32_t first_index = 0;  // least list place below
    uint32_t size = 0;         // prims below
    uint16_t count = 0;        // prims of a leaf; 0 for an inner node
    bool depth_bound = false;
};

struct Build_Prim {
    Box box;
    Vector centre;
    Scene_Object* object;
    uint32_t index;
    bool depth_bound;
};

class Builder {
public:
    Builder(Accel& accel, std::vector<Build_Prim>& prims, std::vector<Binary_Node>& nodes)
        : accel_(accel), prims_(prims), nodes_(nodes) {}

    // Fills node with the prims from begin to end. The two children of a
    // node sit side by side, so that the walk tests both from one place.
    void build(uint32_t node, size_t begin, size_t end, int depth) {
        // Every node holds a prim at least.
        Bin_Box hull(prims_[begin].box), centre_hull(box_of_point(prims_[begin].centre));
        bool depth_bound = true;
        uint32_t first_index = std::numeric_limits<uint32_t>::max();
        for (size_t i = begin; i < end; ++i) {
            first_index = std::min(first_index, prims_[i].index);
            hull.grow(prims_[i].box);
            centre_hull.grow(box_of_point(prims_[i].centre));
            depth_bound = depth_bound && prims_[i].depth_bound;
        }
        const Box box = hull.box(), centres = centre_hull.box();
        Binary_Node& n = nodes_[node];
        n.box = {float_below(box.lo.x), float_below(box.lo.y), float_below(box.lo.z),
                 float_above(box.hi.x), float_above(box.hi.y), float_above(box.hi.z)};
        n.depth_bound = depth_bound;
        n.first_index = first_index;
        const size_t count = end - begin;
        n.size = static_cast<uint32_t>(count);

        size_t middle = 0;
        int axis = 0;
        if (count >= 2) {
            if (depth < SAH_DEPTH_LIMIT) middle = sah_split(begin, end, box, centres, axis);
            if (middle == 0 && count > MAX_LEAF) middle = count_split(begin, end, centres, axis);
        }
        if (middle == 0) {
            make_leaf(node, begin, end);
            return;
        }
        const uint32_t left = new_nodes(2);
        nodes_[node].first = left;
        build(left, begin, middle, depth + 1);
        build(left + 1, middle, end, depth + 1);
    }

    uint32_t new_nodes(size_t n) {
        const auto first = static_cast<uint32_t>(nodes_.size());
        nodes_.resize(nodes_.size() + n);
        return first;
    }

private:
    void make_leaf(uint32_t node, size_t begin, size_t end) {
        nodes_[node].first = static_cast<uint32_t>(accel_.prims.size());
        nodes_[node].count = static_cast<uint16_t>(end - begin);
        for (size_t i = begin; i < end; ++i) {
            accel_.prims.push_back({prims_[i].object, direct_shape(prims_[i].object), prims_[i].index});
        }
    }

    // The split of least surface-area cost over binned centres; 0 when a
    // leaf is cheaper or none fits. Leaves of one prim are welcome: a box
    // test costs much less than a shape's.
    size_t sah_split(size_t begin, size_t end, const Box& box, const Box& centres, int& best_axis) {
        const size_t count = end - begin;
        // The three axes' bins filled in one pass over the prims; a bin's
        // box is set by its first prim, so only bins that hold some are
        // touched.
        struct Axis_Bins {
            double lo = 0.0, extent = 0.0;
            uint32_t used = 0;  // bit b: bin b holds a prim
            std::array<size_t, BINS> counts;
            std::array<Bin_Box, BINS> boxes;
        };
        static_assert(BINS <= 32);
        std::array<Axis_Bins, 3> bins;
        for (int a = 0; a < 3; ++a) {
            bins[a].lo = axis_of(centres.lo, a);
            bins[a].extent = axis_of(centres.hi, a) - bins[a].lo;
        }
        auto add = [](Axis_Bins& axis, double centre, const Box& prim_box) __attribute__((always_inline)) {
            const int b = bin_of(centre, axis.lo, axis.extent);
            if (axis.used >> b & 1u) {
                axis.counts[b]++;
                axis.boxes[b].grow(prim_box);
            } else {
                axis.used |= 1u << b;
                axis.counts[b] = 1;
                axis.boxes[b] = Bin_Box(prim_box);
            }
        };
        const std::array<bool, 3> split_along{bins[0].extent > 0.0, bins[1].extent > 0.0, bins[2].extent > 0.0};
        for (size_t i = begin; i < end; ++i) {
            const Build_Prim& p = prims_[i];
            if (split_along[0]) add(bins[0], p.centre.x, p.box);
            if (split_along[1]) add(bins[1], p.centre.y, p.box);
            if (split_along[2]) add(bins[2], p.centre.z, p.box);
        }
        // A split between bins b - 1 and b costs the area of each side's
        // hull times its prims. The splits between two bins that hold prims
        // all cost the same, and the first of them (just after the lower
        // bin) is the one a sweep over every b keeps: only those are asked.
        double best_cost = HUGE_VAL;
        int best_bin = -1;
        for (int a = 0; a < 3; ++a) {
            if (!split_along[a]) continue;
            const Axis_Bins& axis = bins[a];
            std::array<int, BINS> held;  // the bins holding prims, in order
            int n = 0;
            for (uint32_t m = axis.used; m != 0; m &= m - 1) held[n++] = __builtin_ctz(m);
            if (n < 2) continue;
            std::array<double, BINS> right_cost;  // of the bins from held[j] up
            Bin_Box right = axis.boxes[held[n - 1]];
            size_t right_count = axis.counts[held[n - 1]];
            right_cost[n - 1] = right.area() * static_cast<double>(right_count);
            for (int j = n - 2; j >= 1; --j) {
                right.grow(axis.boxes[held[j]]);
                right_count += axis.counts[held[j]];
                right_cost[j] = right.area() * static_cast<double>(right_count);
            }
            Bin_Box left = axis.boxes[held[0]];
            size_t left_count = axis.counts[held[0]];
            for (int j = 0; j + 1 < n; ++j) {
                if (j > 0) {
                    left.grow(axis.boxes[held[j]]);
                    left_count += axis.counts[held[j]];
                }
                const double cost = left.area() * static_cast<double>(left_count) + right_cost[j + 1];
                if (cost < best_cost) {
                    best_cost = cost;
                    best_bin = held[j] + 1;
                    best_axis = a;
                }
            }
        }
        if (best_bin < 0) return 0;
        const double area = surface_area(box);
        const double leaf_cost = OBJECT_TEST_COST * static_cast<double>(count);
        const double split_cost = NODE_TEST_COST + OBJECT_TEST_COST * best_cost / area;
        if (count <= MAX_LEAF && (!(area > 0.0) || leaf_cost <= split_cost)) return 0;
        const double lo = axis_of(centres.lo, best_axis), extent = axis_of(centres.hi, best_axis) - lo;
        auto first_right = std::partition(prims_.begin() + static_cast<std::ptrdiff_t>(begin),
                                          prims_.begin() + static_cast<std::ptrdiff_t>(end),
                                          [&](const Build_Prim& p) {
                                              return bin_of(axis_of(p.centre, best_axis), lo, extent) < best_bin;
                                          });
        return static_cast<size_t>(first_right - prims_.begin());
    }

    // Halves by count along the widest spread of centres.
    size_t count_split(size_t begin, size_t end, const Box& centres, int& axis) {
        axis = 0;
        double widest = -1.0;
        for (int a = 0; a < 3; ++a) {
            const double extent = axis_of(centres.hi, a) - axis_of(centres.lo, a);
            if (extent > widest) {
                widest = extent;
                axis = a;
            }
        }
        const size_t middle = begin + (end - begin) / 2;
        const int a = axis;
        std::nth_element(prims_.begin() + static_cast<std::ptrdiff_t>(begin),
                         prims_.begin() + static_cast<std::ptrdiff_t>(middle),
                         prims_.begin() + static_cast<std::ptrdiff_t>(end),
                         [a](const Build_Prim& p, const Build_Prim& q) {
                             return axis_of(p.centre, a) < axis_of(q.centre, a);
                         });
        return middle;
    }

    static int bin_of(double c, double lo, double extent) {
        const int b = static_cast<int>((c - lo) / extent * BINS);
        return std::clamp(b, 0, BINS - 1);
    }

    Accel& accel_;
    std::vector<Build_Prim>& prims_;
    std::vector<Binary_Node>& nodes_;
};

// A node of four unused lanes: empty boxes, no prims.
Accel::Node empty_node() {
    Accel::Node n;
    for (int a = 0; a < 3; ++a)
        for (int l = 0; l < 4; ++l) {
            n.box[a * 8 + l] = std::numeric_limits<float>::infinity();
            n.box[a * 8 + 4 + l] = -std::numeric_limits<float>::infinity();
        }
    n.child.fill(Accel::LEAF);  // a leaf of no prims
    n.order.fill(std::numeric_limits<uint32_t>::max());
    return n;
}

double node_area(const Binary_Node& n) {
    const double dx = double(n.box[3]) - n.box[0], dy = double(n.box[4]) - n.box[1], dz = double(n.box[5]) - n.box[2];
    return 2.0 * (dx * dy + dy * dz + dz * dx);
}

// Gathers the two-child tree into nodes of four: each node takes its two
// children and opens the largest inner one among them until it holds four.
class Collapser {
public:
    Collapser(Accel& accel, const std::vector<Binary_Node>& binary) : accel_(accel), binary_(binary) {}

    void collapse_root() {
        if (binary_[0].count != 0) {
            fill(new_node(), {0});
            return;
        }
        collapse(0);
    }

private:
    uint32_t new_node() {
        const auto place = static_cast<uint32_t>(accel_.nodes.size());
        accel_.nodes.push_back(empty_node());
        return place;
    }

    uint32_t collapse(uint32_t inner) {
        std::vector<uint32_t> lanes{binary_[inner].first, binary_[inner].first + 1};
        while (lanes.size() < 4) {
            int widest = -1;
            double widest_area = -1.0;
            for (size_t i = 0; i < lanes.size(); ++i) {
                const Binary_Node& b = binary_[lanes[i]];
                if (b.count == 0 && node_area(b) > widest_area) {
                    widest_area = node_area(b);
                    widest = static_cast<int>(i);
                }
            }
            if (widest < 0) break;
            const uint32_t opened = lanes[static_cast<size_t>(widest)];
            lanes[static_cast<size_t>(widest)] = binary_[opened].first;
            lanes.push_back(binary_[opened].first + 1);
        }
        std::sort(lanes.begin(), lanes.end(),
                  [&](uint32_t a, uint32_t b) { return binary_[a].first_index < binary_[b].first_index; });
        const uint32_t place = new_node();
        fill(place, lanes);
        return place;
    }

    // A lane's child: an inner node of few prims becomes one leaf of them
    // rather than a node of its own with lanes to spare. The prims below a
    // node lie side by side, from those of its leftmost leaf on.
    uint32_t child_of(uint32_t lane) {
        const Binary_Node& b = binary_[lane];
        if (b.count == 0 && b.size > MERGED_LEAF) return collapse(lane);
        uint32_t leftmost = lane;
        while (binary_[leftmost].count == 0) leftmost = binary_[leftmost].first;
        return Accel::LEAF | binary_[leftmost].first << Accel::LEAF_SHIFT | b.size;
    }

    void fill(uint32_t place, const std::vector<uint32_t>& lanes) {
        for (size_t l = 0; l < lanes.size(); ++l) {
            const Binary_Node& b = binary_[lanes[l]];
            const uint32_t child = child_of(lanes[l]);
            Accel::Node& n = accel_.nodes[place];  // after the nodes below were added
            for (int a = 0; a < 3; ++a) {
                n.box[a * 8 + l] = b.box[a];
                n.box[a * 8 + 4 + l] = b.box[a + 3];
            }
            n.child[l] = child;
            n.order[l] = b.first_index | (b.depth_bound ? 0u : Accel::NOT_DEPTH_BOUND);
        }
    }

    Accel& accel_;
    const std::vector<Binary_Node>& binary_;
};

// The ray for the double box test: the general form, for the rays that the
// packed test cannot take (an axis parallel or nearly so, an origin too far
// out for floats).
struct Ray_Setup {
    std::array<double, 3> origin, inverse;
    std::array<bool, 3> parallel;
    double widen = 0.0;  // added to every side of every box

    Ray_Setup(const Ray& ray, double widening) : widen(widening) {
        for (int a = 0; a < 3; ++a) {
            const double d = axis_of(ray.direction, a);
            origin[a] = axis_of(ray.origin, a);
            parallel[a] = d == 0.0;
            inverse[a] = parallel[a] ? 0.0 : 1.0 / d;
        }
    }
};

// Whether the ray meets lane l's box for some depth in [floor, limit]; near
// is the first such depth.
bool meets_general(const Accel::Node& n, int l, const Ray_Setup& r, double floor, double limit, double& near) {
    double t0 = floor, t1 = limit;
    for (int a = 0; a < 3; ++a) {
        const double lo = n.box[a * 8 + l] - r.widen, hi = n.box[a * 8 + 4 + l] + r.widen;
        if (r.parallel[a]) {
            if (r.origin[a] < lo || r.origin[a] > hi) return false;
            continue;
        }
        double ta = (lo - r.origin[a]) * r.inverse[a];
        double tb = (hi - r.origin[a]) * r.inverse[a];
        if (ta > tb) std::swap(ta, tb);
        if (ta > t0) t0 = ta;
        if (tb < t1) t1 = tb;
        if (!(t0 <= t1)) return false;
    }
    near = t0;
    return true;
}

// The ray for the packed test of four boxes in floats. It lets through every
// box that the exact test, and so the double one, would. Each origin
// coordinate is moved out by the widening and a margin (for the double
// test's own rounding and the rounding to float) to the side that makes the
// entry depths smaller and the exit depths larger. The exit depths are
// scaled up by more than the float roundings of the direction, its inverse,
// a difference and a product can take off them (2^-19 against five times
// 2^-24).
struct Packed_Ray {
    struct Axis {
        __m128 enter_origin, leave_origin, enter_inverse, leave_inverse;
    };
    std::array<Axis, 3> axes;
    // Places in Node::box of the sides entered along x, y and z, then of
    // those left, by the signs of the direction (bit a set when axis a's is
    // negative).
    using Sides = std::array<int, 6>;
    static constexpr std::array<Sides, 8> SIDES{{{0, 8, 16, 4, 12, 20},
                                                 {4, 8, 16, 0, 12, 20},
                                                 {0, 12, 16, 4, 8, 20},
                                                 {4, 12, 16, 0, 8, 20},
                                                 {0, 8, 20, 4, 12, 16},
                                                 {4, 8, 20, 0, 12, 16},
                                                 {0, 12, 20, 4, 8, 16},
                                                 {4, 12, 20, 0, 8, 16}}};
    const Sides* sides = nullptr;
    bool usable = false;

    // margin: the widening of every box times 1 + 2^-20, plus 2^-21 of the
    // largest box coordinate (see Accel::packed_margin), to which 2^-21 of
    // the origin's coordinates is added here; or, for a ray known to start
    // within fast_reach, the whole of it (see Accel::near_margin).
    Packed_Ray(const Ray& ray, double margin, bool near) {
        // Whole loads of two coordinates would wait on the ray's separate stores.
        const __m128d oxy = _mm_set_pd(ray.origin.y, ray.origin.x), oz = _mm_set_sd(ray.origin.z);
        const __m128d dxy = _mm_set_pd(ray.direction.y, ray.direction.x), dz = _mm_set_pd(1.0, ray.direction.z);
        const __m128d sign = _mm_set1_pd(-0.0);
        __m128d mxy = _mm_set1_pd(margin), mz = mxy;
        if (!near) {
            const __m128d scale = _mm_set1_pd(0x1p-21);
            mxy = _mm_add_pd(mxy, _mm_mul_pd(_mm_andnot_pd(sign, oxy), scale));
            mz = _mm_add_pd(mz, _mm_mul_pd(_mm_andnot_pd(sign, oz), scale));
        }
        // The margin takes the direction's sign: the origin plus it lies on
        // the side that makes the entry depths smaller, less it on the other
        // (o + -m is o - m exactly).
        mxy = _mm_xor_pd(mxy, _mm_and_pd(sign, dxy));
        mz = _mm_xor_pd(mz, _mm_and_pd(sign, dz));
        const __m128 enter_origin =
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(oxy, mxy)), _mm_cvtpd_ps(_mm_add_pd(oz, mz)));
        const __m128 leave_origin =
            _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(oxy, mxy)), _mm_cvtpd_ps(_mm_sub_pd(oz, mz)));
        const __m128 d = _mm_movelh_ps(_mm_cvtpd_ps(dxy), _mm_cvtpd_ps(dz));
        // Lane 3 is not used: constants unlike in it load whole, where the
        // compiler would build an even one from one float.
        const __m128 fsign = _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f);
        // Directions too near an axis for the inverse, origins too far out
        // for floats (infinities and NaNs fail too): the double test.
        __m128 fits = _mm_cmpge_ps(_mm_andnot_ps(fsign, d), _mm_setr_ps(1e-30f, 1e-30f, 1e-30f, 0.0f));
        if (!near) {
            const __m128 most = _mm_setr_ps(1e30f, 1e30f, 1e30f, 0.0f);
            fits = _mm_and_ps(fits, _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(fsign, enter_origin), most),
                                               _mm_cmple_ps(_mm_andnot_ps(fsign, leave_origin), most)));
        }
        if ((_mm_movemask_ps(fits) & 7) != 7) return;
        const __m128 inverse = _mm_div_ps(_mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f), d);
        const __m128 leave_inverse = _mm_mul_ps(inverse, _mm_setr_ps(1.0f + 0x1p-19f, 1.0f + 0x1p-19f, 1.0f + 0x1p-19f, 1.0f));
        axes[0] = {lane<0x00>(enter_origin), lane<0x00>(leave_origin), lane<0x00>(inverse), lane<0x00>(leave_inverse)};
        axes[1] = {lane<0x55>(enter_origin), lane<0x55>(leave_origin), lane<0x55>(inverse), lane<0x55>(leave_inverse)};
        axes[2] = {lane<0xaa>(enter_origin), lane<0xaa>(leave_origin), lane<0xaa>(inverse), lane<0xaa>(leave_inverse)};
        // d is nonzero here: its sign bits are those of the direction.
        sides = &SIDES[static_cast<size_t>(_mm_movemask_ps(d) & 7)];
        usable = true;
    }

private:
    // One lane of v in all four (one instruction, no copy).
    template <int L>
    static __m128 lane(__m128 v) {
        return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), L));
    }
};

// x moved up by a little more than a float's rounding: rounded to float it
// stays at or above x.
inline double up_for_float(double x) { return x + std::fabs(x) * 0x1p-18 + 1e-37; }

// A depth limit as the packed test takes it: at or above the limit by more
// than 2^-20 of it.
inline float packed_limit(double limit) { return static_cast<float>(up_for_float(limit)); }

// The lanes of n whose boxes the ray meets between the floor and the limit:
// bound_floor and bound_limit for the depth-bound lanes, 0 and far for the
// others. near gets the entry depths. MIXED: some lane may not be depth
// bound (without it every lane is taken as bound, as a tree of only such
// lanes has them).
template <bool MIXED = true>
inline unsigned packed_enters(const Accel::Node& n, const Packed_Ray& r, __m128 bound_floor, __m128 bound_limit,
                              __m128 far, float* near) {
    const float* b = n.box.data();
    const Packed_Ray::Sides& sides = *r.sides;
    __m128 unbound = _mm_setzero_ps(), limit = bound_limit;
    if constexpr (MIXED) {
        const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(n.order.data()));
        unbound = _mm_castsi128_ps(_mm_srai_epi32(order, 31));
        limit = _mm_or_ps(_mm_and_ps(unbound, far), _mm_andnot_ps(unbound, bound_limit));
    }
    const __m128 x0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[0]), r.axes[0].enter_origin), r.axes[0].enter_inverse);
    const __m128 x1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[3]), r.axes[0].leave_origin), r.axes[0].leave_inverse);
    const __m128 y0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[1]), r.axes[1].enter_origin), r.axes[1].enter_inverse);
    const __m128 y1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[4]), r.axes[1].leave_origin), r.axes[1].leave_inverse);
    const __m128 z0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[2]), r.axes[2].enter_origin), r.axes[2].enter_inverse);
    const __m128 z1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[5]), r.axes[2].leave_origin), r.axes[2].leave_inverse);
    const __m128 floor = MIXED ? _mm_andnot_ps(unbound, bound_floor) : bound_floor;
    const __m128 t0 = _mm_max_ps(_mm_max_ps(x0, y0), _mm_max_ps(z0, floor));
    const __m128 t1 = _mm_min_ps(_mm_min_ps(x1, y1), _mm_min_ps(z1, limit));
    _mm_store_ps(near, t0);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(t0, t1)));
}

// The same lanes by the double test, for the rays the packed one cannot
// take; near is rounded down to float.
unsigned general_enters(const Accel::Node& n, const Ray_Setup& r, double bound_floor, double bound_limit,
                        float* near) {
    unsigned lanes = 0;
    for (int l = 0; l < 4; ++l) {
        if (n.child[l] == Accel::LEAF) continue;  // unused
        const bool bound = (n.order[l] & Accel::NOT_DEPTH_BOUND) == 0;
        double t = 0.0;
        if (!meets_general(n, l, r, bound ? bound_floor : 0.0, bound ? bound_limit : FAR_LIMIT, t)) continue;
        lanes |= 1u << l;
        near[l] = static_cast<float>(t - t * 0x1p-18);
    }
    return lanes;
}

// The ray set up for one of the two tests.
struct Walk_Ray {
    Packed_Ray packed;
    std::optional<Ray_Setup> general;
    __m128 far_f = _mm_set1_ps(FAR_LIMIT_F), shadow_floor_f = _mm_set1_ps(SHADOW_FLOOR_F);
    // near: the widening check found the ray near the scene and unit length.
    __attribute__((always_inline)) Walk_Ray(const Ray& ray, double widen, bool near, const Accel& accel)
        : packed(ray, near ? accel.near_margin : widen == 0.0 ? accel.packed_margin
                                                              : accel.packed_margin + widen * (1.0 + 0x1p-20),
                 near) {
        if (__builtin_expect(!packed.usable, 0)) set_general(ray, widen);
        // Hidden from the compiler, which would otherwise build them anew
        // from one float at every node.
        asm("" : "+x"(far_f), "+x"(shadow_floor_f));
    }
    // Out of line: few rays need it.
    __attribute__((noinline, cold)) void set_general(const Ray& ray, double widen) { general.emplace(ray, widen); }
    // The lanes of n entered within limit (depth-bound lanes) or FAR_LIMIT.
    // limit_f: packed_limit(limit) in every lane.
    template <bool MIXED = true>
    unsigned enters(const Accel::Node& n, double limit, __m128 limit_f, float* near) const {
        if (__builtin_expect(packed.usable, 1))
            return packed_enters<MIXED>(n, packed, _mm_setzero_ps(), limit_f, far_f, near);
        return general_enters(n, *general, 0.0, limit, near);
    }
    // The same for the shadow test: its hits count only beyond
    // SHADOW_FLOOR, so a depth-bound lane left before it holds none.
    template <bool MIXED = true>
    unsigned shadow_enters(const Accel::Node& n, double limit, __m128 limit_f, float* near) const {
        if (__builtin_expect(packed.usable, 1))
            return packed_enters<MIXED>(n, packed, shadow_floor_f, limit_f, far_f, near);
        return general_enters(n, *general, SHADOW_FLOOR, limit, near);
    }
    // The same two for the listed node.
    unsigned listed_enters(const Accel& accel, double limit, __m128 limit_f, float* near) const {
        return accel.listed_mixed ? enters<true>(accel.listed_node, limit, limit_f, near)
                                  : enters<false>(accel.listed_node, limit, limit_f, near);
    }
    unsigned listed_shadow_enters(const Accel& accel, double limit, __m128 limit_f, float* near) const {
        return accel.listed_mixed ? shadow_enters<true>(accel.listed_node, limit, limit_f, near)
                                  : shadow_enters<false>(accel.listed_node, limit, limit_f, near);
    }
    // blocks_light_at's least depth, and below it in float.
    static constexpr double SHADOW_FLOOR = 0.001;
    static constexpr float SHADOW_FLOOR_F = 0.000999f;
    static constexpr float FAR_LIMIT_F = static_cast<float>(FAR_LIMIT * 1.001);
};

// The lanes of n holding a list place before the stopper, given as
// stop_lanes (below).
inline unsigned earlier_lanes(const Accel::Node& n, __m128i stop_lanes) {
    const __m128i order = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(n.order.data())),
                                        _mm_set1_epi32(0x7fffffff));
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(order, stop_lanes))));
}
// A stopper's list place in every lane, as earlier_lanes compares it.
inline __m128i stop_lanes(uint32_t stopper) {
    return _mm_set1_epi32(static_cast<int32_t>(std::min<uint32_t>(stopper, 0x7fffffff)));
}

bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// How far the sphere test's hit points can stray from the surface for a ray
// off_unit from unit length reaching reach from the origin.
inline double stray_of(double off_unit, double reach) {
    constexpr double EPSILON = std::numeric_limits<double>::epsilon();
    return 64.0 * EPSILON * reach * reach + off_unit * (2.0 * reach + 32.0 * reach * reach) + 1e-12 * reach;
}

// The reckoning of widening_of for the rays its quick accept leaves.
bool widening_in_full(const Ray& ray, const Accel& accel, double off_unit, double& widen) {
    if (!finite(ray.origin) || !finite(ray.direction)) return false;
    const double reach = (std::max({std::fabs(ray.origin.x), std::fabs(ray.origin.y), std::fabs(ray.origin.z)}) +
                          accel.magnitude) * 1.7320508075688772 + 1.0;
    const double stray = stray_of(off_unit, reach);
    if (!(off_unit * reach * reach < 1e-4)) return false;
    widen = stray <= accel.pad * 0.5 ? 0.0 : 2.0 * stray;
    return true;
}

// How much wider than built the boxes must be taken for this ray (0 for
// nearly every ray); false when they cannot be trusted at all. Every ray
// asks it, so it answers through plain values (an optional comes back
// through memory and stalls the caller) and its quick accept is inline.
// near: the quick accept, which also tells that the origin lies within
// fast_reach.
//
// The sphere test takes the direction as unit length; away from it, and
// through the rounding of a grazing hit far from the centre, its hit points
// leave the sphere's surface. The boxes are padded for that much; a ray that
// strays further (a reflected ray a few parts in a billion off unit length)
// sees every box widened by twice its stray.
inline bool widening_of(const Ray& ray, const Accel& accel, double& widen, bool& near) {
    const double off_unit = std::fabs(vector_dot(ray.direction, ray.direction) - 1.0);
    // Nearly every ray: near enough to the scene and to unit length that the
    // full reckoning gives no widening (the build checked its bounds). NaNs
    // and infinities fail these tests.
    near = off_unit <= accel.fast_off_unit && std::fabs(ray.origin.x) <= accel.fast_reach &&
           std::fabs(ray.origin.y) <= accel.fast_reach && std::fabs(ray.origin.z) <= accel.fast_reach;
    if (near) {
        widen = 0.0;
        return true;
    }
    return widening_in_full(ray, accel, off_unit, widen);
}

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

}  // namespace


std::optional<bool> Accel::nearest_hit(Ray& ray, Intersection& nearest, Trace_Context& ctx) const {
    double widen = 0.0;
    bool near_scene = false;
    if (!widening_of(ray, *this, widen, near_scene)) return std::nullopt;
    // The walk keeps the best depth, its list place and, for a queue-free
    // hit, its shape; the hit is written out once, at the end. A hit from
    // the general road is written to nearest at once (best_shape null).
    bool found = false;
    bool nan_depth = false;
    double best_depth = 0.0;
    uint32_t best_index = 0;
    Shape* best_shape = nullptr;
    // Least depth first, then least list place: what the loop over the list
    // keeps.
    auto better = [&](double depth, uint32_t index) __attribute__((always_inline)) {
        return !found || depth < best_depth || (depth == best_depth && index < best_index);
    };
    auto consider_general = [&](Scene_Object* object, uint32_t index) __attribute__((noinline)) {
        if (object->methods->nearest_intersection == nullptr) return;
        Intersection hit;
        if (!object->methods->nearest_intersection(object, ray, hit, ctx)) return;
        if (std::isnan(hit.depth)) nan_depth = true;
        if (better(hit.depth, index)) {
            nearest = hit;
            best_depth = hit.depth;
            best_index = index;
            best_shape = nullptr;
            found = true;
        }
    };
    // Plain spheres, planes and triangles take the queue-free road, as in
    // the loop over the list.
    auto consider = [&](Scene_Object* object, Shape* shape, uint32_t index) __attribute__((always_inline)) {
        if (shape != nullptr) {
            double depth;
            const int hits = direct_nearest_depth(shape, ray, depth, ctx);
            if (hits == 0) return;
            if (hits > 0) {
                if (std::isnan(depth)) nan_depth = true;  // a triangle of non-finite corners
                if (better(depth, index)) {
                    best_depth = depth;
                    best_index = index;
                    best_shape = shape;
                    found = true;
                }
                return;
            }
        }
        consider_general(object, index);
    };
    auto finish = [&]() -> std::optional<bool> {
        if (found && best_shape != nullptr) nearest = plain_hit(best_shape, best_depth, ray);
        return found;
    };
    for (size_t i = 0; i < unbounded_objects.size(); ++i)
        consider(unbounded_objects[i], unbounded_shape[i], unbounded_index[i]);
    // NaN depths do not order; the loop over the list settles them its way.
    if (nan_depth) return std::nullopt;
    if (nodes.empty() && listed_objects.empty()) return finish();

    const Walk_Ray walk(ray, widen, near_scene, *this);
    // A box the ray enters beyond the nearest hit so far holds nothing nearer.
    double limit = found ? best_depth : FAR_LIMIT;
    float limit_f = packed_limit(limit);
    __m128 limit_fs = _mm_set1_ps(limit_f);  // in every lane
    bool into_tree = !nodes.empty();
    if (!listed_objects.empty()) {
        alignas(16) std::array<float, 4> near;
        const unsigned entered = walk.listed_enters(*this, limit, limit_fs, near.data());
        if (tree_gate != 0 && (entered & tree_gate) == 0) into_tree = false;
        for (unsigned lanes = entered & listed_lanes; lanes != 0; lanes &= lanes - 1) {
            const auto l = static_cast<size_t>(__builtin_ctz(lanes));
            consider(listed_objects[l], listed_shape[l], listed_index[l]);
        }
        if (nan_depth) return std::nullopt;
        if (found) {
            limit = best_depth;
            limit_f = packed_limit(limit);
            limit_fs = _mm_set1_ps(limit_f);
        }
    }
    if (!into_tree) return finish();
    // MIXED: some lane of the tree is not depth bound; without such lanes
    // the walk skips their checks.
    auto walk_tree = [&](auto mixed) -> std::optional<bool> {
        constexpr bool MIXED = decltype(mixed)::value;
        struct Pending {
            uint32_t child;
            float near;  // -infinity for a lane that is not depth bound
        };
        std::array<Pending, STACK_SIZE> stack;
        int top = 0;
        uint32_t child = 0;
        for (;;) {
            if (child & LEAF) {
                const uint32_t first = leaf_first(child), end = first + leaf_count(child);
                for (uint32_t i = first; i < end; ++i)
                    consider(prims[i].object, prims[i].shape, prims[i].index);
                if (nan_depth) return std::nullopt;
                if (found && best_depth != limit) {
                    limit = best_depth;
                    limit_f = packed_limit(limit);
                    limit_fs = _mm_set1_ps(limit_f);
                }
            } else {
                const Node& n = nodes[child];
                alignas(16) std::array<float, 4> near;
                unsigned lanes = walk.enters<MIXED>(n, limit, limit_fs, near.data());
                // A lane kept with its entry depth, or -infinity when it is not
                // depth bound (never passed over).
                auto pending = [&](int l) {
                    const bool bound = !MIXED || (n.order[l] & NOT_DEPTH_BOUND) == 0;
                    return Pending{n.child[l],
                                   bound ? near[l] : -std::numeric_limits<float>::infinity()};
                };
                // One lane or two, the usual cases, without the loops.
                const unsigned rest = lanes & (lanes - 1);
                if (lanes != 0 && (rest & (rest - 1)) == 0) {
                    const int a = __builtin_ctz(lanes);
                    if (rest == 0) {
                        child = n.child[a];
                        continue;
                    }
                    if (top + 1 > STACK_SIZE) return std::nullopt;
                    const int b = __builtin_ctz(rest);
                    const bool a_first = near[a] <= near[b];
                    stack[top++] = pending(a_first ? b : a);
                    child = n.child[a_first ? a : b];
                    continue;
                }
                if (lanes != 0) {
                    // The nearest entered next, the others kept farthest first.
                    std::array<int, 4> order;
                    int k = 0;
                    for (; lanes != 0; lanes &= lanes - 1) {
                        const int l = __builtin_ctz(lanes);
                        int j = k++;
                        for (; j > 0 && near[order[j - 1]] < near[l]; --j) order[j] = order[j - 1];
                        order[j] = l;
                    }
                    if (top + k > STACK_SIZE) return std::nullopt;
                    for (int j = 0; j < k - 1; ++j) stack[top++] = pending(order[j]);
                    child = n.child[order[k - 1]];
                    continue;
                }
            }
            for (;;) {
                if (top == 0) return finish();
                const Pending p = stack[--top];
                if (p.near > limit_f) continue;
                child = p.child;
                break;
            }
        }
    };
    return mixed_lanes ? walk_tree(std::true_type{}) : walk_tree(std::false_type{});
}

namespace {

// One ray's part of a paired nearest-hit walk. Only plain shapes meet it, so
// it never takes the general road.
struct Pair_Search {
    Ray& ray;
    Trace_Context& ctx;
    bool found = false;
    bool failed = false;  // a NaN depth: the ray is left to nearest_hit
    double best_depth = 0.0;
    uint32_t best_index = 0;
    Shape* best_shape = nullptr;
    double limit = FAR_LIMIT;
    __m128 limit_fs = _mm_set1_ps(packed_limit(FAR_LIMIT));

    Pair_Search(Ray& r, Trace_Context& c) : ray(r), ctx(c) {}

    // Least depth first, then least list place, as nearest_hit keeps them.
    __attribute__((always_inline)) void consider(Shape* shape, uint32_t index) {
        double depth;
        if (direct_nearest_depth(shape, ray, depth, ctx) <= 0) return;
        if (std::isnan(depth)) failed = true;
        if (!found || depth < best_depth || (depth == best_depth && index < best_index)) {
            best_depth = depth;
            best_index = index;
            best_shape = shape;
            found = true;
        }
    }
    // A box entered beyond the nearest hit so far holds nothing nearer.
    __attribute__((always_inline)) void tighten() {
        if (found && best_depth != limit) {
            limit = best_depth;
            limit_fs = _mm_set1_ps(packed_limit(limit));
        }
    }
    float limit_f() const { return _mm_cvtss_f32(limit_fs); }
    std::optional<bool> finish(Intersection& nearest) const {
        if (failed) return std::nullopt;
        if (found) nearest = plain_hit(best_shape, best_depth, ray);
        return found;
    }
};

// The tree walk of nearest_hit for two rays at once: a child is entered when
// either ray enters it, and each lane kept remembers which rays (bit 0 the
// first, bit 1 the second) go on below it and where each entered it. False
// when the stack would overflow.
template <bool MIXED>
bool nearest_walk_pair(const Accel& accel, const std::array<const Walk_Ray*, 2>& walk,
                       std::array<Pair_Search, 2>& search, unsigned rays) {
    struct Pending {
        uint32_t child;
        unsigned rays;
        std::array<float, 2> near;  // -infinity for a lane that is not depth bound
    };
    constexpr float UNBOUND = -std::numeric_limits<float>::infinity();
    std::array<Pending, STACK_SIZE> stack;
    unsigned live = rays;  // the rays without a NaN depth
    int top = 0;
    uint32_t child = 0;
    for (;;) {
        if (child & Accel::LEAF) {
            const uint32_t first = leaf_first(child), end = first + leaf_count(child);
            for (uint32_t i = first; i < end; ++i) {
                const Accel::Prim& prim = accel.prims[i];
                if (rays & 1) search[0].consider(prim.shape, prim.index);
                if (rays & 2) search[1].consider(prim.shape, prim.index);
            }
            for (int r = 0; r < 2; ++r) {
                if (search[r].failed) live &= ~(1u << r);
                search[r].tighten();
            }
        } else {
            const Accel::Node& n = accel.nodes[child];
            alignas(16) std::array<std::array<float, 4>, 2> near;
            const unsigned lanes_0 =
                (rays & 1) ? walk[0]->enters<MIXED>(n, search[0].limit, search[0].limit_fs, near[0].data()) : 0;
            const unsigned lanes_1 =
                (rays & 2) ? walk[1]->enters<MIXED>(n, search[1].limit, search[1].limit_fs, near[1].data()) : 0;
            unsigned lanes = lanes_0 | lanes_1;
            auto rays_of = [&](int l) { return (lanes_0 >> l & 1u) | (lanes_1 >> l & 1u) << 1; };
            if (lanes != 0 && (lanes & (lanes - 1)) == 0) {
                const int l = __builtin_ctz(lanes);
                child = n.child[l];
                rays = rays_of(l);
                continue;
            }
            if (lanes != 0) {
                // The lanes by the nearer entry of their rays: the nearest
                // entered next, the others kept farthest first.
                auto key = [&](int l) {
                    return std::min((lanes_0 >> l & 1u) ? near[0][l] : std::numeric_limits<float>::infinity(),
                                    (lanes_1 >> l & 1u) ? near[1][l] : std::numeric_limits<float>::infinity());
                };
                std::array<int, 4> order;
                std::array<float, 4> keys;
                int k = 0;
                for (; lanes != 0; lanes &= lanes - 1) {
                    const int l = __builtin_ctz(lanes);
                    const float key_l = key(l);
                    int j = k++;
                    for (; j > 0 && keys[j - 1] < key_l; --j) {
                        order[j] = order[j - 1];
                        keys[j] = keys[j - 1];
                    }
                    order[j] = l;
                    keys[j] = key_l;
                }
                if (top + k > STACK_SIZE) return false;
                for (int j = 0; j < k - 1; ++j) {
                    const int l = order[j];
                    const bool bound = !MIXED || (n.order[l] & Accel::NOT_DEPTH_BOUND) == 0;
                    stack[top++] = Pending{n.child[l], rays_of(l),
                                           {bound ? near[0][l] : UNBOUND, bound ? near[1][l] : UNBOUND}};
                }
                const int l = order[k - 1];
                child = n.child[l];
                rays = rays_of(l);
                continue;
            }
        }
        for (;;) {
            if (top == 0) return true;
            const Pending& p = stack[--top];
            rays = p.rays & live &
                   (static_cast<unsigned>(!(p.near[0] > search[0].limit_f())) |
                    static_cast<unsigned>(!(p.near[1] > search[1].limit_f())) << 1);
            if (rays == 0) continue;
            child = p.child;
            break;
        }
    }
}

}  // namespace

// Out of line: inlined into the pixel loop, the walk went to the loop's cold
// section.
__attribute__((noinline)) std::array<std::optional<bool>, 2> Accel::nearest_hit_pair(const std::array<Ray*, 2>& rays,
                                                            const std::array<Intersection*, 2>& nearest,
                                                            const std::array<Trace_Context*, 2>& ctx) const {
    const std::array<std::optional<bool>, 2> alone{};
    std::array<double, 2> widen{};
    std::array<bool, 2> near_scene{};
    for (int r = 0; r < 2; ++r)
        if (!widening_of(*rays[r], *this, widen[r], near_scene[r])) return alone;
    const Walk_Ray walk_0(*rays[0], widen[0], near_scene[0], *this);
    const Walk_Ray walk_1(*rays[1], widen[1], near_scene[1], *this);
    if (!walk_0.packed.usable || !walk_1.packed.usable) return alone;
    std::array<Pair_Search, 2> search{Pair_Search(*rays[0], *ctx[0]), Pair_Search(*rays[1], *ctx[1])};
    const std::array<const Walk_Ray*, 2> walk{&walk_0, &walk_1};
    unsigned into_tree = nodes.empty() ? 0u : 3u;
    for (int r = 0; r < 2; ++r) {
        Pair_Search& s = search[r];
        for (size_t i = 0; i < unbounded_objects.size(); ++i) s.consider(unbounded_shape[i], unbounded_index[i]);
        s.tighten();
        if (listed_objects.empty()) continue;
        alignas(16) std::array<float, 4> near;
        const unsigned entered = walk[r]->listed_enters(*this, s.limit, s.limit_fs, near.data());
        if (tree_gate != 0 && (entered & tree_gate) == 0) into_tree &= ~(1u << r);
        for (unsigned lanes = entered & listed_lanes; lanes != 0; lanes &= lanes - 1) {
            const auto l = static_cast<size_t>(__builtin_ctz(lanes));
            s.consider(listed_shape[l], listed_index[l]);
        }
        s.tighten();
    }
    for (int r = 0; r < 2; ++r)
        if (search[r].failed) into_tree &= ~(1u << r);
    if (into_tree != 0 && !(mixed_lanes ? nearest_walk_pair<true>(*this, walk, search, into_tree)
                                        : nearest_walk_pair<false>(*this, walk, search, into_tree)))
        return alone;
    return {search[0].finish(*nearest[0]), search[1].finish(*nearest[1])};
}

namespace {

// One light ray's candidates, gathered object by object as the walk meets
// them: list place of the earliest object known to stop the light (no later
// object can matter), and the candidates in the order met.
class Gatherer {
public:
    Gatherer(Ray& ray, double distance, const Object* light, Trace_Context& ctx, Accel::Candidates& out)
        : ray_(ray), distance_(distance), light_(light), ctx_(ctx), out_(out) {
        out_.size = 0;
    }

    // False when the buffer is full.
    bool operator()(Scene_Object* object, Shape* shape, uint32_t index) {
        if (index > stopper || object == light_) return true;
        // A plain sphere, plane or triangle is asked here: without a hit
        // before the light it changes nothing and is left out.
        const int before_light =
            shape == nullptr ? -1
                             : direct_hit_where(shape, ray_, [&](double depth) { return blocks_light_at(depth, distance_); },
                                                ctx_);
        if (before_light == 0) return true;
        if (before_light > 0) {
            // Its first hit before the light decides whether it stops it
            // (all its hits have the one owner).
            const Object* owner = shape->parent;
            if (owner == nullptr || !owner->transparent) {
                if (out_.size == out_.items.size()) return false;
                out_.items[out_.size++] = Accel::Candidate{index, true, object};
                stopper = index;
                stop = stop_lanes(index);
                return true;
            }
        }
        if (out_.size == out_.items.size()) return false;
        out_.items[out_.size++] = Accel::Candidate{index, false, object};
        return true;
    }

    // The candidates in list order, none after the stopper (those came in
    // before it was known). Most rays end with none or one, which a stopper
    // never rules out.
    void finish() {
        if (out_.size >= 2) order();
    }

private:
    __attribute__((noinline)) void order() {
        size_t kept = 0;
        for (size_t i = 0; i < out_.size; ++i)
            if (out_.items[i].index <= stopper) out_.items[kept++] = out_.items[i];
        out_.size = kept;
        std::sort(out_.items.begin(), out_.items.begin() + static_cast<std::ptrdiff_t>(out_.size),
                  [](const Accel::Candidate& a, const Accel::Candidate& b) { return a.index < b.index; });
    }

public:
    // Hits that count lie before the light; an object known only by its
    // bounding shapes lets the ray in wherever those are hit.
    double near_limit(const Accel& accel) const { return distance_ * (1.0 + 1e-9) + accel.pad; }

    uint32_t stopper = std::numeric_limits<uint32_t>::max();
    __m128i stop = stop_lanes(std::numeric_limits<uint32_t>::max());  // stopper as earlier_lanes takes it

private:
    Ray& ray_;
    const double distance_;
    const Object* const light_;
    Trace_Context& ctx_;
    Accel::Candidates& out_;
};

// The listed node's lanes other than the light's own (every ray meets its
// own light's box: that lane is left out before the test, not in add).
unsigned lanes_but(const Accel& accel, const Object* light) {
    // The four pointers compared in two packed steps: a lane is the light's
    // when both its halves match.
    const Scene_Object* const own_object = light;
    const __m128i l = _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(own_object)));
    const auto* o = reinterpret_cast<const __m128i*>(accel.listed_lane_object.data());
    __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(o), l), high = _mm_cmpeq_epi32(_mm_loadu_si128(o + 1), l);
    low = _mm_and_si128(low, _mm_shuffle_epi32(low, 0xB1));
    high = _mm_and_si128(high, _mm_shuffle_epi32(high, 0xB1));
    const auto own = static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(low))) |
                     static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(high))) << 2;
    return ~own & 15u;
}

// The shadow test's walk of the tree: add(object, shape, list place) for the
// prims of every leaf entered, false when it gives up (the caller then gives
// up too). The lanes with the earlier objects go first (the lanes are in that
// order): an early stopper rules out the most. Lanes of only later objects
// than a known stopper are passed over.
template <bool MIXED>
bool shadow_walk(const Accel& accel, const Walk_Ray& walk, double near_limit, __m128 near_limit_f, Gatherer& add) {
    struct Pending {
        uint32_t child;
        uint32_t first_index;
    };
    std::array<Pending, STACK_SIZE> stack;
    int top = 0;
    uint32_t child = 0;
    for (;;) {
        if (child & Accel::LEAF) {
            const uint32_t first = leaf_first(child), end = first + leaf_count(child);
            for (uint32_t p = first; p < end; ++p)
                if (!add(accel.prims[p].object, accel.prims[p].shape, accel.prims[p].index)) return false;
        } else {
            const Accel::Node& n = accel.nodes[child];
            alignas(16) std::array<float, 4> near;
            unsigned lanes =
                walk.shadow_enters<MIXED>(n, near_limit, near_limit_f, near.data()) & earlier_lanes(n, add.stop);
            if (lanes != 0) {
                const int next = __builtin_ctz(lanes);
                lanes &= lanes - 1;
                if (top + 3 > STACK_SIZE) return false;
                for (; lanes != 0; lanes &= ~(1u << (31 - __builtin_clz(lanes)))) {
                    const int l = 31 - __builtin_clz(lanes);
                    stack[top++] = Pending{n.child[l], n.order[l] & ~Accel::NOT_DEPTH_BOUND};
                }
                child = n.child[next];
                continue;
            }
        }
        // A stopper may have come up since the lane was put here.
        for (;;) {
            if (top == 0) return true;
            const Pending p = stack[--top];
            if (p.first_index >= add.stopper) continue;
            child = p.child;
            break;
        }
    }
}

// shadow_walk for two rays at once, both taking the packed test: a node is
// entered when either ray enters it, and each lane kept remembers which
// rays (bit 0 the first, bit 1 the second) go on below it.
template <bool MIXED>
bool shadow_walk_pair(const Accel& accel, const std::array<const Walk_Ray*, 2>& walk,
                      __m128 near_limit_f_0, __m128 near_limit_f_1, Gatherer& add_0, Gatherer& add_1) {
    struct Pending {
        uint32_t child;
        uint32_t first_index;
        unsigned rays;
    };
    std::array<Pending, STACK_SIZE> stack;
    const __m128 floor = _mm_set1_ps(Walk_Ray::SHADOW_FLOOR_F);
    const __m128 far = _mm_set1_ps(Walk_Ray::FAR_LIMIT_F);
    int top = 0;
    uint32_t child = 0;
    unsigned rays = 3;
    for (;;) {
        if (child & Accel::LEAF) {
            const uint32_t first = leaf_first(child), end = first + leaf_count(child);
            for (uint32_t p = first; p < end; ++p) {
                const Accel::Prim& prim = accel.prims[p];
                if ((rays & 1) && !add_0(prim.object, prim.shape, prim.index)) return false;
                if ((rays & 2) && !add_1(prim.object, prim.shape, prim.index)) return false;
            }
        } else {
            const Accel::Node& n = accel.nodes[child];
            alignas(16) std::array<float, 4> near;
            const unsigned lanes_0 =
                (rays & 1) ? packed_enters<MIXED>(n, walk[0]->packed, floor, near_limit_f_0, far, near.data()) &
                                 earlier_lanes(n, add_0.stop)
                           : 0;
            const unsigned lanes_1 =
                (rays & 2) ? packed_enters<MIXED>(n, walk[1]->packed, floor, near_limit_f_1, far, near.data()) &
                                 earlier_lanes(n, add_1.stop)
                           : 0;
            unsigned lanes = lanes_0 | lanes_1;
            if (lanes != 0) {
                auto rays_of = [&](int l) { return (lanes_0 >> l & 1u) | (lanes_1 >> l & 1u) << 1; };
                const int next = __builtin_ctz(lanes);
                lanes &= lanes - 1;
                if (top + 3 > STACK_SIZE) return false;
                for (; lanes != 0; lanes &= ~(1u << (31 - __builtin_clz(lanes)))) {
                    const int l = 31 - __builtin_clz(lanes);
                    stack[top++] = Pending{n.child[l], n.order[l] & ~Accel::NOT_DEPTH_BOUND, rays_of(l)};
                }
                child = n.child[next];
                rays = rays_of(next);
                continue;
            }
        }
        // A ray whose stopper came up since the lane was put here goes on
        // no further below it.
        for (;;) {
            if (top == 0) return true;
            const Pending p = stack[--top];
            rays = p.rays & (static_cast<unsigned>(p.first_index < add_0.stopper) |
                             static_cast<unsigned>(p.first_index < add_1.stopper) << 1);
            if (rays == 0) continue;
            child = p.child;
            break;
        }
    }
}

}  // namespace

bool Accel::shadow_candidates(Ray& light_ray, double distance, const Object* light, Trace_Context& ctx,
                              Candidates& out) const {
    out.size = 0;
    double widen = 0.0;
    bool near_scene = false;
    if (!widening_of(light_ray, *this, widen, near_scene) || !std::isfinite(distance)) return false;
    Gatherer add(light_ray, distance, light, ctx, out);
    for (size_t i = 0; i < unbounded_objects.size(); ++i)
        if (!add(unbounded_objects[i], unbounded_shape[i], unbounded_index[i])) return false;

    if (!nodes.empty() || !listed_objects.empty()) {
        const double near_limit = add.near_limit(*this);
        const __m128 near_limit_f = _mm_set1_ps(packed_limit(near_limit));
        const Walk_Ray walk(light_ray, widen, near_scene, *this);
        bool into_tree = !nodes.empty();
        if (!listed_objects.empty()) {
            alignas(16) std::array<float, 4> near;
            const unsigned entered = walk.listed_shadow_enters(*this, near_limit, near_limit_f, near.data()) &
                                     earlier_lanes(listed_node, add.stop);
            if (tree_gate != 0 && (entered & tree_gate) == 0) into_tree = false;
            for (unsigned lanes = entered & listed_lanes & lanes_but(*this, light); lanes != 0; lanes &= lanes - 1) {
                const auto l = static_cast<size_t>(__builtin_ctz(lanes));
                if (!add(listed_objects[l], listed_shape[l], listed_index[l])) return false;
            }
        }
        if (into_tree && !(mixed_lanes ? shadow_walk<true>(*this, walk, near_limit, near_limit_f, add)
                                       : shadow_walk<false>(*this, walk, near_limit, near_limit_f, add)))
            return false;
    }
    add.finish();
    return true;
}

bool Accel::shadow_candidates(const std::array<Light_Ray, 2>& rays, Trace_Context& ctx,
                              std::array<Candidates, 2>& out) const {
    out[0].size = out[1].size = 0;
    std::array<double, 2> widen{};
    std::array<bool, 2> near_scene{};
    for (int r = 0; r < 2; ++r)
        if (!widening_of(rays[r].ray, *this, widen[r], near_scene[r]) || !std::isfinite(rays[r].distance))
            return false;
    std::array<Gatherer, 2> add{Gatherer(rays[0].ray, rays[0].distance, rays[0].light, ctx, out[0]),
                                Gatherer(rays[1].ray, rays[1].distance, rays[1].light, ctx, out[1])};
    for (size_t i = 0; i < unbounded_objects.size(); ++i)
        for (Gatherer& a : add)
            if (!a(unbounded_objects[i], unbounded_shape[i], unbounded_index[i])) return false;

    if (!nodes.empty() || !listed_objects.empty()) {
        const std::array<double, 2> near_limit{add[0].near_limit(*this), add[1].near_limit(*this)};
        const __m128 near_limit_f_0 = _mm_set1_ps(packed_limit(near_limit[0]));
        const __m128 near_limit_f_1 = _mm_set1_ps(packed_limit(near_limit[1]));
        const Walk_Ray walk_0(rays[0].ray, widen[0], near_scene[0], *this);
        const Walk_Ray walk_1(rays[1].ray, widen[1], near_scene[1], *this);
        if (!walk_0.packed.usable || !walk_1.packed.usable) return false;
        unsigned into_tree = nodes.empty() ? 0u : 3u;  // bit r: ray r walks the tree
        if (!listed_objects.empty()) {
            alignas(16) std::array<float, 4> near;
            const unsigned entered_0 = walk_0.listed_shadow_enters(*this, near_limit[0], near_limit_f_0, near.data()) &
                                       earlier_lanes(listed_node, add[0].stop);
            const unsigned entered_1 = walk_1.listed_shadow_enters(*this, near_limit[1], near_limit_f_1, near.data()) &
                                       earlier_lanes(listed_node, add[1].stop);
            if (tree_gate != 0)
                into_tree &= static_cast<unsigned>((entered_0 & tree_gate) != 0) |
                             static_cast<unsigned>((entered_1 & tree_gate) != 0) << 1;
            const unsigned lanes_0 = entered_0 & listed_lanes & lanes_but(*this, rays[0].light);
            const unsigned lanes_1 = entered_1 & listed_lanes & lanes_but(*this, rays[1].light);
            for (unsigned lanes = lanes_0 | lanes_1; lanes != 0; lanes &= lanes - 1) {
                const auto l = static_cast<size_t>(__builtin_ctz(lanes));
                if ((lanes_0 >> l & 1u) && !add[0](listed_objects[l], listed_shape[l], listed_index[l])) return false;
                if ((lanes_1 >> l & 1u) && !add[1](listed_objects[l], listed_shape[l], listed_index[l])) return false;
            }
        }
        auto walk_tree = [&](auto mixed) {
            constexpr bool MIXED = decltype(mixed)::value;
            if (into_tree == 1) return shadow_walk<MIXED>(*this, walk_0, near_limit[0], near_limit_f_0, add[0]);
            if (into_tree == 2) return shadow_walk<MIXED>(*this, walk_1, near_limit[1], near_limit_f_1, add[1]);
            if (into_tree == 3)
                return shadow_walk_pair<MIXED>(*this, {&walk_0, &walk_1}, near_limit_f_0, near_limit_f_1, add[0],
                                               add[1]);
            return true;
        };
        if (!(mixed_lanes ? walk_tree(std::true_type{}) : walk_tree(std::false_type{}))) return false;
    }
    add[0].finish();
    add[1].finish();
    return true;
}

namespace {

double largest_coordinate(const Box& b) {
    return std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.lo.z), std::fabs(b.hi.x), std::fabs(b.hi.y),
                     std::fabs(b.hi.z)});
}

// Whether the box (of a plain object's shape, all its hits) bounds some axis
// on both sides, its finite sides fitting the float nodes.
bool bounded_somewhere(const Box& b) {
    if (box_empty(b)) return false;
    bool some = false;
    for (const auto& [lo, hi] : {std::pair{b.lo.x, b.hi.x}, std::pair{b.lo.y, b.hi.y}, std::pair{b.lo.z, b.hi.z}}) {
        if (std::isnan(lo) || std::isnan(hi)) return false;
        for (const double v : {lo, hi})
            if (std::isfinite(v) && !(std::fabs(v) < COORDINATE_LIMIT)) return false;
        some = some || (std::isfinite(lo) && std::isfinite(hi));
    }
    return some;
}

// Puts the object in the next lane of the listed node.
void list(Accel& accel, Scene_Object* o, uint32_t index, const Box& box, bool depth_bound) {
    const size_t l = accel.listed_objects.size();
    accel.listed_lane_object[l] = o;
    accel.listed_objects.push_back(o);
    accel.listed_index.push_back(index);
    accel.listed_shape.push_back(direct_shape(o));
    const std::array<float, 6> sides{float_below(box.lo.x), float_below(box.lo.y), float_below(box.lo.z),
                                     float_above(box.hi.x), float_above(box.hi.y), float_above(box.hi.z)};
    for (int a = 0; a < 3; ++a) {
        accel.listed_node.box[a * 8 + l] = sides[a];
        accel.listed_node.box[a * 8 + 4 + l] = sides[a + 3];
        for (const float v : {sides[a], sides[a + 3]})
            if (std::isfinite(v)) accel.box_magnitude = std::max(accel.box_magnitude, std::fabs(double(v)));
    }
    accel.listed_node.child[l] = Accel::LEAF | static_cast<uint32_t>(l) << Accel::LEAF_SHIFT | 1u;
    accel.listed_node.order[l] = index | (depth_bound ? 0u : Accel::NOT_DEPTH_BOUND);
    accel.listed_lanes |= 1u << l;
}

// Whether some used lane of n is not depth bound. Unused lanes have empty
// boxes, which no limit lets a ray into.
bool has_unbound_lane(const Accel::Node& n) {
    for (int l = 0; l < 4; ++l)
        if (n.child[l] != Accel::LEAF && (n.order[l] & Accel::NOT_DEPTH_BOUND) != 0) return true;
    return false;
}

// Puts the box of the whole tree in the listed node's spare lane, when it
// has one: its least list place, and not depth bound if some lane of the
// root is not.
void set_tree_gate(Accel& accel) {
    const size_t l = accel.listed_objects.size();
    if (accel.nodes.empty() || l == 0 || l >= 4) return;
    const Accel::Node& root = accel.nodes[0];
    uint32_t least = 0x7fffffff, not_bound = 0;
    for (int a = 0; a < 3; ++a) {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (int k = 0; k < 4; ++k) {
            lo = std::min(lo, root.box[a * 8 + k]);
            hi = std::max(hi, root.box[a * 8 + 4 + k]);
        }
        accel.listed_node.box[a * 8 + l] = lo;
        accel.listed_node.box[a * 8 + 4 + l] = hi;
    }
    for (int k = 0; k < 4; ++k) {
        if (root.child[k] == Accel::LEAF) continue;  // unused
        least = std::min(least, root.order[k] & ~Accel::NOT_DEPTH_BOUND);
        not_bound |= root.order[k] & Accel::NOT_DEPTH_BOUND;
    }
    accel.listed_node.order[l] = least | not_bound;
    // Any child but the unused lane's mark, which the double test passes over.
    accel.listed_node.child[l] = Accel::LEAF | 1u;
    accel.tree_gate = 1u << l;
}

// The bounds within which widening_of may skip its reckoning: an origin
// within a few times the scene's size and a direction as near unit length as
// normalised vectors come out. The reckoning grows with both, so at the
// bounds it must give no widening.
void set_fast_widening(Accel& accel) {
    const double origin = 4.0 * (accel.magnitude + 1.0);
    const double reach = (origin + accel.magnitude) * 1.7320508075688772 + 1.0;
    const double room = accel.pad * 0.5 - stray_of(0.0, reach);
    double off_unit = room / (2.0 * reach + 32.0 * reach * reach) * 0.5;
    if (!(off_unit > 0.0) || !(stray_of(off_unit, reach) <= accel.pad * 0.5) ||
        !(off_unit * reach * reach < 1e-4) || !(origin <= 1e29))
        return;
    accel.fast_reach = origin;
    accel.fast_off_unit = off_unit;
    accel.near_margin = 0x1p-21 * (accel.box_magnitude + origin) + 1e-30;
}

}  // namespace

void build_accel(Scene& scene) {
    std::vector<Scene_Object*> objects;
    for (Scene_Object* o = scene.objects; o != nullptr; o = o->next_object) {
        if (o->methods != nullptr && queue_depth(o) > MAX_QUEUE_DEPTH) return;
        objects.push_back(o);
    }
    if (objects.size() > std::numeric_limits<uint32_t>::max() / 2) return;

    Accel& accel = *scene.arena.make<Accel>();
    accel.object_count = static_cast<uint32_t>(objects.size());

    // The padding scales with the bounded shapes' coordinates.
    double magnitude = 0.0;
    for (Scene_Object* o : objects) {
        if (o->methods == nullptr) continue;
        if (object_extent(o, 0.0).kind == Object_Extent::BOUNDED) magnitude = std::max(magnitude, object_magnitude(o));
    }
    accel.magnitude = magnitude;
    accel.pad = 1e-5 + 1e-6 * magnitude;

    // A few lights are tested by every ray rather than put in the tree:
    // every shadow ray ends at its light, and a light far from the rest
    // would stretch the boxes above it over empty space.
    constexpr size_t LISTED_LIGHTS = 8;
    std::vector<const Scene_Object*> lights;
    for (const Object* l = scene.light_sources; l != nullptr && lights.size() <= LISTED_LIGHTS;
         l = l->next_light_source)
        lights.push_back(l);
    if (lights.size() > LISTED_LIGHTS) lights.clear();

    accel.listed_node = empty_node();
    std::vector<Build_Prim> prims;
    for (size_t i = 0; i < objects.size(); ++i) {
        Scene_Object* o = objects[i];
        if (o->methods == nullptr) continue;
        const auto index = static_cast<uint32_t>(i);
        const Object_Extent e = object_extent(o, accel.pad);
        if (e.kind == Object_Extent::NEVER_HIT) continue;
        const bool fits =
            e.kind == Object_Extent::BOUNDED && box_finite(e.box) && largest_coordinate(e.box) < COORDINATE_LIMIT;
        const bool light = std::find(lights.begin(), lights.end(), o) != lights.end();
        if (accel.listed_objects.size() < 4) {
            if (fits && light) {
                list(accel, o, index, e.box, e.depth_bound);
                continue;
            }
            if (e.kind == Object_Extent::UNBOUNDED && direct_shape(o) != nullptr) {
                const Box slab = surface_bounds(direct_shape(o), accel.pad);
                if (bounded_somewhere(slab)) {
                    list(accel, o, index, slab, true);
                    continue;
                }
            }
        }
        if (!fits || light) {
            accel.unbounded_objects.push_back(o);
            accel.unbounded_index.push_back(index);
            accel.unbounded_shape.push_back(direct_shape(o));
            continue;
        }
        const Vector centre{(e.box.lo.x + e.box.hi.x) * 0.5, (e.box.lo.y + e.box.hi.y) * 0.5,
                            (e.box.lo.z + e.box.hi.z) * 0.5};
        prims.push_back(Build_Prim{e.box, centre, o, index, e.depth_bound});
    }
    if (prims.size() > Accel::MAX_PRIMS) return;
    if (!prims.empty()) {
        for (const Build_Prim& p : prims) accel.box_magnitude = std::max(accel.box_magnitude, largest_coordinate(p.box));
        accel.prims.reserve(prims.size());
        std::vector<Binary_Node> binary;
        binary.reserve(2 * prims.size());
        Builder builder(accel, prims, binary);
        builder.build(builder.new_nodes(1), 0, prims.size(), 0);
        accel.nodes.reserve(binary.size() / 2 + 1);
        Collapser(accel, binary).collapse_root();
        accel.nodes.shrink_to_fit();
        for (const Accel::Node& n : accel.nodes) accel.mixed_lanes = accel.mixed_lanes || has_unbound_lane(n);
    }
    set_tree_gate(accel);
    accel.listed_mixed = has_unbound_lane(accel.listed_node);
    accel.packed_margin = 0x1p-21 * accel.box_magnitude + 1e-30;
    set_fast_widening(accel);
    auto plain = [](const Shape* shape) {
        return shape != nullptr && has_fast_road(shape);
    };
    accel.pairable = std::all_of(accel.prims.begin(), accel.prims.end(),
                                 [&](const Accel::Prim& p) { return plain(p.shape); }) &&
                     std::all_of(accel.unbounded_shape.begin(), accel.unbounded_shape.end(), plain) &&
                     std::all_of(accel.listed_shape.begin(), accel.listed_shape.end(), plain);
    scene.accel = &accel;
}
