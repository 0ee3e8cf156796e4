// Workers trace whole lines ahead of the loop, and supersample the pixels
// that differ from a neighbour in their plain colours, each with a context
// of its own (counters, queue pool, trace level, primary ray, a message
// buffer).
#include "render/job_scheduler.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "render/pixel_pairs.h"
#include "render/supersample_guess.h"
#include "render/thread_context.h"
#include "scene/scene.h"

// A worker thread with its own tracing context (render/thread_context.h).
struct alignas(128) Worker : Thread_Context {
    std::thread thread;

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
      ring_(ring_size(lines_, threads), settings.width, settings.antialias) {
    wake_batch_ = std::max(1, std::min(threads, ring_.size() / 2));
    try {
        for (int i = 0; i < threads; i++) {
            auto w = std::make_unique<Worker>(scene, settings, parts);
            Worker* raw = w.get();
            workers_.push_back(std::move(w));
            raw->thread = std::thread([this, raw] { work(*raw); });
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones started do the work.
        if (!workers_.empty() && !workers_.back()->thread.joinable()) workers_.pop_back();
    }
}

Job_Scheduler::~Job_Scheduler() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancel_ = true;
    }
    work_cv_.notify_all();
    for (auto& w : workers_)
        if (w->thread.joinable()) w->thread.join();
}

// ---- the loop's side ----

Line_Slot& Job_Scheduler::enter(int i) {
    Line_Slot& s = ring_.slot(i);
    std::unique_lock<std::mutex> lock(mutex_);
    current_ = i;
    if (antialias_)
        work_cv_.notify_all();
    else if (next_trace_ < lines_ &&
             (free_lines() >= std::min(wake_batch_, lines_ - next_trace_) || next_trace_ <= i))
        // Waking a thread costs the waker several microseconds, more than
        // the loop spends on a line of a simple scene: the loop wakes one
        // worker once a batch of lines (or all that are left) is free, or
        // when no one traces the line it needs, and the woken wake the rest.
        wake_one();
    done_cv_.wait(
        lock, [&] { return failed() || (ring_.is_traced(i) && (!antialias_ || speculated(s))); });
    if (fatal_) std::rethrow_exception(fatal_);
    return s;
}

const Traced* Job_Scheduler::take_sample(int i, int x) {
    const size_t column = static_cast<size_t>(x);
    Line_Slot& s = ring_.slot(i);
    std::unique_lock<std::mutex> lock(mutex_);
    done_cv_.wait(lock, [&] { return failed() || s.sample_state[column] != SAMPLE_WORKING; });
    if (fatal_) std::rethrow_exception(fatal_);
    const uint8_t was = s.sample_state[column];
    s.sample_state[column] = SAMPLE_TAKEN;
    return was == SAMPLE_DONE ? &s.samples[column] : nullptr;
}

// ---- the workers' side; everything here runs under the lock ----

bool Job_Scheduler::speculated(const Line_Slot& s) {
    return s.planned && s.next_candidate >= s.candidates.size() && s.samples_working == 0;
}

// Without antialiasing: one idle worker, unless one is on its way (it
// wakes the next when more lines are free).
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

Job_Scheduler::Job Job_Scheduler::pick() {
    if (next_trace_ <= current_ + 1 && can_trace(next_trace_)) return {TRACE_JOB, next_trace_, 0};
    if (antialias_) {
        for (int j = std::max(current_ - 1, 0); j < next_trace_; j++) {
            Line_Slot& s = ring_.slot(j);
            // A supersample is compared with the line below once done:
            // nothing of a line runs before that line is traced.
            if (s.line != j || !s.traced || !(j + 1 >= lines_ || ring_.is_traced(j + 1))) continue;
            if (!s.planned && !s.plan_taken && j >= current_ && (j == 0 || ring_.is_traced(j - 1)))
                return {PLAN_JOB, j, 0};
            while (s.next_candidate < s.candidates.size()) {
                const int x = s.candidates[s.next_candidate++];
                if (s.sample_state[static_cast<size_t>(x)] == SAMPLE_FREE)
                    return {SAMPLE_JOB, j, x};
            }
        }
    }
    if (can_trace(next_trace_)) return {TRACE_JOB, next_trace_, 0};
    return {};
}

