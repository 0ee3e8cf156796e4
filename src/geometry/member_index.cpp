#include "geometry/member_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "geometry/miss_counts.h"
#include "geometry/object.h"
#include "geometry/shape.h"
#include "geometry/triangle.h"

namespace {

bool has_nan(const Box& b) {
    for (int a = 0; a < 3; ++a)
        if (std::isnan(axis_of(b.lo, a)) || std::isnan(axis_of(b.hi, a))) return true;
    return false;
}

// Where the object's inside test may be true: inside every bounding shape
// and inside its shape, or one of its members.
Box object_inside_box(const Scene_Object* object, double pad) {
    Box b = box_everything();
    for (const Shape* s = object->bounding_shapes; s != nullptr; s = s->next_shape)
        b = box_overlap(b, inside_bounds(s, pad));
    if (object->kind == OBJECT_KIND) {
        const Shape* shape = static_cast<const Object*>(object)->shape;
        return shape != nullptr ? box_overlap(b, inside_bounds(shape, pad)) : Box{};
    }
    if (object->kind == COMPOSITE_KIND) {
        Box members;
        for (const Scene_Object* m = static_cast<const Composite*>(object)->objects; m != nullptr;
             m = m->next_object)
            members = box_hull(members, object_inside_box(m, pad));
        return box_overlap(b, members);
    }
    return box_everything();
}

Box member_inside_box(const Record* member, Member_Index::Members kind, double pad) {
    const Box b = kind == Member_Index::Members::SHAPES
                      ? inside_bounds(static_cast<const Shape*>(member), pad)
                      : object_inside_box(static_cast<const Scene_Object*>(member), pad);
    return has_nan(b) ? box_everything() : b;
}

// How far the sphere test's hit points can stray from the surface for a ray
// off_unit from unit length reaching reach from the origin: the boxes' pad
// covers it up to half the pad.
double stray_of(double off_unit, double reach) {
    constexpr double EPSILON = std::numeric_limits<double>::epsilon();
    return 64.0 * EPSILON * reach * reach + off_unit * (2.0 * reach + 32.0 * reach * reach) +
           1e-12 * reach;
}

double largest_coordinate(const Box& b) {
    return std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.lo.z), std::fabs(b.hi.x),
                     std::fabs(b.hi.y), std::fabs(b.hi.z)});
}

struct Build_Item {
    Box box;
    Vector centre;
    uint32_t place;
};

constexpr size_t LEAF_SIZE = 4;  // at most the lanes of a packed test

}  // namespace

void sort_places(uint32_t* places, size_t n) {
    if (n > 24) {
        std::sort(places, places + n);
        return;
    }
    for (size_t i = 1; i < n; ++i) {
        const uint32_t p = places[i];
        size_t j = i;
        for (; j > 0 && places[j - 1] > p; --j) places[j] = places[j - 1];
        places[j] = p;
    }
}

