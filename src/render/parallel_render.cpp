// Workers trace whole lines ahead of the loop, and supersample the pixels
// that differ from a neighbour in their plain colours, each with a context
// of its own (counters, queue pool, trace level, primary ray, a message
// buffer). The loop itself runs on the calling thread exactly as the serial
// one does and takes every colour from here: with it the counts of that
// pixel and the messages its rays printed, in the serial order. A supersample
// the loop asks for and no worker made is traced on the spot, like the
// serial loop would; one the loop never asks for is dropped unseen.
#include "render/parallel_render.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/resume.h"
#include "driver/run.h"
#include "render/pixel_pairs.h"
#include "render/scene_walk.h"
#include "render/thread_context.h"
#include "render/trace.h"
#include "geometry/trace_context.h"

namespace {

constexpr int MAX_WORKERS = 256;

// What one ray from the view point, or one supersample, came to.
struct Traced {
    Colour colour;
    Statistics counts;
    std::string messages;
    std::exception_ptr error;
};

enum Sample_State : uint8_t { SAMPLE_FREE, SAMPLE_WORKING, SAMPLE_DONE, SAMPLE_TAKEN };

// One line in flight. The fields above `pixels` are guarded by the lock;
// the arrays are written by the one worker that holds the job and read after
// the lock has published its end.
struct alignas(128) Line_Slot {
    int line = -1;  // index of the line held, -1 for none yet
    bool traced = false;
    bool planned = false;
    bool plan_taken = false;
    int busy = 0;  // jobs reading or writing the slot
    std::vector<int> candidates;  // pixels to supersample ahead, in the order found
    std::vector<uint8_t> wanted;  // the pixel is among the candidates
    std::vector<int> plan;        // the planning worker's findings, merged when it ends
    size_t next_candidate = 0;
    int samples_working = 0;
    std::vector<uint8_t> sample_state;

    // Without antialiasing a line travels whole: nothing comes between its
    // pixels in the loop, and the run ends within a line only at a pixel
    // whose trace failed, so the counts and messages of all its pixels go
    // in as one when the loop enters it, and the error at its pixel.
    std::vector<Colour> colours;
    Statistics counts;     // of every pixel traced, the failing one included
    std::string messages;  // of every pixel traced, in pixel order
    std::exception_ptr error;
    int error_at = -1;     // the pixel that failed, -1 for none

    // With antialiasing supersamples come between the plain pixels: every
    // pixel keeps its own record.
    std::vector<Traced> pixels;
    std::vector<Traced> samples;
};

// A worker thread with its own tracing context (render/thread_context.h).
struct alignas(128) Worker : Thread_Context {
    std::thread thread;

