#pragma once
// The box tests of the walks: four boxes of a node at once in floats (the
// packed test), or one box at a time in doubles for the rays the packed test
// cannot take (the general test). Both let through every box the exact test
// would.

#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "core/ray.h"
#include "core/tolerances.h"
#include "core/vector.h"
#include "render/accel/accel.h"
#include "render/accel/lanes.h"

namespace accel_detail {

using accel_lanes::Float4;
using accel_lanes::Int4;

// The walks meet every box along the whole ray ahead: a test counts what it
// meets at any depth, whether or not it can be the answer.
constexpr double FAR_LIMIT = HUGE_VAL;
constexpr double SHADOW_FLOOR = 0.0;
constexpr float SHADOW_FLOOR_F = 0.0f;
constexpr float FAR_LIMIT_F = HUGE_VALF;

// The ray for the double box test: the general form, for the rays that the
// packed test cannot take (an axis parallel or nearly so, an origin too far
// out for floats).
struct Ray_Setup {
    std::array<double, 3> origin, inverse;
    std::array<bool, 3> parallel;
    double widen = 0.0;  // added to every side of every box

    Ray_Setup(const Ray& ray, double widening) : widen(widening) {
        for (int a = 0; a < 3; ++a) {
            const double d = axis_of(ray.direction, a);
            origin[a] = axis_of(ray.origin, a);
            parallel[a] = d == 0.0;
            inverse[a] = parallel[a] ? 0.0 : 1.0 / d;
        }
    }
};

// Whether the ray meets lane l's box for some depth in [floor, limit]; near
// is the first such depth.
inline bool meets_general(const Accel::Node& n, int l, const Ray_Setup& r, double floor,
                          double limit, double& near) {
    double t0 = floor, t1 = limit;
    for (int a = 0; a < 3; ++a) {
        const double lo = n.box[a * 8 + l] - r.widen, hi = n.box[a * 8 + 4 + l] + r.widen;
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

// The ray for the packed test of four boxes in floats. It lets through every
// box that the exact test, and so the double one, would. Each origin
// coordinate is moved out by the widening and a margin (for the double
// test's own rounding and the rounding to float) to the side that makes the
// entry depths smaller and the exit depths larger. The exit depths are
// scaled up by more than the float roundings of the direction, its inverse,
// a difference and a product can take off them (2^-19 against five times
// 2^-24).
struct Packed_Ray {
    struct Axis {
        Float4 enter_origin, leave_origin, enter_inverse, leave_inverse;  // one value in every lane
    };
    std::array<Axis, 3> axes;
    // Places in Node::box of the sides entered along x, y and z, then of
    // those left, by the signs of the direction (bit a set when axis a's is
    // negative).
    using Sides = std::array<int, 6>;
    static constexpr std::array<Sides, 8> SIDES{{{0, 8, 16, 4, 12, 20},
                                                 {4, 8, 16, 0, 12, 20},
                                                 {0, 12, 16, 4, 8, 20},
                                                 {4, 12, 16, 0, 8, 20},
                                                 {0, 8, 20, 4, 12, 16},
                                                 {4, 8, 20, 0, 12, 16},
                                                 {0, 12, 20, 4, 8, 16},
                                                 {4, 12, 20, 0, 8, 16}}};
    const Sides* sides = nullptr;
    bool usable = false;

    // margin: the widening of every box times 1 + 2^-20, plus 2^-21 of the
    // largest box coordinate (see Accel::packed_margin), to which 2^-21 of
    // the origin's coordinates is added here; or, for a ray known to start
    // within fast_reach, the whole of it (see Accel::near_margin).
    Packed_Ray(const Ray& ray, double margin, bool near);
};

#if TRACE_ACCEL_SSE2

namespace sse2 {
// One lane of v in all four (one instruction, no copy).
template <int L>
inline __m128 lane(__m128 v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), L));
}
}  // namespace sse2