namespace {

double half_area(const Box& b) {
    const double x = b.hi.x - b.lo.x, y = b.hi.y - b.lo.y, z = b.hi.z - b.lo.z;
    return x * y + y * z + z * x;
}

// Where to split items[begin, end): by the surface areas of the halves in
// sixteen bins of the centres along their widest axis, or at the median
// where that finds nothing or the tree has grown deep (below depth 48 a
// median split keeps the tree under 80 levels for any list).
size_t split_items(std::vector<Build_Item>& items, size_t begin, size_t end, int depth) {
    Box centres;
    for (size_t i = begin; i < end; ++i) centres = box_hull(centres, box_of_point(items[i].centre));
    int axis = 0;
    double widest = -1.0;
    for (int a = 0; a < 3; ++a) {
        const double w = axis_of(centres.hi, a) - axis_of(centres.lo, a);
        if (w > widest) {
            widest = w;
            axis = a;
        }
    }
    const auto first = items.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = items.begin() + static_cast<std::ptrdiff_t>(end);
    const double lo = axis_of(centres.lo, axis);
    if (depth < 48 && widest > 0.0 && std::isfinite(widest)) {
        constexpr int BINS = 16;
        std::array<Box, BINS> bin_box{};
        std::array<size_t, BINS> bin_count{};
        auto bin_of = [&](const Build_Item& item) {
            const int b = static_cast<int>((axis_of(item.centre, axis) - lo) / widest * BINS);
            return std::clamp(b, 0, BINS - 1);
        };
        for (size_t i = begin; i < end; ++i) {
            const int b = bin_of(items[i]);
            bin_box[b] = box_hull(bin_box[b], items[i].box);
            ++bin_count[b];
        }
        std::array<double, BINS> right_cost{};
        Box right;
        size_t right_n = 0;
        for (int b = BINS - 1; b > 0; --b) {
            right = box_hull(right, bin_box[b]);
            right_n += bin_count[b];
            right_cost[b] = half_area(right) * static_cast<double>(right_n);
        }
        Box left;
        size_t left_n = 0;
        int best = -1;
        double best_cost = HUGE_VAL;
        for (int b = 1; b < BINS; ++b) {
            left = box_hull(left, bin_box[b - 1]);
            left_n += bin_count[b - 1];
            if (left_n == 0 || left_n == end - begin) continue;
            const double cost = half_area(left) * static_cast<double>(left_n) + right_cost[b];
            if (cost < best_cost) {
                best_cost = cost;
                best = b;
            }
        }
        if (best > 0) {
            const auto middle = std::partition(
                first, last, [&](const Build_Item& item) { return bin_of(item) < best; });
            const auto at = static_cast<size_t>(middle - items.begin());
            if (at > begin && at < end) return at;
        }
    }
    const size_t middle = begin + (end - begin) / 2;
    std::nth_element(first, items.begin() + static_cast<std::ptrdiff_t>(middle), last,
                     [axis](const Build_Item& a, const Build_Item& b) {
                         return axis_of(a.centre, axis) < axis_of(b.centre, axis);
                     });
    return middle;
}

}  // namespace

void Member_Index::Tree::build(const std::vector<Box>& boxes, const std::vector<uint32_t>& places) {
    pairs.clear();
    leaf_places.clear();
    leaf_boxes.clear();
    empty = places.empty();
    if (empty) return;
    std::vector<Build_Item> items;
    items.reserve(places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        const Box& b = boxes[i];
        magnitude = std::max(magnitude, largest_coordinate(b));
        items.push_back(
            {b,
             {(b.lo.x + b.hi.x) * 0.5, (b.lo.y + b.hi.y) * 0.5, (b.lo.z + b.hi.z) * 0.5},
             places[i]});
    }
    // A child's place and count (a leaf) or its pair's place; slot: where to
    // write them.
    struct Task {
        size_t begin, end;
        int depth;
        uint32_t* place;
        uint32_t* count;
        Node* box;
    };
    auto hull_of = [&](size_t begin, size_t end) {
        Box hull;
        for (size_t i = begin; i < end; ++i) hull = box_hull(hull, items[i].box);
        return hull;
    };
    const Box all = hull_of(0, items.size());
    root_box.lo = {all.lo.x, all.lo.y, all.lo.z};
    root_box.hi = {all.hi.x, all.hi.y, all.hi.z};
    // Pairs are added while tasks point into them: reserve them all first
    // (a tree of n leaves of at least one item has at most n - 1 pairs).
    pairs.reserve(items.size());
    std::vector<Task> tasks{{0, items.size(), 0, &root_place, &root_count, nullptr}};
    while (!tasks.empty()) {
        const Task t = tasks.back();
        tasks.pop_back();
        if (t.end - t.begin <= LEAF_SIZE) {
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(t.begin),
                      items.begin() + static_cast<std::ptrdiff_t>(t.end),
                      [](const Build_Item& a, const Build_Item& b) { return a.place < b.place; });
            *t.place = static_cast<uint32_t>(leaf_places.size());
            *t.count = static_cast<uint32_t>(t.end - t.begin);
            for (size_t i = t.begin; i < t.end; ++i) {
                leaf_places.push_back(items[i].place);
                const Box& b = items[i].box;
                leaf_boxes.push_back({{b.lo.x, b.lo.y, b.lo.z}, {b.hi.x, b.hi.y, b.hi.z}});
            }
            continue;
        }
        const size_t middle = split_items(items, t.begin, t.end, t.depth);
        *t.place = static_cast<uint32_t>(pairs.size());
        *t.count = 0;
        Pair& pair = pairs.emplace_back();
        const std::array<std::pair<size_t, size_t>, 2> halves{{{t.begin, middle}, {middle, t.end}}};
        for (int c = 0; c < 2; ++c) {
            const Box b = hull_of(halves[c].first, halves[c].second);
            for (int a = 0; a < 3; ++a) {
                pair.lo[a][c] = axis_of(b.lo, a);
                pair.hi[a][c] = axis_of(b.hi, a);
            }
            tasks.push_back({halves[c].first, halves[c].second, t.depth + 1, &pair.place[c],
                             &pair.count[c], nullptr});
        }
    }
    build_quads();
}

