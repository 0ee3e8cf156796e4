#pragma once

#include <cstdint>

#include "geometry/shape.h"

struct Quadric : Shape {
    Vector square_terms{1.0, 1.0, 1.0};  // A, B, C
    Vector mixed_terms;                  // D, E, F
    Vector linear_terms;                 // G, H, I
    double constant = 1.0;               // J
    // quadric_origin_constant at the view point, for the primary rays (prepare).
    double vp_constant = 1.7976931348623157e+308;
    int16_t non_zero_square_term = 0;
};

extern const Shape_Methods quadric_methods;

Quadric* new_quadric(Record_Store& arena);
// Marks whether the quadric has square or mixed terms, as written in the
// scene: a quadric without them is tested as the plane it is. Transforms
// leave the mark alone.
void note_square_terms(Quadric* quadric);
// The part of the ray test's constant term that depends on the origin alone.
double quadric_origin_constant(const Quadric* quadric, const Vector& origin);
bool intersect_quadric(Ray& ray, Quadric* quadric, double& d1, double& d2, Trace_Context& ctx);
void transform_quadric(Quadric* quadric, const Transformation& t);
