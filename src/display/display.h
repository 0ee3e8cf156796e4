#pragma once
// Showing the picture while it is traced.

#include <cstdint>

class Board;
struct Console;

struct Display {
    Board* board = nullptr;
    uint8_t pixel_buffer[3] = {0, 0, 0};  // green, red, blue
};

// Ends the run with "Error: set_videomode() has failed.\n" and status 255 when
// the board cannot be started.
void start_display(Display& display);
void display_pixel(Display& display, int16_t x, int16_t y, uint8_t red, uint8_t green,
                   uint8_t blue);
// The render has ended: the board shows the whole picture before any wait for a key.
void finish_display(Display& display);
void end_display(Display& display);
