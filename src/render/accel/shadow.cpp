// The shadow test's walk: the objects that may stop a light, gathered for
// one light ray or two together.
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "geometry/direct_hit.h"
#include "geometry/trace_context.h"
#include "render/accel/accel.h"
#include "render/accel/box_test.h"
#include "render/accel/walk.h"
#include "render/accel/widening.h"

namespace accel_detail {
namespace {

// One light ray's candidates, gathered object by object as the walk meets
// them: list place of the earliest object known to stop the light (no later
// object can matter), and the candidates in the order met. The tries on the
// way count into trial, which is dropped: each candidate keeps what its try
// counted, for the shadow test to count in list order.
class Gatherer {
  public:
    Gatherer(Ray& ray, double distance, const Object* light, Trace_Context& ctx, Statistics& trial,
             Accel::Candidates& out)
        : ray_(ray),
          distance_(distance),
          light_(light),
          trial_ctx_{ctx.scene,    trial,       ctx.noise,       ctx.random,     ctx.pool,
                     ctx.messages, ctx.quality, ctx.primary_ray, ctx.trace_level},
          out_(out) {
        out_.size = 0;
        out_.light = light;
    }

    // False when the buffer is full.
    __attribute__((always_inline)) bool operator()(Scene_Object* object, Shape* shape,
                                                   uint32_t index, uint8_t kind) {
        if (index > stopper || object == light_) return true;
        if (out_.size == out_.items.size()) return false;
        Accel::Candidate& c = out_.items[out_.size++];
        c = Accel::Candidate{index, kind, Accel::Candidate::UNKNOWN, Fast_Road::NONE, 0, object};
        if (shape == nullptr) {
            ++unknown_;
            return true;
        }
        // A plain sphere, plane or triangle without a hit before the light
        // changes nothing but the counters; one whose first hit there is
        // opaque stops it (all its hits have the one owner).
        const Statistics& trial = trial_ctx_.stats;
        const int64_t hits = trial.sphere_hits + trial.plane_hits + trial.triangle_hits;
        const int before_light = direct_hit_where(
            shape, ray_, [&](double depth) { return blocks_light_at(depth, distance_); },
            trial_ctx_);
        if (before_light < 0) {
            ++unknown_;
            return true;
        }
        c.road = shape->road;
        c.hits =
            static_cast<uint8_t>(trial.sphere_hits + trial.plane_hits + trial.triangle_hits - hits);
        if (before_light == 0) {
            c.known = Accel::Candidate::CLEAR;
            return true;
        }
        const Object* owner = shape->parent;
        if (owner == nullptr || !owner->transparent) {
            c.known = Accel::Candidate::STOPS;
            stopper = index;
            stop = stop_lanes(index);
        } else {
            ++unknown_;  // its filter is taken in list order
        }
        return true;
    }

    // The candidates in list order, none after the stopper (those came in
    // before it was known); left as met when all are known. Most rays end
    // with none or one.
    void finish() {
        out_.all_known = unknown_ == 0;
        out_.stopper = stopper;
        if (!out_.all_known && out_.size >= 2) order();
    }

    // Every box along the line counts, beyond the light too.
    double near_limit(const Accel&) const { return FAR_LIMIT; }

    const Object* light() const { return light_; }

    uint32_t stopper = Accel::NO_STOPPER;
    Int4 stop =
        stop_lanes(std::numeric_limits<uint32_t>::max());  // stopper as earlier_lanes takes it

  private:
    // List places are distinct: any sort gives the one order.
    __attribute__((noinline)) void order() {
        size_t kept = 0;
        if (out_.size <= SHORT_ORDER) {
            // Few and mostly in order already: each slides down to its place.
            for (size_t i = 0; i < out_.size; ++i) {
                const Accel::Candidate c = out_.items[i];
                if (c.index > stopper) continue;
                size_t j = kept++;
                for (; j > 0 && out_.items[j - 1].index > c.index; --j)
                    out_.items[j] = out_.items[j - 1];
                out_.items[j] = c;
            }
            out_.size = kept;
            return;
        }
        for (size_t i = 0; i < out_.size; ++i)
            if (out_.items[i].index <= stopper) out_.items[kept++] = out_.items[i];
        out_.size = kept;
        std::sort(
            out_.items.begin(), out_.items.begin() + static_cast<std::ptrdiff_t>(out_.size),
            [](const Accel::Candidate& a, const Accel::Candidate& b) { return a.index < b.index; });
    }

    static constexpr size_t SHORT_ORDER = 24;
    size_t unknown_ = 0;  // candidates left for the shadow test to try

