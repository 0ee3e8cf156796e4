#pragma once
// The render loop: every pixel of the lines first_line to end_line - 1, with
// antialiasing; the lines go to a sink, one line late.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/colour.h"
#include "core/ray.h"
#include "core/statistics.h"
#include "geometry/prioq.h"
#include "geometry/trace_context.h"
#include "render/render_settings.h"
#include "texture/noise.h"

class Line_Sink;
struct Scene;
struct View_Point;

using Trace_Function = std::function<void(Ray& ray, Colour& result, Trace_Context& ctx)>;

// What the render shares with the run: its counters, noise tables, random
// generator and queue pool, and the stream tracing messages go to.
struct Trace_Parts {
    Statistics& stats;
    const Noise_Tables& noise;
    Random& random;
    Prioq_Pool& pool;
    FILE* messages;
};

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
// loop), or traced ahead by worker threads or other ranks and handed over in
// pixel order.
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

// Renders the picture with the real trace, on settings.threads threads
// unless the scene draws random numbers (render/parallel_render.h).
void render(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
            Line_Sink& sink);
// The serial loop with any tracer (a stand-in, for tests).
void render(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
            Line_Sink& sink, const Trace_Function& trace_function);
// The loop itself, taking every colour from the source and counting pixels
// into stats; state.primary_ray's origin is set before the first pixel.
void render(const Scene& scene, const Render_Settings& settings, Statistics& stats,
            Render_State& state, Pixel_Source& source, Line_Sink& sink);

// The run's own tracing context over the parts, for a ray of its own.
inline Trace_Context main_context(const Scene& scene, const Render_Settings& settings,
                                  const Trace_Parts& parts, const Ray* primary_ray) {
    return Trace_Context{scene,      parts.stats,    parts.noise,      parts.random,
                         parts.pool, parts.messages, settings.quality, primary_ray,
                         0};
}

// The ray through picture position (x, y) of a width x height picture.
void make_pixel_ray(Ray& ray, const View_Point& vp, int16_t width, int16_t height, double x,
                    double y);
void supersample_pixel(Colour& result, int16_t x, int16_t y, int16_t width, int16_t height,
                       Render_State& state, Trace_Context& ctx,
                       const Trace_Function& trace_function);
