/*
 * Connects the render loop to one run: it turns the run's options into the loop's settings and
 * passes what happens on each line to the console, window, picture file, state file and progress
 * bar. Each line opens in begin_line, which can end the run or ask for a stop, and closes in
 * line_done.
 */
#include "driver/render_sink.h"

#include <cstdio>

#include "core/error.h"
#include "driver/interrupt.h"
#include "driver/progress.h"
#include "driver/resume.h"
#include "driver/run.h"
#include "render/parallel_render.h"

namespace {

// Truncates instead of rounding: 0.5 gives 127, and 1.0 gives 255.
uint8_t display_byte(double channel) {
    return static_cast<uint8_t>(static_cast<int>(channel * 255.0));
}

}  // namespace

Render_Settings render_settings(const Run& run) {
    const Options& o = run.options;
    Render_Settings s;
    s.width = o.screen_width;
    s.height = o.screen_height;
    s.start_line = o.start_line;
    s.end_line = o.end_line;
    s.antialias = o.has(ANTIALIAS);
    s.threshold = o.antialias_threshold;
    s.quality = o.quality;
    s.threads = render_threads(o.threads);
    if (run.resume.resumed) s.resume_line = resume_first_line(run, s.loop_first_line());
    return s;
}

Trace_Parts trace_parts(Run& run) {
    return Trace_Parts{run.stats, run.noise, run.random, run.pool, run.console.out};
}

void Run_Sink::start(Render_State& state) {
    if (run_.options.has(VERBOSE)) {
        std::fputs("Tracing...\n", run_.console.out);
        std::fflush(run_.console.out);
    }
    // Must come before the first line is traced, since a resumed run gets its previous line back
    // here.
    resume_start(run_, state);
}

bool Run_Sink::begin_line(int y) {
    stop_if_interrupted(run_);  // Ctrl-C or SIGTERM: the run ends at this line boundary
    bool stop = false;
    if (run_.options.has(EXIT_ENABLE) && run_.keyboard && run_.keyboard->key_waiting()) {
        stop = true;
        // The key is consumed so that it does not stay waiting for a later read.
        run_.keyboard->read_key();
    }
    // No line feed yet: line_done completes this text.
    if (run_.options.has(VERBOSE)) std::fprintf(run_.console.out, "Line %3d", y);
    return stop;
}

void Run_Sink::stop() {
    // The display and output file are closed before the exception leaves the render.
    close_all(run_);
    throw Fatal_Error(Fatal_Kind::KEY_STOP);
}

bool Run_Sink::shows_pixels() const { return run_.options.has(DISPLAY); }

void Run_Sink::show_pixel(int x, int y, const Colour& colour) {
    display_pixel(run_.display, static_cast<int16_t>(x), static_cast<int16_t>(y),
                  display_byte(colour.red), display_byte(colour.green), display_byte(colour.blue));
}

void Run_Sink::write_line(const Colour* line, int y) {
    const Options& o = run_.options;
    if (!o.has(DUMP_FILE) && !o.has(TARGA_FILE) && !o.has(PNG_FILE)) return;
    if (run_.output.file == nullptr) return;
    ::write_line(run_.output, o, line, settings_.width, static_cast<int16_t>(y));
}

void Run_Sink::line_done(int y, int supersamples, const Render_State& state) {
    if (run_.options.has(VERBOSE)) {
        if (settings_.antialias)
            std::fprintf(run_.console.out, " supersampled %d times\n", supersamples);
        else
            std::fputs("\n", run_.console.out);
    }
    // Saving the state can throw, so the bar counts the line only after that has succeeded.
    resume_line_done(run_, state, y);
    progress_line_done(run_, y);
}