    explicit Worker(Run& run) : Thread_Context(run) {}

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
    void line_into(Line_Slot& s, int y, int16_t width, int16_t height, const Trace_Function& trace_function,
                   const std::atomic<bool>& cancel) {
        stats = Statistics{};
        s.messages.clear();
        s.error = nullptr;
        s.error_at = -1;
        sink = &s.messages;
        int x = 0;
        Pixel_Pairs pairs(trace_function, ctx);
        try {
            make_line_rays(rays, ctx, width, height, y);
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

class Parallel_Source : public Pixel_Source {
  public:
    Parallel_Source(Run& run, const Trace_Function& trace_function, int threads)
        : run_(run),
          trace_function_(trace_function),
          width_(run.scene.screen_width),
          height_(run.scene.screen_height),
          antialias_(run.options.has(ANTIALIAS)),
          first_line_(resume_first_line(run, antialias_ ? run.options.start_line - 1 : run.options.start_line)),
          lines_(std::max(0, run.options.end_line - first_line_)),
          threshold_(run.scene.antialias_threshold),
          own_ctx_{run.scene, run.options, run.stats,          run.noise, run.random,
                   run.pool,  run.console, &own_state_.primary_ray, 0} {
        own_state_.primary_ray.origin = run.scene.view_point.location;
        const int ring = std::max(1, std::min(lines_, 2 * threads + 8));
        slots_.resize(static_cast<size_t>(ring));
        wake_batch_ = std::max(1, std::min(threads, ring / 2));
        for (Line_Slot& s : slots_) {
            if (!antialias_) {
                s.colours.resize(static_cast<size_t>(width_));
            } else {
                s.pixels.resize(static_cast<size_t>(width_));
                s.samples.resize(static_cast<size_t>(width_));
                s.sample_state.assign(static_cast<size_t>(width_), SAMPLE_FREE);
                s.candidates.reserve(static_cast<size_t>(width_));
                s.plan.reserve(static_cast<size_t>(width_));
                s.wanted.assign(static_cast<size_t>(width_), 0);
            }
        }
        try {
            for (int i = 0; i < threads; i++) {
                auto w = std::make_unique<Worker>(run);
                Worker* raw = w.get();
                workers_.push_back(std::move(w));
                raw->thread = std::thread([this, raw] { work(*raw); });
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for: the ones started do the work.
            if (!workers_.empty() && !workers_.back()->thread.joinable()) workers_.pop_back();
        }
    }

    ~Parallel_Source() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancel_ = true;
        }
        work_cv_.notify_all();
        for (auto& w : workers_)
            if (w->thread.joinable()) w->thread.join();
    }

    bool has_workers() const { return !workers_.empty(); }

    Colour trace_pixel(int x, int y) override {
        const int i = y - first_line_;
        if (i != current_) enter(i);
        Line_Slot& s = *entered_;
        if (!antialias_) {
            if (x == s.error_at) std::rethrow_exception(s.error);
            return s.colours[static_cast<size_t>(x)];
        }
        Traced& t = s.pixels[static_cast<size_t>(x)];
        commit(t);
        return t.colour;
    }

    void trace_line(int y, Colour* line, int width, int& traced) override {
        const int i = y - first_line_;
        if (i != current_) enter(i);
        const Line_Slot& s = *entered_;
        traced = s.error_at >= 0 ? s.error_at : width;
        std::copy_n(s.colours.data(), traced, line);
        if (s.error) std::rethrow_exception(s.error);
    }

    Colour supersample(int x, int y) override {
        // The line above a resumed render's first line was traced by the
        // interrupted run: its supersamples are made here.
        if (y < first_line_) return supersample_here(x, y);
        const size_t column = static_cast<size_t>(x);
        Line_Slot& s = slot(y - first_line_);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_cv_.wait(lock, [&] { return failed() || s.sample_state[column] != SAMPLE_WORKING; });
            if (fatal_) std::rethrow_exception(fatal_);
            const uint8_t was = s.sample_state[column];
            s.sample_state[column] = SAMPLE_TAKEN;
            if (was != SAMPLE_DONE) {
                lock.unlock();
                return supersample_here(x, y);
            }
        }
        Traced& t = s.samples[column];
        commit(t);
        return t.colour;
    }

  private:
    enum Job_Kind { NO_JOB, TRACE_JOB, PLAN_JOB, SAMPLE_JOB };
    struct Job {
        Job_Kind kind = NO_JOB;
        int line = 0;
        int column = 0;
    };

    Line_Slot& slot(int i) { return slots_[static_cast<size_t>(i) % slots_.size()]; }

    // A new line: its plain colours, and the supersamples planned for it,
    // are waited for once; the line is then read without the lock. Without
    // antialiasing its counts and messages go in here, all at once.
    void enter(int i) {
        Line_Slot& s = slot(i);
        std::unique_lock<std::mutex> lock(mutex_);
        current_ = i;
        entered_ = &s;
        if (antialias_)
            work_cv_.notify_all();
        else if (next_trace_ < lines_ &&
                 (free_lines() >= std::min(wake_batch_, lines_ - next_trace_) || next_trace_ <= i))
            // Waking a thread costs the waker several microseconds, more than
            // the loop spends on a line of a simple scene: the loop wakes one
            // worker once a batch of lines (or all that are left) is free, or
            // when no one traces the line it needs, and the woken wake the rest.
            wake_one();
        done_cv_.wait(lock, [&] { return failed() || (is_traced(i) && (!antialias_ || speculated(s))); });
        if (fatal_) std::rethrow_exception(fatal_);
        lock.unlock();
        if (!antialias_) {
            run_.stats += s.counts;
            if (!s.messages.empty()) std::fwrite(s.messages.data(), 1, s.messages.size(), run_.console.out);
        }
    }
    bool failed() const { return fatal_ != nullptr; }

    // As the serial loop would: straight into the run's counters and console.
    Colour supersample_here(int x, int y) {
        Colour colour;
        supersample_pixel(colour, static_cast<int16_t>(x), static_cast<int16_t>(y), width_, height_,
                          own_state_, own_ctx_, trace_function_);
        return colour;
    }

    void commit(const Traced& t) {
        run_.stats += t.counts;
        if (!t.messages.empty()) std::fwrite(t.messages.data(), 1, t.messages.size(), run_.console.out);
        if (t.error) std::rethrow_exception(t.error);
    }

    // ---- the workers' side; everything here runs under the lock ----

    static bool speculated(const Line_Slot& s) {
        return s.planned && s.next_candidate >= s.candidates.size() && s.samples_working == 0;
    }

    bool is_traced(int i) {
        Line_Slot& s = slot(i);
        return s.line == i && s.traced;
    }

    // Without antialiasing: one idle worker, unless one is on its way (it
    // wakes the next when more lines are free).
    void wake_one() {
        if (idle_ == 0 || wake_pending_) return;
        wake_pending_ = true;
        work_cv_.notify_one();
    }

    // Without antialiasing, the lines that could be handed out now: a slot
    // that held a line the loop has passed is never busy any more.
    int free_lines() const {
        const int ring = static_cast<int>(slots_.size());
        return std::max(0, std::min(lines_, current_ - 1 + ring) - next_trace_);
    }

    // A slot is free once the loop has passed the line after the one it holds.
    bool can_trace(int i) {
        if (i >= lines_) return false;
        const Line_Slot& s = slot(i);
        return s.line < 0 || (s.line < current_ - 1 && s.busy == 0);
    }

    Job pick() {
        if (next_trace_ <= current_ + 1 && can_trace(next_trace_)) return {TRACE_JOB, next_trace_, 0};
        if (antialias_) {
            for (int j = std::max(current_ - 1, 0); j < next_trace_; j++) {
                Line_Slot& s = slot(j);
                // A supersample is compared with the line below once done:
                // nothing of a line runs before that line is traced.
                if (s.line != j || !s.traced || !(j + 1 >= lines_ || is_traced(j + 1))) continue;
                if (!s.planned && !s.plan_taken && j >= current_ && (j == 0 || is_traced(j - 1)))
                    return {PLAN_JOB, j, 0};
                while (s.next_candidate < s.candidates.size()) {
                    const int x = s.candidates[s.next_candidate++];
                    if (s.sample_state[static_cast<size_t>(x)] == SAMPLE_FREE) return {SAMPLE_JOB, j, x};
                }
            }
        }
        if (can_trace(next_trace_)) return {TRACE_JOB, next_trace_, 0};
        return {};
    }

    void start(const Job& job) {
        Line_Slot& s = slot(job.line);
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
                    if (j >= 0 && j < lines_) slot(j).busy++;
                break;
            case SAMPLE_JOB:
                s.sample_state[static_cast<size_t>(job.column)] = SAMPLE_WORKING;
                s.samples_working++;
                s.busy++;
                break;
            case NO_JOB: break;
        }
    }

