#include "geometry/member_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "geometry/miss_counts.h"
#include "geometry/object.h"
#include "geometry/shape.h"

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

constexpr size_t LEAF_SIZE = 4;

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

// Halves at the median of the centres along their widest axis: the depth
// stays below 32 for any list the places can number.
void Member_Index::Tree::build(const std::vector<Box>& boxes, const std::vector<uint32_t>& places) {
    nodes.clear();
    leaf_places.clear();
    leaf_boxes.clear();
    if (places.empty()) return;
    std::vector<Build_Item> items;
    items.reserve(places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        const Box& b = boxes[i];
        magnitude = std::max(magnitude, largest_coordinate(b));
        items.push_back({b,
                         {(b.lo.x + b.hi.x) * 0.5, (b.lo.y + b.hi.y) * 0.5, (b.lo.z + b.hi.z) * 0.5},
                         places[i]});
    }
    struct Task {
        uint32_t node;
        size_t begin, end;
    };
    std::vector<Task> tasks{{0, 0, items.size()}};
    nodes.emplace_back();
    while (!tasks.empty()) {
        const Task t = tasks.back();
        tasks.pop_back();
        Box hull, centres;
        for (size_t i = t.begin; i < t.end; ++i) {
            hull = box_hull(hull, items[i].box);
            centres = box_hull(centres, box_of_point(items[i].centre));
        }
        Node& n = nodes[t.node];
        n.lo = {hull.lo.x, hull.lo.y, hull.lo.z};
        n.hi = {hull.hi.x, hull.hi.y, hull.hi.z};
        if (t.end - t.begin <= LEAF_SIZE) {
            n.first = static_cast<uint32_t>(leaf_places.size());
            n.count = static_cast<uint32_t>(t.end - t.begin);
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(t.begin),
                      items.begin() + static_cast<std::ptrdiff_t>(t.end),
                      [](const Build_Item& a, const Build_Item& b) { return a.place < b.place; });
            for (size_t i = t.begin; i < t.end; ++i) {
                leaf_places.push_back(items[i].place);
                const Box& b = items[i].box;
                Node box;
                box.lo = {b.lo.x, b.lo.y, b.lo.z};
                box.hi = {b.hi.x, b.hi.y, b.hi.z};
                leaf_boxes.push_back(box);
            }
            continue;
        }
        int axis = 0;
        double widest = -1.0;
        for (int a = 0; a < 3; ++a) {
            const double w = axis_of(centres.hi, a) - axis_of(centres.lo, a);
            if (w > widest) {
                widest = w;
                axis = a;
            }
        }
        const size_t middle = t.begin + (t.end - t.begin) / 2;
        std::nth_element(items.begin() + static_cast<std::ptrdiff_t>(t.begin),
                         items.begin() + static_cast<std::ptrdiff_t>(middle),
                         items.begin() + static_cast<std::ptrdiff_t>(t.end),
                         [axis](const Build_Item& a, const Build_Item& b) {
                             return axis_of(a.centre, axis) < axis_of(b.centre, axis);
                         });
        const auto children = static_cast<uint32_t>(nodes.size());
        nodes[t.node].first = children;
        nodes[t.node].count = 0;
        nodes.emplace_back();
        nodes.emplace_back();
        tasks.push_back({children + 1, middle, t.end});
        tasks.push_back({children, t.begin, middle});
    }
}

