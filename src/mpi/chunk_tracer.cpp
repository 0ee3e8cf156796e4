/*
 * Worker threads share one atomic counter, and each takes the next chunk of this rank, traces it
 * with its own context and passes it to deliver_. Tracing a chunk has two passes: plain colours
 * for its lines, then, with antialiasing, the supersamples those colours make likely. Messages,
 * counts and exceptions are stored with the pixels rather than acted on, so whoever takes the
 * chunk can replay them in picture order.
 */
#include "mpi/chunk_tracer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "geometry/trace_context.h"
#include "render/render_loop.h"
#include "render/supersample_guess.h"
#include "render/thread_context.h"
#include "render/trace.h"
#include "scene/scene.h"

// A tracing thread's own context (render/thread_context.h).
struct Chunk_Tracer::Context : Thread_Context {
    using Thread_Context::Thread_Context;

    // Runs one pixel's step with fresh counts; what it printed or threw
    // lands in `effects`.
    template <typename Step>
    Colour into(Pixel_Effects& effects, Step&& step) {
        // An exception must not leave the thread's function, which would end the process, so it
        // becomes data here and the colour keeps its default value.
        Colour colour;
        stats = Statistics{};
        sink = &effects.messages;
        try {
            colour = step();
        } catch (...) {
            effects.error = Carried_Error::current();
        }
        sink = nullptr;
        effects.counts = stats;
        return colour;
    }
};

// The scene, settings and parts are kept as references and must outlive the tracer. lines_ is
// computed from first_line_, which the class therefore has to declare first.
Chunk_Tracer::Chunk_Tracer(const Scene& scene, const Render_Settings& settings,
                           const Trace_Parts& parts, int rank, int ranks, int threads,
                           Deliver deliver)
    : scene_(scene),
      settings_(settings),
      parts_(parts),
      rank_(rank),
      ranks_(ranks),
      first_line_(settings.loop_first_line()),
      lines_(std::max(0, settings.end_line - first_line_)),
      deliver_(std::move(deliver)) {
    for (int i = 0; i < threads; i++) threads_.emplace_back([this] { work(); });
}

// A thread busy in deliver_ is waited for, so deliver has to return for the destructor to finish.
Chunk_Tracer::~Chunk_Tracer() {
    stop();
    for (std::thread& t : threads_) t.join();
}

void Chunk_Tracer::stop() { stop_ = true; }

void Chunk_Tracer::work() {
    Context c(scene_, settings_, parts_);
    for (;;) {
        // The atomic increment gives each thread a different chunk: rank 1 of 3 takes 1, 4, 7 and
        // so on.
        const int chunk = rank_ + ranks_ * next_++;
        if (stop_ || chunk >= chunk_count(lines_)) return;
        Traced_Chunk traced = trace_chunk(c, chunk);
        // stop_ is never cleared, so a chunk that a stop cut short is always caught here and not
        // delivered half filled.
        if (stop_) return;
        deliver_(std::move(traced));
    }
}

Traced_Chunk Chunk_Tracer::trace_chunk(Context& c, int chunk) {
    const int16_t width = settings_.width;
    const int16_t height = settings_.height;
    const int first = chunk * CHUNK_LINES;
    const int count = std::min(CHUNK_LINES, lines_ - first);
    Traced_Chunk out;
    out.index = chunk;
    out.lines.resize(static_cast<size_t>(count));

    Pixel_Effects effects;
    for (int k = 0; k < count && !stop_; k++) {
        const int y = first_line_ + first + k;
        Traced_Line& line = out.lines[static_cast<size_t>(k)];
        line.colours.resize(static_cast<size_t>(width));
        make_line_rays(c.rays, scene_.view_point, width, height, y);
        for (int x = 0; x < width; x++) {
            line.colours[static_cast<size_t>(x)] = c.into(effects, [&] {
                Colour colour;
                set_pixel_ray(c.state.primary_ray, c.rays, x);
                c.ctx.trace_level = 0;
                trace(c.state.primary_ray, colour, c.ctx);
                clip_colour(colour, colour);
                return colour;
            });
            // A plain pixel leaves no message or error behind, so effects can serve the next pixel
            // as it is; after the move below it has to be made anew.
            if (effects.plain()) {
                line.plain_counts += effects.counts;
                continue;
            }
            const bool failed = effects.error.kind != Carried_Error::NONE;
            line.marked.push_back(Marked_Pixel{x, std::move(effects)});
            effects = Pixel_Effects{};
            if (failed) {
                line.colours.resize(static_cast<size_t>(x) + 1);  // the run ends at this pixel
                return out;
            }
        }
    }
    // Past this point every line has its full width of colours, since a failed pixel or a stop has
    // already returned.
    if (!settings_.antialias || stop_) return out;

    // Likely supersamples (render/supersample_guess.h), the chunk's own lines
    // being the lines at hand.
    const double threshold = settings_.threshold;
    // Null stands for a line outside the chunk, such as the one above its first line.
    auto plain = [&](int k) -> const Colour* {
        return k >= 0 && k < count ? out.lines[static_cast<size_t>(k)].colours.data() : nullptr;
    };
    std::vector<std::vector<int>> wanted(static_cast<size_t>(count));
    std::vector<std::vector<uint8_t>> marked(static_cast<size_t>(count),
                                             std::vector<uint8_t>(width, 0));
    auto want = [&](int k, int x) {
        auto& m = marked[static_cast<size_t>(k)][static_cast<size_t>(x)];
        if (m) return;
        m = 1;
        wanted[static_cast<size_t>(k)].push_back(x);
    };
    for (int k = 0; k < count; k++)
        guess_supersamples(plain(k), plain(k - 1), plain(k + 1), width, threshold,
                           [&](int x) { want(k, x); });
    // Lines go top down because a supersample can ask for more columns in its own line or the next
    // one.
    for (int k = 0; k < count && !stop_; k++) {
        Traced_Line& line = out.lines[static_cast<size_t>(k)];
        const int y = first_line_ + first + k;
        // The list can grow while it is walked, so the size is read again each time and the entry
        // is taken by index; an iterator could be left dangling.
        for (size_t n = 0; n < wanted[static_cast<size_t>(k)].size() && !stop_; n++) {
            const int x = wanted[static_cast<size_t>(k)][n];
            Traced_Pixel p;
            p.colour = c.into(p.effects, [&] {
                Colour colour;
                supersample_pixel(colour, static_cast<int16_t>(x), static_cast<int16_t>(y), width,
                                  height, c.state, c.ctx, trace);
                return colour;
            });
            // A failed supersample has no real colour to compare with its neighbours. Its error
            // stays with the sample and matters only if the loop asks for that pixel.
            if (p.effects.error.kind == Carried_Error::NONE)
                follow_supersample(
                    p.colour, x, plain(k), plain(k + 1), width, threshold,
                    [&](int right) { want(k, right); }, [&](int column) { want(k + 1, column); });
            line.sample_columns.push_back(x);
            line.samples.push_back(std::move(p));
        }
    }
    return out;
}