    void finish(const Job& job) {
        Line_Slot& s = slot(job.line);
        switch (job.kind) {
            case TRACE_JOB:
                s.traced = true;
                s.busy--;
                break;
            case PLAN_JOB:
                s.planned = true;
                for (int x : s.plan) want(s, x);
                for (int j = job.line - 1; j <= job.line + 1; j++)
                    if (j >= 0 && j < lines_) slot(j).busy--;
                break;
            case SAMPLE_JOB:
                s.sample_state[static_cast<size_t>(job.column)] = SAMPLE_DONE;
                follow(job.line, job.column);
                s.samples_working--;
                s.busy--;
                break;
            case NO_JOB: break;
        }
    }

    void want(Line_Slot& s, int x) {
        const size_t c = static_cast<size_t>(x);
        if (s.wanted[c]) return;
        s.wanted[c] = 1;
        s.candidates.push_back(x);
    }

    // The loop compares a supersampled pixel with its right neighbour and
    // with the pixel below: where that differs, those are likely too.
    void follow(int j, int x) {
        Line_Slot& s = slot(j);
        const Traced& done = s.samples[static_cast<size_t>(x)];
        if (done.error) return;
        auto differs = [&](const Traced& plain) {
            return colour_distance(done.colour, plain.colour) >= threshold_;
        };
        if (x + 1 < width_ && differs(s.pixels[static_cast<size_t>(x) + 1])) want(s, x + 1);
        if (j + 1 < lines_ && is_traced(j + 1)) {
            Line_Slot& below = slot(j + 1);
            if (differs(below.pixels[static_cast<size_t>(x)])) want(below, x);
        }
    }

