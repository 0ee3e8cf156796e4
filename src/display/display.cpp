// STUB: replaced by the display's implementation.
#include "display/display.h"

#include "display/board.h"

void start_display(Display&) {}
void display_pixel(Display&, int16_t, int16_t, uint8_t, uint8_t, uint8_t) {}
void end_display(Display&) {}
std::unique_ptr<Board> make_default_board() { return nullptr; }