void Job_Scheduler::start(const Job& job) {
    Line_Slot& s = ring_.slot(job.line);
    switch (job.kind) {
        case TRACE_JOB:
            next_trace_++;
            s.line = job.line;
            s.traced = s.planned = s.plan_taken = false;
            s.candidates.clear();
            s.next_candidate = 0;
            s.samples_working = 0;
            std::fill(s.sample_state.begin(), s.sample_state.end(), SAMPLE_FREE);
            std::fill(s.wanted.begin(), s.wanted.end(), 0);
            s.busy++;
            break;
        case PLAN_JOB:
            s.plan_taken = true;
            for (int j = job.line - 1; j <= job.line + 1; j++)
                if (j >= 0 && j < lines_) ring_.slot(j).busy++;
            break;
        case SAMPLE_JOB:
            s.sample_state[static_cast<size_t>(job.column)] = SAMPLE_WORKING;
            s.samples_working++;
            s.busy++;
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
            break;
        case PLAN_JOB:
            s.planned = true;
            for (int x : s.plan) want(s, x);
            for (int j = job.line - 1; j <= job.line + 1; j++)
                if (j >= 0 && j < lines_) ring_.slot(j).busy--;
            break;
        case SAMPLE_JOB:
            s.sample_state[static_cast<size_t>(job.column)] = SAMPLE_DONE;
            follow(job.line, job.column);
            s.samples_working--;
            s.busy--;
            break;
        case NO_JOB:
            break;
    }
}

void Job_Scheduler::want(Line_Slot& s, int x) {
    const size_t c = static_cast<size_t>(x);
    if (s.wanted[c]) return;
    s.wanted[c] = 1;
    s.candidates.push_back(x);
}

void Job_Scheduler::follow(int j, int x) {
    Line_Slot& s = ring_.slot(j);
    const Traced& done = s.samples[static_cast<size_t>(x)];
    if (done.error) return;
    Line_Slot* below = j + 1 < lines_ && ring_.is_traced(j + 1) ? &ring_.slot(j + 1) : nullptr;
    follow_supersample(
        done.colour, x, s.colours.data(), below ? below->colours.data() : nullptr, width_,
        threshold_, [&](int right) { want(s, right); }, [&](int column) { want(*below, column); });
}

void Job_Scheduler::work(Worker& w) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cancel_) {
        const Job job = pick();
        if (job.kind == NO_JOB) {
            idle_++;
            work_cv_.wait(lock);
            idle_--;
            wake_pending_ = false;
            continue;
        }
        start(job);
        if (!antialias_ && can_trace(next_trace_)) wake_one();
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
        // A traced line frees no slot (the loop has not passed it), so
        // only antialiasing's plans and supersamples make work for others.
        if (antialias_) work_cv_.notify_all();
    }
}

void Job_Scheduler::run_job(Worker& w, const Job& job) {
    Line_Slot& s = ring_.slot(job.line);
    const int y = first_line_ + job.line;
    switch (job.kind) {
        case TRACE_JOB:
            if (!antialias_) {
                w.line_into(s, y, width_, height_, trace_function_, cancel_);
                break;
            }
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
                if (t.error) break;  // the run ends at this pixel
            }
            break;
        case PLAN_JOB:
            plan(job.line);
            break;
        case SAMPLE_JOB: {
            const int x = job.column;
            Traced& t = s.samples[static_cast<size_t>(x)];
            w.into(t, [&] {
                Colour colour;
                supersample_pixel(colour, static_cast<int16_t>(x), static_cast<int16_t>(y), width_,
                                  height_, w.state, w.ctx, trace_function_);
                t.colour = colour;
            });
            break;
        }
        case NO_JOB:
            break;
    }
}

// The likely supersamples of a line (render/supersample_guess.h), merged
// into its candidates when the job ends.
void Job_Scheduler::plan(int j) {
    const Colour* line = ring_.slot(j).colours.data();
    const Colour* above = j > 0 ? ring_.slot(j - 1).colours.data() : nullptr;
    const Colour* below = j + 1 < lines_ ? ring_.slot(j + 1).colours.data() : nullptr;
    std::vector<int>& out = ring_.slot(j).plan;
    out.clear();
    guess_supersamples(line, above, below, width_, threshold_, [&](int x) { out.push_back(x); });
}
