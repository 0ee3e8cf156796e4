/*
 * Draws a small pattern in a real window and compares a screenshot with it, byte by byte, and
 * checks that a board with no window system to open on reports failure. The first test starts its
 * own X server, sends pixels through display_pixel, presents them and grabs the root window while
 * the board is still open. It skips where Xvfb or ImageMagick's import is absent. Without
 * TRACE_HAVE_SDL2 no test is compiled.
 */
#include <gtest/gtest.h>

#ifdef TRACE_HAVE_SDL2

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/error.h"
#include "display/display.h"
#include "display/window_board.h"
#include "support/private_x_server.h"
#include "support/run_trace.h"

namespace {

TEST(Window_Board, ShowsTheTracedPixelsOnTheScreen) {
#ifdef __SANITIZE_ADDRESS__
    // The window system's own libraries keep memory that the leak checker
    // would charge to this test binary.
    GTEST_SKIP() << "not under the address sanitizer";
#endif
    Private_X_Server server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    Sandbox box;
    if (run_shell(box, "command -v import >/dev/null") != 0)
        GTEST_SKIP() << "ImageMagick import missing";
    Display_Variable variable(server.display().c_str());

    constexpr int W = 16, H = 8;
    Window_Board board(W, H);
    Display display;
    display.board = &board;
    // A server just started on a busy machine may turn the first window
    // away; a failed start leaves the board closed, so it can be asked again.
    bool started = false;
    // Ten tries with 0.3 seconds after each failure, so about three seconds of waiting before the
    // test gives up.
    for (int attempt = 0; attempt < 10 && !started; ++attempt) {
        try {
            start_display(display);
            started = true;
        } catch (const Fatal_Error&) {
            usleep(300000);
        }
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(board.is_open());
    // Red grows with x and green with y, up to 240 and 224, so no two of the 128 pixels share a
    // colour and a shifted or mirrored picture is noticed.
    auto colour = [](int x, int y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 32),
                                      static_cast<uint8_t>(x < 8 ? 255 : 40)};
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            auto c = colour(x, y);
            display_pixel(display, static_cast<int16_t>(x), static_cast<int16_t>(y), c[0], c[1],
                          c[2]);
        }
    board.present();
    usleep(200000);
    board.present();
    int wx, wy;
    board.window_position(wx, wy);

    ASSERT_EQ(run_shell(box, "DISPLAY=" + server.display() +
                                 " import -window root -depth 8 rgb:shot.rgb 2>/dev/null"),
              0);
    std::string shot = box.read("shot.rgb");
    // Raw RGB has no header, only three bytes for each pixel of a 640 by 480 screen, so offsets
    // can be computed directly.
    ASSERT_EQ(shot.size(), 640u * 480u * 3u);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // With the window at 100, 50, pixel 1, 0 starts at (50 * 640 + 101) * 3 = 96303.
            size_t at = (static_cast<size_t>(wy + y) * 640 + static_cast<size_t>(wx + x)) * 3;
            auto c = colour(x, y);
            for (int k = 0; k < 3; ++k)
                if (static_cast<uint8_t>(shot[at + k]) != c[k]) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "window at " << wx << "," << wy;

    end_display(display);
    EXPECT_FALSE(board.is_open());
}

TEST(Window_Board, CannotStartWithoutAWindowSystem) {
    Display_Variable variable(nullptr);
    // SDL could open a window through either of these without X, and the failure expected below
    // would not come.
    if (std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "another window system";
    Window_Board board(8, 8);
    EXPECT_EQ(board.set_videomode(-1, 0x8001), 0);
    EXPECT_FALSE(board.is_open());
    board.set_videomode(0, 3);  // ending a board that never started is harmless
}

}  // namespace

#endif
