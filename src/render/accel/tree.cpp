#include "render/accel/tree.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <thread>

#include "core/vector.h"
#include "geometry/direct_hit.h"
#include "render/accel/in_parts.h"

namespace accel_detail {
namespace {

constexpr size_t MAX_LEAF = 8;
constexpr uint32_t MERGED_LEAF = 3;  // prims of an inner node gathered into one leaf
constexpr int BINS = 32;
constexpr int SAH_DEPTH_LIMIT =
    48;  // deeper than this, split by count: the walks' stack stays small
constexpr double NODE_TEST_COST = 2.0;    // a four-lane node's test, in box tests
constexpr double OBJECT_TEST_COST = 4.0;  // one object's test against one box test

double surface_area(const Box& b) {
    const double dx = b.hi.x - b.lo.x, dy = b.hi.y - b.lo.y, dz = b.hi.z - b.lo.z;
    return 2.0 * (dx * dy + dy * dz + dz * dx);
}

// A bin's hull while the builder sweeps: a prim's box, grown by others. The
// minima and maxima are exact, so any order of growing gives box_hull's box.
struct Bin_Box {
    double lo_x, lo_y, lo_z, hi_x, hi_y, hi_z;

    Bin_Box() = default;  // unset until a prim's box is copied in
    explicit Bin_Box(const Box& b)
        : lo_x(b.lo.x), lo_y(b.lo.y), lo_z(b.lo.z), hi_x(b.hi.x), hi_y(b.hi.y), hi_z(b.hi.z) {}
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

// Subtrees of at least this many prims may be built on a thread of their own.
constexpr size_t PARALLEL_PRIMS = 8192;

// Nodes of at least this many prims have their prims scanned on several threads.
constexpr size_t PARALLEL_SCAN = 65536;

// What one pass over a node's prims gathers.
struct Node_Scan {
    Bin_Box hull, centre_hull;
    bool depth_bound = true;
    uint32_t first_index = std::numeric_limits<uint32_t>::max();
    bool empty = true;

    void add(const Build_Prim& p) {
        if (empty) {
            hull = Bin_Box(p.box);
            centre_hull = Bin_Box(box_of_point(p.centre));
            empty = false;
        } else {
            hull.grow(p.box);
            centre_hull.grow(box_of_point(p.centre));
        }
        first_index = std::min(first_index, p.index);
        depth_bound = depth_bound && p.depth_bound;
    }
    void add(const Node_Scan& o) {
        if (o.empty) return;
        if (empty) {
            *this = o;
            return;
        }
        hull.grow(o.hull);
        centre_hull.grow(o.centre_hull);
        first_index = std::min(first_index, o.first_index);
        depth_bound = depth_bound && o.depth_bound;
    }
};

// The centres of a node's prims binned along each axis; a bin's box is set
// by its first prim, so only bins that hold some are touched.
struct Axis_Bins {
    double lo = 0.0, extent = 0.0;
    uint32_t used = 0;  // bit b: bin b holds a prim
    std::array<size_t, BINS> counts;
    std::array<Bin_Box, BINS> boxes;

    static int bin_of(double c, double lo, double extent) {
        const int b = static_cast<int>((c - lo) / extent * BINS);
        return std::clamp(b, 0, BINS - 1);
    }
    __attribute__((always_inline)) void add(double centre, const Box& prim_box) {
        const int b = bin_of(centre, lo, extent);
        if (used >> b & 1u) {
            counts[b]++;
            boxes[b].grow(prim_box);
        } else {
            used |= 1u << b;
            counts[b] = 1;
            boxes[b] = Bin_Box(prim_box);
        }
    }
    // Another run's bins of the same axis: the boxes' sides are minima and
    // maxima, the same in any order.
    void add(const Axis_Bins& o) {
        for (uint32_t m = o.used; m != 0; m &= m - 1) {
            const int b = __builtin_ctz(m);
            if (used >> b & 1u) {
                counts[b] += o.counts[b];
                boxes[b].grow(o.boxes[b]);
            } else {
                used |= 1u << b;
                counts[b] = o.counts[b];
                boxes[b] = o.boxes[b];
            }
        }
    }
};
static_assert(BINS <= 32);

// Every subtree has a place of its own in the node array, wherever it is
// built: a subtree of n prims holds at most 2n - 1 nodes, its root first,
// the two children of a node side by side after it, the left child's
// nodes below it next and the right child's after those. Its prims take
// their places from the leaves, left to right. So threads building apart
// write apart, and the tree is the same for any number of them.
class Builder {
  public:
    Builder(std::vector<Build_Prim>& prims, std::vector<Binary_Node>& nodes,
            std::vector<Accel::Prim>& out)
        : prims_(prims), nodes_(nodes), out_(out) {}

