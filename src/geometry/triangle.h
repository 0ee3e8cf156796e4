#pragma once

#include <cstdint>

#include "geometry/shape.h"

// Bits of triangle_flags.
inline constexpr uint16_t TRIANGLE_VP_CACHED = 0x0001;
inline constexpr uint16_t TRIANGLE_DOMINANT_AXIS_MASK = 0x0006;  // bits 1-2: 0 x, 1 y, 2 z
inline constexpr int TRIANGLE_DOMINANT_AXIS_SHIFT = 1;
inline constexpr uint16_t TRIANGLE_INVERTED = 0x0008;
inline constexpr uint16_t TRIANGLE_INTERPOLATION_AXIS_MASK = 0x0030;  // bits 4-5
inline constexpr int TRIANGLE_INTERPOLATION_AXIS_SHIFT = 4;

struct Triangle : Shape {
    Vector normal_vector{0.0, 1.0, 0.0};
    double distance = 0.0;
    double vp_normal_dot_origin = 0.0;
    uint16_t triangle_flags = 0;
    Vector vertex_1{0.0, 0.0, 0.0};
    Vector vertex_2{1.0, 0.0, 0.0};
    Vector vertex_3{0.0, 1.0, 0.0};
};

struct Smooth_Triangle : Triangle {
    Vector normal_1{0.0, 1.0, 0.0};
    Vector normal_2_delta{0.0, 1.0, 0.0};
    Vector normal_3_delta{0.0, 1.0, 0.0};
    Vector perp;
    double base_delta = 0.0;
};

extern const Shape_Methods triangle_methods;
extern const Shape_Methods smooth_triangle_methods;

Triangle* new_triangle(Arena& arena);
Smooth_Triangle* new_smooth_triangle(Arena& arena);
// 1 for a usable triangle, 0 for a degenerate one.
int compute_triangle(Triangle* triangle);
void compute_smooth_triangle(Smooth_Triangle* triangle);
bool intersect_triangle(Ray& ray, Triangle* triangle, double& depth, Trace_Context& ctx);
