#pragma once
// The workers of a threaded render and the jobs they take: tracing whole
// lines ahead of the loop into a ring of slots and, with antialiasing,
// supersampling each line's likely pixels once the lines around it are
// traced. The loop's side waits here for the line it enters.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/line_ring.h"
#include "render/render_loop.h"

struct Worker;

class Job_Scheduler {
  public:
    // Starts up to `threads` workers over the loop's lines first_line to
    // settings.end_line - 1 (no more than there are lines; fewer when the
    // system gives fewer threads).
    Job_Scheduler(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
                  const Trace_Function& trace_function, int threads, int first_line);
    ~Job_Scheduler();  // cancels the jobs and joins the workers
    Job_Scheduler(const Job_Scheduler&) = delete;
    Job_Scheduler& operator=(const Job_Scheduler&) = delete;

    bool has_workers() const { return !workers_.empty(); }

    // The loop enters line index i: waits until its plain colours, and with
    // antialiasing every supersample workers make of it, are made; the slot
    // is then read without the lock, and so is the line above's. Passes on
    // what ended a worker.
    Line_Slot& enter(int i);
    // The slot of the line above line index i, null for the first.
    const Line_Slot* line_above(int i) const { return i > 0 ? &ring_.slot(i - 1) : nullptr; }

  private:
    enum Job_Kind { NO_JOB, TRACE_JOB, GUESS_JOB, FOLLOW_JOB };
    struct Job {
        Job_Kind kind = NO_JOB;
        int line = 0;
        int run = 0;   // a guess: its run of columns
        int last = 0;  // a guess: the last line it may supersample into
    };

    bool failed() const { return fatal_ != nullptr; }
    void wake_one();
    int free_lines() const;
    bool wants_worker(int i) const;
    bool can_trace(int i) const;
    bool is_followed(int i) const;
    bool traced_below(int i) const;
    Job pick() const;
    void start(Job& job);
    void finish(const Job& job);
    void work(Worker& w);
    void run_job(Worker& w, const Job& job);
    void trace_antialiased(Worker& w, Line_Slot& s, int y);
    void guess(Worker& w, const Job& job);
    void follow(Worker& w, int j);
    bool sample(Worker& w, Line_Slot& s, int j, int x);
    void sample_below(Worker& w, int j, int x, const Colour& sampled, int last);

    const Trace_Function& trace_function_;
    const int16_t width_;
    const int16_t height_;
    const bool antialias_;
    const double threshold_;
    const int first_line_;
    const int lines_;
    const int run_width_;  // columns of a guess
    const int runs_;       // guesses a line

    Line_Ring ring_;
    std::vector<std::thread> workers_;
    // Read at every pixel, set once at the end.
    std::atomic<bool> cancel_{false};
    int wake_batch_ = 1;  // free lines for which the loop wakes a worker

    // What every job's start and end write begins a cache line of its own,
    // apart from the fields above that workers read all the time.
    alignas(64) std::mutex mutex_;
    std::condition_variable work_cv_;  // workers wait for jobs
    std::condition_variable done_cv_;  // the loop waits for results
    std::exception_ptr fatal_;
    bool wake_pending_ = false;  // an idle worker is woken and not running yet
    // Changed under the lock (current_ by the loop without it); the loop
    // reads them without it to see whether it need take the lock at all.
    std::atomic<int> idle_{0};        // workers waiting for a job
    std::atomic<int> current_{-1};    // line index the loop is on
    std::atomic<int> next_trace_{0};  // next line index to hand out
};