    // Fills node with the prims from begin to end, the nodes below it from
    // below on; on up to `threads` threads.
    void build(uint32_t node, size_t begin, size_t end, int depth, uint32_t below,
               unsigned threads) {
        // Every node holds a prim at least.
        const size_t count = end - begin;
        const unsigned parts = count >= PARALLEL_SCAN ? threads : 1;
        Node_Scan scan;
        if (parts == 1) {
            for (size_t i = begin; i < end; ++i) scan.add(prims_[i]);
        } else {
            std::vector<Node_Scan> scans(parts);
            in_parts(parts, begin, end, [&](unsigned k, size_t from, size_t to) {
                for (size_t i = from; i < to; ++i) scans[k].add(prims_[i]);
            });
            for (const Node_Scan& part : scans) scan.add(part);
        }
        const Box box = scan.hull.box(), centres = scan.centre_hull.box();
        Binary_Node& n = nodes_[node];
        n.box = {float_below(box.lo.x), float_below(box.lo.y), float_below(box.lo.z),
                 float_above(box.hi.x), float_above(box.hi.y), float_above(box.hi.z)};
        n.depth_bound = scan.depth_bound;
        n.first_index = scan.first_index;
        n.size = static_cast<uint32_t>(count);

        size_t middle = 0;
        int axis = 0;
        if (count >= 2) {
            if (depth < SAH_DEPTH_LIMIT) middle = sah_split(begin, end, box, centres, axis, parts);
            if (middle == 0 && count > MAX_LEAF) middle = count_split(begin, end, centres, axis);
        }
        if (middle == 0) {
            make_leaf(n, begin, end);
            return;
        }
        const uint32_t left = below;
        n.first = left;
        // The left child's nodes below it, 2 (middle - begin) - 2 at most, then the right one's.
        const uint32_t left_below = left + 2;
        const auto right_below = static_cast<uint32_t>(left_below + 2 * (middle - begin) - 2);
        if (threads < 2 || count < PARALLEL_PRIMS) {
            build(left, begin, middle, depth + 1, left_below, 1);
            build(left + 1, middle, end, depth + 1, right_below, 1);
            return;
        }
        const unsigned left_threads = threads / 2;
        std::exception_ptr failed;
        std::thread worker([&] {
            try {
                build(left, begin, middle, depth + 1, left_below, left_threads);
            } catch (...) {
                failed = std::current_exception();
            }
        });
        try {
            build(left + 1, middle, end, depth + 1, right_below, threads - left_threads);
        } catch (...) {
            worker.join();
            throw;
        }
        worker.join();
        if (failed) std::rethrow_exception(failed);
    }

  private:
    void make_leaf(Binary_Node& n, size_t begin, size_t end) {
        n.first = static_cast<uint32_t>(begin);
        n.count = static_cast<uint16_t>(end - begin);
        for (size_t i = begin; i < end; ++i)
            out_[i] = {prims_[i].object, direct_shape(prims_[i].object), prims_[i].index,
                       prims_[i].kind};
    }