// The slab test in doubles with every side moved out by the widening and by
// 2^-40 of the largest coordinate of the boxes and the origin: more than the
// few roundings of a difference, an inverse and a product can take off an
// entry or exit depth. So every box the exact test meets from the origin on
// is met.
bool Member_Index::Tree::gather_ray(const Ray& ray, double widen, uint32_t* out,
                                    size_t& n) const {
    if (nodes.empty()) return true;
    const std::array<double, 3> o{ray.origin.x, ray.origin.y, ray.origin.z};
    const std::array<double, 3> d{ray.direction.x, ray.direction.y, ray.direction.z};
    const double margin =
        widen + 0x1p-40 * (magnitude + std::max({std::fabs(o[0]), std::fabs(o[1]), std::fabs(o[2])})) +
        1e-300;
    std::array<double, 3> inverse;
    std::array<bool, 3> parallel;
    for (int a = 0; a < 3; ++a) {
        parallel[a] = d[a] == 0.0;
        inverse[a] = parallel[a] ? 0.0 : 1.0 / d[a];
    }
    auto meets = [&](const Node& box) {
        double t0 = 0.0, t1 = HUGE_VAL;
        for (int a = 0; a < 3; ++a) {
            const double lo = box.lo[a] - margin, hi = box.hi[a] + margin;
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
    std::array<uint32_t, 64> stack;
    size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes[stack[--top]];
        if (!meets(node)) continue;
        if (node.count == 0) {
            stack[top++] = node.first + 1;
            stack[top++] = node.first;
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            if (!meets(leaf_boxes[i])) continue;
            if (n == GATHERED) return false;
            out[n++] = leaf_places[i];
        }
    }
    return true;
}

bool Member_Index::Tree::gather_point(const Vector& point, uint32_t* out, size_t& n) const {
    if (nodes.empty()) return true;
    const std::array<double, 3> p{point.x, point.y, point.z};
    std::array<uint32_t, 64> stack;
    size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = nodes[stack[--top]];
        bool holds = true;
        for (int a = 0; a < 3; ++a) holds = holds && node.lo[a] <= p[a] && p[a] <= node.hi[a];
        if (!holds) continue;
        if (node.count == 0) {
            stack[top++] = node.first + 1;
            stack[top++] = node.first;
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            const Node& box = leaf_boxes[i];
            if (!(box.lo[0] <= p[0] && p[0] <= box.hi[0] && box.lo[1] <= p[1] &&
                  p[1] <= box.hi[1] && box.lo[2] <= p[2] && p[2] <= box.hi[2]))
                continue;
            if (n == GATHERED) return false;
            out[n++] = leaf_places[i];
        }
    }
    return true;
}

std::shared_ptr<const Member_Index> Member_Index::build(const std::vector<Record*>& members,
                                                        Members kind, int held) {
    if (members.size() < LEAST_MEMBERS ||
        members.size() > std::numeric_limits<uint32_t>::max() / 2)
        return nullptr;
    auto index = std::make_shared<Member_Index>();
    Member_Index& x = *index;
    x.members_ = members;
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
            const auto [at, added] =
                class_of.emplace(c, static_cast<uint32_t>(x.classes_.size()));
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
    x.ray_tree_.build(ray_boxes, ray_places);
    x.inside_tree_.build(inside_boxes, inside_places);
    return index;
}

// The reckoning of the sphere test's stray: a ray near enough to unit
// length that the pad covers it needs no widening; one further off sees
// every box widened by twice its stray; one too far off, or not finite, is
// left to the plain loop.
bool Member_Index::widening(const Ray& ray, double& widen) const {
    if (!vector_finite(ray.origin) || !vector_finite(ray.direction)) return false;
    const double off_unit = std::fabs(vector_dot(ray.direction, ray.direction) - 1.0);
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

Statistics Member_Index::skipped(const uint32_t* places, size_t n) const {
    std::array<uint64_t, COUNTERS> sum;
    for (size_t k = 0; k < COUNTERS; ++k) sum[k] = static_cast<uint64_t>(tree_counts_[k]);
    for (size_t i = 0; i < n; ++i) {
        const Counts& c = classes_[count_class_[places[i]]];
        for (size_t k = 0; k < COUNTERS; ++k) sum[k] -= static_cast<uint64_t>(c[k]);
    }
    Statistics s;
    std::memcpy(static_cast<void*>(&s), sum.data(), sizeof s);
    return s;
}

bool Member_Index::may_be_inside_all(const Vector& p) const {
    const Box& b = inside_all_;
    if (box_empty(b)) return !vector_finite(p);
    return !(p.x < b.lo.x || p.x > b.hi.x || p.y < b.lo.y || p.y > b.hi.y || p.z < b.lo.z ||
             p.z > b.hi.z);
}