inline Packed_Ray::Packed_Ray(const Ray& ray, double margin, bool near) {
    using sse2::lane;
    // Whole loads of two coordinates would wait on the ray's separate stores.
    const __m128d oxy = _mm_set_pd(ray.origin.y, ray.origin.x), oz = _mm_set_sd(ray.origin.z);
    const __m128d dxy = _mm_set_pd(ray.direction.y, ray.direction.x),
                  dz = _mm_set_pd(1.0, ray.direction.z);
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d mxy = _mm_set1_pd(margin), mz = mxy;
    if (!near) {
        const __m128d scale = _mm_set1_pd(0x1p-21);
        mxy = _mm_add_pd(mxy, _mm_mul_pd(_mm_andnot_pd(sign, oxy), scale));
        mz = _mm_add_pd(mz, _mm_mul_pd(_mm_andnot_pd(sign, oz), scale));
    }
    // The margin takes the direction's sign: the origin plus it lies on
    // the side that makes the entry depths smaller, less it on the other
    // (o + -m is o - m exactly).
    mxy = _mm_xor_pd(mxy, _mm_and_pd(sign, dxy));
    mz = _mm_xor_pd(mz, _mm_and_pd(sign, dz));
    const __m128 enter_origin =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(oxy, mxy)), _mm_cvtpd_ps(_mm_add_pd(oz, mz)));
    const __m128 leave_origin =
        _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(oxy, mxy)), _mm_cvtpd_ps(_mm_sub_pd(oz, mz)));
    const __m128 d = _mm_movelh_ps(_mm_cvtpd_ps(dxy), _mm_cvtpd_ps(dz));
    // Lane 3 is not used: constants unlike in it load whole, where the
    // compiler would build an even one from one float.
    const __m128 fsign = _mm_setr_ps(-0.0f, -0.0f, -0.0f, 0.0f);
    // Directions too near an axis for the inverse, origins too far out
    // for floats (infinities and NaNs fail too): the double test.
    __m128 fits = _mm_cmpge_ps(_mm_andnot_ps(fsign, d), _mm_setr_ps(1e-30f, 1e-30f, 1e-30f, 0.0f));
    if (!near) {
        const __m128 most = _mm_setr_ps(1e30f, 1e30f, 1e30f, 0.0f);
        fits = _mm_and_ps(fits, _mm_and_ps(_mm_cmple_ps(_mm_andnot_ps(fsign, enter_origin), most),
                                           _mm_cmple_ps(_mm_andnot_ps(fsign, leave_origin), most)));
    }
    if ((_mm_movemask_ps(fits) & 7) != 7) return;
    const __m128 inverse = _mm_div_ps(_mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f), d);
    const __m128 leave_inverse =
        _mm_mul_ps(inverse, _mm_setr_ps(1.0f + 0x1p-19f, 1.0f + 0x1p-19f, 1.0f + 0x1p-19f, 1.0f));
    axes[0] = {lane<0x00>(enter_origin), lane<0x00>(leave_origin), lane<0x00>(inverse),
               lane<0x00>(leave_inverse)};
    axes[1] = {lane<0x55>(enter_origin), lane<0x55>(leave_origin), lane<0x55>(inverse),
               lane<0x55>(leave_inverse)};
    axes[2] = {lane<0xaa>(enter_origin), lane<0xaa>(leave_origin), lane<0xaa>(inverse),
               lane<0xaa>(leave_inverse)};
    // d is nonzero here: its sign bits are those of the direction.
    sides = &SIDES[static_cast<size_t>(_mm_movemask_ps(d) & 7)];
    usable = true;
}

#else