// Each quad takes a pair's two children and opens the largest of them that
// are pairs in turn until it holds four.
void Member_Index::Tree::build_quads() {
    quads.clear();
    leaves4.clear();
    if (empty || root_count > 0) return;
    struct Child {
        uint32_t place, count;
        std::array<double, 3> lo, hi;
    };
    auto children_of = [&](uint32_t pair, std::vector<Child>& out) {
        const Pair& p = pairs[pair];
        for (int c = 0; c < 2; ++c)
            out.push_back({p.place[c],
                           p.count[c],
                           {p.lo[0][c], p.lo[1][c], p.lo[2][c]},
                           {p.hi[0][c], p.hi[1][c], p.hi[2][c]}});
    };
    auto area = [](const Child& c) {
        const double x = c.hi[0] - c.lo[0], y = c.hi[1] - c.lo[1], z = c.hi[2] - c.lo[2];
        return x * y + y * z + z * x;
    };
    struct Task {
        uint32_t pair, quad;
    };
    quads.reserve(pairs.size());
    quads.emplace_back();
    std::vector<Task> tasks{{root_place, 0}};
    std::vector<Child> children;
    while (!tasks.empty()) {
        const Task t = tasks.back();
        tasks.pop_back();
        children.clear();
        children_of(t.pair, children);
        while (children.size() < QUAD_LANES) {
            size_t widest = children.size();
            for (size_t i = 0; i < children.size(); ++i)
                if (children[i].count == 0 &&
                    (widest == children.size() || area(children[i]) > area(children[widest])))
                    widest = i;
            if (widest == children.size()) break;
            const uint32_t pair = children[widest].place;
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(widest));
            children_of(pair, children);
        }
        Quad q;
        for (float_boxes::Boxes4& b : q.boxes)
            for (int l = 0; l < 4; ++l)
                for (int a = 0; a < 3; ++a) {
                    b.box[a * 8 + l] = HUGE_VALF;
                    b.box[a * 8 + 4 + l] = -HUGE_VALF;
                }
        for (size_t l = 0; l < children.size(); ++l) {
            const Child& c = children[l];
            float_boxes::Boxes4& b = q.boxes[l / 4];
            for (int a = 0; a < 3; ++a) {
                b.box[a * 8 + l % 4] = float_boxes::below(c.lo[a]);
                b.box[a * 8 + 4 + l % 4] = float_boxes::above(c.hi[a]);
            }
            if (c.count > 0) {  // a leaf
                static_assert(LEAF_SIZE <= 4);
                Leaf4 leaf;
                for (uint32_t i = 0; i < 4; ++i)
                    for (int a = 0; a < 3; ++a) {
                        const bool held = i < c.count;
                        if (held) leaf.places[i] = leaf_places[c.place + i];
                        leaf.boxes.box[a * 8 + i] =
                            held ? float_boxes::below(leaf_boxes[c.place + i].lo[a]) : HUGE_VALF;
                        leaf.boxes.box[a * 8 + 4 + i] =
                            held ? float_boxes::above(leaf_boxes[c.place + i].hi[a]) : -HUGE_VALF;
                    }
                q.child[l] = LEAF | static_cast<uint32_t>(leaves4.size());
                q.leaves |= 1u << l;
                leaves4.push_back(leaf);
            } else {  // a pair: its quad comes next
                q.child[l] = static_cast<uint32_t>(quads.size());
                quads.emplace_back();
                tasks.push_back({c.place, q.child[l]});
            }
            q.used |= 1u << l;
        }
        quads[t.quad] = q;
    }
}

