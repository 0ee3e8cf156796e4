#pragma once
// Four float or int lanes side by side, as the packed box test takes them:
// SSE2 registers where the compiler has them, plain arrays otherwise (or
// with TRACE_NO_SIMD). Both roads round alike, lane by lane, so they give
// the same bits: max and min keep the second operand unless the first is
// strictly beyond it, as the SSE2 instructions do.

#include <array>
#include <cstdint>

#if defined(__SSE2__) && !defined(TRACE_NO_SIMD)
#define TRACE_ACCEL_SSE2 1
#include <emmintrin.h>
#endif

namespace accel_lanes {

#if TRACE_ACCEL_SSE2

using Float4 = __m128;
using Int4 = __m128i;  // a lane mask when all bits of a lane are set or clear

inline Float4 splat(float v) { return _mm_set1_ps(v); }
inline Float4 zero() { return _mm_setzero_ps(); }
inline Float4 load(const float* p) { return _mm_load_ps(p); }  // 16-byte aligned
inline void store(float* p, Float4 v) { _mm_store_ps(p, v); }
inline float first(Float4 v) { return _mm_cvtss_f32(v); }
inline Float4 sub(Float4 a, Float4 b) { return _mm_sub_ps(a, b); }
inline Float4 mul(Float4 a, Float4 b) { return _mm_mul_ps(a, b); }
inline Float4 max(Float4 a, Float4 b) { return _mm_max_ps(a, b); }
inline Float4 min(Float4 a, Float4 b) { return _mm_min_ps(a, b); }
// Bit l: lane l of a is at most lane l of b.
inline unsigned at_most(Float4 a, Float4 b) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(a, b)));
}

inline Int4 splat_int(int32_t v) { return _mm_set1_epi32(v); }
inline Int4 load_int(const uint32_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
// All bits of a lane set where its top bit is.
inline Int4 top_bit_mask(Int4 v) { return _mm_srai_epi32(v, 31); }
// Lanes with the top bit cleared.
inline Int4 low_bits(Int4 v) { return _mm_and_si128(v, _mm_set1_epi32(0x7fffffff)); }
// Bit l: lane l of a below lane l of b, as signed ints.
inline unsigned below(Int4 a, Int4 b) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(a, b))));
}
// if_set where the mask's lane is set, otherwise if_clear.
inline Float4 select(Int4 mask, Float4 if_set, Float4 if_clear) {
    const __m128 m = _mm_castsi128_ps(mask);
    return _mm_or_ps(_mm_and_ps(m, if_set), _mm_andnot_ps(m, if_clear));
}
// 0 where the mask's lane is set, otherwise v.
inline Float4 clear(Int4 mask, Float4 v) { return _mm_andnot_ps(_mm_castsi128_ps(mask), v); }

#else

struct Float4 {
    std::array<float, 4> v;
};
struct Int4 {
    std::array<int32_t, 4> v;
};

inline Float4 splat(float v) { return {{v, v, v, v}}; }
inline Float4 zero() { return splat(0.0f); }
inline Float4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void store(float* p, Float4 a) {
    for (int l = 0; l < 4; ++l) p[l] = a.v[l];
}
inline float first(Float4 a) { return a.v[0]; }
template <class F>
inline Float4 each(Float4 a, Float4 b, F f) {
    return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])}};
}
inline Float4 sub(Float4 a, Float4 b) {
    return each(a, b, [](float x, float y) { return x - y; });
}
inline Float4 mul(Float4 a, Float4 b) {
    return each(a, b, [](float x, float y) { return x * y; });
}
inline Float4 max(Float4 a, Float4 b) {
    return each(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline Float4 min(Float4 a, Float4 b) {
    return each(a, b, [](float x, float y) { return x < y ? x : y; });
}
inline unsigned at_most(Float4 a, Float4 b) {
    unsigned bits = 0;
    for (int l = 0; l < 4; ++l) bits |= static_cast<unsigned>(a.v[l] <= b.v[l]) << l;
    return bits;
}

inline Int4 splat_int(int32_t v) { return {{v, v, v, v}}; }
inline Int4 load_int(const uint32_t* p) {
    Int4 a;
    for (int l = 0; l < 4; ++l) a.v[l] = static_cast<int32_t>(p[l]);
    return a;
}
inline Int4 top_bit_mask(Int4 a) {
    for (int32_t& x : a.v) x = x < 0 ? -1 : 0;
    return a;
}
inline Int4 low_bits(Int4 a) {
    for (int32_t& x : a.v) x &= 0x7fffffff;
    return a;
}
inline unsigned below(Int4 a, Int4 b) {
    unsigned bits = 0;
    for (int l = 0; l < 4; ++l) bits |= static_cast<unsigned>(a.v[l] < b.v[l]) << l;
    return bits;
}
inline Float4 select(Int4 mask, Float4 if_set, Float4 if_clear) {
    Float4 r;
    for (int l = 0; l < 4; ++l) r.v[l] = mask.v[l] != 0 ? if_set.v[l] : if_clear.v[l];
    return r;
}
inline Float4 clear(Int4 mask, Float4 a) {
    for (int l = 0; l < 4; ++l)
        if (mask.v[l] != 0) a.v[l] = 0.0f;
    return a;
}

#endif

}  // namespace accel_lanes
