#include "render/accel/tree.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "core/vector.h"
#include "geometry/direct_hit.h"
#include "render/accel/in_parts.h"
#include "render/accel/lanes.h"

namespace accel_detail {
namespace {

constexpr size_t MAX_LEAF = 8;
constexpr uint32_t MERGED_LEAF = 3;  // prims of an inner node gathered into one leaf
constexpr int BINS = 32;
constexpr int SAH_DEPTH_LIMIT =
    48;  // deeper than this, split by count: the walks' stack stays small
constexpr double NODE_TEST_COST = 2.0;    // a four-lane node's test, in box tests
constexpr double OBJECT_TEST_COST = 4.0;  // one object's test against one box test

// The surface area of a box of floats, worked out in doubles.
double float_area(const std::array<float, 6>& b) {
    const double dx = double(b[3]) - b[0], dy = double(b[4]) - b[1], dz = double(b[5]) - b[2];
    return 2.0 * (dx * dy + dy * dz + dz * dx);
}

// A hull while the builder sweeps: a prim's box, grown by others. The
// minima and maxima are exact, so any order of growing gives the same box,
// on either road below.
#if TRACE_ACCEL_SSE2
// The three sides of each end in one register, the fourth lane held at 0.
struct Bin_Box {
    __m128 lo, hi;

    Bin_Box() = default;  // unset until a prim's box is copied in
    // Both loads stay within the box's six floats.
    explicit Bin_Box(const std::array<float, 6>& box)
        : lo(three(_mm_loadu_ps(&box[0]))),
          hi(three(_mm_shuffle_ps(_mm_loadu_ps(&box[2]), _mm_loadu_ps(&box[2]),
                                  _MM_SHUFFLE(0, 3, 2, 1)))) {}
    // The first three lanes, the fourth cleared.
    static __m128 three(__m128 v) {
        return _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
    }
    void grow(const Bin_Box& o) {
        lo = _mm_min_ps(lo, o.lo);
        hi = _mm_max_ps(hi, o.hi);
    }
    std::array<float, 6> box() const {
        alignas(16) std::array<float, 4> l, h;
        _mm_store_ps(l.data(), lo);
        _mm_store_ps(h.data(), hi);
        return {l[0], l[1], l[2], h[0], h[1], h[2]};
    }
    double area() const { return float_area(box()); }
};
#else
struct Bin_Box {
    std::array<float, 6> b;  // lo x y z, hi x y z

