// Building the acceleration structure: which objects go in the tree, which
// in the listed node every ray meets, which are tested by every ray.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "geometry/bounds.h"
#include "geometry/direct_hit.h"
#include "render/accel/accel.h"
#include "render/accel/tree.h"
#include "render/accel/widening.h"
#include "scene/scene.h"

namespace accel_detail {
namespace {

constexpr double COORDINATE_LIMIT = 1e30;  // boxes beyond this do not fit the float nodes
constexpr int MAX_QUEUE_DEPTH = 8;         // of PRIOQ_POOL_SIZE, leaving room for the tracer's own

double largest_coordinate(const Box& b) {
    return std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.lo.z), std::fabs(b.hi.x),
                     std::fabs(b.hi.y), std::fabs(b.hi.z)});
}

// Whether the box (of a plain object's shape, all its hits) bounds some axis
// on both sides, its finite sides fitting the float nodes.
bool bounded_somewhere(const Box& b) {
    if (box_empty(b)) return false;
    bool some = false;
    for (const auto& [lo, hi] :
         {std::pair{b.lo.x, b.hi.x}, std::pair{b.lo.y, b.hi.y}, std::pair{b.lo.z, b.hi.z}}) {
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
    const std::array<float, 6> sides{float_below(box.lo.x), float_below(box.lo.y),
                                     float_below(box.lo.z), float_above(box.hi.x),
                                     float_above(box.hi.y), float_above(box.hi.z)};
    for (int a = 0; a < 3; ++a) {
        accel.listed_node.box[a * 8 + l] = sides[a];
        accel.listed_node.box[a * 8 + 4 + l] = sides[a + 3];
        for (const float v : {sides[a], sides[a + 3]})
            if (std::isfinite(v))
                accel.box_magnitude = std::max(accel.box_magnitude, std::fabs(double(v)));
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

// Whether the shape is a plain sphere, plane or triangle, whose nearest-hit
// test meets no queue and raises no message.
bool pairable_shape(const Shape* shape) { return shape != nullptr && has_fast_road(shape); }

}  // namespace
}  // namespace accel_detail

void build_accel(Scene& scene, unsigned threads) {
    using namespace accel_detail;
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
        if (object_extent(o, 0.0).kind == Object_Extent::BOUNDED)
            magnitude = std::max(magnitude, object_magnitude(o));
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
        const bool fits = e.kind == Object_Extent::BOUNDED && box_finite(e.box) &&
                          largest_coordinate(e.box) < COORDINATE_LIMIT;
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
        for (const Build_Prim& p : prims)
            accel.box_magnitude = std::max(accel.box_magnitude, largest_coordinate(p.box));
        build_tree(accel, prims, threads);
        for (const Accel::Node& n : accel.nodes)
            accel.mixed_lanes = accel.mixed_lanes || has_unbound_lane(n);
    }
    set_tree_gate(accel);
    accel.listed_mixed = has_unbound_lane(accel.listed_node);
    accel.packed_margin = 0x1p-21 * accel.box_magnitude + 1e-30;
    set_fast_widening(accel);
    accel.pairable =
        std::all_of(accel.prims.begin(), accel.prims.end(),
                    [&](const Accel::Prim& p) { return pairable_shape(p.shape); }) &&
        std::all_of(accel.unbounded_shape.begin(), accel.unbounded_shape.end(), pairable_shape) &&
        std::all_of(accel.listed_shape.begin(), accel.listed_shape.end(), pairable_shape);
    scene.accel = &accel;
}
