// The nearest-hit walk, for one ray or two together.
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "core/intersection.h"
#include "geometry/direct_hit.h"
#include "geometry/trace_context.h"
#include "render/accel/accel.h"
#include "render/accel/box_test.h"
#include "render/accel/walk.h"
#include "render/accel/widening.h"

namespace accel_detail {
namespace {

// One ray's search: the best depth, its list place and, for a queue-free
// hit, its shape; the hit is written out once, at the end. A hit from the
// general road is written to nearest at once (best_shape null).
// Its tests count straight into the run's counters; the caller puts them
// back as they were when the search gives no answer (the plain loop counts
// afresh then).
struct Nearest_Search {
    Ray& ray;
    Intersection& nearest;
    Trace_Context& ctx;
    Accel::Tally tested{};  // the objects of each count kind tested
    bool found = false;
    bool failed =
        false;  // a NaN depth: NaNs do not order, the loop over the list settles them its way
    double best_depth = 0.0;
    uint32_t best_index = 0;
    Shape* best_shape = nullptr;
    // Every box along the ray is entered: one beyond the nearest hit holds
    // nothing nearer, but its tests still count.
    double limit = FAR_LIMIT;
    float limit_f = packed_limit(FAR_LIMIT);
    Float4 limit_fs = accel_lanes::splat(limit_f);  // in every lane

    Nearest_Search(Ray& r, Intersection& n, Trace_Context& c) : ray(r), nearest(n), ctx(c) {}

