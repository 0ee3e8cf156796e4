#pragma once
// The render loop: every pixel of the lines start_line to end_line - 1, with
// antialiasing, display, verbose lines, the key-hit stop and one-line-late writes.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/colour.h"
#include "core/ray.h"

struct Run;
struct Trace_Context;

using Trace_Function = std::function<void(Ray& ray, Colour& result, Trace_Context& ctx)>;

struct Render_State {
    Ray primary_ray;
    std::vector<Colour> previous_line;
    std::vector<Colour> current_line;
    std::vector<uint8_t> previous_done;
    std::vector<uint8_t> current_done;
    int16_t stop_requested = 0;
    int16_t line_supersamples = 0;
};

// Where the loop takes its colours from: traced on the spot (the serial
// loop), or traced ahead by worker threads and handed over in pixel order.
class Pixel_Source {
  public:
    virtual ~Pixel_Source() = default;
    // The clipped colour of the pixel's one ray from the view point.
    virtual Colour trace_pixel(int x, int y) = 0;
    // What supersample_pixel gives for the pixel.
    virtual Colour supersample(int x, int y) = 0;
    // Without antialiasing: the colours trace_pixel gives for x = 0 to
    // width - 1 of line y in turn, into line. traced follows the pixel being
    // traced, so that when one fails its error passes out with traced on it.
    virtual void trace_line(int y, Colour* line, int width, int& traced) {
        for (traced = 0; traced < width; traced++) line[traced] = trace_pixel(traced, y);
    }
};

// Renders the picture with the real trace, on options.threads threads.
void render(Run& run);
// The serial loop with any tracer (a stand-in, for tests).
void render(Run& run, const Trace_Function& trace_function);
// The loop itself, taking every colour from the source; state.primary_ray's
// origin is set before the first pixel.
void render(Run& run, Render_State& state, Pixel_Source& source);

void make_pixel_ray(Ray& ray, const Trace_Context& ctx, int16_t width, int16_t height, double x, double y);
void supersample_pixel(Colour& result, int16_t x, int16_t y, int16_t width, int16_t height,
                       Render_State& state, Trace_Context& ctx, const Trace_Function& trace_function);