// The slab test in doubles with every side moved out by the widening and by
// 2^-40 of the largest coordinate of the boxes and the origin: more than the
// few roundings of a difference, an inverse and a product can take off an
// entry or exit depth. So every box the exact test meets from the origin on
// is met.
bool Member_Index::Tree::gather_ray(const Ray& ray, double widen, uint32_t* out, size_t& n) const {
    if (empty) return true;
    const std::array<double, 3> o{ray.origin.x, ray.origin.y, ray.origin.z};
    const double margin =
        widen +
        0x1p-40 * (magnitude + std::max({std::fabs(o[0]), std::fabs(o[1]), std::fabs(o[2])})) +
        1e-300;
    if (!quads.empty()) {
        // Every box the double test with this margin meets, the packed one
        // meets (see float_boxes.h); the root's box holds the root quad's.
        const float_boxes::Held_Ray4 packed(ray,
                                            margin * (1.0 + 0x1p-20) + 0x1p-21 * magnitude + 1e-30);
        if (packed.usable) return gather_packed(packed, out, n);
    }
    return gather_double(ray, margin, out, n);
}

bool Member_Index::Tree::gather_packed(const float_boxes::Held_Ray4& held, uint32_t* out,
                                       size_t& n) const {
    // A quad is at least one pair's level below its parent, and each taken
    // adds at most one less than its lanes to the stack.
    std::array<uint32_t, (QUAD_LANES - 1) * 96 + 1> stack;
    size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Quad& q = quads[stack[--top]];
        unsigned bits = 0;
        for (int k = 0; k < QUAD_LANES / 4; ++k) bits |= held.meets(q.boxes[k]) << (4 * k);
        bits &= q.used;
        for (unsigned nodes = bits & ~q.leaves; nodes != 0; nodes &= nodes - 1)
            stack[top++] = q.child[__builtin_ctz(nodes)];
        for (unsigned leaves = bits & q.leaves; leaves != 0; leaves &= leaves - 1) {
            // The leaf's members that the packed test meets (it may take a
            // few the double test would leave out: they are tested and
            // missed, which counts the same).
            const Leaf4& leaf = leaves4[q.child[__builtin_ctz(leaves)] & ~LEAF];
            unsigned members = held.meets(leaf.boxes);
            if (n + 4 > GATHERED && n + static_cast<size_t>(__builtin_popcount(members)) > GATHERED)
                return false;
            for (; members != 0; members &= members - 1)
                out[n++] = leaf.places[__builtin_ctz(members)];
        }
    }
    return true;
}