    // Least depth first, then least list place: what the loop over the list
    // keeps.
    __attribute__((always_inline)) bool better(double depth, uint32_t index) const {
        return !found || depth < best_depth || (depth == best_depth && index < best_index);
    }
    // Plain spheres, planes and triangles take the queue-free road, as in
    // the loop over the list. PLAIN: every shape met is one (a pairable
    // structure's), so the general road is never asked.
    template <bool PLAIN = false>
    __attribute__((always_inline)) void consider(Scene_Object* object, Shape* shape, uint32_t index,
                                                 uint8_t kind) {
        if (kind != Accel::NO_KIND) ++tested[kind];
        consider_object<PLAIN>(object, shape, index);
    }
    template <bool PLAIN = false>
    __attribute__((always_inline)) void consider_object(Scene_Object* object, Shape* shape,
                                                        uint32_t index) {
        if (PLAIN || shape != nullptr) {
            double depth;
            const int hits = direct_nearest_depth(shape, ray, depth, ctx);
            if (hits == 0) return;
            if (hits > 0) {
                if (std::isnan(depth)) failed = true;  // a triangle of non-finite corners
                if (better(depth, index)) {
                    best_depth = depth;
                    best_index = index;
                    best_shape = shape;
                    found = true;
                }
                return;
            }
            if (PLAIN) return;
        }
        consider_general(object, index);
    }
    __attribute__((noinline)) void consider_general(Scene_Object* object, uint32_t index) {
        if (object->methods->nearest_intersection == nullptr) return;
        Intersection hit;
        if (!object->methods->nearest_intersection(object, ray, hit, ctx)) return;
        if (std::isnan(hit.depth)) failed = true;
        if (better(hit.depth, index)) {
            nearest = hit;
            best_depth = hit.depth;
            best_index = index;
            best_shape = nullptr;
            found = true;
        }
    }
    // The limit stays beyond every depth (see limit).
    __attribute__((always_inline)) void tighten() {}
    // The answer, with the counts of the objects of each kind left
    // untested; only for a search that did not fail.
    bool finish(const Accel& accel) const {
        accel.add_untested(ctx.stats, accel.object_count, tested, nullptr);
        if (found && best_shape != nullptr) nearest = plain_hit(best_shape, best_depth, ray);
        return found;
    }
};

// A lane kept for later: the rays that go on below it (bit r for ray r) and
// where each entered it, -infinity for a lane that is not depth bound (never
// passed over).
template <int N>
struct Nearest_Pending {
    uint32_t child;
    unsigned rays;
    std::array<float, N> near;
};
// One ray's lane: that ray goes on below it.
template <>
struct Nearest_Pending<1> {
    uint32_t child;
    std::array<float, 1> near;
};

template <int N>
inline Nearest_Pending<N> pending_of(uint32_t child, unsigned rays,
                                     const std::array<float, N>& near) {
    if constexpr (N == 1) {
        return {child, near};
    } else {
        return {child, rays, near};
    }
}

// The tree walk: a child is entered when some ray of rays enters it, at any
// depth (a prim beyond the nearest hit still counts its tests). False when
// the stack would overflow.
template <int N, bool MIXED>
__attribute__((always_inline)) inline bool nearest_walk(const Accel& accel,
                                                        const std::array<Walk_Ray, N>& walk,
                                                        std::array<Nearest_Search, N>& search,
                                                        unsigned rays) {
    using Pending = Nearest_Pending<N>;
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
#pragma GCC unroll 4
                for (int r = 0; r < N; ++r)
                    if (takes_part<N>(rays, r))
                        search[r].template consider<(N > 1)>(prim.object, prim.shape, prim.index,
                                                             prim.kind);
            }
#pragma GCC unroll 4
            for (int r = 0; r < N; ++r) {
                if (search[r].failed) live &= ~(1u << r);
                search[r].tighten();
            }
            if (live == 0) return true;
        } else {
            const Accel::Node& n = accel.nodes[child];
            alignas(16) std::array<std::array<float, 4>, N> near;
            std::array<unsigned, N> entered;
            unsigned lanes = 0;
#pragma GCC unroll 4
            for (int r = 0; r < N; ++r) {
                entered[r] = takes_part<N>(rays, r)
                                 ? walk[r].template enters<MIXED>(
                                       n, search[r].limit, search[r].limit_fs, near[r].data())
                                 : 0;
                lanes |= entered[r];
            }
            auto pending = [&](int l) {
                const bool bound = !MIXED || (n.order[l] & Accel::NOT_DEPTH_BOUND) == 0;
                std::array<float, N> depths;
#pragma GCC unroll 4
                for (int r = 0; r < N; ++r) depths[r] = bound ? near[r][l] : UNBOUND;
                return pending_of<N>(n.child[l], rays_in_lane<N>(entered.data(), l), depths);
            };
            if (lanes != 0 && (lanes & (lanes - 1)) == 0) {
                const int l = __builtin_ctz(lanes);
                child = n.child[l];
                rays = rays_in_lane<N>(entered.data(), l);
                continue;
            }
            if (lanes != 0) {
                // Every lane entered is walked, whatever its depth: the
                // lowest next, the others kept.
                const int next = __builtin_ctz(lanes);
                lanes &= lanes - 1;
                // The lanes' count from a table of four-bit counts (without
                // the popcount instruction, __builtin_popcount is a call).
                const int kept = static_cast<int>(0x4332322132212110ull >> (lanes * 4) & 15u);
                if (top + kept > STACK_SIZE) return false;
                for (; lanes != 0; lanes &= lanes - 1) stack[top++] = pending(__builtin_ctz(lanes));
                child = n.child[next];
                rays = rays_in_lane<N>(entered.data(), next);
                continue;
            }
        }
        for (;;) {
            if (top == 0) return true;
            const Pending& p = stack[--top];
            if constexpr (N == 1) {
                if (p.near[0] > search[0].limit_f) continue;
            } else {
                rays = p.rays & live;
#pragma GCC unroll 4
                for (int r = 0; r < N; ++r)
                    rays &= ~(static_cast<unsigned>(p.near[r] > search[r].limit_f) << r);
                if (rays == 0) continue;
            }
            child = p.child;
            break;
        }
    }
}

