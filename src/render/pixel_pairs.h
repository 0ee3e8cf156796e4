#pragma once
// Two neighbouring pixels of a line traced together where the scene allows
// it: both primary rays' nearest hits found in one walk of the acceleration
// structure (their boxes are mostly the same), then each pixel shaded in turn
// on the loop's primary ray; in a scene of one light the two shadow tests
// are gathered in one walk too. The colours, messages and counts are those of
// tracing the pixels one by one; only the intersection-test counters show
// the shared walk.

#include <array>

#include "core/colour.h"
#include "core/ray.h"
#include "geometry/trace_context.h"
#include "render/accel/accel.h"
#include "render/line_rays.h"
#include "render/render_loop.h"
#include "render/shading.h"
#include "render/trace.h"

class Pixel_Pairs {
  public:
    // ctx: the loop's context, whose primary_ray is the loop's own ray.
    Pixel_Pairs(const Trace_Function& trace_function, const Trace_Context& ctx);

    // Whether pairs serve this render: the plain tracer and a structure
    // whose walks meet only plain shapes.
    bool usable() const { return usable_; }

    // Finds the nearest hits of pixels x and x + 1 of the line.
    void find(const Line_Rays& rays, int x, Ray& primary, Trace_Context& ctx);
    // Traces pixel x + k (k 0 or 1) of the last find on primary, as the
    // plain tracer would (the colour unclipped).
    void trace(const Line_Rays& rays, int k, Ray& primary, Colour& result, Trace_Context& ctx);

  private:
    bool usable_ = false;
    int x_ = 0;
    Ray second_;  // pixel x + 1's ray while both are walked
    std::array<Found_Hit, 2> found_;
    std::array<Known_Shadow, 2> shadows_;
    std::array<Accel::Candidates, 2> candidates_;
};
