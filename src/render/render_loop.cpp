// STUB: replaced by the render loop's implementation.
#include "render/render_loop.h"

#include "driver/run.h"
#include "render/trace.h"
#include "render/trace_context.h"

void render(Run& run) { render(run, trace); }
void render(Run&, const Trace_Function&) {}
void make_pixel_ray(Ray&, const Trace_Context&, int16_t, int16_t, double, double) {}
void supersample_pixel(Colour& result, int16_t, int16_t, int16_t, int16_t, Render_State&, Trace_Context&,
                       const Trace_Function&) {
    result = {};
}
