// Workers trace whole lines ahead of the loop and supersample every pixel
// the loop can ask for, each with a context of its own (counters, queue
// pool, trace level, primary ray, a message buffer).
//
// The loop supersamples both pixels of a pair (left and right, above and
// below) whose colours, as they are when it compares them, differ by the
// threshold; the pixel it has just traced is always plain then. So a pixel
// it supersamples either differs from a plain neighbour in plain colours
// (the guess finds those), or from its left neighbour or the pixel above
// once that is supersampled (each supersample is compared with the plain
// pixel to its right at once, and the follow compares the line above's
// with the line once all of them are made). Nothing the loop asks for is
// missed, and pixels it never asks for cost only time.
#include "render/job_scheduler.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "render/pixel_pairs.h"
#include "render/supersample_guess.h"
#include "render/thread_context.h"
#include "scene/scene.h"

// A worker's own tracing context (render/thread_context.h), made on its
// thread.
struct alignas(128) Worker : Thread_Context {
    std::vector<uint8_t> wanted;  // the guess's pixels of a line

    using Thread_Context::Thread_Context;

    // Runs one tracing step into t, catching what ends the run.
    template <typename Step>
    void into(Traced& t, Step&& step) {
        stats = Statistics{};
        t.messages.clear();
        t.error = nullptr;
        sink = &t.messages;
        try {
            step();
        } catch (...) {
            t.error = std::current_exception();
        }
        sink = nullptr;
        t.counts = stats;
    }

    // Traces line y into s.colours, its counts and messages kept whole; the
    // line stops at a pixel whose trace fails.
    void line_into(Line_Slot& s, int y, int16_t width, int16_t height,
                   const Trace_Function& trace_function, const std::atomic<bool>& cancel) {
        stats = Statistics{};
        s.messages.clear();
        s.error = nullptr;
        s.error_at = -1;
        sink = &s.messages;
        int x = 0;
        Pixel_Pairs pairs(trace_function, ctx);
        try {
            make_line_rays(rays, ctx.scene.view_point, width, height, y);
            auto keep = [&](int at, Colour colour) {
                clip_colour(colour, colour);
                s.colours[static_cast<size_t>(at)] = colour;
            };
            auto paired = [&](int k) {
                Colour colour;
                pairs.trace(rays, k, state.primary_ray, colour, ctx);
                keep(x, colour);
            };
            if (pairs.usable()) {
                for (; x + 1 < width && !cancel.load(std::memory_order_relaxed); x++) {
                    pairs.find(rays, x, state.primary_ray, ctx);
                    paired(0);
                    x++;
                    paired(1);
                }
            }
            for (; x < width && !cancel.load(std::memory_order_relaxed); x++) {
                Colour colour;
                set_pixel_ray(state.primary_ray, rays, x);
                ctx.trace_level = 0;
                trace_function(state.primary_ray, colour, ctx);
                keep(x, colour);
            }
        } catch (...) {
            s.error = std::current_exception();
            s.error_at = x;
        }
        sink = nullptr;
        s.counts = stats;
    }
};

namespace {

int lines_from(const Render_Settings& settings, int first_line) {
    return std::max(0, settings.end_line - first_line);
}

int ring_size(int lines, int threads) { return std::max(1, std::min(lines, 2 * threads + 8)); }

// How many traced lines below its own a guess may supersample into, and
// how many it waits for: the line below for its comparisons, one more for
// what its supersamples lead to there.
constexpr int GUESS_REACH = 8;
constexpr int GUESS_BELOW = 2;

// A guess takes a run of an eighth of a line (at least 16 columns), so that
// one line full of edges does not hold up the loop.
int run_width(int width) { return std::max(16, (width + 7) / 8); }

}  // namespace