    Ray& ray_;
    const double distance_;
    const Object* const light_;
    Trace_Context trial_ctx_;
    Accel::Candidates& out_;
};

// The listed node's lanes other than the light's own (every ray meets its
// own light's box: that lane is left out before the test, not in the
// gatherer).
inline unsigned lanes_but(const Accel& accel, const Object* light) {
    const Scene_Object* const own_object = light;
#if TRACE_ACCEL_SSE2
    // The four pointers compared in two packed steps: a lane is the light's
    // when both its halves match.
    const __m128i l =
        _mm_set1_epi64x(static_cast<long long>(reinterpret_cast<uintptr_t>(own_object)));
    const auto* o = reinterpret_cast<const __m128i*>(accel.listed_lane_object.data());
    __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(o), l),
            high = _mm_cmpeq_epi32(_mm_loadu_si128(o + 1), l);
    low = _mm_and_si128(low, _mm_shuffle_epi32(low, 0xB1));
    high = _mm_and_si128(high, _mm_shuffle_epi32(high, 0xB1));
    const auto own = static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(low))) |
                     static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(high))) << 2;
#else
    unsigned own = 0;
    for (int l = 0; l < 4; ++l)
        own |= static_cast<unsigned>(accel.listed_lane_object[l] == own_object) << l;
#endif
    return ~own & 15u;
}

// Where the light rays' hits stop counting: near[r] for ray r, and
// packed_limit of it in every lane.
template <int N>
struct Light_Limits {
    std::array<double, N> near;
    Float4 near_f[N];
};

// A lane kept for later: its least list place and the rays that go on
// below it (bit r for ray r).
template <int N>
struct Shadow_Pending {
    uint32_t child;
    uint32_t first_index;
    unsigned rays;
};
template <>
struct Shadow_Pending<1> {
    uint32_t child;
    uint32_t first_index;
    static constexpr unsigned rays = 1;
};

// The tree walk: add[r](object, shape, list place) for the prims of every
// leaf ray r enters, false when it gives up (the caller then gives up too).
// The lanes with the earlier objects go first (the lanes are in that order):
// an early stopper rules out the most. Lanes of only later objects than a
// ray's known stopper are passed over for it.
template <int N, bool MIXED>
bool shadow_walk(const Accel& accel, const std::array<const Walk_Ray*, N>& walk,
                 const Light_Limits<N>& limits, const std::array<Gatherer*, N>& add) {
    using Pending = Shadow_Pending<N>;
    std::array<Pending, STACK_SIZE> stack;
    // Rays walked together all take the packed test: its constants at hand.
    const Float4 floor = accel_lanes::splat(SHADOW_FLOOR_F), far = accel_lanes::splat(FAR_LIMIT_F);
    Float4 limit_f[N];
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) limit_f[r] = limits.near_f[r];
    auto enters = [&](const Accel::Node& n, int r, float* near) __attribute__((always_inline)) {
        if constexpr (N == 1)
            return walk[0]->template shadow_enters<MIXED>(n, limits.near[0], limit_f[0], near);
        else
            return packed_enters<MIXED>(n, walk[r]->packed, floor, limit_f[r], far, near);
    };
    int top = 0;
    uint32_t child = 0;
    unsigned rays = (1u << N) - 1;
    for (;;) {
        if (child & Accel::LEAF) {
            const uint32_t first = leaf_first(child), end = first + leaf_count(child);
            for (uint32_t p = first; p < end; ++p) {
                const Accel::Prim& prim = accel.prims[p];
#pragma GCC unroll 4
                for (int r = 0; r < N; ++r)
                    if (takes_part<N>(rays, r) &&
                        !(*add[r])(prim.object, prim.shape, prim.index, prim.kind))
                        return false;
            }
        } else {
            const Accel::Node& n = accel.nodes[child];
            alignas(16) std::array<float, 4> near;
            std::array<unsigned, N> entered;
            unsigned lanes = 0;
#pragma GCC unroll 4
            for (int r = 0; r < N; ++r) {
                entered[r] = takes_part<N>(rays, r)
                                 ? enters(n, r, near.data()) & earlier_lanes(n, add[r]->stop)
                                 : 0;
                lanes |= entered[r];
            }
            if (lanes != 0) {
                const int next = __builtin_ctz(lanes);
                lanes &= lanes - 1;
                if (top + 3 > STACK_SIZE) return false;
                for (; lanes != 0; lanes &= ~(1u << (31 - __builtin_clz(lanes)))) {
                    const int l = 31 - __builtin_clz(lanes);
                    if constexpr (N == 1) {
                        stack[top++] = Pending{n.child[l], n.order[l] & ~Accel::NOT_DEPTH_BOUND};
                    } else {
                        stack[top++] = Pending{n.child[l], n.order[l] & ~Accel::NOT_DEPTH_BOUND,
                                               rays_in_lane<N>(entered.data(), l)};
                    }
                }
                child = n.child[next];
                rays = rays_in_lane<N>(entered.data(), next);
                continue;
            }
        }
        // A ray whose stopper came up since the lane was put here goes on
        // no further below it.
        for (;;) {
            if (top == 0) return true;
            const Pending p = stack[--top];
            rays = p.rays;
#pragma GCC unroll 4
            for (int r = 0; r < N; ++r)
                rays &= ~(static_cast<unsigned>(p.first_index >= add[r]->stopper) << r);
            if (rays == 0) continue;
            child = p.child;
            break;
        }
    }
}

