#pragma once

#include <cstdint>

#include "geometry/shape.h"

struct Plane : Shape {
    Vector normal_vector{0.0, 1.0, 0.0};
    double distance = 0.0;              // D in N . P + D = 0
    double vp_normal_dot_origin = 0.0;  // plane_numerator at the view point (prepare)
};

// What the ray test divides by N . direction: -(N . origin + D).
inline double plane_numerator(const Plane* plane, const Vector& origin) {
    return (vector_dot(plane->normal_vector, origin) + plane->distance) * -1.0;
}

extern const Shape_Methods plane_methods;

Plane* new_plane(Record_Store& arena);
// The plane N . P = offset, with the normal already set.
void set_plane_offset(Plane* plane, double offset);
bool intersect_plane(Ray& ray, Plane* plane, double& depth, Trace_Context& ctx);
