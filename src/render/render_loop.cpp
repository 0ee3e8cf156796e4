#include "render/render_loop.h"

#include <algorithm>
#include <cstdio>

#include "render/line_rays.h"
#include "render/line_sink.h"
#include "render/pixel_pairs.h"
#include "render/secondary.h"
#include "render/trace.h"
#include "scene/scene.h"

namespace {

// The loop's view of one render: the settings, the two lines, the source
// and the sink.
struct Loop {
    const Render_Settings& settings;
    Statistics& stats;
    Render_State& state;
    Pixel_Source& source;
    Line_Sink& sink;
};

void start_render(Loop& loop, const Vector& origin) {
    // One spare entry; a width of 0 or less still gets that one entry.
    size_t entries = static_cast<size_t>(std::max<int>(loop.settings.width, 0)) + 1;
    loop.state.previous_line.assign(entries, Colour{});
    loop.state.current_line.assign(entries, Colour{});
    if (loop.settings.antialias) {
        loop.state.previous_done.assign(entries, 0);
        loop.state.current_done.assign(entries, 0);
    }
    loop.state.primary_ray.origin = origin;
    loop.sink.start(loop.state);
}

void begin_line(Loop& loop, int y) {
    if (loop.sink.begin_line(y)) loop.state.stop_requested = 1;
    if (loop.settings.antialias) loop.state.line_supersamples = 0;
}

// Only lines of the picture are written: the line above it that
// antialiasing traces is not.
void finish_line(Loop& loop, int y) {
    Render_State& state = loop.state;
    if (y > loop.settings.start_line) loop.sink.write_line(state.previous_line.data(), y - 1);
    std::swap(state.previous_line, state.current_line);
    std::swap(state.previous_done, state.current_done);
    loop.sink.line_done(y, state.line_supersamples, state);
}

void count_supersample(Render_State& state) {
    state.line_supersamples =
        static_cast<int16_t>(static_cast<uint16_t>(state.line_supersamples) + 1u);
}

// The neighbour comparisons of one freshly traced pixel; returns its colour.
Colour antialias_pixel(Loop& loop, int x, int y) {
    Render_State& state = loop.state;
    const double threshold = loop.settings.threshold;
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
    if (loop.settings.in_picture(y) &&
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

// Without antialiasing and pixels shown nothing comes between the pixels of
// a line, so the source gives the line whole; the counts and the stop at its
// first pixel are those of the pixel by pixel loop.
void trace_plain_line(Loop& loop, int y) {
    Render_State& state = loop.state;
    const int16_t width = loop.settings.width;
    if (width <= 0) return;
    count(loop.stats.pixels);
    if (state.stop_requested) loop.sink.stop();
    int traced = 0;
    try {
        loop.source.trace_line(y, state.current_line.data(), width, traced);
    } catch (...) {
        // Every pixel up to the failing one was counted.
        count_many(loop.stats.pixels, traced);
        throw;
    }
    count_many(loop.stats.pixels, width - 1);
}

void trace_line(Loop& loop, int y, bool shows_pixels) {
    if (!loop.settings.antialias && !shows_pixels) {
        trace_plain_line(loop, y);
        return;
    }
    Render_State& state = loop.state;
    const int16_t width = loop.settings.width;
    const bool shown = shows_pixels && loop.settings.in_picture(y);
    for (int x = 0; x < width; x++) {
        count(loop.stats.pixels);
        if (state.stop_requested) loop.sink.stop();
        Colour colour = loop.source.trace_pixel(x, y);
        state.current_line[x] = colour;
        if (loop.settings.antialias) colour = antialias_pixel(loop, x, y);
        if (shown) loop.sink.show_pixel(x, y, colour);
    }
}

// Traces every colour on the spot, on the loop's own primary ray.
class Serial_Source : public Pixel_Source {
  public:
    Serial_Source(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
                  Render_State& state, const Trace_Function& trace_function)
        : state_(state),
          trace_function_(trace_function),
          width_(settings.width),
          height_(settings.height),
          ctx_(main_context(scene, settings, parts, &state.primary_ray)) {}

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
        supersample_pixel(colour, static_cast<int16_t>(x), static_cast<int16_t>(y), width_, height_,
                          state_, ctx_, trace_function_);
        return colour;
    }

  private:
    // The directions of line y's pixel rays, unless they are at hand.
    void line_rays(int y) {
        if (rays_.line != y || rays_.directions.empty())
            make_line_rays(rays_, ctx_.scene.view_point, width_, height_, y);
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
    const int16_t width_;
    const int16_t height_;
    Trace_Context ctx_;
    Line_Rays rays_;
    Pixel_Pairs pairs_{trace_function_, ctx_};
};

}  // namespace

void render(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
            Line_Sink& sink, const Trace_Function& trace_function) {
    Render_State state;
    Serial_Source source(scene, settings, parts, state, trace_function);
    render(scene, settings, parts.stats, state, source, sink);
}

void render(const Scene& scene, const Render_Settings& settings, Statistics& stats,
            Render_State& state, Pixel_Source& source, Line_Sink& sink) {
    Loop loop{settings, stats, state, source, sink};
    const bool shows_pixels = sink.shows_pixels();
    start_render(loop, scene.view_point.location);
    for (int y = settings.first_line(); y < settings.end_line; y++) {
        begin_line(loop, y);
        trace_line(loop, y, shows_pixels);
        finish_line(loop, y);
    }
    // The last line is still pending; nothing is pending when no line of the
    // picture was traced (start_line >= end_line).
    if (settings.start_line < settings.end_line)
        sink.write_line(state.previous_line.data(), settings.end_line - 1);
}

void make_pixel_ray(Ray& ray, const View_Point& vp, int16_t width, int16_t height, double x,
                    double y) {
    const double sx = (x - width / 2.0) / width;
    const double sy = ((height - 1) - y - height / 2.0) / height;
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
        make_pixel_ray(state.primary_ray, ctx.scene.view_point, width, height,
                       x + jitter + offset[0], y + jitter + offset[1]);
        ctx.trace_level = 0;
        trace_function(state.primary_ray, sample, ctx);
        clip_colour(sample, sample);
        scale_colour(sample, sample, 0.11111111);
        add_colour(sum, sum, sample);
    }
    result = sum;
}