Job_Scheduler::Job_Scheduler(const Scene& scene, const Render_Settings& settings,
                             const Trace_Parts& parts, const Trace_Function& trace_function,
                             int threads, int first_line)
    : trace_function_(trace_function),
      width_(settings.width),
      height_(settings.height),
      antialias_(settings.antialias),
      threshold_(settings.threshold),
      first_line_(first_line),
      lines_(lines_from(settings, first_line)),
      run_width_(run_width(settings.width)),
      runs_((std::max<int>(settings.width, 0) + run_width_ - 1) / run_width_),
      ring_(ring_size(lines_, threads), settings.width, settings.antialias) {
    wake_batch_ = std::max(1, std::min(threads, ring_.size() / 2));
    // Each worker makes its context on its own thread: the queue pools alone
    // are a hundred kilobytes a worker, first touched there, side by side
    // rather than one after the other before the first line.
    try {
        // No more workers than lines: a worker that never gets a line costs
        // its start and its join, a millisecond of a busy machine.
        const int started = std::max(1, std::min(threads, lines_));
        workers_.reserve(static_cast<size_t>(started));
        for (int i = 0; i < started; i++)
            workers_.emplace_back([this, &scene, settings, &parts, random = parts.random] {
                Random own = random;
                const Trace_Parts from{parts.stats, parts.noise, own, parts.pool, parts.messages};
                std::unique_ptr<Worker> w;
                try {
                    w = std::make_unique<Worker>(scene, settings, from);
                } catch (...) {
                    // What keeps a worker from starting ends the run as a
                    // failed trace would.
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (!fatal_) fatal_ = std::current_exception();
                    done_cv_.notify_all();
                    return;
                }
                work(*w);
            });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones started do the work.
    }
}

Job_Scheduler::~Job_Scheduler() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = true;
    }
    work_cv_.notify_all();
    for (auto& w : workers_)
        if (w.joinable()) w.join();
}

// ---- the loop's side ----

Line_Slot& Job_Scheduler::enter(int i) {
    Line_Slot& s = ring_.slot(i);
    // The slot of the line two above is free from here on.
    current_.store(i);
    // Most lines are ready when the loop comes: it takes the lock only to
    // wake a worker or to wait.
    if (s.ready.load(std::memory_order_acquire) == i && !wants_worker(i)) return s;
    std::unique_lock<std::mutex> lock(mutex_);
    if (wants_worker(i)) wake_one();
    done_cv_.wait(lock, [&] { return failed() || s.ready.load(std::memory_order_acquire) == i; });
    if (fatal_) std::rethrow_exception(fatal_);
    return s;
}

// Waking a thread costs the waker several microseconds, more than the loop
// spends on a line of a simple scene: the loop wakes one worker once a
// batch of lines (or all that are left) is free, or when no one traces a
// line it needs (with antialiasing two below too, for the guess), and the
// woken wake the rest.
bool Job_Scheduler::wants_worker(int i) const {
    const int next = next_trace_.load();
    const int needed = antialias_ ? i + GUESS_BELOW : i;
    return idle_.load() > 0 && next < lines_ &&
           (free_lines() >= std::min(wake_batch_, lines_ - next) || next <= needed);
}

// ---- the workers' side; everything here runs under the lock ----

// One idle worker, unless one is on its way (it wakes the next when there
// is more to do).
void Job_Scheduler::wake_one() {
    if (idle_ == 0 || wake_pending_) return;
    wake_pending_ = true;
    work_cv_.notify_one();
}

// Without antialiasing, the lines that could be handed out now: a slot
// that held a line the loop has passed is never busy any more.
int Job_Scheduler::free_lines() const {
    return std::max(0, std::min(lines_, current_ - 1 + ring_.size()) - next_trace_);
}

// A slot is free once the loop has passed the line after the one it holds.
bool Job_Scheduler::can_trace(int i) const {
    if (i >= lines_) return false;
    const Line_Slot& s = ring_.slot(i);
    return s.line < 0 || (s.line < current_ - 1 && s.busy == 0);
}

bool Job_Scheduler::traced_below(int i) const {
    for (int j = i + 1; j <= i + GUESS_BELOW && j < lines_; j++)
        if (!ring_.is_traced(j)) return false;
    return true;
}

bool Job_Scheduler::is_followed(int i) const {
    const Line_Slot& s = ring_.slot(i);
    return s.line == i && s.followed;
}

// The line the loop needs first, then the follow (one line at a time, in
// order, and the loop waits for each), then the guesses nearest the loop,
// then lines ahead.
Job_Scheduler::Job Job_Scheduler::pick() const {
    if (next_trace_ <= current_ + (antialias_ ? GUESS_BELOW : 1) && can_trace(next_trace_))
        return {TRACE_JOB, next_trace_};
    if (antialias_) {
        Job guess_job;
        for (int j = std::max(current_.load(), 0); j < next_trace_; j++) {
            const Line_Slot& s = ring_.slot(j);
            if (s.line != j || !s.traced) continue;
            if (s.guesses_done == runs_ && !s.follow_taken && (j == 0 || is_followed(j - 1)))
                return {FOLLOW_JOB, j};
            if (guess_job.kind == NO_JOB && s.guesses_taken < runs_ &&
                (j == 0 || ring_.is_traced(j - 1)) && traced_below(j))
                guess_job = {GUESS_JOB, j, s.guesses_taken};
        }
        if (guess_job.kind != NO_JOB) return guess_job;
    }
    if (can_trace(next_trace_)) return {TRACE_JOB, next_trace_};
    return {};
}

