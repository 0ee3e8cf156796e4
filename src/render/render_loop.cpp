#include "driver/options.h"
#include "scene/scene.h"
#include "render/render_loop.h"

#include <algorithm>
#include <cstdio>

#include "driver/interrupt.h"
#include "driver/progress.h"
#include "driver/resume.h"
#include "driver/run.h"
#include "core/error.h"
#include "render/line_rays.h"
#include "render/pixel_pairs.h"
#include "render/secondary.h"
#include "render/trace.h"
#include "geometry/trace_context.h"

namespace {

// The loop's view of one render: the run, the two lines and the tracer.
struct Loop {
    Run& run;
    Render_State& state;
    Pixel_Source& source;
    bool antialias;
    int first_line;  // start_line - 1 when antialiasing, else start_line
};

void start_render(Loop& loop) {
    Run& run = loop.run;
    if (run.options.has(VERBOSE)) {
        std::fputs("Tracing...\n", run.console.out);
        std::fflush(run.console.out);
    }
    // One spare entry; a width of 0 or less still gets that one entry.
    size_t entries = static_cast<size_t>(std::max<int>(run.scene.screen_width, 0)) + 1;
    loop.state.previous_line.assign(entries, Colour{});
    loop.state.current_line.assign(entries, Colour{});
    if (loop.antialias) {
        loop.state.previous_done.assign(entries, 0);
        loop.state.current_done.assign(entries, 0);
    }
    loop.state.primary_ray.origin = run.scene.view_point.location;
}

// Only lines of the traced range are written: with start_line >= end_line
// nothing was traced and nothing is written.
void write_picture_line(Loop& loop, const std::vector<Colour>& line, int line_number) {
    Run& run = loop.run;
    if (!run.options.has(DUMP_FILE) && !run.options.has(TARGA_FILE) && !run.options.has(PNG_FILE)) return;
    if (run.output.file == nullptr) return;
    if (line_number < run.options.start_line || line_number >= run.options.end_line) return;
    write_line(run.output, run.options, line.data(), run.scene.screen_width,
               static_cast<int16_t>(line_number));
}

void begin_line(Loop& loop, int y) {
    Run& run = loop.run;
    if (run.options.has(EXIT_ENABLE) && run.keyboard && run.keyboard->key_waiting()) {
        loop.state.stop_requested = 1;
        run.keyboard->read_key();
    }
    if (run.options.has(VERBOSE)) std::fprintf(run.console.out, "Line %3d", y);
    if (loop.antialias) loop.state.line_supersamples = 0;
}

void finish_line(Loop& loop, int y) {
    Run& run = loop.run;
    Render_State& state = loop.state;
    if (y > run.options.start_line) write_picture_line(loop, state.previous_line, y - 1);
    if (run.options.has(VERBOSE)) {
        if (loop.antialias)
            std::fprintf(run.console.out, " supersampled %d times\n", state.line_supersamples);
        else
            std::fputs("\n", run.console.out);
    }
    std::swap(state.previous_line, state.current_line);
    std::swap(state.previous_done, state.current_done);
}

void count_supersample(Render_State& state) {
    state.line_supersamples =
        static_cast<int16_t>(static_cast<uint16_t>(state.line_supersamples) + 1u);
}

// The neighbour comparisons of one freshly traced pixel; returns its colour.
Colour antialias_pixel(Loop& loop, int x, int y) {
    Render_State& state = loop.state;
    const Scene& scene = loop.run.scene;
    const double threshold = scene.antialias_threshold;
    auto supersample = [&](Colour& pixel, int px, int py) {
        pixel = loop.source.supersample(px, py);
        count_supersample(state);
    };

    bool marked = false;
    state.current_done[x] = 0;
    if (x != 0 && colour_distance(state.current_line[x - 1], state.current_line[x]) >= threshold) {
        marked = true;
        if (state.current_done[x - 1] == 0) {
            supersample(state.current_line[x - 1], x - 1, y);
            state.current_done[x - 1] = 1;
        }
    }
    if (y != loop.run.options.start_line - 1 &&
        colour_distance(state.previous_line[x], state.current_line[x]) >= threshold) {
        marked = true;
        if (state.previous_done[x] == 0) {
            supersample(state.previous_line[x], x, y - 1);
            state.previous_done[x] = 1;
        }
    }
    if (marked) {
        supersample(state.current_line[x], x, y);
        state.current_done[x] = 1;
    }
    return state.current_line[x];
}

uint8_t display_byte(double channel) {
    return static_cast<uint8_t>(static_cast<int>(channel * 255.0));
}

// Adds n to a counter, as n single counts would.
void count_many(int64_t& counter, int n) { counter += n; }

// Without antialiasing and the board nothing comes between the pixels of a
// line, so the source gives the line whole; the counts and the stop at its
// first pixel are those of the pixel by pixel loop. (The board shows every
// pixel as it is traced, so it keeps that loop.)
void trace_plain_line(Loop& loop, int y) {
    Run& run = loop.run;
    Render_State& state = loop.state;
    const int16_t width = run.scene.screen_width;
    if (width <= 0) return;
    count(run.stats.pixels);
    if (state.stop_requested) {
        close_all(run);
        throw Fatal_Error(Fatal_Kind::KEY_STOP);
    }
    int traced = 0;
    try {
        loop.source.trace_line(y, state.current_line.data(), width, traced);
    } catch (...) {
        // Every pixel up to the failing one was counted.
        count_many(run.stats.pixels, traced);
        throw;
    }
    count_many(run.stats.pixels, width - 1);
}

void trace_line(Loop& loop, int y) {
    if (!loop.antialias && !loop.run.options.has(DISPLAY)) {
        trace_plain_line(loop, y);
        return;
    }
    Run& run = loop.run;
    Render_State& state = loop.state;
    const int16_t width = run.scene.screen_width;
    for (int x = 0; x < width; x++) {
        count(run.stats.pixels);
        if (state.stop_requested) {
            close_all(run);
            throw Fatal_Error(Fatal_Kind::KEY_STOP);
        }
        Colour colour = loop.source.trace_pixel(x, y);
        state.current_line[x] = colour;
        if (loop.antialias) colour = antialias_pixel(loop, x, y);
        if (y != run.options.start_line - 1 && run.options.has(DISPLAY))
            display_pixel(run.display, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          display_byte(colour.red), display_byte(colour.green),
                          display_byte(colour.blue));
    }
}

// Traces every colour on the spot, on the loop's own primary ray.
class Serial_Source : public Pixel_Source {
  public:
    Serial_Source(Run& run, Render_State& state, const Trace_Function& trace_function)
        : state_(state),
          trace_function_(trace_function),
          ctx_{run.scene, run.options, run.stats,          run.noise, run.random,
               run.pool,  run.console, &state.primary_ray, 0} {}

