#pragma once
// The render loop on several threads, with the serial loop's result to the
// byte: workers trace lines ahead (and supersample likely pixels), one thread
// makes every decision and hands the lines to the sink in pixel order.

#include "render/render_loop.h"

// Threads a render uses for a j option value: 0 or below means every
// hardware thread.
int render_threads(int option_value);

// The loop with `threads` workers; the tracer must be safe to call from
// several threads at once, and the shapes' primary-ray caches must be filled
// (render/scene_walk.h). One thread or fewer is the serial loop.
void render_parallel(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
                     Line_Sink& sink, const Trace_Function& trace_function, int threads);