void Job_Scheduler::start(Job& job) {
    Line_Slot& s = ring_.slot(job.line);
    switch (job.kind) {
        case TRACE_JOB:
            next_trace_++;
            s.line = job.line;
            s.traced = s.follow_taken = s.followed = false;
            s.guesses_taken = s.guesses_done = 0;
            s.busy++;
            break;
        case GUESS_JOB:
            s.guesses_taken++;
            job.last = job.line;
            while (job.last + 1 < lines_ && job.last < job.line + GUESS_REACH &&
                   ring_.is_traced(job.last + 1))
                job.last++;
            for (int j = std::max(job.line - 1, 0); j <= std::max(job.last, job.line); j++)
                ring_.slot(j).busy++;
            break;
        case FOLLOW_JOB:
            s.follow_taken = true;
            for (int j = std::max(job.line - 1, 0); j <= job.line; j++) ring_.slot(j).busy++;
            break;
        case NO_JOB:
            break;
    }
}

void Job_Scheduler::finish(const Job& job) {
    Line_Slot& s = ring_.slot(job.line);
    switch (job.kind) {
        case TRACE_JOB:
            s.traced = true;
            s.busy--;
            if (!antialias_) s.ready.store(job.line, std::memory_order_release);
            break;
        case GUESS_JOB:
            s.guesses_done++;
            for (int j = std::max(job.line - 1, 0); j <= std::max(job.last, job.line); j++)
                ring_.slot(j).busy--;
            break;
        case FOLLOW_JOB:
            s.followed = true;
            s.ready.store(job.line, std::memory_order_release);
            for (int j = std::max(job.line - 1, 0); j <= job.line; j++) ring_.slot(j).busy--;
            break;
        case NO_JOB:
            break;
    }
}

void Job_Scheduler::work(Worker& w) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cancel_) {
        Job job = pick();
        if (job.kind == NO_JOB) {
            idle_++;
            work_cv_.wait(lock);
            idle_--;
            wake_pending_ = false;
            continue;
        }
        start(job);
        if (antialias_) {
            // Jobs take milliseconds: each worker that finds more work
            // wakes another at once.
            if (idle_ > 0 && pick().kind != NO_JOB) work_cv_.notify_one();
        } else if (can_trace(next_trace_)) {
            wake_one();
        }
        lock.unlock();
        try {
            run_job(w, job);
        } catch (...) {
            lock.lock();
            if (!fatal_) fatal_ = std::current_exception();
            done_cv_.notify_all();
            return;
        }
        lock.lock();
        finish(job);
        done_cv_.notify_all();
        // A traced line frees no slot (the loop has not passed it); with
        // antialiasing it may let a guess start, and a guess or follow the
        // next follow, which this worker takes on itself when it is first.
    }
}

void Job_Scheduler::run_job(Worker& w, const Job& job) {
    Line_Slot& s = ring_.slot(job.line);
    const int y = first_line_ + job.line;
    switch (job.kind) {
        case TRACE_JOB:
            if (antialias_)
                trace_antialiased(w, s, y);
            else
                w.line_into(s, y, width_, height_, trace_function_, cancel_);
            break;
        case GUESS_JOB:
            guess(w, job);
            break;
        case FOLLOW_JOB:
            follow(w, job.line);
            break;
        case NO_JOB:
            break;
    }
}

// Every pixel with its own counts, messages and error; the line stops at a
// pixel whose trace fails. The line's sum and whether it is quiet are kept
// on the worker and stored once: the slot's first cache line is read by
// every worker that picks a job meanwhile.
void Job_Scheduler::trace_antialiased(Worker& w, Line_Slot& s, int y) {
    for (size_t x = 0; x < static_cast<size_t>(width_); x++)
        s.sample_state[x].store(SAMPLE_FREE, std::memory_order_relaxed);
    Statistics counts;
    bool quiet = true;
    make_line_rays(w.rays, w.ctx.scene.view_point, width_, height_, y);
    for (int x = 0; x < width_ && !cancel_; x++) {
        Traced& t = s.pixels[static_cast<size_t>(x)];
        w.into(t, [&] {
            Colour colour;
            set_pixel_ray(w.state.primary_ray, w.rays, x);
            w.ctx.trace_level = 0;
            trace_function_(w.state.primary_ray, colour, w.ctx);
            clip_colour(colour, colour);
            s.colours[static_cast<size_t>(x)] = colour;
        });
        counts += t.counts;
        if (!t.messages.empty() || t.error) quiet = false;
        if (t.error) break;  // the run ends at this pixel
    }
    s.counts = counts;
    s.quiet = quiet;
}

