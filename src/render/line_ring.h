#pragma once
// The lines in flight of a threaded render: a ring of slots, each holding a
// line that workers trace ahead of the loop, with its supersamples.

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/statistics.h"

// What one ray from the view point, or one supersample, came to; what the
// loop reads of every one first, each in cache lines of its own.
struct alignas(64) Traced {
    std::exception_ptr error;
    std::string messages;
    Colour colour;
    Statistics counts;
};

enum Sample_State : uint8_t { SAMPLE_FREE, SAMPLE_WORKING, SAMPLE_DONE };

// One line in flight. The fields above `ready` are guarded by the
// scheduler's lock; the arrays are written by the worker that holds the job
// (supersamples by those that claim them) and read after the lock, or
// `ready`, has published its end.
struct alignas(128) Line_Slot {
    int line = -1;  // index of the line held, -1 for none yet
    bool traced = false;
    // With antialiasing jobs supersample a line ahead of the loop: the
    // guesses, one a run of columns (pixels that differ from a plain
    // neighbour, and what their supersamples lead to), then the follow
    // (what the line above's supersamples lead to), once the line above is
    // followed.
    int guesses_taken = 0;
    int guesses_done = 0;
    bool follow_taken = false;
    bool followed = false;
    int busy = 0;  // jobs reading or writing the slot
    // The line whose jobs are all done, for the loop to enter (set last,
    // read without the lock).
    std::atomic<int> ready{-1};

    // What the jobs write from here on starts a cache line of its own: the
    // fields above are written at every job's start and end, and read by
    // every pick of a job, while workers read the arrays' places below at
    // every pixel.
    alignas(64) std::vector<Colour> colours;  // the plain colours, clipped

    // Without antialiasing a line travels whole: nothing comes between its
    // pixels in the loop, and the run ends within a line only at a pixel
    // whose trace failed, so the counts and messages of all its pixels go
    // in as one when the loop enters it, and the error at its pixel.
    Statistics counts;     // of every pixel traced, the failing one included
    std::string messages;  // of every pixel traced, in pixel order
    std::exception_ptr error;
    int error_at = -1;  // the pixel that failed, -1 for none

    // With antialiasing supersamples come between the plain pixels: every
    // pixel keeps its own counts, messages and error. A quiet line (no
    // pixel printed or failed) also has the sum of its pixels' counts in
    // `counts`, for the loop to take at once.
    bool quiet = false;
    std::vector<Traced> pixels;
    std::vector<Traced> samples;
    // A worker claims a pixel (free to working) before it supersamples it;
    // the guesses of this line and the line above may claim at once.
    std::unique_ptr<std::atomic<uint8_t>[]> sample_state;

    bool claim(size_t x) {
        uint8_t expected = SAMPLE_FREE;
        return sample_state[x].compare_exchange_strong(expected, SAMPLE_WORKING,
                                                       std::memory_order_acq_rel);
    }
    bool is_sampled(size_t x) const {
        return sample_state[x].load(std::memory_order_acquire) == SAMPLE_DONE;
    }
    // Once the line is followed: what a worker made of the supersample of
    // column x, or null when the loop is to make it.
    const Traced* sample_made(size_t x) const { return is_sampled(x) ? &samples[x] : nullptr; }
    // Starts fetching that supersample (workers wrote it) for the loop.
    void prefetch_sample(size_t x) const {
        if (!is_sampled(x)) return;
        const char* p = reinterpret_cast<const char*>(&samples[x]);
        for (size_t at = 0; at < sizeof(Traced); at += 64) __builtin_prefetch(p + at);
    }
};

class Line_Ring {
  public:
    Line_Ring(int slots, int16_t width, bool antialias) : slots_(static_cast<size_t>(slots)) {
        const size_t w = static_cast<size_t>(width);
        for (Line_Slot& s : slots_) {
            s.colours.resize(w);
            if (antialias) {
                s.pixels.resize(w);
                s.samples.resize(w);
                s.sample_state = std::make_unique<std::atomic<uint8_t>[]>(w);
            }
        }
    }

    int size() const { return static_cast<int>(slots_.size()); }
    // The slot that holds (or will hold) line index i.
    Line_Slot& slot(int i) { return slots_[static_cast<size_t>(i) % slots_.size()]; }
    const Line_Slot& slot(int i) const { return slots_[static_cast<size_t>(i) % slots_.size()]; }
    bool is_traced(int i) const {
        const Line_Slot& s = slot(i);
        return s.line == i && s.traced;
    }

  private:
    std::vector<Line_Slot> slots_;
};
