// The run's sink under the render loop: verbose lines, the key-hit stop and
// the display, as the loop reaches them.
#include "driver/render_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "driver/fatal_policy.h"
#include "support/loop_run.h"

using namespace loop_run;

namespace {

TEST(RunSink, VerboseLines) {
    struct Case {
        uint16_t flags;
        std::string expected;
    } cases[] = {
        {VERBOSE, "Tracing...\nLine   0\nLine   1\n"},
        {VERBOSE | ANTIALIAS,
         "Tracing...\nLine  -1 supersampled 2 times\nLine   0 supersampled 2 times\nLine   1 "
         "supersampled 2 times\n"},
        {0, ""},
    };
    for (const Case& c : cases) {
        Loop_Run r(4, 2, c.flags);
        r.render_picture(edge);
        EXPECT_EQ(r.console(), c.expected);
    }
}

// A key seen at the start of line 2 ends the run at its first pixel: line 0
// is in the file, line 1 is lost.
TEST(RunSink, KeyHitStopsAtTheNextPixel) {
    Loop_Run r(3, 5, EXIT_ENABLE);
    auto keyboard = std::make_unique<Key_After>(2);
    Key_After& keys = *keyboard;
    r.run.keyboard = std::move(keyboard);
    try {
        r.render_picture(grey);
        ADD_FAILURE() << "the key did not stop the run";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(fatal_policy(e.kind).status, 0);
        EXPECT_EQ(e.message, "");
    }
    EXPECT_EQ(keys.reads_, 1);
    EXPECT_EQ(r.run.stats.pixels, 2 * 3 + 1);
    EXPECT_EQ(r.traced_lines(), (std::vector<int>{0, 1}));
    if (!line_writer_present()) GTEST_SKIP() << "no line writer in this build";
    EXPECT_EQ(numbers(r.written()), std::vector<int>{0});
}

TEST(RunSink, KeyIsLeftAloneWithoutExitEnable) {
    for (bool with_keyboard : {true, false}) {
        Loop_Run r(3, 3, with_keyboard ? 0 : EXIT_ENABLE);
        auto keyboard = std::make_unique<Key_After>(0);
        Key_After& keys = *keyboard;
        if (with_keyboard) r.run.keyboard = std::move(keyboard);
        r.render_picture(grey);
        EXPECT_EQ(keys.reads_, 0);
        EXPECT_EQ(r.run.stats.pixels, 9);
    }
}

// Every pixel of the picture is shown once, at its board address; the extra
// antialiasing line above is not.
TEST(RunSink, DisplayShowsThePictureLinesOnly) {
    Loop_Run r(3, 2, DISPLAY | ANTIALIAS);
    Recording_Board board;
    r.run.display.board = &board;
    r.render_picture(edge);
    if (board.addresses.empty()) GTEST_SKIP() << "no display in this build";
    std::vector<uint32_t> expected;
    for (uint32_t y = 0; y < 2; y++)
        for (uint32_t x = 0; x < 3; x++) expected.push_back(x * 32 + y * 16384);
    EXPECT_EQ(board.addresses, expected);
}

}  // namespace
