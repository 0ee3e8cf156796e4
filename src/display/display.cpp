/*
 * Drives a board through one picture: start_display comes first, then display_pixel for the
 * pixels, finish_display to show the last of them, and end_display to change the mode again. Only
 * start_display insists on a board; the others do nothing without one.
 */
#include "display/display.h"

#include "core/error.h"
#include "display/board.h"

void start_display(Display& display) {
    if (!display.board || display.board->set_videomode(-1, 0x8001) == 0)
        throw Fatal_Error(Fatal_Kind::DISPLAY, "Error: set_videomode() has failed.\n");
    display.board->configure(5, 1);
    display.board->drawing_setup(0x7E10, 1, 0, 4, -1);
}

void display_pixel(Display& display, int16_t x, int16_t y, uint8_t red, uint8_t green,
                   uint8_t blue) {
    if (!display.board) return;
    display.pixel_buffer[0] = green;
    display.pixel_buffer[1] = red;
    display.pixel_buffer[2] = blue;
    // 32 bits a pixel, 2048 bytes a line, in 32-bit arithmetic.
    uint32_t address = static_cast<uint32_t>(static_cast<int32_t>(x)) * 32u +
                       static_cast<uint32_t>(static_cast<int32_t>(y)) * 16384u;
    // The address counts bits, not bytes: pixel (1, 2) is at 32 + 2 * 16384 = 32800.
    display.board->put_pixel(x, y, display.pixel_buffer, address);
}

void finish_display(Display& display) {
    if (display.board) display.board->show_all();
}

void end_display(Display& display) {
    if (display.board) display.board->set_videomode(0, 3);
}