inline Packed_Ray::Packed_Ray(const Ray& ray, double margin, bool near) {
    const std::array<double, 3> o{ray.origin.x, ray.origin.y, ray.origin.z};
    const std::array<double, 3> dir{ray.direction.x, ray.direction.y, ray.direction.z};
    std::array<float, 3> enter_origin, leave_origin, d;
    bool fits = true;
    for (int a = 0; a < 3; ++a) {
        double m = margin;
        if (!near) m += std::fabs(o[a]) * 0x1p-21;
        // The margin takes the direction's sign (its sign bit flipped by the
        // direction's, as o + -m is o - m exactly).
        if (std::signbit(dir[a])) m = -m;
        enter_origin[a] = static_cast<float>(o[a] + m);
        leave_origin[a] = static_cast<float>(o[a] - m);
        d[a] = static_cast<float>(dir[a]);
        // Directions too near an axis for the inverse, origins too far out
        // for floats (infinities and NaNs fail too): the double test.
        fits = fits && std::fabs(d[a]) >= 1e-30f;
        if (!near)
            fits =
                fits && std::fabs(enter_origin[a]) <= 1e30f && std::fabs(leave_origin[a]) <= 1e30f;
    }
    if (!fits) return;
    unsigned negative = 0;
    for (int a = 0; a < 3; ++a) {
        const float inverse = 1.0f / d[a];
        axes[a] = {accel_lanes::splat(enter_origin[a]), accel_lanes::splat(leave_origin[a]),
                   accel_lanes::splat(inverse), accel_lanes::splat(inverse * (1.0f + 0x1p-19f))};
        negative |= static_cast<unsigned>(std::signbit(d[a])) << a;
    }
    sides = &SIDES[negative];
    usable = true;
}

#endif

// x moved up by a little more than a float's rounding: rounded to float it
// stays at or above x.
inline double up_for_float(double x) { return x + std::fabs(x) * 0x1p-18 + 1e-37; }

// A depth limit as the packed test takes it: at or above the limit by more
// than 2^-20 of it.
inline float packed_limit(double limit) { return static_cast<float>(up_for_float(limit)); }

// The lanes of n whose boxes the ray meets between the floor and the limit:
// bound_floor and bound_limit for the depth-bound lanes, 0 and far for the
// others. near gets the entry depths. MIXED: some lane may not be depth
// bound (without it every lane is taken as bound, as a tree of only such
// lanes has them).
template <bool MIXED = true>
__attribute__((always_inline)) inline unsigned packed_enters(const Accel::Node& n,
                                                             const Packed_Ray& r,
                                                             Float4 bound_floor, Float4 bound_limit,
                                                             Float4 far, float* near) {
    using namespace accel_lanes;
    const float* b = n.box.data();
    const Packed_Ray::Sides& sides = *r.sides;
    Float4 floor = bound_floor, limit = bound_limit;
    if constexpr (MIXED) {
        const Int4 unbound = top_bit_mask(load_int(n.order.data()));
        limit = select(unbound, far, bound_limit);
        floor = clear(unbound, bound_floor);
    }
    const Float4 x0 = mul(sub(load(b + sides[0]), r.axes[0].enter_origin), r.axes[0].enter_inverse);
    const Float4 x1 = mul(sub(load(b + sides[3]), r.axes[0].leave_origin), r.axes[0].leave_inverse);
    const Float4 y0 = mul(sub(load(b + sides[1]), r.axes[1].enter_origin), r.axes[1].enter_inverse);
    const Float4 y1 = mul(sub(load(b + sides[4]), r.axes[1].leave_origin), r.axes[1].leave_inverse);
    const Float4 z0 = mul(sub(load(b + sides[2]), r.axes[2].enter_origin), r.axes[2].enter_inverse);
    const Float4 z1 = mul(sub(load(b + sides[5]), r.axes[2].leave_origin), r.axes[2].leave_inverse);
    const Float4 t0 = max(max(x0, y0), max(z0, floor));
    const Float4 t1 = min(min(x1, y1), min(z1, limit));
    store(near, t0);
    return at_most(t0, t1);
}

