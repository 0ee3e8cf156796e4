#include <gtest/gtest.h>

#ifdef TRACE_HAVE_SDL2

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "display/display.h"
#include "display/window_board.h"
#include "core/error.h"
#include "support/run_trace.h"

extern char** environ;

namespace {

// A private X server for the length of one test; it names its display
// through a pipe (-displayfd).
class Private_X_Server {
public:
    Private_X_Server() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string words[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"};
        char* argv[9];
        for (int i = 0; i < 8; ++i) argv[i] = words[i].data();
        argv[8] = nullptr;
        if (posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (pid_ > 0 && poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Private_X_Server() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// DISPLAY set for the test and put back after it.
class Display_Variable {
public:
    explicit Display_Variable(const char* value) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old, had_ = true;
        value ? setenv("DISPLAY", value, 1) : unsetenv("DISPLAY");
    }
    ~Display_Variable() { had_ ? setenv("DISPLAY", old_.c_str(), 1) : unsetenv("DISPLAY"); }

private:
    std::string old_;
    bool had_ = false;
};

TEST(Window_Board, ShowsTheTracedPixelsOnTheScreen) {
#ifdef __SANITIZE_ADDRESS__
    // The window system's own libraries keep memory that the leak checker
    // would charge to this test binary.
    GTEST_SKIP() << "not under the address sanitizer";
#endif
    Private_X_Server server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    Sandbox box;
    if (run_shell(box, "command -v import >/dev/null") != 0) GTEST_SKIP() << "ImageMagick import missing";
    Display_Variable variable(server.display().c_str());

    constexpr int W = 16, H = 8;
    Window_Board board(W, H);
    Display display;
    display.board = &board;
    // A server just started on a busy machine may turn the first window
    // away; a failed start leaves the board closed, so it can be asked again.
    bool started = false;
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
    auto colour = [](int x, int y) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 32),
                                      static_cast<uint8_t>(x < 8 ? 255 : 40)};
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            auto c = colour(x, y);
            display_pixel(display, static_cast<int16_t>(x), static_cast<int16_t>(y), c[0], c[1], c[2]);
        }
    board.present();
    usleep(200000);
    board.present();
    int wx, wy;
    board.window_position(wx, wy);

    ASSERT_EQ(run_shell(box, "DISPLAY=" + server.display() + " import -window root -depth 8 rgb:shot.rgb 2>/dev/null"),
              0);
    std::string shot = box.read("shot.rgb");
    ASSERT_EQ(shot.size(), 640u * 480u * 3u);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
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
    if (std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER")) GTEST_SKIP() << "another window system";
    Window_Board board(8, 8);
    EXPECT_EQ(board.set_videomode(-1, 0x8001), 0);
    EXPECT_FALSE(board.is_open());
    board.set_videomode(0, 3);  // ending a board that never started is harmless
}

}  // namespace

#endif
