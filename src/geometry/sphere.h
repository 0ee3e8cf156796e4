#pragma once

#include <cstdint>

#include "geometry/shape.h"

struct Sphere : Shape {
    Vector centre;
    double radius = 1.0;
    double radius_squared = 1.0;
    double inverse_radius = 1.0;
    // Values that depend only on the primary ray's origin, filled on first use.
    Vector vp_origin_to_centre;
    double vp_distance_squared = 0.0;
    int16_t vp_inside = 0;
    int16_t vp_cached = 0;
    int16_t inverted = 0;
};

extern const Shape_Methods sphere_methods;

Sphere* new_sphere(Record_Store& arena);
// Depths d1 >= d2 of the hits, equal when only one lies in range.
bool intersect_sphere(Ray& ray, Sphere* sphere, double& d1, double& d2, Trace_Context& ctx);
