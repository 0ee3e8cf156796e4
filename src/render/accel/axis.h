#pragma once

#include "core/vector.h"

namespace accel_detail {

// A vector's coordinate along axis 0 (x), 1 (y) or 2 (z).
inline double axis_of(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace accel_detail
