#pragma once

#include <cstdint>

#include "geometry/shape.h"

// Bits of triangle_flags.
inline constexpr uint16_t TRIANGLE_DOMINANT_AXIS_MASK = 0x0006;  // bits 1-2: 0 x, 1 y, 2 z
inline constexpr int TRIANGLE_DOMINANT_AXIS_SHIFT = 1;
inline constexpr uint16_t TRIANGLE_INVERTED = 0x0008;
inline constexpr uint16_t TRIANGLE_INTERPOLATION_AXIS_MASK = 0x0030;  // bits 4-5
inline constexpr int TRIANGLE_INTERPOLATION_AXIS_SHIFT = 4;

struct Triangle : Shape {
    // What the ray test reads, together.
    Vector normal_vector{0.0, 1.0, 0.0};
    double distance = 0.0;
    double vp_normal_dot_origin = 0.0;  // triangle_numerator at the view point (prepare)
    uint16_t triangle_flags = 0;
    // The components kept by the projection (0 x, 1 y, 2 z). The edge tests
    // take the projected corners straight from the vertices.
    uint8_t u_axis = 1, v_axis = 2;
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

// What the ray test divides by N . direction: -(N . origin + D).
inline double triangle_numerator(const Triangle* t, const Vector& origin) {
    return (vector_dot(t->normal_vector, origin) + t->distance) * -1.0;
}

extern const Shape_Methods triangle_methods;
extern const Shape_Methods smooth_triangle_methods;

Triangle* new_triangle(Record_Store& arena);
Smooth_Triangle* new_smooth_triangle(Record_Store& arena);
// The normals at vertex_1, vertex_2 and vertex_3, before compute_triangle.
void set_vertex_normals(Smooth_Triangle* triangle, const Vector& n1, const Vector& n2,
                        const Vector& n3);
// 1 for a usable triangle, 0 for a degenerate one.
int compute_triangle(Triangle* triangle);
void compute_smooth_triangle(Smooth_Triangle* triangle);
// Works out again the projection the ray test takes from the dominant axis;
// for code that sets the flags or vertices by hand (compute_triangle and the
// transforms call it themselves).
void refresh_triangle(Triangle* triangle);
// The ray test; triangle_hit (triangle_hit.h) is the same test, inline.
bool intersect_triangle(Ray& ray, Triangle* triangle, double& depth, Trace_Context& ctx);
