#pragma once
// The render loop on several threads, with the serial loop's result to the
// byte: workers trace lines ahead (and supersample likely pixels), one thread
// makes every decision, prints, shows and writes in pixel order.

#include "render/render_loop.h"

struct Run;

// Threads a render uses for a j option value: 0 or below means every
// hardware thread.
int render_threads(int option_value);

// The loop with `threads` workers; the tracer must be safe to call from
// several threads at once. One thread or fewer is the serial loop.
void render_parallel(Run& run, const Trace_Function& trace_function, int threads);
