/*
 * Tests the progress bar first as a pure function from counts and times to text, then in whole
 * runs with standard error on a terminal. Those runs look at the drawn bytes, the final erase and
 * the width, and compare output and picture with a run that has no terminal. Verbose mode must
 * draw no bar.
 */
#include "driver/progress.h"

#include <gtest/gtest.h>

#include "e2e/slow_scene.h"
#include "support/run_trace.h"
#include "support/trace_process.h"

namespace {

struct Text_Case {
    int done, total;
    double elapsed;
    int64_t rays;
    int columns;
    const char* text;
};

TEST(Progress_Text, SaysPercentLinesTimesAndRate) {
    // The bar has 16 cells, rounded down: 40% is 6.4, so 6. Time left is elapsed * (total - done)
    // / done: 3.0 * 60 / 40 = 4.5 s, shown as 0:05. With nothing done there is no estimate, and a
    // total of 0 counts as 100%. The last case cuts the text to 24 columns.
    const Text_Case cases[] = {
        {0, 100, 0.0, 0, 200,
         "[----------------]   0% 0/100 lines 0:00 elapsed --:-- left 0 rays/s"},
        {40, 100, 3.0, 1200000, 200,
         "[######----------]  40% 40/100 lines 0:03 elapsed 0:05 left 400.0k rays/s"},
        {100, 100, 75.0, 300000000, 200,
         "[################] 100% 100/100 lines 1:15 elapsed 0:00 left 4.0M rays/s"},
        {1, 3, 3725.0, 500, 200,
         "[#####-----------]  33% 1/3 lines 1:02:05 elapsed 2:04:10 left 0 rays/s"},
        {0, 0, 1.0, 10, 200, "[################] 100% 0/0 lines 0:01 elapsed --:-- left 10 rays/s"},
        {40, 100, 3.0, 1200000, 24, "[######----------]  40% "},
    };
    for (const Text_Case& c : cases)
        EXPECT_EQ(progress_text(c.done, c.total, c.elapsed, c.rays, c.columns), c.text) << c.text;
}

struct Progress_Run : testing::Test {
    Sandbox box;
    void SetUp() override { box.write("object.data", slow_scene(200)); }
};

// The bar goes to standard error on a terminal; standard output stays as it
// is without one.
TEST_F(Progress_Run, IsDrawnOnATerminalAndTakenOffAtTheEnd) {
    // The plain loop (-u): slow enough for the bar to be redrawn.
    const std::vector<std::string> words{"+t", "+w200", "+h150", "-u", "-opicture.tga"};
    Trace_Process process(box, words, true);
    ASSERT_EQ(process.wait(), 0);
    const std::string seen = process.terminal();
    const std::string out = process.out();
    // Read now, because the plain run below writes the same file name.
    const std::string picture = box.read("picture.tga");

    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.rfind("\r[", 0), 0u) << seen.substr(0, 80);
    EXPECT_NE(seen.find(" lines "), std::string::npos);
    EXPECT_NE(seen.find("/150 lines"), std::string::npos);
    EXPECT_NE(seen.find(" elapsed "), std::string::npos);
    EXPECT_NE(seen.find(" rays/s"), std::string::npos);
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K");
    // Every redraw fits the terminal's 100 columns, so it never wraps.
    size_t from = 0;
    // A redraw is a carriage return, the text and an erase to the end of the line; the length
    // leaves out the return itself. Moving on to the erase finds the next redraw.
    while ((from = seen.find('\r', from)) != std::string::npos) {
        size_t to = seen.find("\x1b[K", from);
        ASSERT_NE(to, std::string::npos);
        EXPECT_LT(to - from - 1, 100u);
        from = to;
    }

    Trace_Result plain = box.run(words);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");  // nothing drawn when standard error is a file
    EXPECT_EQ(out, plain.out);
    EXPECT_TRUE(box.read("picture.tga") == picture);
}

TEST_F(Progress_Run, IsNotDrawnInVerboseMode) {
    Trace_Process process(box, {"+v", "+w40", "+h30"}, true);
    ASSERT_EQ(process.wait(), 0);
    EXPECT_EQ(process.terminal().find("lines"), std::string::npos);
    EXPECT_NE(process.out().find("Line  29\n"), std::string::npos);
}

}  // namespace