bool Member_Index::Tree::gather_double(const Ray& ray, double margin, uint32_t* out,
                                       size_t& n) const {
    const std::array<double, 3> o{ray.origin.x, ray.origin.y, ray.origin.z};
    const std::array<double, 3> d{ray.direction.x, ray.direction.y, ray.direction.z};
    std::array<double, 3> inverse, enter_origin, leave_origin;
    std::array<bool, 3> parallel;
    // Directions along which the inverse stays well within range take the
    // quick test; it meets the same boxes.
    bool quick = true;
    for (int a = 0; a < 3; ++a) {
        parallel[a] = d[a] == 0.0;
        inverse[a] = parallel[a] ? 0.0 : 1.0 / d[a];
        quick = quick && std::fabs(d[a]) >= 1e-150;
        enter_origin[a] = o[a] + margin;
        leave_origin[a] = o[a] - margin;
    }
    auto meets = [&](const std::array<double, 3>& box_lo, const std::array<double, 3>& box_hi) {
        double t0 = 0.0, t1 = HUGE_VAL;
        for (int a = 0; a < 3; ++a) {
            const double lo = box_lo[a] - margin, hi = box_hi[a] + margin;
            if (parallel[a]) {
                if (o[a] < lo || o[a] > hi) return false;
                continue;
            }
            double ta = (lo - o[a]) * inverse[a];
            double tb = (hi - o[a]) * inverse[a];
            if (ta > tb) std::swap(ta, tb);
            if (ta > t0) t0 = ta;
            if (tb < t1) t1 = tb;
            if (t0 > t1) return false;
        }
        return true;
    };
    // Both children of a pair: bit c set when the ray meets child c's box.
    auto meets_pair = [&](const Pair& p) -> unsigned {
        if (!quick) {
            unsigned bits = 0;
            for (int c = 0; c < 2; ++c) {
                const std::array<double, 3> lo{p.lo[0][c], p.lo[1][c], p.lo[2][c]};
                const std::array<double, 3> hi{p.hi[0][c], p.hi[1][c], p.hi[2][c]};
                if (meets(lo, hi)) bits |= 1u << c;
            }
            return bits;
        }
        double t0[2] = {0.0, 0.0}, t1[2] = {HUGE_VAL, HUGE_VAL};
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 2; ++c) {
                const double ta = (p.lo[a][c] - enter_origin[a]) * inverse[a];
                const double tb = (p.hi[a][c] - leave_origin[a]) * inverse[a];
                t0[c] = std::max(t0[c], std::min(ta, tb));
                t1[c] = std::min(t1[c], std::max(ta, tb));
            }
        return (t0[0] <= t1[0] ? 1u : 0u) | (t0[1] <= t1[1] ? 2u : 0u);
    };
    auto take_leaf = [&](uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count; ++i) {
            if (!meets(leaf_boxes[i].lo, leaf_boxes[i].hi)) continue;
            if (n == GATHERED) return false;
            out[n++] = leaf_places[i];
        }
        return true;
    };
    if (!meets(root_box.lo, root_box.hi)) return true;
    if (root_count > 0) return take_leaf(root_place, root_count);
    std::array<uint32_t, 96> stack;
    size_t top = 0;
    stack[top++] = root_place;
    while (top > 0) {
        const Pair& p = pairs[stack[--top]];
        const unsigned bits = meets_pair(p);
        for (int c = 0; c < 2; ++c) {
            if ((bits & (1u << c)) == 0) continue;
            if (p.count[c] == 0)
                stack[top++] = p.place[c];
            else if (!take_leaf(p.place[c], p.count[c]))
                return false;
        }
    }
    return true;
}

bool Member_Index::Tree::gather_point(const Vector& point, uint32_t* out, size_t& n) const {
    if (empty) return true;
    const std::array<double, 3> p{point.x, point.y, point.z};
    auto holds = [&](const std::array<double, 3>& lo, const std::array<double, 3>& hi) {
        return lo[0] <= p[0] && p[0] <= hi[0] && lo[1] <= p[1] && p[1] <= hi[1] && lo[2] <= p[2] &&
               p[2] <= hi[2];
    };
    auto take_leaf = [&](uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count; ++i) {
            if (!holds(leaf_boxes[i].lo, leaf_boxes[i].hi)) continue;
            if (n == GATHERED) return false;
            out[n++] = leaf_places[i];
        }
        return true;
    };
    if (!holds(root_box.lo, root_box.hi)) return true;
    if (root_count > 0) return take_leaf(root_place, root_count);
    std::array<uint32_t, 96> stack;
    size_t top = 0;
    stack[top++] = root_place;
    while (top > 0) {
        const Pair& node = pairs[stack[--top]];
        for (int c = 0; c < 2; ++c) {
            const std::array<double, 3> lo{node.lo[0][c], node.lo[1][c], node.lo[2][c]};
            const std::array<double, 3> hi{node.hi[0][c], node.hi[1][c], node.hi[2][c]};
            if (!holds(lo, hi)) continue;
            if (node.count[c] == 0)
                stack[top++] = node.place[c];
            else if (!take_leaf(node.place[c], node.count[c]))
                return false;
        }
    }
    return true;
}

