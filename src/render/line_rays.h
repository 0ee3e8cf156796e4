#pragma once
// The directions of one picture line's pixel rays, worked out together: per
// pixel the same operations on the same values as make_pixel_ray, two pixels
// at a time, so the loop pays no division or root chain of its own per pixel.

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/vector.h"
#include "render/ray.h"
#include "render/colour.h"
#include "render/secondary.h"
#include "render/trace.h"
#include "render/trace_context.h"


struct Line_Rays {
    int line = 0;
    std::vector<Vector> directions;  // one a column, 0 to width - 1
};

// Fills rays with the directions of every pixel (x, line) for x from 0 to
// width - 1, bit for bit what make_pixel_ray gives for it.
void make_line_rays(Line_Rays& rays, const Trace_Context& ctx, int16_t width, int16_t height, int line);

// What make_pixel_ray(ray, ctx, width, height, x, rays.line) sets, for 0 <= x < width.
inline void set_pixel_ray(Ray& ray, const Line_Rays& rays, int x) {
    ray.direction = rays.directions[static_cast<size_t>(x)];
    empty_containing_stack(ray);
    ray.quadric_terms_valid = 0;
}

// Traces the view-point rays of pixels 0 to width - 1 of rays.line into
// line, clipped, as trace does one by one; x follows the pixel being traced,
// so that an error leaves it at the failing pixel. stop() is asked before
// every pixel. Neighbouring pixels go two at a time where the scene's
// structure can walk them together (their nearest hits found at once, then
// each ray traced in turn); second is the caller's ray for the second pixel.
template <class Stop>
void trace_line_pixels(const Line_Rays& rays, Ray& primary, Ray& second, Trace_Context& ctx, Colour* line,
                       int width, int& x, Stop&& stop) {
    const bool pairs = ctx.scene.accel != nullptr;
    second.origin = primary.origin;
    for (x = 0; x < width && !stop();) {
        if (pairs && x + 1 < width) {
            set_pixel_ray(primary, rays, x);
            set_pixel_ray(second, rays, x + 1);
            std::array<Found_Hit, 2> known;
            if (nearest_hits(primary, second, known, ctx)) {
                Colour colour;
                ctx.trace_level = 0;
                trace_found(primary, known[0], colour, ctx);
                clip_colour(line[x], colour);
                ++x;
                if (stop()) return;
                colour = Colour{};
                ctx.trace_level = 0;
                trace_found(second, known[1], colour, ctx);
                clip_colour(line[x], colour);
                ++x;
                continue;
            }
        }
        Colour colour;
        set_pixel_ray(primary, rays, x);
        ctx.trace_level = 0;
        trace(primary, colour, ctx);
        clip_colour(line[x], colour);
        ++x;
    }
}
