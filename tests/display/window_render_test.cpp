// `trace +d +p` under a private X server: once the render has ended, the held
// window shows the whole picture, pixel for pixel the Targa the same run
// wrote, or (on a smaller screen) the Targa scaled down to fit.

#include <gtest/gtest.h>

#ifdef TRACE_HAVE_SDL2

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/private_x_server.h"
#include "support/run_trace.h"
#include "support/trace_process.h"

namespace {

// A checkered floor and a red ball: every line differs from the one before.
constexpr const char* SCENE = R"(
VIEW_POINT
    LOCATION <0.0 2.0 -6.0>
    DIRECTION <0.0 0.0 1.0>
    UP <0.0 1.0 0.0>
    RIGHT <1.333 0.0 0.0>
    LOOK_AT <0.0 0.5 0.0>
END_VIEW_POINT
OBJECT
    PLANE <0.0 1.0 0.0> 0.0 END_PLANE
    TEXTURE CHECKER COLOUR RED 0.9 GREEN 0.9 BLUE 0.2 COLOUR RED 0.1 GREEN 0.3 BLUE 0.8 END_TEXTURE
END_OBJECT
OBJECT
    SPHERE <0.0 1.0 0.0> 1.0 END_SPHERE
    COLOUR RED 0.9 GREEN 0.2 BLUE 0.2
END_OBJECT
OBJECT
    SPHERE <0.0 0.0 0.0> 0.5 END_SPHERE
    TRANSLATE <5.0 8.0 -5.0>
    COLOUR RED 1.0 GREEN 1.0 BLUE 1.0
    AMBIENT 1.0 DIFFUSE 0.0
    LIGHT_SOURCE
END_OBJECT
)";

struct Window_Case {
    int width, height;
    const char* screen;
    const char* shown;  // the window's size: the picture's, or the picture scaled to the screen
};

void PrintTo(const Window_Case& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " on " << c.screen;
}

struct Held_Window : testing::TestWithParam<Window_Case> {};

TEST_P(Held_Window, ShowsTheFinishedPicture) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the window system's libraries keep memory the leak checker reports";
#endif
    const Window_Case& c = GetParam();
    Sandbox box;
    if (run_shell(box, "command -v import >/dev/null && command -v compare >/dev/null") != 0)
        GTEST_SKIP() << "ImageMagick missing";
    box.write("object.data", SCENE);
    // A server that named its display but refused the program's connection
    // (seen on a loaded machine with several servers starting at once) is
    // started once more.
    std::unique_ptr<Private_X_Server> server;
    std::unique_ptr<Display_Variable> variable;
    std::unique_ptr<Trace_Process> trace;
    for (int attempt = 0; attempt < 2; ++attempt) {
        trace.reset();
        variable.reset();
        server = std::make_unique<Private_X_Server>(c.screen);
        if (server->display().empty()) GTEST_SKIP() << "no Xvfb";
        variable = std::make_unique<Display_Variable>(server->display().c_str());
        trace = std::make_unique<Trace_Process>(
            box,
            std::vector<std::string>{"+d", "+p", "+t", "+w" + std::to_string(c.width),
                                     "+h" + std::to_string(c.height), "-opicture.tga"},
            true);
        // The two bells: the render has ended and the window is held for a key.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (trace->out().find("\a\a") == std::string::npos && trace->running() &&
               std::chrono::steady_clock::now() < give_up)
            usleep(20000);
        if (trace->out().find("\a\a") != std::string::npos ||
            trace->out().find("set_videomode() has failed") == std::string::npos)
            break;
        std::printf("the window could not open on %s; starting another server\n",
                    server->display().c_str());
        trace->wait();
    }
    ASSERT_NE(trace->out().find("\a\a"), std::string::npos) << trace->out();
    const std::string display = "DISPLAY=" + server->display() + " ";
    const int shot = run_shell(box, display + "import -window trace -depth 8 shot.png 2>shot.err");
    trace->type("k");
    ASSERT_EQ(trace->wait(), 0);
    ASSERT_EQ(shot, 0) << box.read("shot.err");

    std::string size;
    run_shell(box, "identify -format '%wx%h' shot.png", &size);
    EXPECT_EQ(size, c.shown);
    // The Targa judged by ImageMagick, scaled the same way (nearest pixel) when smaller.
    std::string differing;
    run_shell(box,
              "convert picture.tga -sample '" + std::string(c.shown) +
                  "!' want.png && "
                  "compare -metric AE shot.png want.png null: 2>&1",
              &differing);
    EXPECT_EQ(differing, "0");
}

INSTANTIATE_TEST_SUITE_P(Table, Held_Window,
                         testing::Values(Window_Case{800, 600, "1024x768x24", "800x600"},
                                         Window_Case{480, 360, "1024x768x24", "480x360"},
                                         Window_Case{800, 600, "640x480x24", "640x480"},
                                         Window_Case{1200, 300, "640x480x24", "640x160"}));

}  // namespace

#endif
