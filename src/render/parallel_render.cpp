/*
 * Picks the serial or the threaded loop for a render and settles the thread count. The threaded
 * path hands the same loop a source fed by workers, and drops back to the serial one when there is
 * nothing to share out.
 */
#include "render/parallel_render.h"

#include <algorithm>
#include <thread>

#include "render/line_sink.h"
#include "render/parallel_source.h"
#include "render/scene_walk.h"
#include "render/trace.h"

namespace {

constexpr int MAX_WORKERS = 256;

}  // namespace

int render_threads(int option_value) {
    if (option_value > 0) return std::min(option_value, MAX_WORKERS);
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency may give 0 for an unknown count; the 1 used then makes render_parallel
    // run serially.
    return hardware == 0 ? 1 : static_cast<int>(std::min<unsigned>(hardware, MAX_WORKERS));
}

void render_parallel(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
                     Line_Sink& sink, const Trace_Function& trace_function, int threads) {
    if (threads <= 1 || settings.width <= 0) {
        render(scene, settings, parts, sink, trace_function);
        return;
    }
    Parallel_Source source(scene, settings, parts, trace_function, threads, sink.shows_pixels());
    // The sink has only been asked shows_pixels so far, so the serial loop can still start from
    // the first line.
    if (!source.has_workers()) {
        render(scene, settings, parts, sink, trace_function);
        return;
    }
    Render_State state;
    render(scene, settings, parts.stats, state, source, sink);
}

void render(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
            Line_Sink& sink) {
    if (settings.threads > 1 && !scene_uses_randomness(scene))
        render_parallel(scene, settings, parts, sink, trace, settings.threads);
    else
        render(scene, settings, parts, sink, trace);
}
