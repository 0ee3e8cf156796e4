#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/error.h"
#include "driver/fatal_policy.h"
#include "driver/png_reader.h"
#include "driver/run.h"
#include "e2e/slow_scene.h"
#include "render/render_loop.h"
#include "support/render_run.h"
#include "support/run_trace.h"
#include "support/trace_process.h"

namespace {

constexpr int WIDTH = 400, HEIGHT = 300;

long file_size(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

// Waits (bounded) until the file has grown past size bytes; false when the
// process ended first.
bool wait_for_growth(Trace_Process& process, const std::string& path, long size) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
        if (file_size(path) > size) return true;
        if (!process.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

struct Signal_Case {
    int signal;
    int status;
};

class Interrupted_Render : public testing::TestWithParam<Signal_Case> {
  protected:
    Sandbox box;
    void SetUp() override { box.write("object.data", slow_scene(1200)); }
};

// The plain loop (-u) keeps the renders below slow enough to stop part-way.

TEST_P(Interrupted_Render, TargaKeepsItsWholeFinishedLines) {
    const Signal_Case c = GetParam();
    const long line = 3L * WIDTH;
    Trace_Process process(box, {"+t", "+w400", "+h300", "-u", "-opicture.tga"});
    ASSERT_TRUE(wait_for_growth(process, box.path("picture.tga"), 18 + 2 * line));
    process.signal(c.signal);
    EXPECT_EQ(process.wait(), c.status);

    const long size = file_size(box.path("picture.tga"));
    EXPECT_EQ((size - 18) % line, 0) << size;
    const long lines = (size - 18) / line;
    EXPECT_GE(lines, 2);
    EXPECT_LT(lines, HEIGHT);
    const std::string out = process.out();
    EXPECT_EQ(out.find("Statistics"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 11), "Parsing...\n");
    EXPECT_EQ(process.err(), "");

    // The lines kept are those of a run that ends there.
    ASSERT_EQ(
        box.run({"+t", "+w400", "+h300", "-e" + std::to_string(lines), "-oreference.tga"}).status,
        0);
    EXPECT_TRUE(box.read("picture.tga") == box.read("reference.tga"));
}

TEST_P(Interrupted_Render, PngIsFinishedWithItsRowsAndBlackBelow) {
    const Signal_Case c = GetParam();
    Trace_Process process(box, {"+n", "+w400", "+h300", "-u"});
    // The header is well under 100 bytes; each finished row adds a chunk.
    ASSERT_TRUE(wait_for_growth(process, box.path("data.png"), 200));
    process.signal(c.signal);
    EXPECT_EQ(process.wait(), c.status);
    EXPECT_EQ(process.out().find("Statistics"), std::string::npos);

    Read_Png read = read_png(box.path("data.png"));
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.width, WIDTH);
    ASSERT_EQ(read.height, HEIGHT);
    // The backdrop makes every traced row non-black.
    int rows = 0;
    while (rows < HEIGHT && !read.row_is_black(rows)) ++rows;
    EXPECT_GE(rows, 1);
    EXPECT_LT(rows, HEIGHT);
    for (int y = rows; y < HEIGHT; ++y) ASSERT_TRUE(read.row_is_black(y)) << y;
    ASSERT_EQ(
        box.run({"+t", "+w400", "+h300", "-e" + std::to_string(rows), "-oreference.tga"}).status,
        0);
    const auto reference = targa_rgb(box.read("reference.tga"));
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), read.rgb.begin()));

    std::string said;
    if (run_shell(box, "command -v identify >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no ImageMagick";
    ASSERT_EQ(run_shell(box, "identify -format '%m %w %h' data.png 2>&1", &said), 0);
    EXPECT_EQ(said, "PNG 400 300");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted_Render,
                         testing::Values(Signal_Case{SIGINT, 130}, Signal_Case{SIGTERM, 143}),
                         [](const testing::TestParamInfo<Signal_Case>& info) {
                             return std::string(info.param.signal == SIGINT ? "Interrupt"
                                                                            : "Terminate");
                         });

// With x the keyboard is in raw mode while tracing: Ctrl-C typed on the
// terminal gives it its own settings back, and the progress bar is taken off.
TEST(Interrupted_Terminal, GetsItsSettingsBackAndTheBarCleared) {
    Sandbox box;
    box.write("object.data", slow_scene(1200));
    Trace_Process process(box, {"+x", "+t", "+w400", "+h300", "-u", "-opicture.tga"}, true);
    ASSERT_TRUE(wait_for_growth(process, box.path("picture.tga"), 18 + 2 * 3L * WIDTH));
    process.type("\x03");
    EXPECT_EQ(process.wait(), 130);
    EXPECT_TRUE(process.terminal_lflag() & ECHO);
    EXPECT_TRUE(process.terminal_lflag() & ICANON);
    const std::string& seen = process.terminal();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_NE(seen.find("lines"), std::string::npos);
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K");
}

// In this process: a signal seen before the output file is opened.
TEST(Interrupted_Run, BeforeTheOutputFileLeavesNoFile) {
    Sandbox box;
    box.write("object.data", slow_scene(3));
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(box.dir());
    FILE* out = std::tmpfile();
    ::Run run;
    run.console.out = out;
    run.interrupt.signal = SIGTERM;  // as if it came while parsing
    std::string words[] = {"trace", "+n", "+w8", "+h6"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
    const int status = run_program(4, argv, run);
    std::filesystem::current_path(home);
    EXPECT_EQ(status, 143);
    EXPECT_FALSE(box.exists("data.png"));
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_EQ(text.substr(text.size() - 11), "Parsing...\n");
}

// The render loop stops at the line after the signal, like a key-hit stop:
// the line still pending is lost.
TEST(Interrupted_Run, TheLoopStopsAtTheNextLine) {
    Sandbox box;
    ::Run run;
    run.options.screen_width = 4;
    run.options.screen_height = 8;
    run.options.flags = PNG_FILE;
    run.options.end_line = 8;
    run.options.output_file_name = box.path("lines.png");
    run.output.file = std::fopen(run.options.output_file_name.c_str(), "wb");
    write_header(run.output, run.options, 4, 8);
    prioq_init_pool(run.pool);
    int status = -1;
    try {
        render_run(run, [&](Ray& ray, Colour& result, Trace_Context&) {
            result = Colour{1.0, 1.0, 1.0, 0.0};
            // The signal comes while line 4 is traced (the first ray below the middle).
            if (ray.direction.y < 0.0 && run.interrupt.signal == 0) run.interrupt.signal = SIGINT;
        });
    } catch (const Fatal_Error& e) {
        status = fatal_policy(e.kind).status;
    }
    EXPECT_EQ(status, 130);
    EXPECT_TRUE(run.closed_down);
    Read_Png read = read_png(box.path("lines.png"));
    ASSERT_TRUE(read.ok);
    // Seen at the start of line 5: lines 0 to 3 are in the file, line 4 was
    // still pending and is lost.
    int rows = 0;
    while (rows < 8 && !read.row_is_black(rows)) ++rows;
    EXPECT_EQ(rows, 4);
    for (int y = rows; y < 8; ++y) EXPECT_TRUE(read.row_is_black(y));
}

}  // namespace