    Bin_Box() = default;  // unset until a prim's box is copied in
    explicit Bin_Box(const std::array<float, 6>& box) : b(box) {}
    void grow(const Bin_Box& o) {
        for (int a = 0; a < 3; ++a) {
            b[a] = std::min(b[a], o.b[a]);
            b[a + 3] = std::max(b[a + 3], o.b[a + 3]);
        }
    }
    std::array<float, 6> box() const { return b; }
    double area() const { return float_area(b); }
};
#endif

// Where the builder sorts a prim along an axis: the middle of its box.
inline float centre_of(const Build_Prim& p, int axis) {
    return (p.box[axis] + p.box[axis + 3]) * 0.5f;
}
inline std::array<float, 6> centre_box(const Build_Prim& p) {
    const float x = centre_of(p, 0), y = centre_of(p, 1), z = centre_of(p, 2);
    return {x, y, z, x, y, z};
}

// Subtrees of at least this many prims may be built on threads of their own.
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
            centre_hull = Bin_Box(centre_box(p));
            empty = false;
        } else {
            hull.grow(Bin_Box(p.box));
            centre_hull.grow(Bin_Box(centre_box(p)));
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

// The centres of a node's prims binned along one axis; a bin's box is set
// by its first prim, so only bins that hold some are touched.
struct Axis_Bins {
    float lo = 0.0f;
    float scale = 0.0f;  // bins per unit along the axis
    uint32_t used = 0;   // bit b: bin b holds a prim
    std::array<uint32_t, BINS> counts;
    std::array<Bin_Box, BINS> boxes;

    static int bin_of(float c, float lo, float scale) {
        const int b = static_cast<int>((c - lo) * scale);
        return std::clamp(b, 0, BINS - 1);
    }
    __attribute__((always_inline)) void add(float centre, const std::array<float, 6>& box) {
        const int b = bin_of(centre, lo, scale);
        if (used >> b & 1u) {
            counts[b]++;
            boxes[b].grow(Bin_Box(box));
        } else {
            used |= 1u << b;
            counts[b] = 1;
            boxes[b] = Bin_Box(box);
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

// Nodes as the builder makes them, in blocks that never move: no copy of
// the whole array while it grows, nor a doubled capacity left over. Places
// run from 0 in the order the nodes were added. The blocks are pages of
// their own, given back to the system as soon as their nodes are taken, so
// that the nodes are held about once while they move to their final array.
class Node_Blocks {
  public:
    static constexpr size_t BLOCK = 4096;
    static constexpr size_t BLOCK_BYTES = BLOCK * sizeof(Accel::Node);

    Node_Blocks() = default;
    Node_Blocks(const Node_Blocks&) = delete;
    Node_Blocks& operator=(const Node_Blocks&) = delete;
    ~Node_Blocks() {
        for (size_t b = 0; b < blocks_.size(); ++b) give_back(b);
    }

    size_t size() const { return size_; }
    Accel::Node& operator[](size_t i) { return blocks_[i / BLOCK][i % BLOCK]; }
    uint32_t push_back(const Accel::Node& n) {
        if (size_ % BLOCK == 0) {
            blocks_.reserve(blocks_.size() + 1);
            void* pages = mmap(nullptr, BLOCK_BYTES, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED) throw std::bad_alloc();
            blocks_.push_back(static_cast<Accel::Node*>(pages));
        }
        ::new (&(*this)[size_]) Accel::Node(n);
        return static_cast<uint32_t>(size_++);
    }
    // Appends the nodes of other, their inner children moved by the place
    // the first takes here, and empties other block by block.
    void take(Node_Blocks& other) {
        const auto offset = static_cast<uint32_t>(size_);
        for (size_t i = 0; i < other.size_; ++i) {
            Accel::Node n = other[i];
            for (uint32_t& c : n.child)
                if ((c & Accel::LEAF) == 0) c += offset;
            push_back(n);
            if ((i + 1) % BLOCK == 0) other.give_back(i / BLOCK);
        }
        other.clear();
    }
    // Moves the nodes into out, whose capacity is then their number.
    void move_to(std::vector<Accel::Node>& out) {
        out.clear();
        out.shrink_to_fit();
        out.reserve(size_);
        for (size_t i = 0; i < size_; ++i) {
            out.push_back((*this)[i]);
            if ((i + 1) % BLOCK == 0) give_back(i / BLOCK);
        }
        clear();
    }

  private:
    void give_back(size_t b) {
        if (blocks_[b] != nullptr) munmap(blocks_[b], BLOCK_BYTES);
        blocks_[b] = nullptr;
    }
    void clear() {
        for (size_t b = 0; b < blocks_.size(); ++b) give_back(b);
        blocks_.clear();
        size_ = 0;
    }

    std::vector<Accel::Node*> blocks_;
    size_t size_ = 0;
};

// A two-way split the builder has worked out: the prims from begin to end,
// their hull, and where they divide (middle 0: they stay one leaf).
struct Split {
    size_t begin = 0, end = 0, middle = 0;
    std::array<float, 6> box{};
    uint32_t first_index = 0;
    bool depth_bound = true;
    int depth = 0;

    bool inner() const { return middle != 0; }
    size_t size() const { return end - begin; }
};

// The builder goes straight to the nodes of four: a node takes the two
// halves of its prims' split and splits the widest part that splits again,
// until it holds four; each part of more than MERGED_LEAF prims that still
// splits becomes a node below, the rest leaves. Nodes are placed root first,
// each node's lanes' nodes after it in lane order (whatever thread built
// them), so the tree and its layout are the same for any number of threads.
class Builder {
  public:
    explicit Builder(Build_Prims& prims) : prims_(prims) {}

    void build_root(Node_Blocks& nodes, unsigned threads) {
        const Split root = split(0, prims_.size(), 0, threads);
        if (!root.inner()) {
            nodes.push_back(empty_node());
            std::array<Split, 4> lanes{root};
            fill(nodes[0], lanes, 1, {leaf(root)});
            return;
        }
        build(nodes, root, threads);
    }

  private:
    static uint32_t leaf(const Split& s) {
        return Accel::LEAF | static_cast<uint32_t>(s.begin) << Accel::LEAF_SHIFT |
               static_cast<uint32_t>(s.size());
    }

    static void fill(Accel::Node& n, const std::array<Split, 4>& lanes, size_t count,
                     const std::array<uint32_t, 4>& children) {
        for (size_t l = 0; l < count; ++l) {
            const Split& s = lanes[l];
            for (int a = 0; a < 3; ++a) {
                n.box[a * 8 + l] = s.box[a];
                n.box[a * 8 + 4 + l] = s.box[a + 3];
            }
            n.child[l] = children[l];
            n.order[l] = s.first_index | (s.depth_bound ? 0u : Accel::NOT_DEPTH_BOUND);
        }
    }

    static bool opens(const Split& s) { return s.inner() && s.size() > MERGED_LEAF; }

    // Appends the node of the inner split s, and the nodes below it, to
    // nodes; returns its place.
    uint32_t build(Node_Blocks& nodes, const Split& s, unsigned threads) {
        std::array<Split, 4> lanes;
        size_t count = 2;
        lanes[0] = split(s.begin, s.middle, s.depth + 1, threads);
        lanes[1] = split(s.middle, s.end, s.depth + 1, threads);
        while (count < 4) {
            int widest = -1;
            double widest_area = -1.0;
            for (size_t i = 0; i < count; ++i) {
                const double area = float_area(lanes[i].box);
                if (lanes[i].inner() && area > widest_area) {
                    widest_area = area;
                    widest = static_cast<int>(i);
                }
            }
            if (widest < 0) break;
            const Split opened = lanes[static_cast<size_t>(widest)];
            lanes[static_cast<size_t>(widest)] =
                split(opened.begin, opened.middle, opened.depth + 1, threads);
            lanes[count++] = split(opened.middle, opened.end, opened.depth + 1, threads);
        }
        std::sort(lanes.begin(), lanes.begin() + static_cast<std::ptrdiff_t>(count),
                  [](const Split& a, const Split& b) { return a.first_index < b.first_index; });

        const uint32_t place = nodes.push_back(empty_node());
        std::array<uint32_t, 4> children{};
        for (size_t l = 0; l < count; ++l)
            if (!opens(lanes[l])) children[l] = leaf(lanes[l]);
        if (threads < 2 || s.size() < PARALLEL_PRIMS) {
            for (size_t l = 0; l < count; ++l)
                if (opens(lanes[l])) children[l] = build(nodes, lanes[l], 1);
        } else {
            build_apart(nodes, lanes, count, s.size(), threads, children);
        }
        fill(nodes[place], lanes, count, children);
        return place;
    }

    // The lanes' subtrees each on a thread of its own, the threads shared
    // by size, each into nodes of its own, then appended in lane order.
    void build_apart(Node_Blocks& nodes, const std::array<Split, 4>& lanes, size_t count,
                     size_t total, unsigned threads, std::array<uint32_t, 4>& children) {
        std::array<Node_Blocks, 4> apart;
        std::array<std::exception_ptr, 4> failed;
        std::vector<std::thread> workers;
        auto run = [&](size_t l, unsigned share) {
            try {
                build(apart[l], lanes[l], share);
            } catch (...) {
                failed[l] = std::current_exception();
            }
        };
        size_t mine = count;  // the lane this thread builds itself
        for (size_t l = 0; l < count; ++l) {
            if (!opens(lanes[l])) continue;
            const auto share =
                std::max(1u, static_cast<unsigned>(threads * lanes[l].size() / total));
            if (mine == count) {
                mine = l;
                continue;
            }
            try {
                workers.emplace_back(run, l, share);
            } catch (...) {  // no thread to be had: this one builds it
                run(l, share);
            }
        }
        if (mine < count)
            run(mine, std::max(1u, static_cast<unsigned>(threads * lanes[mine].size() / total)));
        for (std::thread& w : workers) w.join();
        for (const std::exception_ptr& f : failed)
            if (f) std::rethrow_exception(f);
        for (size_t l = 0; l < count; ++l) {
            if (!opens(lanes[l])) continue;
            children[l] = static_cast<uint32_t>(nodes.size());
            nodes.take(apart[l]);
        }
    }

    // Scans the prims from begin to end and splits them, on up to `threads`
    // threads.
    Split split(size_t begin, size_t end, int depth, unsigned threads) {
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
        Split s;
        s.begin = begin;
        s.end = end;
        s.box = scan.hull.box();
        s.depth_bound = scan.depth_bound;
        s.first_index = scan.first_index;
        s.depth = depth;
        if (count >= 2) {
            size_t middle = 0;
            if (depth < SAH_DEPTH_LIMIT) middle = sah_split(begin, end, scan, parts);
            if (middle == 0 && count > MAX_LEAF) middle = count_split(begin, end, scan);
            s.middle = middle;
        }
        return s;
    }

    // The split of least surface-area cost over binned centres; 0 when a
    // leaf is cheaper or none fits. Leaves of one prim are welcome: a box
    // test costs much less than a shape's.
    size_t sah_split(size_t begin, size_t end, const Node_Scan& scan, unsigned parts) {
        const size_t count = end - begin;
        const std::array<float, 6> centres = scan.centre_hull.box();
        // The three axes' bins, filled in one pass over the prims.
        std::array<Axis_Bins, 3> empty_bins;
        std::array<bool, 3> split_along{};
        for (int a = 0; a < 3; ++a) {
            const float extent = centres[a + 3] - centres[a];
            split_along[a] = extent > 0.0f;
            empty_bins[a].lo = centres[a];
            empty_bins[a].scale = split_along[a] ? BINS / extent : 0.0f;
        }
        auto fill_bins = [&](std::array<Axis_Bins, 3>& bins, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const Build_Prim& p = prims_[i];
                for (int a = 0; a < 3; ++a)
                    if (split_along[a]) bins[a].add(centre_of(p, a), p.box);
            }
        };
        std::array<Axis_Bins, 3> bins = empty_bins;
        if (parts == 1) {
            fill_bins(bins, begin, end);
        } else {
            std::vector<std::array<Axis_Bins, 3>> runs(parts, empty_bins);
            in_parts(parts, begin, end,
                     [&](unsigned k, size_t from, size_t to) { fill_bins(runs[k], from, to); });
            for (const std::array<Axis_Bins, 3>& run : runs)
                for (int a = 0; a < 3; ++a) bins[a].add(run[a]);
        }
        // A split between bins b - 1 and b costs the area of each side's
        // hull times its prims. The splits between two bins that hold prims
        // all cost the same, and the first of them (just after the lower
        // bin) is the one a sweep over every b keeps: only those are asked.
        double best_cost = HUGE_VAL;
        int best_bin = -1, best_axis = 0;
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
        const double area = scan.hull.area();
        const double leaf_cost = OBJECT_TEST_COST * static_cast<double>(count);
        const double split_cost = NODE_TEST_COST + OBJECT_TEST_COST * best_cost / area;
        if (count <= MAX_LEAF && (!(area > 0.0) || leaf_cost <= split_cost)) return 0;
        const float lo = bins[best_axis].lo, scale = bins[best_axis].scale;
        const int a = best_axis;
        auto first_right = std::partition(
            prims_.begin() + static_cast<std::ptrdiff_t>(begin),
            prims_.begin() + static_cast<std::ptrdiff_t>(end), [&](const Build_Prim& p) {
                return Axis_Bins::bin_of(centre_of(p, a), lo, scale) < best_bin;
            });
        return static_cast<size_t>(first_right - prims_.begin());
    }

    // Halves by count along the widest spread of centres.
    size_t count_split(size_t begin, size_t end, const Node_Scan& scan) {
        const std::array<float, 6> centres = scan.centre_hull.box();
        int axis = 0;
        float widest = -1.0f;
        for (int a = 0; a < 3; ++a) {
            const float extent = centres[a + 3] - centres[a];
            if (extent > widest) {
                widest = extent;
                axis = a;
            }
        }
        const size_t middle = begin + (end - begin) / 2;
        std::nth_element(prims_.begin() + static_cast<std::ptrdiff_t>(begin),
                         prims_.begin() + static_cast<std::ptrdiff_t>(middle),
                         prims_.begin() + static_cast<std::ptrdiff_t>(end),
                         [axis](const Build_Prim& p, const Build_Prim& q) {
                             return centre_of(p, axis) < centre_of(q, axis);
                         });
        return middle;
    }

    Build_Prims& prims_;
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

void build_tree(Accel& accel, Build_Prims& prims, const std::vector<Scene_Object*>& objects,
                unsigned threads) {
    threads = std::max(threads, 1u);
    Node_Blocks nodes;
    Builder(prims).build_root(nodes, threads);
    // What the leaves keep of the prims, in leaf order, written over the
    // prims' first pages (each entry before the prims not yet read), the
    // rest given back: then the nodes and the leaves' prims take their
    // final arrays.
    const size_t count = prims.size();
    std::byte* leaf_order = reinterpret_cast<std::byte*>(prims.begin());
    for (size_t i = 0; i < count; ++i) {
        Build_Prim p;
        std::memcpy(&p, leaf_order + i * sizeof(Build_Prim), sizeof p);
        const uint64_t entry = p.index | uint64_t{p.kind} << 32;
        std::memcpy(leaf_order + i * sizeof entry, &entry, sizeof entry);
    }
    leaf_order = prims.keep_bytes(count * sizeof(uint64_t));
    nodes.move_to(accel.nodes);
    accel.prims.resize(count);
    const unsigned parts = count >= PARALLEL_SCAN ? threads : 1;
    in_parts(parts, 0, count, [&](unsigned, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            uint64_t entry;
            std::memcpy(&entry, leaf_order + i * sizeof entry, sizeof entry);
            const auto index = static_cast<uint32_t>(entry);
            const auto kind = static_cast<uint8_t>(entry >> 32);
            accel.prims[i] = {objects[index], direct_shape(objects[index]), index, kind};
        }
    });
    prims.release();
}

Build_Prims::Build_Prims(size_t count) : size_(count) {
    if (count == 0) return;
    mapped_ = count * sizeof(Build_Prim);
    void* pages =
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    pages_ = static_cast<std::byte*>(pages);
}

void Build_Prims::give_back_after(size_t bytes) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t kept = (bytes + page - 1) / page * page;
    if (kept >= mapped_) return;
    munmap(pages_ + kept, mapped_ - kept);
    mapped_ = kept;
}

void Build_Prims::shrink(size_t count) {
    if (count >= size_) return;
    size_ = count;
    give_back_after(count * sizeof(Build_Prim));
}

std::byte* Build_Prims::keep_bytes(size_t bytes) {
    size_ = 0;
    give_back_after(bytes);
    return pages_;
}

void Build_Prims::release() {
    if (pages_ != nullptr && mapped_ != 0) munmap(pages_, mapped_);
    pages_ = nullptr;
    mapped_ = size_ = 0;
}

}  // namespace accel_detail
