// Building the acceleration structure: which objects go in the tree, which
// in the listed node every ray meets, which are tested by every ray.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/bounds.h"
#include "geometry/direct_hit.h"
#include "geometry/miss_counts.h"
#include "render/accel/accel.h"
#include "render/accel/in_parts.h"
#include "render/accel/tree.h"
#include "render/accel/widening.h"
#include "scene/scene.h"

namespace accel_detail {
namespace {

constexpr double COORDINATE_LIMIT = 1e30;   // boxes beyond this do not fit the float nodes
constexpr int MAX_QUEUE_DEPTH = 8;          // of PRIOQ_POOL_SIZE, leaving room for the tracer's own
constexpr size_t PARALLEL_OBJECTS = 16384;  // lists this long are surveyed on several threads
constexpr size_t SURVEY_COUNTS = 16;        // distinct counts a run keeps for its objects

double largest_coordinate(const Box& b) {
    return std::max({std::fabs(b.lo.x), std::fabs(b.lo.y), std::fabs(b.lo.z), std::fabs(b.hi.x),
                     std::fabs(b.hi.y), std::fabs(b.hi.z)});
}

// What the builder asks of one object, worked out for every object before
// the objects are placed in list order, kept in the prim it may become:
// its box (where its counts are fixed and it has no hit), rounded outwards,
// its list place and whether it is depth bound, and in the spare bytes the
// notes below and its counts' place in its run's table of distinct counts
// (NOT_KEPT when the table was full: the object's counts are then asked
// again).
constexpr uint8_t SURVEY_FIXED = 1;  // its counts are fixed off its box
constexpr uint8_t SURVEY_EMPTY = 2;  // its box is empty: no ray meets it
constexpr uint8_t NOT_KEPT = 0xff;

// The surveys of objects from..to into prims, their distinct counts kept in table.
void survey_objects(const std::vector<Scene_Object*>& objects, size_t from, size_t to, double pad,
                    Build_Prims& prims, std::vector<Statistics>& table) {
    for (size_t i = from; i < to; ++i) {
        Scene_Object* o = objects[i];
        if (o->methods == nullptr) continue;
        const Object_Extent e = object_extent(o, pad);
        const Miss_Counts m = miss_counts(o, pad);
        const bool never_hit = e.kind == Object_Extent::NEVER_HIT;
        const Box box = never_hit ? m.box : box_hull(e.box, m.box);
        const bool fixed =
            m.fixed && (never_hit || e.kind == Object_Extent::BOUNDED) &&
            (box_empty(box) || (box_finite(box) && largest_coordinate(box) < COORDINATE_LIMIT));
        Build_Prim& p = prims[i];
        p.box = float_box(box);
        p.index = static_cast<uint32_t>(i);
        p.kind = Accel::NO_KIND;
        p.depth_bound = e.depth_bound && !never_hit;
        p.spare[0] =
            static_cast<uint8_t>((fixed ? SURVEY_FIXED : 0) | (box_empty(box) ? SURVEY_EMPTY : 0));
        auto known = std::find(table.begin(), table.end(), m.counts);
        if (known == table.end() && table.size() < SURVEY_COUNTS) {
            table.push_back(m.counts);
            known = table.end() - 1;
        }
        p.spare[1] = known != table.end() ? static_cast<uint8_t>(known - table.begin()) : NOT_KEPT;
    }
}

// The count kind of an object whose untested counts are these: a kind met
// before, or a new one while there is room; NO_KIND when there is none.
uint8_t kind_for(Accel& accel, const Statistics& counts) {
    for (size_t k = 0; k < accel.kind_counts.size(); ++k)
        if (accel.kind_counts[k] == counts) return static_cast<uint8_t>(k);
    if (accel.kind_counts.size() == Accel::COUNT_KINDS) return Accel::NO_KIND;
    accel.kind_counts.push_back(counts);
    return static_cast<uint8_t>(accel.kind_counts.size() - 1);
}

// The objects of each kind before every list place, and the places of the
// lights, once every object has its kind.
void set_kind_tables(Accel& accel, const std::vector<Scene_Object*>& objects,
                     const std::vector<uint8_t>& kind_of, const Object* lights) {
    const size_t kinds = accel.kind_counts.size();
    if (kinds == 0) return;
    for (const Statistics& counts : accel.kind_counts)
        accel.kind_sparse.push_back(Accel::sparse_counts(counts));
    accel.kind_before.assign((objects.size() + 1) * kinds, 0);
    for (size_t i = 0; i < objects.size(); ++i) {
        uint32_t* next = &accel.kind_before[(i + 1) * kinds];
        std::copy_n(&accel.kind_before[i * kinds], kinds, next);
        if (kind_of[i] != Accel::NO_KIND) ++next[kind_of[i]];
    }
    std::unordered_map<const Scene_Object*, uint32_t> place;
    for (const Object* l = lights; l != nullptr; l = l->next_light_source) place.emplace(l, 0);
    for (size_t i = 0; i < objects.size(); ++i)
        if (auto at = place.find(objects[i]); at != place.end() && kind_of[i] != Accel::NO_KIND)
            accel.light_places.push_back(Accel::Light_Place{static_cast<const Object*>(objects[i]),
                                                            static_cast<uint32_t>(i), kind_of[i]});
    std::sort(accel.light_places.begin(), accel.light_places.end(),
              [](const Accel::Light_Place& a, const Accel::Light_Place& b) {
                  return std::less<>()(a.light, b.light);
              });
}

// Puts the object in the next lane of the listed node.
void list(Accel& accel, Scene_Object* o, uint32_t index, const std::array<float, 6>& sides,
          bool depth_bound, uint8_t kind) {
    const size_t l = accel.listed_objects.size();
    accel.listed_kind.push_back(kind);
    accel.listed_lane_object[l] = o;
    accel.listed_objects.push_back(o);
    accel.listed_index.push_back(index);
    accel.listed_shape.push_back(direct_shape(o));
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
    for (Scene_Object* o = scene.objects; o != nullptr; o = o->next_object) objects.push_back(o);
    if (objects.size() > std::numeric_limits<uint32_t>::max() / 2) return;
    const unsigned parts = objects.size() >= PARALLEL_OBJECTS ? std::max(threads, 1u) : 1u;

    // The padding scales with the bounded shapes' coordinates.
    std::vector<double> magnitudes(parts, 0.0);
    std::vector<char> too_deep(parts, 0);
    in_parts(parts, 0, objects.size(), [&](unsigned k, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            Scene_Object* o = objects[i];
            if (o->methods == nullptr) continue;
            if (queue_depth(o) > MAX_QUEUE_DEPTH) too_deep[k] = 1;
            if (object_extent(o, 0.0).kind == Object_Extent::BOUNDED)
                magnitudes[k] = std::max(magnitudes[k], object_magnitude(o));
        }
    });
    if (std::find(too_deep.begin(), too_deep.end(), 1) != too_deep.end()) return;

