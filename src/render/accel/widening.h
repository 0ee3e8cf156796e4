#pragma once
// How much wider than built the boxes must be taken for a ray.
//
// The sphere test takes the direction as unit length; away from it, and
// through the rounding of a grazing hit far from the centre, its hit points
// leave the sphere's surface. The boxes are padded for that much; a ray that
// strays further (a reflected ray a few parts in a billion off unit length)
// sees every box widened by twice its stray.

#include <cmath>
#include <limits>

#include "core/ray.h"
#include "core/vector.h"
#include "render/accel/accel.h"

namespace accel_detail {

// How far the sphere test's hit points can stray from the surface for a ray
// off_unit from unit length reaching reach from the origin.
inline double stray_of(double off_unit, double reach) {
    constexpr double EPSILON = std::numeric_limits<double>::epsilon();
    return 64.0 * EPSILON * reach * reach + off_unit * (2.0 * reach + 32.0 * reach * reach) +
           1e-12 * reach;
}

// The reckoning of widening_of for the rays its quick accept leaves.
bool widening_in_full(const Ray& ray, const Accel& accel, double off_unit, double& widen);

// The widening for this ray (0 for nearly every ray); false when the boxes
// cannot be trusted for it at all. Every ray asks it, so it answers through
// plain values (an optional comes back through memory and stalls the
// caller) and its quick accept is inline. near: the quick accept, which also
// tells that the origin lies within fast_reach.
inline bool widening_of(const Ray& ray, const Accel& accel, double& widen, bool& near) {
    const double off_unit = std::fabs(vector_dot(ray.direction, ray.direction) - 1.0);
    // Nearly every ray: near enough to the scene and to unit length that the
    // full reckoning gives no widening (the build checked its bounds). NaNs
    // and infinities fail these tests.
    near = off_unit <= accel.fast_off_unit && std::fabs(ray.origin.x) <= accel.fast_reach &&
           std::fabs(ray.origin.y) <= accel.fast_reach &&
           std::fabs(ray.origin.z) <= accel.fast_reach;
    if (near) {
        widen = 0.0;
        return true;
    }
    return widening_in_full(ray, accel, off_unit, widen);
}

// Sets the bounds within which widening_of may skip its reckoning, once the
// magnitudes and the padding are known.
void set_fast_widening(Accel& accel);

}  // namespace accel_detail
