#pragma once
// The graphics board behind the display: the five calls the program makes.
// Boards: a window (when SDL2 is available) and an in-memory board for tests.

#include <cstdint>
#include <memory>

class Board {
  public:
    virtual ~Board() = default;
    // 0 when the board cannot be put into graphics mode, non-zero on success.
    virtual int set_videomode(int mode, int style) = 0;
    virtual void configure(int config, int page) = 0;
    virtual void drawing_setup(int a, int b, int c, int d, int32_t mask) = 0;
    // Copies count bytes from host memory to the 32-bit board bit address.
    virtual void host_to_board(const uint8_t* host, uint32_t board_bit_address, int count,
                               int flags) = 0;

    // One pixel of the picture: its three bytes (green, red, blue) at the
    // board bit address display_pixel worked out. The graphics board takes
    // them there; a board of this program's own may place them by x and y.
    virtual void put_pixel(int16_t x, int16_t y, const uint8_t* host, uint32_t board_bit_address) {
        (void)x;
        (void)y;
        host_to_board(host, board_bit_address, 3, 0);
    }
    // The render has ended: a board that shows its pixels now and then shows
    // every one written so far.
    virtual void show_all() {}
};

// The board used by `trace +d`: a window when one can be opened, otherwise a
// board whose set_videomode fails.
std::unique_ptr<Board> make_default_board();
// The same, with a window that shows a picture of width x height pixels.
std::unique_ptr<Board> make_default_board(int width, int height);
