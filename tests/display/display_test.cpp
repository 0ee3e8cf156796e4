/*
 * Runs the display functions against a Memory_Board, which records the calls it gets and keeps a
 * frame of pixels, and compares the record with the exact calls wanted. The fixture points the
 * display at a working board; tests that need a failing, smaller or absent board put their own in
 * its place. Starting, drawing and ending are tested apart, so pixels are sent here without a
 * start before them.
 */
#include "display/display.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "display/memory_board.h"
#include "driver/fatal_policy.h"

namespace {

struct Display_Calls : testing::Test {
    Memory_Board board;
    Display display;
    void SetUp() override { display.board = &board; }
};

TEST_F(Display_Calls, StartSetsTheBoardUp) {
    start_display(display);
    EXPECT_EQ(board.calls, (std::vector<Board_Call>{{"set_videomode", {-1, 0x8001}, {}},
                                                    {"configure", {5, 1}, {}},
                                                    {"drawing_setup", {0x7E10, 1, 0, 4, -1}, {}}}));
}

TEST_F(Display_Calls, AFailedStartEndsTheRunBeforeAnythingElse) {
    Memory_Board dead(512, 0);
    display.board = &dead;
    try {
        start_display(display);
        FAIL() << "no exit";
    } catch (const Fatal_Error& e) {
        // Compared in the low eight bits, the part of an exit status that a Unix parent sees, so
        // -1 would pass as well as 255.
        EXPECT_EQ(fatal_policy(e.kind).status & 0xFF, 255);
        EXPECT_EQ(e.message, "Error: set_videomode() has failed.\n");
        EXPECT_EQ(fatal_policy(e.kind).stream, Fatal_Policy::STDOUT);
        EXPECT_FALSE(fatal_policy(e.kind).close_down);
    }
    EXPECT_EQ(dead.calls.size(), 1u);
}

TEST_F(Display_Calls, PixelsGoGreenRedBlueToTheirBitAddress) {
    struct Case {
        int16_t x, y;
        uint8_t r, g, b;
        // The address is x * 32 + y * 16384: for 511, 511 that is 16352 + 8372224 = 8388576. The
        // three bytes lie there as green, red, blue.
        int64_t address;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, 0, 255, 0, 0, 0, {0x00, 0xFF, 0x00}},
        {1, 0, 1, 2, 3, 32, {2, 1, 3}},
        {0, 1, 9, 8, 7, 16384, {8, 9, 7}},
        {511, 511, 4, 5, 6, 511 * 32 + 511 * 16384, {5, 4, 6}},
        // 32-bit arithmetic: (-1) * 32 wraps to 2^32 - 32.
        {-1, 0, 0, 0, 0, 4294967264, {0, 0, 0}},
        {0, 32767, 0, 0, 0, int64_t{32767} * 16384, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Forgets the previous case, so that exactly one transfer per pixel can be checked.
        board.calls.clear();
        display_pixel(display, c.x, c.y, c.r, c.g, c.b);
        ASSERT_EQ(board.calls.size(), 1u);
        EXPECT_EQ(board.calls[0], (Board_Call{"host_to_board", {c.address, 3, 0}, c.bytes}))
            << c.x << "," << c.y;
    }
    // Read back as red, green, blue, after the -1 and 32767 cases have written far outside the
    // frame.
    EXPECT_EQ(board.frame.pixel(0, 0), (Board_Pixel{255, 0, 0}));
    EXPECT_EQ(board.frame.pixel(1, 0), (Board_Pixel{1, 2, 3}));
    EXPECT_EQ(board.frame.pixel(511, 511), (Board_Pixel{4, 5, 6}));
}

TEST_F(Display_Calls, WritesOutsideTheFrameAreDropped) {
    Memory_Board small(2);
    display.board = &small;
    const std::vector<uint8_t> before = small.frame.bytes();
    display_pixel(display, 0, 2, 1, 1, 1);    // the line after the last
    display_pixel(display, -1, -1, 1, 1, 1);  // the top of the address space
    display_pixel(display, 32767, 32767, 1, 1, 1);
    EXPECT_EQ(small.frame.bytes(), before);
    // A line wider than the board runs on into the next line, as on the board.
    display_pixel(display, 512, 0, 7, 7, 7);
    // 512 * 32 = 16384, which is the address of pixel 0, 1.
    EXPECT_EQ(small.frame.pixel(0, 1), (Board_Pixel{7, 7, 7}));
}

TEST_F(Display_Calls, EndSwitchesBackAndIsHarmlessWithoutABoard) {
    end_display(display);
    EXPECT_EQ(board.calls, (std::vector<Board_Call>{{"set_videomode", {0, 3}, {}}}));
    // With no board, ending and drawing return quietly, but starting throws, so the caller learns
    // that there is no display.
    Display none;
    end_display(none);
    display_pixel(none, 0, 0, 1, 2, 3);
    EXPECT_THROW(start_display(none), Fatal_Error);
}

}  // namespace
