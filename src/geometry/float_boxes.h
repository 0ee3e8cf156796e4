#pragma once
// Four boxes at once in floats: a conservative slab test that lets through
// every box the double test, with its margin, would. The boxes are rounded
// outwards to floats; the ray's origin is moved out, by the margin and
// 2^-21 of its own coordinates, to the side that makes the entry depths
// smaller and the exit depths larger, and the exit depths are scaled up by
// more than the float roundings of the direction, its inverse, a difference
// and a product can take off them (2^-19 against five times 2^-24).

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/ray.h"

#if defined(__SSE2__) && !defined(TRACE_NO_SIMD)
#define TRACE_FLOAT_BOXES_SSE2 1
#include <emmintrin.h>
#endif

namespace float_boxes {

inline float below(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity())
                                      : f;
}
inline float above(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity())
                                      : f;
}

// Four boxes: the low sides of lanes 0-3 along x, then the high sides, then
// the same along y and z (box[a * 8 + l], box[a * 8 + 4 + l]). An unused
// lane holds an empty box (low +inf, high -inf), which no ray meets.
struct alignas(16) Boxes4 {
    std::array<float, 24> box;
};

// One axis of the packed ray: the origin moved out for the entry and exit
// sides, the inverse direction, and whether the direction is negative.
// False for a direction too near the axis's plane for the inverse or an
// origin too far out for floats (infinities and NaNs fail too): the double
// test takes those rays.
struct Ray_Axis {
    float enter, leave, inverse;
    bool negative;
};
__attribute__((always_inline)) inline bool ray_axis(double origin, double direction, double margin,
                                                    Ray_Axis& out) {
    double m = margin + std::fabs(origin) * 0x1p-21;
    out.negative = std::signbit(direction);
    if (out.negative) m = -m;
    out.enter = static_cast<float>(origin + m);
    out.leave = static_cast<float>(origin - m);
    const float d = static_cast<float>(direction);
    if (!(std::fabs(d) >= 1e-30f && std::fabs(out.enter) <= 1e30f && std::fabs(out.leave) <= 1e30f))
        return false;
    out.inverse = 1.0f / d;
    return true;
}
// The exit depths' scale.
inline constexpr float LEAVE_SCALE = 1.0f + 0x1p-19f;

struct Ray4 {
    // By axis: the origin for the entry and exit sides, the inverse
    // direction for them, each in all four lanes.
    alignas(16) std::array<std::array<float, 4>, 12> axes;
    std::array<int, 6> sides{};  // places in box of the entered sides, then the left ones
    bool usable = false;

    // margin: at least the double test's margin times 1 + 2^-20 plus 2^-21
    // of the largest box coordinate.
    Ray4(const Ray& ray, double margin) {
        const std::array<double, 3> o{ray.origin.x, ray.origin.y, ray.origin.z};
        const std::array<double, 3> dir{ray.direction.x, ray.direction.y, ray.direction.z};
        for (int a = 0; a < 3; ++a) {
            Ray_Axis axis;
            if (!ray_axis(o[a], dir[a], margin, axis)) return;
            axes[a * 4 + 0].fill(axis.enter);
            axes[a * 4 + 1].fill(axis.leave);
            axes[a * 4 + 2].fill(axis.inverse);
            axes[a * 4 + 3].fill(axis.inverse * LEAVE_SCALE);
            sides[a] = a * 8 + (axis.negative ? 4 : 0);
            sides[a + 3] = a * 8 + (axis.negative ? 0 : 4);
        }
        usable = true;
    }
};

