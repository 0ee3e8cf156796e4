#pragma once
// The progress bar: on standard error when it is a terminal and v is not set,
// one line redrawn in place at most ten times a second, cleared at the end.

#include <chrono>
#include <cstdint>
#include <string>

struct Run;

struct Progress {
    using Clock = std::chrono::steady_clock;

    bool active = false;  // drawing at all
    bool shown = false;   // a bar stands on the terminal now
    int total = 0;        // picture lines to trace
    int done = 0;         // picture lines finished
    Clock::time_point start;
    Clock::time_point last_draw;
};

// What the bar says: "[######----------]  40% 40/100 lines 0:03 elapsed 0:04 left 1.2M rays/s",
// cut to columns characters.
std::string progress_text(int done, int total, double elapsed_seconds, int64_t rays, int columns);

// Starts the clock and decides whether to draw (run.console.err a terminal, no v).
void start_progress(Run& run);
// Line y is finished; lines above start_line (antialiasing's extra line) do not count.
void progress_line_done(Run& run, int y);
// Takes the bar off the terminal.
void clear_progress(Run& run);

// The bar from start to end of the render, cleared however the render ends.
class Progress_Scope {
  public:
    explicit Progress_Scope(Run& run) : run_(run) { start_progress(run_); }
    ~Progress_Scope() { clear_progress(run_); }
    Progress_Scope(const Progress_Scope&) = delete;
    Progress_Scope& operator=(const Progress_Scope&) = delete;

  private:
    Run& run_;
};
