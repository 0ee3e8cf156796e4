#pragma once
// The tolerances of the ray tests and inside tests.

// A hit nearer than this is the surface the ray leaves; a point this close to
// a surface counts as on it; a ray this nearly parallel to a plane misses it.
inline constexpr double SMALL_TOLERANCE = 0.001;
// The farthest depth a ray test reports.
inline constexpr double MAX_DISTANCE = 1.0e7;
// A tenth under SMALL_TOLERANCE: a quotient below it, rounded, stays below
// SMALL_TOLERANCE whatever the rounding of the product it is compared with.
inline constexpr double EARLY_TOLERANCE = 0.0009;
