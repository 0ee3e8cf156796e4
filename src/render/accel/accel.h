#pragma once
// The acceleration structure: a bounding volume hierarchy over the scene's
// top-level objects, built once after parsing and only read while tracing
// (safe to share between threads: all traversal state is local).
//
// It never changes what a ray sees, nor what the counters say. The nearest
// hit is the least depth, an equal depth going to the object earlier in the
// list, exactly as the plain loop over the list decides; the shadow test
// visits its candidates in list order. Each object's box in the tree is one
// outside which its tests add counts known in advance (miss_counts.h): an
// object the walk keeps a ray away from adds those counts, so the counters
// are those of testing every object. Objects without such a box (planes,
// quadrics, inverted triangles, tests whose counts depend on the ray) sit in
// a list that every ray tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/ray.h"
#include "core/statistics.h"
#include "core/tolerances.h"
#include "geometry/object.h"
#include "geometry/trace_context.h"

struct Intersection;
struct Scene;

struct Accel {
    // A node of four children side by side, so that one packed test meets
    // all four boxes. A child is another node or a leaf of prims; an unused
    // one has an empty box. Children are ordered by the least list place
    // below them.
    struct alignas(64) Node {
        // Lane l's box: axis a's low side at a * 8 + l, its high side at
        // a * 8 + 4 + l; rounded outwards from the double boxes.
        std::array<float, 24> box;
        std::array<uint32_t, 4> child;  // a node's place, or LEAF | first prim << 4 | count
        std::array<uint32_t, 4> order;  // least list place below the child; NOT_DEPTH_BOUND added
    };
    static constexpr uint32_t LEAF = 1u << 31;
    static constexpr uint32_t LEAF_SHIFT = 4;
    static constexpr uint32_t LEAF_COUNT_MASK = (1u << LEAF_SHIFT) - 1;
    static constexpr uint32_t MAX_PRIMS = 1u << (31 - LEAF_SHIFT);
    // Set in order when some hit below the child may lie outside its box
    // (which then only tells which rays can hit at all).
    static constexpr uint32_t NOT_DEPTH_BOUND = 1u << 31;

    std::vector<Node> nodes;  // the root first
    // An object of the tree, all a leaf's walk reads of it side by side.
    struct Prim {
        Scene_Object* object;
        Shape* shape;    // its direct_shape, kept to save the walk a load
        uint32_t index;  // its place in the object list
        uint8_t kind;    // its count kind
    };
    std::vector<Prim> prims;  // in leaf order