std::shared_ptr<const Member_Index> Member_Index::build(const std::vector<Record*>& members,
                                                        Members kind, int held) {
    if (members.size() < LEAST_MEMBERS || members.size() > std::numeric_limits<uint32_t>::max() / 2)
        return nullptr;
    auto index = std::make_shared<Member_Index>();
    Member_Index& x = *index;
    x.members_ = members;
    x.triangles_.assign(members.size(), nullptr);
    for (size_t i = 0; i < members.size(); ++i) {
        Record* m = members[i];
        Shape* s = kind == Members::SHAPES ? static_cast<Shape*>(m)
                                           : plain_shape(static_cast<Scene_Object*>(m));
        if (s != nullptr && s->road == Fast_Road::TRIANGLE) x.triangles_[i] = s;
    }
    x.opaque_owners_ = std::all_of(x.triangles_.begin(), x.triangles_.end(), [](Shape* s) {
        return s != nullptr && (s->parent == nullptr || !s->parent->transparent);
    });
    x.all_plain_triangles_ = std::all_of(x.triangles_.begin(), x.triangles_.end(), [](Shape* s) {
        return s != nullptr && (static_cast<Triangle*>(s)->triangle_flags & TRIANGLE_INVERTED) == 0;
    });
    int deepest = 0;
    for (const Record* m : members) {
        x.magnitude_ = std::max(x.magnitude_, record_magnitude(m));
        deepest = std::max(deepest, record_queue_depth(m));
    }
    x.pad_ = 1e-5 + 1e-6 * x.magnitude_;
    // A member that takes queues may be left out only where that cannot
    // change whether the pool runs out.
    const bool any_depth = held + deepest <= SKIPPABLE_QUEUE_DEPTH;

    std::map<Counts, uint32_t> class_of;
    std::vector<Box> ray_boxes, inside_boxes;
    std::vector<uint32_t> ray_places, inside_places;
    x.count_class_.assign(members.size(), 0);
    x.inside_all_ = box_everything();
    for (size_t i = 0; i < members.size(); ++i) {
        const Record* m = members[i];
        const auto place = static_cast<uint32_t>(i);
        const Miss_Counts miss = miss_counts(m, x.pad_);
        const bool skippable = miss.fixed && !has_nan(miss.box) &&
                               (any_depth || record_queue_depth(m) == 0) &&
                               (box_empty(miss.box) || box_finite(miss.box));
        if (!skippable) {
            x.ray_always_.push_back(place);
        } else {
            Counts c;
            std::memcpy(c.data(), &miss.counts, sizeof c);
            const auto [at, added] = class_of.emplace(c, static_cast<uint32_t>(x.classes_.size()));
            if (added) x.classes_.push_back(c);
            x.count_class_[i] = at->second;
            for (size_t k = 0; k < COUNTERS; ++k)
                x.tree_counts_[k] = static_cast<int64_t>(static_cast<uint64_t>(x.tree_counts_[k]) +
                                                         static_cast<uint64_t>(c[k]));
            // A member with an empty box is met by no ray: always skipped.
            if (!box_empty(miss.box)) {
                ray_boxes.push_back(miss.box);
                ray_places.push_back(place);
            }
        }
        const Box inside = member_inside_box(m, kind, x.pad_);
        x.inside_all_ = box_overlap(x.inside_all_, inside);
        if (box_empty(inside)) continue;  // never inside
        if (box_finite(inside)) {
            inside_boxes.push_back(inside);
            inside_places.push_back(place);
        } else {
            x.inside_always_.push_back(place);
        }
    }
    for (size_t k = 0; k < COUNTERS; ++k) {
        bool live = false;
        for (const Counts& c : x.classes_) live = live || c[k] != 0;
        if (!live) continue;
        // The member of Statistics at place k of Counts.
        for (int64_t Statistics::*counter : STATISTICS_COUNTERS) {
            Statistics probe;
            probe.*counter = 1;
            Counts at;
            std::memcpy(at.data(), &probe, sizeof at);
            if (at[k] != 1) continue;
            x.live_.push_back(static_cast<uint32_t>(k));
            x.live_counter_.push_back(counter);
        }
    }
    x.set_fast_widening();
    x.ray_tree_.build(ray_boxes, ray_places);
    x.inside_tree_.build(inside_boxes, inside_places);
    return index;
}