template <int N, bool MIXED>
bool shadow_walk_of(const Accel& accel, const std::array<Walk_Ray, N>& walk,
                    const Light_Limits<N>& limits, std::array<Gatherer, N>& add, unsigned rays) {
    if constexpr (N == 2) {
        // Of two rays, one alone takes the walk of one.
        if (rays != 3) {
            const int r = rays == 1 ? 0 : 1;
            const Light_Limits<1> alone{{limits.near[r]}, {limits.near_f[r]}};
            return shadow_walk<1, MIXED>(accel, {&walk[r]}, alone, {&add[r]});
        }
        return shadow_walk<2, MIXED>(accel, {&walk[0], &walk[1]}, limits, {&add[0], &add[1]});
    } else {
        return shadow_walk<1, MIXED>(accel, {&walk[0]}, limits, {&add[0]});
    }
}

// shadow_candidates of N light rays, the objects met taken ray by ray in
// the order the walk meets them. Two rays walk together only where both
// take the packed box test.
template <int N>
bool gather_candidates(const Accel& accel, const std::array<Accel::Light_Ray, N>& rays,
                       Trace_Context& ctx, std::array<Accel::Candidates*, N> out) {
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r) out[r]->size = 0;
    std::array<double, N> widen{};
    std::array<bool, N> near_scene{};
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r)
        if (!widening_of(rays[r].ray, accel, widen[r], near_scene[r]) ||
            !std::isfinite(rays[r].distance))
            return false;
    // One set of trial counters for all the rays: a try reads only what it
    // adds itself.
    Walk_Counts trial_counts;
    Statistics& trial = trial_counts.zeroed();
    auto gatherers = [&]<size_t... R>(std::index_sequence<R...>) {
        return std::array<Gatherer, N>{
            Gatherer(rays[R].ray, rays[R].distance, rays[R].light, ctx, trial, *out[R])...};
    };
    std::array<Gatherer, N> add = gatherers(std::make_index_sequence<N>{});
    for (size_t i = 0; i < accel.unbounded_objects.size(); ++i)
        for (Gatherer& a : add)
            if (!a(accel.unbounded_objects[i], accel.unbounded_shape[i], accel.unbounded_index[i],
                   Accel::NO_KIND))
                return false;

    if (!accel.nodes.empty() || !accel.listed_objects.empty()) {
        Light_Limits<N> limits;
#pragma GCC unroll 4
        for (int r = 0; r < N; ++r) {
            limits.near[r] = add[r].near_limit(accel);
            limits.near_f[r] = accel_lanes::splat(packed_limit(limits.near[r]));
        }
        auto walks = [&]<size_t... R>(std::index_sequence<R...>) {
            return std::array<Walk_Ray, N>{
                Walk_Ray(rays[R].ray, widen[R], near_scene[R], accel)...};
        };
        const std::array<Walk_Ray, N> walk = walks(std::make_index_sequence<N>{});
        if constexpr (N > 1) {
#pragma GCC unroll 4
            for (int r = 0; r < N; ++r)
                if (!walk[r].packed.usable) return false;
        }
        unsigned into_tree =
            accel.nodes.empty() ? 0u : (1u << N) - 1;  // bit r: ray r walks the tree
        if (!accel.listed_objects.empty()) {
            alignas(16) std::array<float, 4> near;
            std::array<unsigned, N> lanes_of;
            unsigned lanes = 0;
#pragma GCC unroll 4
            for (int r = 0; r < N; ++r) {
                const unsigned entered = walk[r].listed_shadow_enters(
                                             accel, limits.near[r], limits.near_f[r], near.data()) &
                                         earlier_lanes(accel.listed_node, add[r].stop);
                if (accel.tree_gate != 0 && (entered & accel.tree_gate) == 0)
                    into_tree &= ~(1u << r);
                lanes_of[r] = entered & accel.listed_lanes & lanes_but(accel, add[r].light());
                lanes |= lanes_of[r];
            }
            for (; lanes != 0; lanes &= lanes - 1) {
                const auto l = static_cast<size_t>(__builtin_ctz(lanes));
#pragma GCC unroll 4
                for (int r = 0; r < N; ++r)
                    if ((lanes_of[r] >> l & 1u) &&
                        !add[r](accel.listed_objects[l], accel.listed_shape[l],
                                accel.listed_index[l], accel.listed_kind[l]))
                        return false;
            }
        }
        if (into_tree != 0 &&
            !(accel.mixed_lanes ? shadow_walk_of<N, true>(accel, walk, limits, add, into_tree)
                                : shadow_walk_of<N, false>(accel, walk, limits, add, into_tree)))
            return false;
    }
    for (Gatherer& a : add) a.finish();
    return true;
}

}  // namespace
}  // namespace accel_detail

bool Accel::shadow_candidates(Ray& light_ray, double distance, const Object* light,
                              Trace_Context& ctx, Candidates& out) const {
    return accel_detail::gather_candidates<1>(*this, {Light_Ray{light_ray, distance, light}}, ctx,
                                              {&out});
}

bool Accel::shadow_candidates(const std::array<Light_Ray, 2>& rays, Trace_Context& ctx,
                              std::array<Candidates, 2>& out) const {
    return accel_detail::gather_candidates<2>(*this, rays, ctx, {&out[0], &out[1]});
}
