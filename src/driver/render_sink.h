#pragma once
// The run's side of the render: the settings it renders with, and the sink
// its lines go to (picture file, window, state file, progress bar, keyboard
// and signals, verbose lines).

#include "render/line_sink.h"
#include "render/render_loop.h"
#include "render/render_settings.h"

struct Run;

// The render's settings from the run's options (after the command line, and
// after resume_prepare has decided where a resumed render goes on from).
Render_Settings render_settings(const Run& run);

// The run's counters, noise tables, random generator, queue pool and console.
Trace_Parts trace_parts(Run& run);

class Run_Sink : public Line_Sink {
  public:
    Run_Sink(Run& run, const Render_Settings& settings) : run_(run), settings_(settings) {}

    void start(Render_State& state) override;
    bool begin_line(int y) override;
    [[noreturn]] void stop() override;
    bool shows_pixels() const override;
    void show_pixel(int x, int y, const Colour& colour) override;
    void write_line(const Colour* line, int y) override;
    void line_done(int y, int supersamples, const Render_State& state) override;

  private:
    Run& run_;
    const Render_Settings& settings_;
};
