/*
 * Works out the normalised directions of the camera rays through one image line, a direction for
 * each column. What stays constant along the line is computed once, then columns go in pairs
 * through SSE2 where the build has it, and singly through pixel_direction otherwise. Both paths
 * must keep the same order of operations, or a pixel's direction would depend on which one made
 * it.
 */
#include "render/line_rays.h"

#include <algorithm>

#include "geometry/view_point.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// make_pixel_ray's arithmetic for one pixel, on doubles.
Vector pixel_direction(const View_Point& vp, double sy, double x, int16_t width) {
    // Halving as a double keeps the .5 of an odd width: at width 5, x = 2 gives -0.1.
    const double sx = (x - width / 2.0) / width;
    const Vector d{vp.up.x * sy + vp.right.x * sx + vp.direction.x,
                   vp.up.y * sy + vp.right.y * sx + vp.direction.y,
                   vp.up.z * sy + vp.right.z * sx + vp.direction.z};
    return vector_normalize(d);
}

}  // namespace

void make_line_rays(Line_Rays& rays, const View_Point& vp, int16_t width, int16_t height,
                    int line) {
    // A negative width counts as no columns; cast unclamped to size_t it would ask for a huge
    // array.
    const int columns = std::max<int>(width, 0);
    rays.line = line;
    rays.directions.resize(static_cast<size_t>(columns));
    const double y = line;
    const double sy = ((height - 1) - y - height / 2.0) / height;
    int x = 0;
#if defined(__SSE2__)
    // Lane k holds pixel x + k; every packed operation is the scalar one of
    // make_pixel_ray, rounded the same way.
    const __m128d half_width = _mm_set1_pd(width / 2.0);
    const __m128d w = _mm_set1_pd(static_cast<double>(width));
    const __m128d ux = _mm_set1_pd(vp.up.x * sy), uy = _mm_set1_pd(vp.up.y * sy),
                  uz = _mm_set1_pd(vp.up.z * sy);
    const __m128d rx = _mm_set1_pd(vp.right.x), ry = _mm_set1_pd(vp.right.y),
                  rz = _mm_set1_pd(vp.right.z);
    const __m128d dx = _mm_set1_pd(vp.direction.x), dy = _mm_set1_pd(vp.direction.y),
                  dz = _mm_set1_pd(vp.direction.z);
    const __m128d zero = _mm_setzero_pd();
    for (; x + 1 < columns; x += 2) {
        // _mm_set_pd takes the high lane first, so x lands in lane 0.
        const __m128d px = _mm_set_pd(static_cast<double>(x + 1), static_cast<double>(x));
        const __m128d sx = _mm_div_pd(_mm_sub_pd(px, half_width), w);
        const __m128d vx = _mm_add_pd(_mm_add_pd(ux, _mm_mul_pd(rx, sx)), dx);
        const __m128d vy = _mm_add_pd(_mm_add_pd(uy, _mm_mul_pd(ry, sx)), dy);
        const __m128d vz = _mm_add_pd(_mm_add_pd(uz, _mm_mul_pd(rz, sx)), dz);
        const __m128d dot =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(vx, vx), _mm_mul_pd(vy, vy)), _mm_mul_pd(vz, vz));
        const __m128d len = _mm_sqrt_pd(dot);
        // A zero vector stays zero: its lanes keep the unscaled components.
        const __m128d keep = _mm_cmpeq_pd(len, zero);
        // A zero length makes the division NaN in its lane; the mask drops that result without a
        // branch.
        auto scaled = [&](__m128d v) {
            return _mm_or_pd(_mm_and_pd(keep, v), _mm_andnot_pd(keep, _mm_div_pd(v, len)));
        };
        alignas(16) double ox[2], oy[2], oz[2];
        _mm_store_pd(ox, scaled(vx));
        _mm_store_pd(oy, scaled(vy));
        _mm_store_pd(oz, scaled(vz));
        rays.directions[static_cast<size_t>(x)] = {ox[0], oy[0], oz[0]};
        rays.directions[static_cast<size_t>(x) + 1] = {ox[1], oy[1], oz[1]};
    }
#endif
    // With 5 columns the pairs cover 0 to 3 and x is 4 here.
    for (; x < columns; x++)
        rays.directions[static_cast<size_t>(x)] = pixel_direction(vp, sy, x, width);
}