    Colour trace_pixel(int x, int y) override {
        Colour colour;
        line_rays(y);
        trace_at(x, colour);
        return colour;
    }

    // The line's pixels in one loop, without a virtual call for each.
    void trace_line(int y, Colour* line, int width, int& traced) override {
        line_rays(y);
        traced = 0;
        if (pairs_.usable()) {
            for (; traced + 1 < width; traced++) {
                pairs_.find(rays_, traced, state_.primary_ray, ctx_);
                trace_paired(0, line[traced]);
                traced++;
                trace_paired(1, line[traced]);
            }
        }
        for (; traced < width; traced++) trace_at(traced, line[traced]);
    }

    Colour supersample(int x, int y) override {
        Colour colour;
        supersample_pixel(colour, static_cast<int16_t>(x), static_cast<int16_t>(y),
                          ctx_.scene.screen_width, ctx_.scene.screen_height, state_, ctx_,
                          trace_function_);
        return colour;
    }

  private:
    // The directions of line y's pixel rays, unless they are at hand.
    void line_rays(int y) {
        const Scene& scene = ctx_.scene;
        if (rays_.line != y || rays_.directions.empty())
            make_line_rays(rays_, ctx_, scene.screen_width, scene.screen_height, y);
    }
    // Pixel x of the current line, clipped.
    void trace_at(int x, Colour& result) {
        Colour colour;
        set_pixel_ray(state_.primary_ray, rays_, x);
        ctx_.trace_level = 0;
        trace_function_(state_.primary_ray, colour, ctx_);
        clip_colour(result, colour);
    }

