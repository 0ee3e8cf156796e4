#include "display/board.h"
#include "display/frame_buffer.h"
#include "display/window_board.h"

namespace {

// Stands in when the program is built without a window system: it cannot be
// started, so `trace +d` ends with the set_videomode message.
class Absent_Board : public Board {
  public:
    int set_videomode(int, int) override { return 0; }
    void configure(int, int) override {}
    void drawing_setup(int, int, int, int, int32_t) override {}
    void host_to_board(const uint8_t*, uint32_t, int, int) override {}
};

}  // namespace

std::unique_ptr<Board> make_default_board(int width, int height) {
#ifdef TRACE_HAVE_SDL2
    return std::make_unique<Window_Board>(width, height);
#else
    (void)width;
    (void)height;
    return std::make_unique<Absent_Board>();
#endif
}

std::unique_ptr<Board> make_default_board() { return make_default_board(BOARD_LINE_PIXELS, 480); }
