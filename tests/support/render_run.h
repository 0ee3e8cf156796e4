#pragma once
// A run's render as the driver does it: the settings from its options, its
// own sink, its counters and console; with the real trace or a stand-in.

#include "driver/render_sink.h"
#include "driver/run.h"
#include "render/parallel_render.h"
#include "render/render_loop.h"
#include "render/scene_walk.h"

// threads 1 is the serial loop.
inline void render_run(Run& run, const Trace_Function& tracer, int threads = 1) {
    const Render_Settings settings = render_settings(run);
    Run_Sink sink(run, settings);
    const Trace_Parts parts = trace_parts(run);
    if (threads == 1)
        render(run.scene, settings, parts, sink, tracer);
    else
        render_parallel(run.scene, settings, parts, sink, tracer, threads);
}

// With the real trace, on the threads the options ask for, on the scene
// prepared as the driver prepares it.
inline void render_run(Run& run) {
    prepare_scene(run.scene);
    const Render_Settings settings = render_settings(run);
    Run_Sink sink(run, settings);
    render(run.scene, settings, trace_parts(run), sink);
}
