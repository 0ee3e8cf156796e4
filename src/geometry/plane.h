#pragma once

#include <cstdint>

#include "geometry/shape.h"

struct Plane : Shape {
    Vector normal_vector{0.0, 1.0, 0.0};
    double distance = 0.0;  // D in N . P + D = 0
    double vp_normal_dot_origin = 0.0;
    int16_t vp_cached = 0;
};

extern const Shape_Methods plane_methods;

Plane* new_plane(Record_Store& arena);
bool intersect_plane(Ray& ray, Plane* plane, double& depth, Trace_Context& ctx);
