#include "render/accel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/bounds.h"
#include "geometry/direct_hit.h"
#include "geometry/intersection.h"
#include "render/trace_context.h"
#include "scene/scene.h"

namespace {

constexpr double FAR_LIMIT = 1e7 + 1.0;   // beyond the farthest depth a shape reports
constexpr double COORDINATE_LIMIT = 1e30;  // boxes beyond this do not fit the float nodes
constexpr int MAX_QUEUE_DEPTH = 8;         // of PRIOQ_POOL_SIZE, leaving room for the tracer's own
constexpr size_t MAX_LEAF = 8;
constexpr int BINS = 32;
constexpr int SAH_DEPTH_LIMIT = 48;  // deeper than this, split by count: the stack stays small
constexpr int STACK_SIZE = 128;
constexpr double OBJECT_TEST_COST = 4.0;  // one object's test against one box test

double axis_of(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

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

struct Build_Prim {
    Box box;
    Vector centre;
    Scene_Object* object;
    uint32_t index;
    bool depth_bound;
};

class Builder {
public:
    Builder(Accel& accel, std::vector<Build_Prim>& prims) : accel_(accel), prims_(prims) {}

    // Fills node with the prims from begin to end. The two children of a
    // node sit side by side, so that the walk tests both from one place.
    void build(uint32_t node, size_t begin, size_t end, int depth) {
        Box box, centres;
        bool depth_bound = true;
        uint32_t first_index = std::numeric_limits<uint32_t>::max();
        for (size_t i = begin; i < end; ++i) {
            first_index = std::min(first_index, prims_[i].index);
            box = box_hull(box, prims_[i].box);
            centres = box_hull(centres, box_of_point(prims_[i].centre));
            depth_bound = depth_bound && prims_[i].depth_bound;
        }
        Accel::Node& n = accel_.nodes[node];
        n.box = {float_below(box.lo.x), float_below(box.lo.y), float_below(box.lo.z),
                 float_above(box.hi.x), float_above(box.hi.y), float_above(box.hi.z)};
        n.depth_bound = depth_bound ? 1 : 0;
        accel_.first_index[node] = first_index;

        const size_t count = end - begin;
        size_t middle = 0;
        int axis = 0;
        // Fewer than four prims cannot split into two leaves of two or more.
        if (count >= 4) {
            if (depth < SAH_DEPTH_LIMIT) middle = sah_split(begin, end, box, centres, axis);
            if (middle == 0 && count > MAX_LEAF) middle = count_split(begin, end, centres, axis);
        }
        if (middle == 0) {
            make_leaf(node, begin, end);
            return;
        }
        const uint32_t left = new_nodes(2);
        accel_.nodes[node].first = left;
        accel_.nodes[node].axis = static_cast<uint8_t>(axis);
        build(left, begin, middle, depth + 1);
        build(left + 1, middle, end, depth + 1);
    }

    uint32_t new_nodes(size_t n) {
        const auto first = static_cast<uint32_t>(accel_.nodes.size());
        accel_.nodes.resize(accel_.nodes.size() + n);
        accel_.first_index.resize(accel_.nodes.size());
        return first;
    }

private:
    void make_leaf(uint32_t node, size_t begin, size_t end) {
        accel_.nodes[node].first = static_cast<uint32_t>(accel_.prim_objects.size());
        accel_.nodes[node].count = static_cast<uint16_t>(end - begin);
        for (size_t i = begin; i < end; ++i) {
            accel_.prim_objects.push_back(prims_[i].object);
            accel_.prim_index.push_back(prims_[i].index);
            accel_.prim_shape.push_back(direct_shape(prims_[i].object));
        }
    }

    // The split of least surface-area cost over binned centres, keeping two
    // prims or more on each side; 0 when a leaf is cheaper or none fits.
    size_t sah_split(size_t begin, size_t end, const Box& box, const Box& centres, int& best_axis) {
        const size_t count = end - begin;
        double best_cost = HUGE_VAL;
        int best_bin = -1;
        for (int a = 0; a < 3; ++a) {
            const double lo = axis_of(centres.lo, a), extent = axis_of(centres.hi, a) - lo;
            if (!(extent > 0.0)) continue;
            std::array<size_t, BINS> counts{};
            std::array<Box, BINS> boxes{};
            for (size_t i = begin; i < end; ++i) {
                const int b = bin_of(axis_of(prims_[i].centre, a), lo, extent);
                counts[b]++;
                boxes[b] = box_hull(boxes[b], prims_[i].box);
            }
            std::array<double, BINS> right_cost{};
            Box right;
            size_t right_count = 0;
            for (int b = BINS - 1; b > 0; --b) {
                right = box_hull(right, boxes[b]);
                right_count += counts[b];
                right_cost[b] = box_empty(right) ? 0.0 : surface_area(right) * static_cast<double>(right_count);
            }
            Box left;
            size_t left_count = 0;
            for (int b = 1; b < BINS; ++b) {
                left = box_hull(left, boxes[b - 1]);
                left_count += counts[b - 1];
                if (left_count < 2 || count - left_count < 2) continue;
                const double cost = surface_area(left) * static_cast<double>(left_count) + right_cost[b];
                if (cost < best_cost) {
                    best_cost = cost;
                    best_bin = b;
                    best_axis = a;
                }
            }
        }
        if (best_bin < 0) return 0;
        const double area = surface_area(box);
        const double leaf_cost = OBJECT_TEST_COST * static_cast<double>(count);
        const double split_cost = 1.0 + OBJECT_TEST_COST * best_cost / area;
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
};

// The ray in the form the box test wants, set up once a ray.
struct Ray_Setup {
    std::array<double, 3> origin, inverse;
    std::array<bool, 3> parallel;
    std::array<bool, 3> negative;
    std::array<int, 3> enter, leave;  // places in Node::box of the faces entered and left
    bool simple = true;   // no axis parallel and no widening: the short test serves
    double widen = 0.0;   // added to every side of every box

    Ray_Setup(const Ray& ray, double widening) : widen(widening) {
        for (int a = 0; a < 3; ++a) {
            const double d = axis_of(ray.direction, a);
            origin[a] = axis_of(ray.origin, a);
            parallel[a] = d == 0.0;
            inverse[a] = parallel[a] ? 0.0 : 1.0 / d;
            negative[a] = d < 0.0;
            enter[a] = negative[a] ? a + 3 : a;
            leave[a] = negative[a] ? a : a + 3;
            if (parallel[a]) simple = false;
        }
        if (widen != 0.0) simple = false;
    }
};

// Whether the ray meets the box for some depth in [0, limit]; near is the
// first such depth. The general form, for parallel axes and widened boxes.
bool meets_general(const Accel::Node& n, const Ray_Setup& r, double limit, double& near) {
    double t0 = 0.0, t1 = limit;
    for (int a = 0; a < 3; ++a) {
        const double lo = n.box[a] - r.widen, hi = n.box[a + 3] + r.widen;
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

// The same test for the usual ray, written out axis by axis: the sign of
// the direction picks which face is entered, so no swap is needed, and the
// same depths come out as in the general form.
inline bool meets(const Accel::Node& n, const Ray_Setup& r, double limit, double& near) {
    if (!r.simple) return meets_general(n, r, limit, near);
    const double x0 = (n.box[r.enter[0]] - r.origin[0]) * r.inverse[0];
    const double x1 = (n.box[r.leave[0]] - r.origin[0]) * r.inverse[0];
    const double y0 = (n.box[r.enter[1]] - r.origin[1]) * r.inverse[1];
    const double y1 = (n.box[r.leave[1]] - r.origin[1]) * r.inverse[1];
    const double z0 = (n.box[r.enter[2]] - r.origin[2]) * r.inverse[2];
    const double z1 = (n.box[r.leave[2]] - r.origin[2]) * r.inverse[2];
    double t0 = 0.0, t1 = limit;
    t0 = x0 > t0 ? x0 : t0;
    t1 = x1 < t1 ? x1 : t1;
    t0 = y0 > t0 ? y0 : t0;
    t1 = y1 < t1 ? y1 : t1;
    t0 = z0 > t0 ? z0 : t0;
    t1 = z1 < t1 ? z1 : t1;
    near = t0;
    return t0 <= t1;
}

bool finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A node waiting on the traversal stack with the depth at which the ray enters it.
struct Pending {
    uint32_t node;
    double near;
};

// See Accel::widening: false when the boxes cannot be trusted. Every ray
// asks it, so it is inline and answers through a plain double (an optional
// comes back through memory and stalls the caller).
inline bool widening_of(const Ray& ray, double magnitude, double pad, double& widen) {
    if (!finite(ray.origin) || !finite(ray.direction)) return false;
    // The sphere test takes the direction as unit length; away from it, and
    // through the rounding of a grazing hit far from the centre, its hit
    // points leave the sphere's surface. The boxes are padded for that much;
    // a ray that strays further (a reflected ray a few parts in a billion off
    // unit length) sees every box widened by twice its stray.
    constexpr double EPSILON = std::numeric_limits<double>::epsilon();
    const double off_unit = std::fabs(vector_dot(ray.direction, ray.direction) - 1.0);
    const double reach = (std::max({std::fabs(ray.origin.x), std::fabs(ray.origin.y), std::fabs(ray.origin.z)}) +
                          magnitude) * 1.7320508075688772 + 1.0;
    const double stray = 64.0 * EPSILON * reach * reach + off_unit * (2.0 * reach + 32.0 * reach * reach) +
                         1e-12 * reach;
    if (!(off_unit * reach * reach < 1e-4)) return false;
    widen = stray <= pad * 0.5 ? 0.0 : 2.0 * stray;
    return true;
}

}  // namespace

std::optional<double> Accel::widening(const Ray& ray) const {
    double widen = 0.0;
    if (!widening_of(ray, magnitude, pad, widen)) return std::nullopt;
    return widen;
}

bool Accel::usable(const Ray& ray) const { return widening(ray).has_value(); }

std::optional<bool> Accel::nearest_hit(Ray& ray, Intersection& nearest, Trace_Context& ctx) const {
    double widen = 0.0;
    if (!widening_of(ray, magnitude, pad, widen)) return std::nullopt;
    bool found = false;
    bool nan_depth = false;
    uint32_t nearest_index = 0;
    // Least depth first, then least list place: what the loop over the list
    // keeps. Plain spheres, planes and triangles take the queue-free road, as
    // in the loop over the list.
    auto consider = [&](Scene_Object* object, Shape* shape, uint32_t index) {
        Direct_Hits direct;
        if (shape != nullptr && direct_shape_hits(shape, ray, direct, ctx)) {
            if (direct.count == 0) return;
            const double depth = direct.depth[0];
            if (std::isnan(depth)) nan_depth = true;  // a triangle of non-finite corners
            if (!found || depth < nearest.depth || (depth == nearest.depth && index < nearest_index)) {
                nearest = direct.hit(0, ray);
                nearest_index = index;
                found = true;
            }
            return;
        }
        if (object->methods->nearest_intersection == nullptr) return;
        Intersection hit;
        if (!object->methods->nearest_intersection(object, ray, hit, ctx)) return;
        if (std::isnan(hit.depth)) nan_depth = true;
        if (!found || hit.depth < nearest.depth || (hit.depth == nearest.depth && index < nearest_index)) {
            nearest = hit;
            nearest_index = index;
            found = true;
        }
    };
    for (size_t i = 0; i < unbounded_objects.size(); ++i)
        consider(unbounded_objects[i], direct_shape(unbounded_objects[i]), unbounded_index[i]);

    if (!nodes.empty()) {
        const Ray_Setup setup(ray, widen);
        // A box the ray enters beyond the nearest hit so far holds nothing nearer.
        auto pruned = [&](const Node& n, double near) { return found && n.depth_bound && near > nearest.depth; };
        std::array<Pending, STACK_SIZE> stack;
        int top = 0;
        double near;
        if (meets(nodes[0], setup, FAR_LIMIT, near)) stack[top++] = Pending{0, near};
        while (top > 0) {
            const Pending p = stack[--top];
            const Node* n = &nodes[p.node];
            if (pruned(*n, p.near)) continue;
            uint32_t node = p.node;
            // Down the tree, the nearer child first, the farther one kept.
            while (n->count == 0) {
                const uint32_t left = n->first, right = n->first + 1;
                double near_left, near_right;
                const bool hit_left = meets(nodes[left], setup, FAR_LIMIT, near_left) &&
                                      !pruned(nodes[left], near_left);
                const bool hit_right = meets(nodes[right], setup, FAR_LIMIT, near_right) &&
                                       !pruned(nodes[right], near_right);
                if (hit_left && hit_right) {
                    const bool left_first = near_left <= near_right;
                    stack[top++] = left_first ? Pending{right, near_right} : Pending{left, near_left};
                    node = left_first ? left : right;
                } else if (hit_left) {
                    node = left;
                } else if (hit_right) {
                    node = right;
                } else {
                    break;
                }
                n = &nodes[node];
            }
            if (n->count == 0) continue;
            for (uint32_t i = n->first; i < n->first + n->count; ++i)
                consider(prim_objects[i], prim_shape[i], prim_index[i]);
        }
    }
    // NaN depths do not order; the loop over the list settles them its way.
    if (nan_depth) return std::nullopt;
    return found;
}

bool Accel::shadow_candidates(Ray& light_ray, double distance, const Object* light, Trace_Context& ctx,
                              Candidates& out) const {
    out.size = 0;
    double widen = 0.0;
    if (!widening_of(light_ray, magnitude, pad, widen) || !std::isfinite(distance)) return false;
    // List place of the earliest object known to stop the light; no later
    // object can matter.
    uint32_t stopper = std::numeric_limits<uint32_t>::max();
    auto add = [&](Scene_Object* object, Shape* shape, uint32_t index) {
        if (index > stopper || object == light) return true;
        // A plain sphere, plane or triangle is asked here: without a hit
        // before the light it changes nothing and is left out.
        Direct_Hits direct;
        if (shape != nullptr && direct_shape_hits(shape, light_ray, direct, ctx)) {
            bool before_light = false;
            for (int k = 0; k < direct.count && !before_light; ++k)
                before_light = blocks_light_at(direct.depth[k], distance);
            if (!before_light) return true;
            // Its first hit before the light decides whether it stops it.
            for (int k = 0; k < direct.count; ++k) {
                if (!blocks_light_at(direct.depth[k], distance)) continue;
                const Object* owner = direct.shape->parent;
                if (owner == nullptr || !owner->transparent) stopper = index;
                break;
            }
        }
        if (out.size == out.items.size()) return false;
        out.items[out.size++] = Candidate{index, object};
        return true;
    };
    for (size_t i = 0; i < unbounded_objects.size(); ++i)
        if (!add(unbounded_objects[i], direct_shape(unbounded_objects[i]), unbounded_index[i])) return false;

    if (!nodes.empty()) {
        // Hits that count lie before the light; an object known only by its
        // bounding shapes lets the ray in wherever those are hit.
        const double near_limit = distance * (1.0 + 1e-9) + pad;
        const Ray_Setup setup(light_ray, widen);
        // Whether the walk enters the node: a subtree of only later objects
        // than a known stopper is passed over.
        auto enters = [&](uint32_t node) {
            const Node& n = nodes[node];
            double near;
            return first_index[node] < stopper && meets(n, setup, n.depth_bound ? near_limit : FAR_LIMIT, near);
        };
        std::array<uint32_t, STACK_SIZE> stack;
        int top = 0;
        if (enters(0)) stack[top++] = 0;
        while (top > 0) {
            uint32_t node = stack[--top];
            if (first_index[node] >= stopper) continue;  // a stopper came up since it was put there
            // Down the tree, the child with the earlier objects first: an
            // early stopper rules out the most.
            while (nodes[node].count == 0) {
                const uint32_t left = nodes[node].first, right = left + 1;
                const bool in_left = enters(left), in_right = enters(right);
                if (in_left && in_right) {
                    const bool left_first = first_index[left] < first_index[right];
                    stack[top++] = left_first ? right : left;
                    node = left_first ? left : right;
                } else if (in_left) {
                    node = left;
                } else if (in_right) {
                    node = right;
                } else {
                    break;
                }
            }
            const Node& n = nodes[node];
            if (n.count == 0) continue;
            for (uint32_t p = n.first; p < n.first + n.count; ++p)
                if (!add(prim_objects[p], prim_shape[p], prim_index[p])) return false;
        }
    }
    // Those after the stopper came in before it was known.
    size_t kept = 0;
    for (size_t i = 0; i < out.size; ++i)
        if (out.items[i].index <= stopper) out.items[kept++] = out.items[i];
    out.size = kept;
    std::sort(out.items.begin(), out.items.begin() + static_cast<std::ptrdiff_t>(out.size),
              [](const Candidate& a, const Candidate& b) { return a.index < b.index; });
    return true;
}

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

    std::vector<Build_Prim> prims;
    for (size_t i = 0; i < objects.size(); ++i) {
        Scene_Object* o = objects[i];
        if (o->methods == nullptr) continue;
        const auto index = static_cast<uint32_t>(i);
        const Object_Extent e = object_extent(o, accel.pad);
        if (e.kind == Object_Extent::NEVER_HIT) continue;
        const bool fits = e.kind == Object_Extent::BOUNDED && box_finite(e.box) &&
                          std::max({std::fabs(e.box.lo.x), std::fabs(e.box.lo.y), std::fabs(e.box.lo.z),
                                    std::fabs(e.box.hi.x), std::fabs(e.box.hi.y), std::fabs(e.box.hi.z)}) <
                              COORDINATE_LIMIT;
        const bool light = std::find(lights.begin(), lights.end(), o) != lights.end();
        if (!fits || light) {
            accel.unbounded_objects.push_back(o);
            accel.unbounded_index.push_back(index);
            continue;
        }
        const Vector centre{(e.box.lo.x + e.box.hi.x) * 0.5, (e.box.lo.y + e.box.hi.y) * 0.5,
                            (e.box.lo.z + e.box.hi.z) * 0.5};
        prims.push_back(Build_Prim{e.box, centre, o, index, e.depth_bound});
    }
    if (!prims.empty()) {
        accel.nodes.reserve(prims.size());
        accel.prim_objects.reserve(prims.size());
        accel.prim_index.reserve(prims.size());
        accel.prim_shape.reserve(prims.size());
        accel.first_index.reserve(prims.size());
        Builder builder(accel, prims);
        builder.build(builder.new_nodes(1), 0, prims.size(), 0);
        accel.nodes.shrink_to_fit();
        accel.first_index.shrink_to_fit();
    }
    scene.accel = &accel;
}
