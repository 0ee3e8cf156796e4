#pragma once

#include <cstdint>

#include "geometry/shape.h"

struct Sphere : Shape {
    Vector centre;
    double radius = 1.0;
    double radius_squared = 1.0;
    double inverse_radius = 1.0;
    // What the ray test needs of the view point, for the primary rays (prepare).
    Vector vp_origin_to_centre;
    double vp_distance_squared = 0.0;
    int16_t vp_inside = 0;
    int16_t inverted = 0;
};

extern const Shape_Methods sphere_methods;

Sphere* new_sphere(Record_Store& arena);
// Sets the radius and what the tests keep of it.
void set_sphere_radius(Sphere* sphere, double radius);
// Depths d1 >= d2 of the hits, equal when only one lies in range.
bool intersect_sphere(Ray& ray, Sphere* sphere, double& d1, double& d2, Trace_Context& ctx);