// Bit l set when the ray may meet lane l's box at a depth of 0 or more:
// lane by lane (the road without SSE2), and four lanes at once where the
// compiler has them; both round alike and give the same bits.
inline unsigned meets4_by_lane(const Boxes4& n, const Ray4& r) {
    unsigned bits = 0;
    for (int l = 0; l < 4; ++l) {
        float t0 = 0.0f, t1 = std::numeric_limits<float>::infinity();
        for (int a = 0; a < 3; ++a) {
            const float enter = (n.box[r.sides[a] + l] - r.axes[a * 4][l]) * r.axes[a * 4 + 2][l];
            const float leave =
                (n.box[r.sides[a + 3] + l] - r.axes[a * 4 + 1][l]) * r.axes[a * 4 + 3][l];
            t0 = enter > t0 ? enter : t0;
            t1 = leave < t1 ? leave : t1;
        }
        if (t0 <= t1) bits |= 1u << l;
    }
    return bits;
}

#if TRACE_FLOAT_BOXES_SSE2
// The four-lane test with the ray held in locals for a whole walk, so that the
// walk's own stores cannot make the compiler load it again.
struct Held_Ray4 {
    __m128 enter[3], leave[3], enter_inverse[3], leave_inverse[3];  // by axis
    std::array<int, 6> sides;
    bool usable = true;
    explicit Held_Ray4(const Ray4& r) : sides(r.sides), usable(r.usable) {
        for (int a = 0; a < 3; ++a) {
            enter[a] = _mm_load_ps(r.axes[a * 4 + 0].data());
            leave[a] = _mm_load_ps(r.axes[a * 4 + 1].data());
            enter_inverse[a] = _mm_load_ps(r.axes[a * 4 + 2].data());
            leave_inverse[a] = _mm_load_ps(r.axes[a * 4 + 3].data());
        }
    }
    // Ray4(ray, margin) made straight in registers, without its arrays.
    __attribute__((always_inline)) Held_Ray4(const Ray& ray, double margin) {
        const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        const double dir[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        for (int a = 0; a < 3; ++a) {
            Ray_Axis axis;
            if (!ray_axis(o[a], dir[a], margin, axis)) {
                usable = false;
                return;
            }
            enter[a] = _mm_set1_ps(axis.enter);
            leave[a] = _mm_set1_ps(axis.leave);
            enter_inverse[a] = _mm_set1_ps(axis.inverse);
            leave_inverse[a] = _mm_set1_ps(axis.inverse * LEAVE_SCALE);
            sides[a] = a * 8 + (axis.negative ? 4 : 0);
            sides[a + 3] = a * 8 + (axis.negative ? 0 : 4);
        }
    }
    __attribute__((always_inline)) unsigned meets(const Boxes4& n) const {
        const float* b = n.box.data();
        const __m128 x0 =
            _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[0]), enter[0]), enter_inverse[0]);
        const __m128 x1 =
            _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[3]), leave[0]), leave_inverse[0]);
        const __m128 y0 =
            _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[1]), enter[1]), enter_inverse[1]);
        const __m128 y1 =
            _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[4]), leave[1]), leave_inverse[1]);
        const __m128 z0 =
            _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[2]), enter[2]), enter_inverse[2]);
        const __m128 z1 =
            _mm_mul_ps(_mm_sub_ps(_mm_load_ps(b + sides[5]), leave[2]), leave_inverse[2]);
        const __m128 t0 = _mm_max_ps(_mm_max_ps(x0, y0), _mm_max_ps(z0, _mm_setzero_ps()));
        const __m128 t1 = _mm_min_ps(_mm_min_ps(x1, y1), z1);
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(t0, t1)));
    }
};
inline unsigned meets4(const Boxes4& n, const Ray4& r) { return Held_Ray4(r).meets(n); }
#else
inline unsigned meets4(const Boxes4& n, const Ray4& r) { return meets4_by_lane(n, r); }
struct Held_Ray4 {
    Ray4 ray;
    bool usable;
    explicit Held_Ray4(const Ray4& r) : ray(r), usable(r.usable) {}
    Held_Ray4(const Ray& r, double margin) : ray(r, margin), usable(ray.usable) {}
    unsigned meets(const Boxes4& n) const { return meets4_by_lane(n, ray); }
};
#endif

}  // namespace float_boxes