// Supersamples pixel x of line index j, claimed, into its slot s; false
// when that failed (the loop ends there if it asks for it, so nothing
// follows it).
bool Job_Scheduler::sample(Worker& w, Line_Slot& s, int j, int x) {
    const size_t column = static_cast<size_t>(x);
    Traced& t = s.samples[column];
    const int y = first_line_ + j;
    w.into(t, [&] {
        supersample_pixel(t.colour, static_cast<int16_t>(x), static_cast<int16_t>(y), width_,
                          height_, w.state, w.ctx, trace_function_);
    });
    s.sample_state[column].store(SAMPLE_DONE, std::memory_order_release);
    return !t.error;
}

// The pixel below a supersample of line index j that differs from it, and
// along that line what its supersample leads to, and below those in turn
// down to line index `last`, as far as no one else has claimed them
// (whoever has, follows them).
void Job_Scheduler::sample_below(Worker& w, int j, int x, const Colour& sampled, int last) {
    if (j + 1 > last) return;
    Line_Slot& s = ring_.slot(j + 1);
    const Colour* line = s.colours.data();
    if (!differ_by(sampled, line[x], threshold_)) return;
    for (; x < width_ && !cancel_ && s.claim(static_cast<size_t>(x)); x++) {
        if (!sample(w, s, j + 1, x)) break;
        const Colour& below = s.samples[static_cast<size_t>(x)].colour;
        sample_below(w, j + 1, x, below, last);
        if (x + 1 >= width_ || !differ_by(below, line[x + 1], threshold_)) break;
    }
}

// The pixels of a run of line index j that differ from a plain neighbour
// in plain colours (render/supersample_guess.h), and along the line each
// pixel whose left neighbour's supersample differs from it; below each,
// what it leads to on the lines below.
void Job_Scheduler::guess(Worker& w, const Job& job) {
    const int j = job.line;
    Line_Slot& s = ring_.slot(j);
    const int x0 = job.run * run_width_;
    const int x1 = std::min<int>(x0 + run_width_, width_);
    // The run with a neighbour either side, for the comparisons at its ends.
    const int e0 = std::max(x0 - 1, 0);
    const int e1 = std::min<int>(x1 + 1, width_);
    const Colour* line = s.colours.data();
    const Colour* above = j > 0 ? ring_.slot(j - 1).colours.data() + e0 : nullptr;
    const Colour* below = j + 1 < lines_ ? ring_.slot(j + 1).colours.data() + e0 : nullptr;
    w.wanted.assign(static_cast<size_t>(width_), 0);
    guess_supersamples(line + e0, above, below, e1 - e0, threshold_, [&](int k) {
        if (e0 + k >= x0 && e0 + k < x1) w.wanted[static_cast<size_t>(e0 + k)] = 1;
    });
    // Past the run only what its supersamples lead to.
    bool from_left = false;
    for (int x = x0; (x < x1 || from_left) && x < width_ && !cancel_; x++) {
        const size_t c = static_cast<size_t>(x);
        const bool wanted = from_left || w.wanted[c];
        from_left = false;
        if (!wanted || !s.claim(c) || !sample(w, s, j, x)) continue;
        const Colour& sampled = s.samples[c].colour;
        from_left = x + 1 < width_ && differ_by(sampled, line[x + 1], threshold_);
        sample_below(w, j, x, sampled, job.last);
    }
}

// Once the line above is followed its supersamples are all made: the
// pixels below those that differ and no guess made, and along the line
// what those lead to.
void Job_Scheduler::follow(Worker& w, int j) {
    if (j == 0) return;  // the line above is the loop's own
    Line_Slot& s = ring_.slot(j);
    const Line_Slot& above = ring_.slot(j - 1);
    const Colour* line = s.colours.data();
    bool from_left = false;
    for (int x = 0; x < width_ && !cancel_; x++) {
        const size_t c = static_cast<size_t>(x);
        const bool wanted = from_left || (above.is_sampled(c) && !above.samples[c].error &&
                                          differ_by(above.samples[c].colour, line[x], threshold_));
        from_left = false;
        if (!wanted || !s.claim(c) || !sample(w, s, j, x)) continue;
        from_left = x + 1 < width_ && differ_by(s.samples[c].colour, line[x + 1], threshold_);
    }
}
