#pragma once
// The board as a window on the screen (built with SDL2): a board of this
// program's own, whose line is as long as the picture's.

#include <memory>
#include <vector>

#include "display/board.h"

#ifdef TRACE_HAVE_SDL2

struct Sdl_Library;

class Window_Board : public Board {
  public:
    // A board for a picture of width x height pixels. The window shows all
    // of it, scaled down to fit the screen when it is larger.
    Window_Board(int width, int height);
    ~Window_Board() override;
    Window_Board(const Window_Board&) = delete;
    Window_Board& operator=(const Window_Board&) = delete;

    // (-1, ...) opens the window and answers 0 when none can be opened; any
    // other mode closes it.
    int set_videomode(int mode, int style) override;
    void configure(int config, int page) override;
    void drawing_setup(int a, int b, int c, int d, int32_t mask) override;
    // Bytes at an address of a 512-pixel board line: the pixels they fill.
    void host_to_board(const uint8_t* host, uint32_t board_bit_address, int count,
                       int flags) override;
    void put_pixel(int16_t x, int16_t y, const uint8_t* host, uint32_t board_bit_address) override;
    void show_all() override;

    bool is_open() const;
    // Shows the pixels written so far now (the writes show them every few
    // milliseconds).
    void present();
    // Where the window's drawing area sits on the screen, and its size.
    void window_position(int& x, int& y) const;
    void window_size(int& width, int& height) const;

  private:
    void place(int x, int y, const uint8_t* green_red_blue);
    void close();

    struct Sdl;
    std::unique_ptr<Sdl> sdl_;
    const Sdl_Library* lib_ = nullptr;        // loaded with the first window
    int width_, height_;                      // the picture
    int shown_width_ = 0, shown_height_ = 0;  // the window
    // The window column (row) that shows a picture column (row), or -1 when
    // the scaled window shows none of its pixels.
    std::vector<int> column_of_, row_of_;
    std::vector<uint32_t> pixels_;           // the window, as ARGB
    int dirty_top_ = 0, dirty_bottom_ = -1;  // window rows written since the last present
    uint32_t last_present_ = 0;
};

#endif
