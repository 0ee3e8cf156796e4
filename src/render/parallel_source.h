#pragma once
// The loop's colours from worker threads (render/job_scheduler.h): with each
// pixel the counts of its trace and the messages its rays printed, in the
// serial loop's order. A supersample the loop asks for and no worker made is
// traced on the spot, like the serial loop would; one the loop never asks
// for is dropped unseen.

#include "render/job_scheduler.h"
#include "render/render_loop.h"

class Parallel_Source : public Pixel_Source {
  public:
    Parallel_Source(const Scene& scene, const Render_Settings& settings, const Trace_Parts& parts,
                    const Trace_Function& trace_function, int threads, bool pixel_by_pixel);

    bool has_workers() const { return jobs_.has_workers(); }

    Colour trace_pixel(int x, int y) override;
    void trace_line(int y, Colour* line, int width, int& traced) override;
    Colour supersample(int x, int y) override;

  private:
    void enter(int i);
    Colour supersample_here(int x, int y);
    void commit(const Traced& t);
    void take_pending();

    const Trace_Parts& parts_;
    const Trace_Function& trace_function_;
    const int16_t width_;
    const int16_t height_;
    const bool antialias_;
    const int first_line_;
    Render_State own_state_;
    Trace_Context own_ctx_;
    Job_Scheduler jobs_;
    const bool pixel_by_pixel_;         // every pixel's counts go in as the loop reaches it
    int current_ = -1;                  // line index the loop is on
    Line_Slot* entered_ = nullptr;      // its slot
    const Line_Slot* above_ = nullptr;  // the line above's, null for none
    int pending_ = 0;                   // pixels of a quiet line taken, their counts not in yet
};