    void work(Worker& w) {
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

    void run_job(Worker& w, const Job& job) {
        Line_Slot& s = slot(job.line);
        const int y = first_line_ + job.line;
        switch (job.kind) {
            case TRACE_JOB:
                if (!antialias_) {
                    w.line_into(s, y, width_, height_, trace_function_, cancel_);
                    break;
                }
                make_line_rays(w.rays, w.ctx, width_, height_, y);
                for (int x = 0; x < width_ && !cancel_; x++) {
                    Traced& t = s.pixels[static_cast<size_t>(x)];
                    w.into(t, [&] {
                        Colour colour;
                        set_pixel_ray(w.state.primary_ray, w.rays, x);
                        w.ctx.trace_level = 0;
                        trace_function_(w.state.primary_ray, colour, w.ctx);
                        clip_colour(colour, colour);
                        t.colour = colour;
                    });
                    if (t.error) break;  // the run ends at this pixel
                }
                break;
            case PLAN_JOB: plan(job.line); break;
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
            case NO_JOB: break;
        }
    }

    // The likely supersamples of a line: pixels whose plain colour differs
    // from a neighbour's plain colour by the threshold. The loop compares
    // with colours some of which are supersampled already, so it may ask for
    // others too; those it traces itself.
    void plan(int j) {
        const std::vector<Traced>& line = slot(j).pixels;
        const std::vector<Traced>* above = j > 0 ? &slot(j - 1).pixels : nullptr;
        const std::vector<Traced>* below = j + 1 < lines_ ? &slot(j + 1).pixels : nullptr;
        std::vector<int>& out = slot(j).plan;
        out.clear();
        auto differs = [&](const Traced& a, const Traced& b) {
            return colour_distance(a.colour, b.colour) >= threshold_;
        };
        for (int x = 0; x < width_; x++) {
            const size_t c = static_cast<size_t>(x);
            if ((x > 0 && differs(line[c - 1], line[c])) || (x + 1 < width_ && differs(line[c], line[c + 1])) ||
                (above && differs((*above)[c], line[c])) || (below && differs(line[c], (*below)[c])))
                out.push_back(x);
        }
    }

    Run& run_;
    const Trace_Function& trace_function_;
    const int16_t width_;
    const int16_t height_;
    const bool antialias_;
    const int first_line_;
    const int lines_;
    const double threshold_;
    Render_State own_state_;
    Trace_Context own_ctx_;

    std::vector<Line_Slot> slots_;
    std::vector<std::unique_ptr<Worker>> workers_;

    std::mutex mutex_;
    std::condition_variable work_cv_;  // workers wait for jobs
    std::condition_variable done_cv_;  // the loop waits for results
    std::atomic<bool> cancel_{false};
    std::exception_ptr fatal_;
    int wake_batch_ = 1;  // free lines for which the loop wakes a worker
    int idle_ = 0;        // workers waiting for a job
    bool wake_pending_ = false;  // one of them is woken and not running yet
    int current_ = -1;    // line index the loop is on
    Line_Slot* entered_ = nullptr;  // its slot
    int next_trace_ = 0;  // next line index to hand out
};

}  // namespace

int render_threads(int option_value) {
    if (option_value > 0) return std::min(option_value, MAX_WORKERS);
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(std::min<unsigned>(hardware, MAX_WORKERS));
}

void render_parallel(Run& run, const Trace_Function& trace_function, int threads) {
    const int16_t width = run.scene.screen_width;
    if (threads <= 1 || width <= 0) {
        render(run, trace_function);
        return;
    }
    // Before any thread runs: from here on shapes only read their caches.
    fill_primary_ray_caches(run.scene, run.scene.view_point.location);
    Parallel_Source source(run, trace_function, threads);
    if (!source.has_workers()) {
        render(run, trace_function);
        return;
    }
    Render_State state;
    render(run, state, source);
}

void render(Run& run) {
    const int threads = render_threads(run.options.threads);
    if (threads > 1 && !scene_uses_randomness(run.scene))
        render_parallel(run, trace, threads);
    else
        render(run, trace);
}
