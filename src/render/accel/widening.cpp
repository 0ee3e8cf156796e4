#include "render/accel/widening.h"

#include <algorithm>

namespace accel_detail {

namespace {

bool finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool widening_in_full(const Ray& ray, const Accel& accel, double off_unit, double& widen) {
    if (!finite(ray.origin) || !finite(ray.direction)) return false;
    const double reach =
        (std::max({std::fabs(ray.origin.x), std::fabs(ray.origin.y), std::fabs(ray.origin.z)}) +
         accel.magnitude) *
            1.7320508075688772 +
        1.0;
    const double stray = stray_of(off_unit, reach);
    if (!(off_unit * reach * reach < 1e-4)) return false;
    widen = stray <= accel.pad * 0.5 ? 0.0 : 2.0 * stray;
    return true;
}

// An origin within a few times the scene's size and a direction as near
// unit length as normalised vectors come out. The reckoning grows with both,
// so at the bounds it must give no widening.
void set_fast_widening(Accel& accel) {
    const double origin = 4.0 * (accel.magnitude + 1.0);
    const double reach = (origin + accel.magnitude) * 1.7320508075688772 + 1.0;
    const double room = accel.pad * 0.5 - stray_of(0.0, reach);
    double off_unit = room / (2.0 * reach + 32.0 * reach * reach) * 0.5;
    if (!(off_unit > 0.0) || !(stray_of(off_unit, reach) <= accel.pad * 0.5) ||
        !(off_unit * reach * reach < 1e-4) || !(origin <= 1e29))
        return;
    accel.fast_reach = origin;
    accel.fast_off_unit = off_unit;
    accel.near_margin = 0x1p-21 * (accel.box_magnitude + origin) + 1e-30;
}

}  // namespace accel_detail
