#pragma once
// Where the render loop's lines go, and what it asks of the run between
// them: the run implements it (picture file, window, state file, progress,
// keyboard and signals, verbose lines). The loop calls, for every line y it
// traces, begin_line(y), show_pixel for each pixel of a picture line when
// shows_pixels(), write_line(y - 1) once line y is done (the last line after
// the loop), then line_done(y).

#include "core/colour.h"

struct Render_State;

class Line_Sink {
  public:
    virtual ~Line_Sink() = default;

    // Before the first line, the loop's lines made: a resumed render puts the
    // line above its first one back into state's previous arrays.
    virtual void start(Render_State& state) = 0;
    // At the start of line y; true when the run is to stop at the next pixel.
    virtual bool begin_line(int y) = 0;
    // Ends the run at the pixel after a stop was asked for.
    [[noreturn]] virtual void stop() = 0;
    // Whether every pixel is shown as it is traced.
    virtual bool shows_pixels() const = 0;
    // Pixel (x, y) of the picture, its colour as it stands (supersampled or not).
    virtual void show_pixel(int x, int y, const Colour& colour) = 0;
    // Picture line y, final: each line once, in order, one line late.
    virtual void write_line(const Colour* line, int y) = 0;
    // Line y is finished and stands in state's previous arrays; supersamples
    // counts the line's supersampled pixels (with antialiasing).
    virtual void line_done(int y, int supersamples, const Render_State& state) = 0;
};