    // The split of least surface-area cost over binned centres; 0 when a
    // leaf is cheaper or none fits. Leaves of one prim are welcome: a box
    // test costs much less than a shape's.
    size_t sah_split(size_t begin, size_t end, const Box& box, const Box& centres, int& best_axis,
                     unsigned parts) {
        const size_t count = end - begin;
        // The three axes' bins, filled in one pass over the prims.
        std::array<Axis_Bins, 3> empty_bins;
        for (int a = 0; a < 3; ++a) {
            empty_bins[a].lo = axis_of(centres.lo, a);
            empty_bins[a].extent = axis_of(centres.hi, a) - empty_bins[a].lo;
        }
        const std::array<bool, 3> split_along{
            empty_bins[0].extent > 0.0, empty_bins[1].extent > 0.0, empty_bins[2].extent > 0.0};
        auto fill = [&](std::array<Axis_Bins, 3>& bins, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const Build_Prim& p = prims_[i];
                if (split_along[0]) bins[0].add(p.centre.x, p.box);
                if (split_along[1]) bins[1].add(p.centre.y, p.box);
                if (split_along[2]) bins[2].add(p.centre.z, p.box);
            }
        };
        std::array<Axis_Bins, 3> bins = empty_bins;
        if (parts == 1) {
            fill(bins, begin, end);
        } else {
            std::vector<std::array<Axis_Bins, 3>> runs(parts, empty_bins);
            in_parts(parts, begin, end,
                     [&](unsigned k, size_t from, size_t to) { fill(runs[k], from, to); });
            for (const std::array<Axis_Bins, 3>& run : runs)
                for (int a = 0; a < 3; ++a) bins[a].add(run[a]);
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
                const double cost =
                    left.area() * static_cast<double>(left_count) + right_cost[j + 1];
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
        const double lo = axis_of(centres.lo, best_axis),
                     extent = axis_of(centres.hi, best_axis) - lo;
        auto first_right = std::partition(
            prims_.begin() + static_cast<std::ptrdiff_t>(begin),
            prims_.begin() + static_cast<std::ptrdiff_t>(end), [&](const Build_Prim& p) {
                return Axis_Bins::bin_of(axis_of(p.centre, best_axis), lo, extent) < best_bin;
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

    std::vector<Build_Prim>& prims_;
    std::vector<Binary_Node>& nodes_;
    std::vector<Accel::Prim>& out_;
};

double node_area(const Binary_Node& n) {
    const double dx = double(n.box[3]) - n.box[0], dy = double(n.box[4]) - n.box[1],
                 dz = double(n.box[5]) - n.box[2];
    return 2.0 * (dx * dy + dy * dz + dz * dx);
}

// The two-child nodes one four-child node takes, without a heap allocation.
struct Lanes {
    std::array<uint32_t, 4> at{};
    size_t count = 0;

    Lanes(std::initializer_list<uint32_t> first) {
        for (uint32_t v : first) push_back(v);
    }
    void push_back(uint32_t v) { at[count++] = v; }
    size_t size() const { return count; }
    uint32_t& operator[](size_t i) { return at[i]; }
    uint32_t operator[](size_t i) const { return at[i]; }
    uint32_t* begin() { return at.data(); }
    uint32_t* end() { return at.data() + count; }
};

// Gathers the two-child tree into nodes of four: each node takes its two
// children and opens the largest inner one among them until it holds four.
class Collapser {
  public:
    Collapser(Accel& accel, const std::vector<Binary_Node>& binary)
        : accel_(accel), binary_(binary) {}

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
        Lanes lanes{binary_[inner].first, binary_[inner].first + 1};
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
        std::sort(lanes.begin(), lanes.end(), [&](uint32_t a, uint32_t b) {
            return binary_[a].first_index < binary_[b].first_index;
        });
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

    void fill(uint32_t place, const Lanes& lanes) {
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

}  // namespace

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

void build_tree(Accel& accel, std::vector<Build_Prim>& prims, unsigned threads) {
    accel.prims.resize(prims.size());
    std::vector<Binary_Node> binary(2 * prims.size() - 1);
    Builder(prims, binary, accel.prims).build(0, 0, prims.size(), 0, 1, std::max(threads, 1u));
    std::vector<Build_Prim>().swap(prims);  // their memory serves the four-child nodes
    accel.nodes.reserve(binary.size() / 2 + 1);
    Collapser(accel, binary).collapse_root();
    accel.nodes.shrink_to_fit();
}

}  // namespace accel_detail