    // Pixel k of the pair last found, clipped.
    void trace_paired(int k, Colour& result) {
        Colour colour;
        pairs_.trace(rays_, k, state_.primary_ray, colour, ctx_);
        clip_colour(result, colour);
    }

    Render_State& state_;
    const Trace_Function& trace_function_;
    Trace_Context ctx_;
    Line_Rays rays_;
    Pixel_Pairs pairs_{trace_function_, ctx_};
};

}  // namespace

void render(Run& run, const Trace_Function& trace_function) {
    Render_State state;
    Serial_Source source(run, state, trace_function);
    render(run, state, source);
}

void render(Run& run, Render_State& state, Pixel_Source& source) {
    const bool antialias = run.options.has(ANTIALIAS);
    const int start_line = run.options.start_line;
    Loop loop{run, state, source, antialias, antialias ? start_line - 1 : start_line};

    start_render(loop);
    resume_start(run, state);
    for (int y = resume_first_line(run, loop.first_line); y < run.options.end_line; y++) {
        stop_if_interrupted(run);  // Ctrl-C or SIGTERM: the run ends at this line boundary
        begin_line(loop, y);
        trace_line(loop, y);
        finish_line(loop, y);
        resume_line_done(run, state, y);
        progress_line_done(run, y);
    }
    // The last line is still pending; nothing is pending when no line of the
    // picture was traced (start_line >= end_line).
    if (start_line < run.options.end_line)
        write_picture_line(loop, state.previous_line, run.options.end_line - 1);
}

void make_pixel_ray(Ray& ray, const Trace_Context& ctx, int16_t width, int16_t height, double x,
                    double y) {
    const View_Point& vp = ctx.scene.view_point;
    const double sx = (x - width / 2.0) / width;
    const double sy = ((ctx.scene.screen_height - 1) - y - height / 2.0) / height;
    const Vector d{vp.up.x * sy + vp.right.x * sx + vp.direction.x,
                   vp.up.y * sy + vp.right.y * sx + vp.direction.y,
                   vp.up.z * sy + vp.right.z * sx + vp.direction.z};
    ray.direction = vector_normalize(d);
    empty_containing_stack(ray);
    ray.quadric_terms_valid = 0;
}

void supersample_pixel(Colour& result, int16_t x, int16_t y, int16_t width, int16_t height,
                       Render_State& state, Trace_Context& ctx,
                       const Trace_Function& trace_function) {
    count(ctx.stats.pixels_supersampled);
    Colour sum;

    // One jitter per pixel, from the noise tables, added to all nine samples.
    const auto& hash = ctx.noise.hash_table;
    const int h = hash[(hash[x & 4095] ^ y) & 4095];
    const int r = crc16_table[h & 255] & 32767;
    const double jitter = r / 32768.0 * 0.33333333 - 0.16666666;

    constexpr double a = 0.3333333;
    constexpr double offsets[9][2] = {{0, 0}, {-a, -a}, {-a, 0}, {-a, a}, {0, -a},
                                      {0, a}, {a, -a},  {a, 0},  {a, a}};
    for (const auto& offset : offsets) {
        Colour sample;
        make_pixel_ray(state.primary_ray, ctx, width, height, x + jitter + offset[0],
                       y + jitter + offset[1]);
        ctx.trace_level = 0;
        trace_function(state.primary_ray, sample, ctx);
        clip_colour(sample, sample);
        scale_colour(sample, sample, 0.11111111);
        add_colour(sum, sum, sample);
    }
    result = sum;
}
