#pragma once
// The directions of one picture line's pixel rays, worked out together: per
// pixel the same operations on the same values as make_pixel_ray, two pixels
// at a time, so the loop pays no division or root chain of its own per pixel.

#include <cstdint>
#include <vector>

#include "core/ray.h"
#include "core/vector.h"
#include "render/secondary.h"

struct View_Point;

struct Line_Rays {
    int line = 0;
    std::vector<Vector> directions;  // one a column, 0 to width - 1
};

// Fills rays with the directions of every pixel (x, line) for x from 0 to
// width - 1 of a width x height picture, bit for bit what make_pixel_ray
// gives for it.
void make_line_rays(Line_Rays& rays, const View_Point& vp, int16_t width, int16_t height, int line);

// What make_pixel_ray(ray, vp, width, height, x, rays.line) sets, for 0 <= x < width.
inline void set_pixel_ray(Ray& ray, const Line_Rays& rays, int x) {
    ray.direction = rays.directions[static_cast<size_t>(x)];
    empty_containing_stack(ray);
    ray.quadric_terms_valid = 0;
}