    // The objects whose tests add fixed counts off their boxes fall into a
    // few count kinds, one for each distinct set of counts; an object of a
    // further kind is tested by every ray. Every object of a kind is in the
    // tree, in the listed node or, when no ray can change its counts, in
    // neither (its counts added for every ray).
    static constexpr size_t COUNT_KINDS = 8;
    static constexpr uint8_t NO_KIND = 0xff;
    using Tally = std::array<uint32_t, COUNT_KINDS>;  // objects of each kind
    std::vector<Statistics> kind_counts;              // what one untested object of the kind adds
    // The same, as the counters it adds to and by how much, the rest zero.
    struct Kind_Count {
        int64_t Statistics::*counter;
        int64_t n;
    };
    static constexpr size_t KIND_COUNTERS = 20;
    struct Kind_Counts {
        std::array<Kind_Count, KIND_COUNTERS> counts;
        size_t size = 0;
    };
    std::vector<Kind_Counts> kind_sparse;
    static Kind_Counts sparse_counts(const Statistics& counts);
    Tally kind_total{};  // the objects of each kind
    // kind_before[i * kind_counts.size() + k]: objects of kind k before list place i.
    std::vector<uint32_t> kind_before;
    // The list place and kind of each light source in the list, by address.
    struct Light_Place {
        const Object* light;
        uint32_t index;
        uint8_t kind;
    };
    std::vector<Light_Place> light_places;
    // Adds to stats the counts of the objects of each kind before list place
    // end (every place when end is object_count) that were not tested
    // (tested: by kind), leaving out the light's own object.
    void add_untested(Statistics& stats, uint32_t end, const Tally& tested,
                      const Object* light) const {
        const size_t kinds = kind_sparse.size();
        const uint32_t* before =
            end >= object_count ? kind_total.data() : kind_before.data() + end * kinds;
        // The light's own object is passed over, not tested.
        const uint8_t light_kind = light != nullptr ? kind_of_light(light, end) : NO_KIND;
        for (size_t k = 0; k < kinds; ++k) {
            const int64_t n = int64_t{before[k]} - tested[k] - (k == light_kind ? 1 : 0);
            if (n == 0) continue;
            const Kind_Counts& add = kind_sparse[k];
            for (size_t i = 0; i < add.size; ++i)
                count_many(stats.*add.counts[i].counter, add.counts[i].n * n);
        }
    }
    // The count kind of the light's object when it lies before list place
    // end, else NO_KIND.
    uint8_t kind_of_light(const Object* light, uint32_t end) const;
    std::vector<Scene_Object*> unbounded_objects;  // in list order: tested by every ray
    std::vector<uint32_t> unbounded_index;
    std::vector<Shape*> unbounded_shape;
    // Up to four objects every ray meets in one node, lane l holding
    // listed_objects[l]: a scene's few lights, kept out of the tree (every
    // shadow ray ends at one, and a far light would stretch the boxes above
    // it). A ray that misses a lane adds the object's untested counts.
    Node listed_node;
    std::vector<Scene_Object*> listed_objects;
    std::vector<uint32_t> listed_index;
    std::vector<Shape*> listed_shape;
    std::vector<uint8_t> listed_kind;
    std::array<const Scene_Object*, 4>
        listed_lane_object{};   // listed_objects by lane, null in unused lanes
    unsigned listed_lanes = 0;  // the lanes of listed_objects
    // A spare lane of the listed node holding the box of the whole tree: a
    // ray that misses it skips the walk. 0 when there is none.
    unsigned tree_gate = 0;
    bool mixed_lanes = false;    // some lane of nodes is not depth bound
    bool listed_mixed = false;   // some lane of listed_node is not
    uint32_t object_count = 0;   // length of the whole object list
    double magnitude = 0.0;      // largest coordinate of the bounded shapes
    double pad = 0.0;            // widening of every box
    double box_magnitude = 0.0;  // largest coordinate of the boxes
    double packed_margin =
        0.0;  // the packed box test's margin for rounding (2^-21 box_magnitude and a little)
    // Rays from within fast_reach of the origin and no further than
    // fast_off_unit from unit length need no widening (see widening_of).
    double fast_reach = -1.0;
    double fast_off_unit = -1.0;
    double near_margin = 0.0;  // packed_margin with 2^-21 fast_reach added

    // The nearest hit of the ray, as the loop over the list finds it. Empty
    // when the structure cannot vouch for this ray (not finite, a direction
    // too far from unit length for the sphere test, a NaN depth): the caller
    // then runs the plain loop.
    std::optional<bool> nearest_hit(Ray& ray, Intersection& nearest, Trace_Context& ctx) const;

    // Every object a walk can meet is a plain sphere, plane or triangle: a
    // nearest-hit walk then meets no queue and raises no message, so that
    // two pixels' walks may be made together, ahead of their shading.
    bool pairable = false;
    // nearest_hit of two rays in one walk, for rays that mostly meet the same
    // boxes (neighbouring pixels' rays). Each ray is tested in ctx[r]. An
    // empty answer leaves that ray to nearest_hit. Only for a pairable
    // structure.
    std::array<std::optional<bool>, 2> nearest_hit_pair(
        const std::array<Ray*, 2>& rays, const std::array<Intersection*, 2>& nearest,
        const std::array<Trace_Context*, 2>& ctx) const;

    // The objects whose tests may count or stop the light: every object
    // whose box the light ray meets anywhere along its line ahead (hits
    // beyond the light count too), in list order, the light itself left out.
    // Plain spheres, planes and triangles are tried on the way, their counts
    // kept with them and counted only when the shadow test comes to them:
    // one whose first hit before the light is opaque leaves out every later
    // object. False when the structure cannot vouch for the ray or there are
    // more candidates than the buffer holds; nothing is counted then.
    static constexpr size_t SHADOW_CANDIDATES = 512;
    static constexpr uint32_t NO_STOPPER = 0xffffffffu;
    struct Candidate {
        uint32_t index;
        uint8_t kind;
        // What the try on the way found of a plain shape: nothing (it must be
        // tested), no hit before the light, or an opaque first hit there.
        enum Known : uint8_t { UNKNOWN, CLEAR, STOPS } known;
        Fast_Road road;  // a known shape's kind of test
        uint8_t hits;    // and the hits it counted
        Scene_Object* object;
    };
    // The counts the test of a known candidate makes (tests, hits, the one
    // blocking hit of a stopper): its object's own test counts the same.
    static void count_known(Statistics& stats, const Candidate& c) {
        switch (c.road) {
            case Fast_Road::SPHERE:
                count(stats.sphere_tests);
                count_many(stats.sphere_hits, c.hits);
                break;
            case Fast_Road::PLANE:
                count(stats.plane_tests);
                count_many(stats.plane_hits, c.hits);
                break;
            case Fast_Road::TRIANGLE:
                count(stats.triangle_tests);
                count_many(stats.triangle_hits, c.hits);
                break;
            case Fast_Road::NONE:
                break;
        }
        if (c.known == Candidate::STOPS) count(stats.blocking_objects);
    }
    // In list order, none after the stopper; or, when every candidate is
    // known (nothing left to test, so nothing hangs on the order), in the
    // order met, those after the stopper kept and passed over.
    struct Candidates {
        std::array<Candidate, SHADOW_CANDIDATES> items;
        size_t size = 0;
        const Object* light = nullptr;
        bool all_known = false;
        uint32_t stopper = 0;  // with all_known: the least list place that stops the light, or none
    };
    bool shadow_candidates(Ray& light_ray, double distance, const Object* light, Trace_Context& ctx,
                           Candidates& out) const;

