#include "render/parallel_source.h"

#include <algorithm>
#include <cstdio>

#include "scene/scene.h"

Parallel_Source::Parallel_Source(const Scene& scene, const Render_Settings& settings,
                                 const Trace_Parts& parts, const Trace_Function& trace_function,
                                 int threads, bool pixel_by_pixel)
    : parts_(parts),
      trace_function_(trace_function),
      width_(settings.width),
      height_(settings.height),
      antialias_(settings.antialias),
      first_line_(settings.first_line()),
      own_ctx_(main_context(scene, settings, parts, &own_state_.primary_ray)),
      jobs_(scene, settings, parts, trace_function, threads, first_line_),
      pixel_by_pixel_(pixel_by_pixel) {
    own_state_.primary_ray.origin = scene.view_point.location;
}

Colour Parallel_Source::trace_pixel(int x, int y) {
    const int i = y - first_line_;
    if (i != current_) enter(i);
    Line_Slot& s = *entered_;
    if (!antialias_) {
        if (x == s.error_at) std::rethrow_exception(s.error);
        return s.colours[static_cast<size_t>(x)];
    }
    // The supersamples the loop may take two pixels on.
    if (x + 2 < width_) {
        s.prefetch_sample(static_cast<size_t>(x + 2));
        if (above_) above_->prefetch_sample(static_cast<size_t>(x + 2));
    }
    if (s.quiet && !pixel_by_pixel_) {
        pending_ = x + 1;
        if (pending_ == width_) {
            parts_.stats += s.counts;
            pending_ = 0;
        }
    } else {
        commit(s.pixels[static_cast<size_t>(x)]);
    }
    return s.colours[static_cast<size_t>(x)];
}

void Parallel_Source::trace_line(int y, Colour* line, int width, int& traced) {
    const int i = y - first_line_;
    if (i != current_) enter(i);
    const Line_Slot& s = *entered_;
    traced = s.error_at >= 0 ? s.error_at : width;
    std::copy_n(s.colours.data(), traced, line);
    if (s.error) std::rethrow_exception(s.error);
}

Colour Parallel_Source::supersample(int x, int y) {
    // The line above a resumed render's first line was traced by the
    // interrupted run: its supersamples are made here.
    if (y < first_line_) return supersample_here(x, y);
    // Only the entered line's and the one above's are asked for; both are
    // followed, so no worker writes them any more.
    const Line_Slot* s = y - first_line_ == current_ ? entered_ : above_;
    const Traced* t = s ? s->sample_made(static_cast<size_t>(x)) : nullptr;
    if (t == nullptr) return supersample_here(x, y);
    if (t->error) take_pending();  // the run ends here
    commit(*t);
    return t->colour;
}

// A new line: without antialiasing its counts and messages go in here, all at once.
void Parallel_Source::enter(int i) {
    Line_Slot& s = jobs_.enter(i);
    current_ = i;
    entered_ = &s;
    above_ = jobs_.line_above(i);
    pending_ = 0;
    if (!antialias_) {
        parts_.stats += s.counts;
        if (!s.messages.empty())
            std::fwrite(s.messages.data(), 1, s.messages.size(), parts_.messages);
    }
}

// As the serial loop would: straight into the run's counters and messages.
Colour Parallel_Source::supersample_here(int x, int y) {
    Colour colour;
    try {
        supersample_pixel(colour, static_cast<int16_t>(x), static_cast<int16_t>(y), width_, height_,
                          own_state_, own_ctx_, trace_function_);
    } catch (...) {
        take_pending();
        throw;
    }
    return colour;
}

// The counts of the pixels reached and not yet in (a quiet line has no
// messages to keep in order).
void Parallel_Source::take_pending() {
    for (int x = 0; x < pending_; x++)
        parts_.stats += entered_->pixels[static_cast<size_t>(x)].counts;
    pending_ = 0;
}

void Parallel_Source::commit(const Traced& t) {
    parts_.stats += t.counts;
    if (!t.messages.empty()) std::fwrite(t.messages.data(), 1, t.messages.size(), parts_.messages);
    if (t.error) std::rethrow_exception(t.error);
}
