#pragma once
// The board as a window on the screen (built with SDL2).

#include <memory>

#include "display/board.h"
#include "display/frame_buffer.h"

#ifdef TRACE_HAVE_SDL2

class Window_Board : public Board {
public:
    // The window shows the top-left width x height pixels of the frame
    // (width at most one board line).
    Window_Board(int width, int height);
    ~Window_Board() override;
    Window_Board(const Window_Board&) = delete;
    Window_Board& operator=(const Window_Board&) = delete;

    // (-1, ...) opens the window and answers 0 when none can be opened; any
    // other mode closes it.
    int set_videomode(int mode, int style) override;
    void configure(int config, int page) override;
    void drawing_setup(int a, int b, int c, int d, int32_t mask) override;
    void host_to_board(const uint8_t* host, uint32_t board_bit_address, int count, int flags) override;

    bool is_open() const;
    // Shows the frame now (the pixel writes show it every few milliseconds).
    void present();
    // Where the window's drawing area sits on the screen.
    void window_position(int& x, int& y) const;

    const Frame_Buffer& frame() const { return frame_; }

private:
    void close();

    struct Sdl;
    std::unique_ptr<Sdl> sdl_;
    Frame_Buffer frame_;
    int width_, height_;
    uint32_t last_present_ = 0;
    bool dirty_ = false;
};

#endif