    Accel& accel = *scene.arena.make<Accel>();
    accel.object_count = static_cast<uint32_t>(objects.size());
    accel.magnitude = *std::max_element(magnitudes.begin(), magnitudes.end());
    accel.pad = 1e-5 + 1e-6 * accel.magnitude;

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
    std::vector<uint8_t> kind_of(objects.size(), Accel::NO_KIND);
    // Each object's survey in the prim it may become; the prims of the tree
    // are then gathered to the front of the same array, in list order.
    Build_Prims prims(objects.size());
    std::vector<std::vector<Statistics>> tables(parts);
    std::vector<size_t> part_from(parts + 1, objects.size());
    for (auto& table : tables) table.reserve(SURVEY_COUNTS);
    in_parts(parts, 0, objects.size(), [&](unsigned k, size_t from, size_t to) {
        part_from[k] = from;
        survey_objects(objects, from, to, accel.pad, prims, tables[k]);
    });
    size_t placed = 0;
    unsigned part = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        while (i >= part_from[part + 1]) ++part;
        Scene_Object* o = objects[i];
        if (o->methods == nullptr) continue;
        const auto index = static_cast<uint32_t>(i);
        const Build_Prim survey = prims[i];
        const bool fixed = (survey.spare[0] & SURVEY_FIXED) != 0;
        const bool empty = (survey.spare[0] & SURVEY_EMPTY) != 0;
        const Statistics counts = survey.spare[1] != NOT_KEPT ? tables[part][survey.spare[1]]
                                                              : miss_counts(o, accel.pad).counts;
        // Never met and never counting: nothing to add for it.
        if (fixed && empty && counts == Statistics{}) continue;
        const uint8_t kind = fixed ? kind_for(accel, counts) : Accel::NO_KIND;
        if (kind == Accel::NO_KIND) {
            accel.unbounded_objects.push_back(o);
            accel.unbounded_index.push_back(index);
            accel.unbounded_shape.push_back(direct_shape(o));
            continue;
        }
        kind_of[i] = kind;
        ++accel.kind_total[kind];
        // No ray changes its counts: they are added for every ray.
        if (empty) continue;
        const bool light = std::find(lights.begin(), lights.end(), o) != lights.end();
        if (light && accel.listed_objects.size() < 4) {
            list(accel, o, index, survey.box, survey.depth_bound, kind);
            continue;
        }
        Build_Prim& p = prims[placed++];
        p = survey;
        p.kind = kind;
        p.spare[0] = p.spare[1] = 0;
    }
    prims.shrink(placed);
    std::vector<std::vector<Statistics>>().swap(tables);
    if (prims.size() > Accel::MAX_PRIMS) return;
    if (!prims.empty()) {
        for (const Build_Prim& p : prims)
            for (const float v : p.box)
                accel.box_magnitude = std::max(accel.box_magnitude, std::fabs(double(v)));
        build_tree(accel, prims, objects, threads);
        for (const Accel::Node& n : accel.nodes)
            accel.mixed_lanes = accel.mixed_lanes || has_unbound_lane(n);
    }
    // After the tree, whose building needs more room than these tables.
    set_kind_tables(accel, objects, kind_of, scene.light_sources);
    std::vector<uint8_t>().swap(kind_of);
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