// The reckoning of the sphere test's stray: a ray near enough to unit
// length that the pad covers it needs no widening; one further off sees
// every box widened by twice its stray; one too far off, or not finite, is
// left to the plain loop.
bool Member_Index::widening(const Ray& ray, double& widen) const {
    const double off_unit = std::fabs(vector_dot(ray.direction, ray.direction) - 1.0);
    // Nearly every ray: within the bounds for which the reckoning below
    // gives no widening (NaNs and infinities fail these tests).
    if (off_unit <= fast_off_unit_ && std::fabs(ray.origin.x) <= fast_reach_ &&
        std::fabs(ray.origin.y) <= fast_reach_ && std::fabs(ray.origin.z) <= fast_reach_) {
        widen = 0.0;
        return true;
    }
    return widening_in_full(ray, off_unit, widen);
}

bool Member_Index::widening_in_full(const Ray& ray, double off_unit, double& widen) const {
    if (!vector_finite(ray.origin) || !vector_finite(ray.direction)) return false;
    const double reach =
        (std::max({std::fabs(ray.origin.x), std::fabs(ray.origin.y), std::fabs(ray.origin.z)}) +
         magnitude_) *
            1.7320508075688772 +
        1.0;
    if (!(off_unit * reach * reach < 1e-4)) return false;
    const double stray = stray_of(off_unit, reach);
    widen = stray <= pad_ * 0.5 ? 0.0 : 2.0 * stray;
    return true;
}

// The reckoning of widening grows with the origin's coordinates and the
// distance from unit length, its roundings too: where it gives no widening
// at the bounds, it gives none within them. The bounds: origins within a
// few times the members' reach, and the distance from unit length that the
// pad then covers, tried with the reckoning itself.
void Member_Index::set_fast_widening() {
    fast_reach_ = 4.0 * magnitude_ + 100.0;
    const double reach = (fast_reach_ + magnitude_) * 1.7320508075688772 + 1.0;
    double off = (pad_ * 0.5 - stray_of(0.0, reach)) / (2.0 * reach + 32.0 * reach * reach);
    fast_off_unit_ = -1.0;
    for (int i = 0; i < 60 && off > 0.0; ++i, off *= 0.5) {
        // The reckoning's own tests at the bounds (reach is the one it takes
        // for an origin coordinate of fast_reach_).
        if (!(off * reach * reach < 1e-4) || !(stray_of(off, reach) <= pad_ * 0.5)) continue;
        fast_off_unit_ = off;
        break;
    }
}

// Counted by class when there are few classes (a mesh has one), and only
// in the counters some class adds to.
void Member_Index::add_skipped(Statistics& stats, const uint32_t* places, size_t n) const {
    if (classes_.size() == 1) {  // the sum less n times the one class
        for (size_t i = 0; i < live_.size(); ++i) {
            const uint32_t k = live_[i];
            const uint64_t left = static_cast<uint64_t>(tree_counts_[k]) -
                                  static_cast<uint64_t>(n) * static_cast<uint64_t>(classes_[0][k]);
            count_many(stats.*live_counter_[i], static_cast<int64_t>(left));
        }
        return;
    }
    std::array<uint64_t, COUNTERS> sum;
    for (const uint32_t k : live_) sum[k] = static_cast<uint64_t>(tree_counts_[k]);
    constexpr size_t FEW = 4;
    if (classes_.size() <= FEW) {
        std::array<uint64_t, FEW> taken{};
        for (size_t i = 0; i < n; ++i) ++taken[count_class_[places[i]]];
        for (size_t c = 0; c < classes_.size(); ++c)
            for (const uint32_t k : live_)
                sum[k] -= taken[c] * static_cast<uint64_t>(classes_[c][k]);
    } else {
        for (size_t i = 0; i < n; ++i) {
            const Counts& c = classes_[count_class_[places[i]]];
            for (const uint32_t k : live_) sum[k] -= static_cast<uint64_t>(c[k]);
        }
    }
    for (size_t i = 0; i < live_.size(); ++i)
        count_many(stats.*live_counter_[i], static_cast<int64_t>(sum[live_[i]]));
}

bool Member_Index::may_be_inside_all(const Vector& p) const {
    const Box& b = inside_all_;
    if (box_empty(b)) return !vector_finite(p);
    return !(p.x < b.lo.x || p.x > b.hi.x || p.y < b.lo.y || p.y > b.hi.y || p.z < b.lo.z ||
             p.z > b.hi.z);
}