// The same lanes by the double test, for the rays the packed one cannot
// take; near is rounded down to float.
inline unsigned general_enters(const Accel::Node& n, const Ray_Setup& r, double bound_floor,
                               double bound_limit, float* near) {
    unsigned lanes = 0;
    for (int l = 0; l < 4; ++l) {
        if (n.child[l] == Accel::LEAF) continue;  // unused
        const bool bound = (n.order[l] & Accel::NOT_DEPTH_BOUND) == 0;
        double t = 0.0;
        if (!meets_general(n, l, r, bound ? bound_floor : 0.0, bound ? bound_limit : FAR_LIMIT, t))
            continue;
        lanes |= 1u << l;
        near[l] = static_cast<float>(t - t * 0x1p-18);
    }
    return lanes;
}

// A ray set up for one of the two tests.
struct Walk_Ray {
    Packed_Ray packed;
    std::optional<Ray_Setup> general;
    Float4 far_f = accel_lanes::splat(FAR_LIMIT_F),
           shadow_floor_f = accel_lanes::splat(SHADOW_FLOOR_F);
    // near: the widening check found the ray near the scene and unit length.
    __attribute__((always_inline))
    Walk_Ray(const Ray& ray, double widen, bool near, const Accel& accel)
        : packed(ray,
                 near           ? accel.near_margin
                 : widen == 0.0 ? accel.packed_margin
                                : accel.packed_margin + widen * (1.0 + 0x1p-20),
                 near) {
        if (__builtin_expect(!packed.usable, 0)) set_general(ray, widen);
#if TRACE_ACCEL_SSE2
        // Hidden from the compiler, which would otherwise build them anew
        // from one float at every node.
        asm("" : "+x"(far_f), "+x"(shadow_floor_f));
#endif
    }
    // Out of line: few rays need it.
    __attribute__((noinline, cold)) void set_general(const Ray& ray, double widen) {
        general.emplace(ray, widen);
    }
    // The lanes of n entered within limit (depth-bound lanes) or FAR_LIMIT.
    // limit_f: packed_limit(limit) in every lane.
    template <bool MIXED = true>
    __attribute__((always_inline)) unsigned enters(const Accel::Node& n, double limit,
                                                   Float4 limit_f, float* near) const {
        if (__builtin_expect(packed.usable, 1))
            return packed_enters<MIXED>(n, packed, accel_lanes::zero(), limit_f, far_f, near);
        return general_enters(n, *general, 0.0, limit, near);
    }
    // The same for the shadow test: its hits count only beyond
    // SHADOW_FLOOR, so a depth-bound lane left before it holds none.
    template <bool MIXED = true>
    __attribute__((always_inline)) unsigned shadow_enters(const Accel::Node& n, double limit,
                                                          Float4 limit_f, float* near) const {
        if (__builtin_expect(packed.usable, 1))
            return packed_enters<MIXED>(n, packed, shadow_floor_f, limit_f, far_f, near);
        return general_enters(n, *general, SHADOW_FLOOR, limit, near);
    }
    // The same two for the listed node.
    __attribute__((always_inline)) unsigned listed_enters(const Accel& accel, double limit,
                                                          Float4 limit_f, float* near) const {
        return accel.listed_mixed ? enters<true>(accel.listed_node, limit, limit_f, near)
                                  : enters<false>(accel.listed_node, limit, limit_f, near);
    }
    __attribute__((always_inline)) unsigned listed_shadow_enters(const Accel& accel, double limit,
                                                                 Float4 limit_f,
                                                                 float* near) const {
        return accel.listed_mixed ? shadow_enters<true>(accel.listed_node, limit, limit_f, near)
                                  : shadow_enters<false>(accel.listed_node, limit, limit_f, near);
    }
};

// The lanes of n holding a list place before the stopper, given as
// stop_lanes (below).
inline unsigned earlier_lanes(const Accel::Node& n, Int4 stop_lanes) {
    return accel_lanes::below(accel_lanes::low_bits(accel_lanes::load_int(n.order.data())),
                              stop_lanes);
}
// A stopper's list place in every lane, as earlier_lanes compares it.
inline Int4 stop_lanes(uint32_t stopper) {
    return accel_lanes::splat_int(static_cast<int32_t>(std::min<uint32_t>(stopper, 0x7fffffff)));
}

}  // namespace accel_detail