// The nearest hits of N rays, each as the loop over the list finds it; an
// empty answer leaves that ray to the plain loop (or, of two, to the walk
// of one). Two rays walk together only where neither needs the general
// road: both take the packed box test and meet only plain shapes.
template <int N>
__attribute__((always_inline)) inline std::array<std::optional<bool>, N> nearest_hits(
    const Accel& accel, const std::array<Ray*, N>& rays,
    const std::array<Intersection*, N>& nearest, const std::array<Trace_Context*, N>& ctx) {
    const std::array<std::optional<bool>, N> alone{};
    std::array<double, N> widen{};
    std::array<bool, N> near_scene{};
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r)
        if (!widening_of(*rays[r], accel, widen[r], near_scene[r])) return alone;
    auto walks = [&]<size_t... R>(std::index_sequence<R...>) {
        return std::array<Walk_Ray, N>{Walk_Ray(*rays[R], widen[R], near_scene[R], accel)...};
    };
    const std::array<Walk_Ray, N> walk = walks(std::make_index_sequence<N>{});
    if constexpr (N > 1) {
#pragma GCC unroll 4
        for (int r = 0; r < N; ++r)
            if (!walk[r].packed.usable) return alone;
    }
    // The counters as they were, put back when some ray gets no answer
    // (last to first: the rays may share their counters).
    std::array<Counts_Snapshot, N> before;
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) before[r].take(ctx[r]->stats);
    auto give_up = [&] {
#pragma GCC unroll 4
        for (int r = N - 1; r >= 0; --r) before[r].put_back(ctx[r]->stats);
        return alone;
    };
    auto searches = [&]<size_t... R>(std::index_sequence<R...>) {
        return std::array<Nearest_Search, N>{Nearest_Search(*rays[R], *nearest[R], *ctx[R])...};
    };
    std::array<Nearest_Search, N> search = searches(std::make_index_sequence<N>{});
    unsigned into_tree = accel.nodes.empty() ? 0u : (1u << N) - 1;  // bit r: ray r walks the tree
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) {
        Nearest_Search& s = search[r];
        for (size_t i = 0; i < accel.unbounded_objects.size(); ++i)
            s.template consider<(N > 1)>(accel.unbounded_objects[i], accel.unbounded_shape[i],
                                         accel.unbounded_index[i], Accel::NO_KIND);
        if (N == 1 && s.failed) return give_up();
        s.tighten();
        if (accel.listed_objects.empty()) continue;
        alignas(16) std::array<float, 4> near;
        const unsigned entered = walk[r].listed_enters(accel, s.limit, s.limit_fs, near.data());
        if (accel.tree_gate != 0 && (entered & accel.tree_gate) == 0) into_tree &= ~(1u << r);
        for (unsigned lanes = entered & accel.listed_lanes; lanes != 0; lanes &= lanes - 1) {
            const auto l = static_cast<size_t>(__builtin_ctz(lanes));
            s.template consider<(N > 1)>(accel.listed_objects[l], accel.listed_shape[l],
                                         accel.listed_index[l], accel.listed_kind[l]);
        }
        if (N == 1 && s.failed) return give_up();
        s.tighten();
    }
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r)
        if (search[r].failed) into_tree &= ~(1u << r);
    if (into_tree != 0 &&
        !(accel.mixed_lanes ? nearest_walk<N, true>(accel, walk, search, into_tree)
                            : nearest_walk<N, false>(accel, walk, search, into_tree)))
        return give_up();
        // Of two rays, one without an answer leaves both to the walk of one.
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r)
        if (search[r].failed) return give_up();
    std::array<std::optional<bool>, N> found;
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) found[r] = search[r].finish(accel);
    return found;
}

}  // namespace
}  // namespace accel_detail

std::optional<bool> Accel::nearest_hit(Ray& ray, Intersection& nearest, Trace_Context& ctx) const {
    return accel_detail::nearest_hits<1>(*this, {&ray}, {&nearest}, {&ctx})[0];
}

// Out of line: inlined into the pixel loop, the walk went to the loop's cold
// section.
__attribute__((noinline)) std::array<std::optional<bool>, 2> Accel::nearest_hit_pair(
    const std::array<Ray*, 2>& rays, const std::array<Intersection*, 2>& nearest,
    const std::array<Trace_Context*, 2>& ctx) const {
    return accel_detail::nearest_hits<2>(*this, rays, nearest, ctx);
}