    // One light ray of a pair that shadow_candidates gathers for in one go.
    struct Light_Ray {
        Ray& ray;
        double distance;
        const Object* light;
    };
    // shadow_candidates of two light rays from one point, in one walk of the
    // tree: a point's two lights mostly see it through the same top boxes.
    // False when either ray needs more than the shared walk gives; the
    // caller then asks for each ray alone.
    bool shadow_candidates(const std::array<Light_Ray, 2>& rays, Trace_Context& ctx,
                           std::array<Candidates, 2>& out) const;

    // The shadow test over the candidates: blocks(object) is the test of one
    // object (counting what its tests count, and blocking_objects for each
    // hit with blocks_light_at until one stops the light), true when it
    // stops the light, which it must do exactly when such a hit has an
    // opaque owner (or none). The counts are those of the loop over the list: the
    // objects before the one that stops the light, or all of them. Empty
    // when the caller must run the plain loop (nothing counted then).
    template <class Blocks>
    std::optional<bool> in_shadow(Ray& light_ray, double distance, const Object* light,
                                  Trace_Context& ctx, Blocks&& blocks) const {
        Candidates candidates;
        if (!shadow_candidates(light_ray, distance, light, ctx, candidates)) return std::nullopt;
        return in_shadow_of(candidates, ctx, blocks);
    }
    // The same shadow test over candidates already gathered.
    template <class Blocks>
    bool in_shadow_of(const Candidates& candidates, Trace_Context& ctx, Blocks&& blocks) const {
        Tally tested{};
        if (candidates.all_known) {
            // Sums of counts, taken in any order: those before the stopper
            // and the stopper's own.
            const uint32_t stopper = candidates.stopper;
            for (size_t i = 0; i < candidates.size; ++i) {
                const Candidate& c = candidates.items[i];
                if (c.index > stopper) continue;
                count_known(ctx.stats, c);
                if (c.index != stopper && c.kind != NO_KIND) ++tested[c.kind];
            }
            if (stopper != NO_STOPPER) {
                count_many(ctx.stats.shadow_ray_tests, stopper + 1u);
                add_untested(ctx.stats, stopper, tested, candidates.light);
                return true;
            }
            count_many(ctx.stats.shadow_ray_tests, object_count);
            add_untested(ctx.stats, object_count, tested, candidates.light);
            return false;
        }
        for (size_t i = 0; i < candidates.size; ++i) {
            const Candidate& c = candidates.items[i];
            if (c.known != Candidate::UNKNOWN) count_known(ctx.stats, c);
            if (c.known == Candidate::UNKNOWN ? blocks(c.object) : c.known == Candidate::STOPS) {
                count_many(ctx.stats.shadow_ray_tests, c.index + 1u);
                add_untested(ctx.stats, c.index, tested, candidates.light);
                return true;
            }
            if (c.kind != NO_KIND) ++tested[c.kind];
        }
        count_many(ctx.stats.shadow_ray_tests, object_count);
        add_untested(ctx.stats, object_count, tested, candidates.light);
        return false;
    }
};

// Whether a hit at depth along a light ray lies between its start and the
// light, where it may shadow the point.
inline bool blocks_light_at(double depth, double distance) {
    return depth < distance - SMALL_TOLERANCE && depth > SMALL_TOLERANCE;
}

// Builds the structure for the scene's objects and hangs it on scene.accel,
// owned by the scene's arena. Leaves scene.accel null for a scene whose
// objects nest so many queues that skipping some of them could change where
// the queue pool runs out. The tree is built on up to `threads` threads;
// it is the same tree for any number.
void build_accel(Scene& scene, unsigned threads = 1);
