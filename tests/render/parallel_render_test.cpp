// The threaded loop against the serial one, with a stand-in tracer that is a
// pure function of the ray: every byte of the file, the console, the board,
// every counter and the way the run ends must be the same.
#include "render/parallel_render.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "display/board.h"
#include "driver/fatal_policy.h"
#include "driver/run.h"
#include "geometry/csg.h"
#include "geometry/object.h"
#include "geometry/plane.h"
#include "geometry/quadric.h"
#include "geometry/sphere.h"
#include "geometry/trace_context.h"
#include "geometry/triangle.h"
#include "support/key_after.h"
#include "support/render_run.h"
#include "texture/texture.h"

namespace {

// Gives an empty string when the file cannot be opened.
std::string read_file(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // c is an int so that a byte of 0xFF is not taken for EOF.
        for (int c; (c = std::fgetc(f)) != EOF;) bytes += static_cast<char>(c);
        std::fclose(f);
    }
    return bytes;
}

// Keeps each transfer as its address and bytes, so a threaded render must send the same data to
// the same places in the same order.
class Recording_Board : public Board {
  public:
    int set_videomode(int, int) override { return 1; }
    void configure(int, int) override {}
    void drawing_setup(int, int, int, int, int32_t) override {}
    void host_to_board(const uint8_t* host, uint32_t address, int count, int) override {
        shown.push_back(std::to_string(address) + ":" + std::string(host, host + count));
    }
    std::vector<std::string> shown;
};

// What a picture function gives at a picture position, and what its
// tracer prints or throws there.
struct Picture {
    const char* name;
    Colour (*colour)(double x, double y);
    // Called with positions recomputed from the ray, so they carry a little rounding and
    // supersamples fall between whole numbers.
    bool (*speaks)(double x, double y);  // prints a message
    bool (*throws)(double x, double y);  // ends the run
};

Colour disc(double x, double y) {
    const double r = std::hypot(x - 20.0, y - 12.0);
    return r < 9.0 ? Colour{1.0, 0.8, 0.2, 0.0} : Colour{x / 64.0, 0.1, y / 48.0, 0.0};
}
Colour stripes(double x, double y) {
    // fmod takes the sign of its first argument, so the added 5 keeps the second colour from going
    // negative: at (0, 10) the sum is 4.5 and gives 0.5, where -0.5 would stay -0.5.
    return {std::fmod(x * 0.37 + y * 0.21, 1.0), std::fmod(x * 0.11 - y * 0.05 + 5.0, 1.0), 0.3,
            0.0};
}
bool never(double, double) { return false; }
bool near_disc_edge(double x, double y) {
    // A ring from 8.6 to 9.4 around the centre, on both sides of the colour change at radius 9, so
    // the messages come where antialiasing has work to do.
    return std::fabs(std::hypot(x - 20.0, y - 12.0) - 9.0) < 0.4;
}
bool corner(double x, double y) { return x > 30.2 && y > 15.0; }
// Only samples of supersampled pixels lie between the pixel positions.
bool supersample_inside_disc(double x, double y) {
    // The margin of 0.01 absorbs the rounding in x. A render without antialiasing takes no such
    // samples, so this picture then runs to its end.
    return std::fabs(x - std::round(x)) > 0.01 && std::hypot(x - 20.0, y - 12.0) < 8.6;
}

// A pixel's supersample that fails on the far side of a supersampled edge
// (its line prints nothing, so its plain counts wait to go in as one).
bool supersample_right_of_disc(double x, double y) {
    return std::fabs(x - std::round(x)) > 0.01 && x > 28.0 && y > 9.0 &&
           std::hypot(x - 20.0, y - 12.0) < 9.5;
}

// Each entry pairs a colour function with where it prints and where it fails, so output order and
// errors are tested both apart and together.
const Picture PICTURES[] = {
    {"disc", disc, near_disc_edge, never},
    {"stripes", stripes, corner, never},
    {"disc, an error in a supersample", disc, near_disc_edge, supersample_inside_disc},
    {"disc, silent, an error in a supersample", disc, never, supersample_right_of_disc},
    {"stripes, an error", stripes, never, corner},
};

// All that can be observed of one render, copied out so that it outlives the Run and its files.
struct Outcome {
    std::string console;
    std::string file;
    Statistics stats;
    std::vector<std::string> shown;
    // Empty when the render came to its end without a Fatal_Error.
    std::optional<Fatal_Error> exit;
    int key_reads = 0;
};

// The fields are filled by position in SETUPS, so their order matters there.
struct Render_Setup {
    uint16_t flags = 0;
    double threshold = 0.3;
    int16_t width = 40, height = 24;
    int16_t start = 0, end = 24;
    int key_after = -1;  // begin_line calls before the key, -1 for no keyboard
};

// Renders one picture into temporary files and collects the results. Everything but the thread
// count is the same for serial and threaded calls, so a difference in the Outcome comes from the
// threading.
Outcome render_with(const Picture& picture, const Render_Setup& setup, int threads) {
    Outcome outcome;
    std::string path = testing::TempDir() + "parallel_render_XXXXXX";
    // mkstemp replaces the X characters in path itself and creates the file. Only the name is
    // wanted, so the descriptor is closed and the file opened again by name.
    int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    FILE* console = std::tmpfile();
    {
        Run run;
        run.options.screen_width = setup.width;
        run.options.screen_height = setup.height;
        run.options.antialias_threshold = setup.threshold;
        run.options.flags = static_cast<uint16_t>(setup.flags | DUMP_FILE);
        run.options.start_line = setup.start;
        run.options.end_line = setup.end;
        run.options.output_file_name = path;
        run.output.file = std::fopen(path.c_str(), "wb");
        run.console.out = console;
        Recording_Board board;
        // Without DISPLAY no board is attached and the shown list stays empty.
        if (setup.flags & DISPLAY) run.display.board = &board;
        Key_After* keys = nullptr;
        if (setup.key_after >= 0) {
            auto keyboard = std::make_unique<Key_After>(setup.key_after);
            // The keyboard is about to be moved into run, so a plain pointer is kept for reading
            // its count. It is good only while run holds the keyboard, which is why the count is
            // read inside this block.
            keys = keyboard.get();
            run.keyboard = std::move(keyboard);
        }
        prioq_init_pool(run.pool);

        auto tracer = [&picture, &run](Ray& ray, Colour& result, Trace_Context& ctx) {
            const double w = run.options.screen_width, h = run.options.screen_height;
            const double x = ray.direction.x / ray.direction.z * w + w / 2.0;
            const double y = (h - 1) - h / 2.0 - ray.direction.y / ray.direction.z * h;
            // Counts and messages go through ctx and not through run, leaving the loop to decide
            // where they end up.
            count(ctx.stats.rays);
            // Depends on the position, so this total also shows which pixels were traced, not just
            // how many.
            if (x > y) count(ctx.stats.sphere_tests);
            if (picture.speaks(x, y)) std::fprintf(ctx.messages, "at %.4f %.4f\n", x, y);
            // Comes after the counting and printing, so the failing ray still leaves its count and
            // its message.
            if (picture.throws(x, y))
                throw Fatal_Error(Fatal_Kind::TRACE, format_message("ends at %.4f\n", x));
            result = picture.colour(x, y);
        };
        try {
            render_run(run, tracer, threads);
        } catch (const Fatal_Error& e) {
            outcome.exit = e;
        }
        // Closing flushes the buffered bytes before read_file opens the file by name; the null
        // keeps run from holding a closed stream.
        if (run.output.file) std::fclose(run.output.file);
        run.output.file = nullptr;
        outcome.stats = run.stats;
        outcome.shown = board.shown;
        if (keys) outcome.key_reads = keys->reads_;
    }
    // A stream that was written to must be repositioned before it is read.
    std::rewind(console);
    for (int c; (c = std::fgetc(console)) != EOF;) outcome.console += static_cast<char>(c);
    std::fclose(console);
    outcome.file = read_file(path);
    std::remove(path.c_str());
    return outcome;
}

void expect_same(const Outcome& serial, const Outcome& threaded, const std::string& what) {
    EXPECT_EQ(threaded.console, serial.console) << what;
    EXPECT_EQ(threaded.file, serial.file) << what;
    EXPECT_TRUE(threaded.stats == serial.stats)
        << what << ": rays " << threaded.stats.rays << " vs " << serial.stats.rays
        << ", supersampled " << threaded.stats.pixels_supersampled << " vs "
        << serial.stats.pixels_supersampled;
    EXPECT_EQ(threaded.shown, serial.shown) << what;
    EXPECT_EQ(threaded.key_reads, serial.key_reads) << what;
    // An ASSERT, as the code below reads both errors. It leaves only this function, so the caller
    // goes on with its next comparison.
    ASSERT_EQ(threaded.exit.has_value(), serial.exit.has_value()) << what;
    if (serial.exit) {
        // Errors are compared by the exit status and close-down their kinds lead to, along with
        // the message.
        EXPECT_EQ(fatal_policy(threaded.exit->kind).status, fatal_policy(serial.exit->kind).status)
            << what;
        EXPECT_EQ(threaded.exit->message, serial.exit->message) << what;
        EXPECT_EQ(fatal_policy(threaded.exit->kind).close_down,
                  fatal_policy(serial.exit->kind).close_down)
            << what;
    }
}

struct Named_Setup {
    const char* name;
    Render_Setup setup;
};

const Named_Setup SETUPS[] = {
    {"plain", {VERBOSE, 0.3}},
    {"plain, shown", {VERBOSE | DISPLAY, 0.3}},
    {"plain, lines 5 to 17", {VERBOSE, 0.3, 40, 24, 5, 17}},
    {"plain, one column", {VERBOSE, 0.3, 1, 24, 0, 24}},
    {"antialiased", {VERBOSE | ANTIALIAS, 0.3}},
    {"antialiased at threshold 0", {VERBOSE | ANTIALIAS, 0.0}},
    {"antialiased at threshold 0.05", {ANTIALIAS, 0.05}},
    {"antialiased, shown", {VERBOSE | ANTIALIAS | DISPLAY, 0.2}},
    {"lines 5 to 17", {VERBOSE | ANTIALIAS, 0.3, 40, 24, 5, 17}},
    {"key hit at line 9", {VERBOSE | ANTIALIAS | EXIT_ENABLE, 0.3, 40, 24, 0, 24, 10}},
    {"key hit, plain", {VERBOSE | EXIT_ENABLE, 0.3, 40, 24, 0, 24, 3}},
    {"one column", {VERBOSE | ANTIALIAS, 0.3, 1, 24, 0, 24}},
    {"one line", {VERBOSE | ANTIALIAS, 0.3, 40, 1, 0, 1}},
    // Fewer lines than threads: only as many workers as lines.
    {"plain, lines 3 and 4", {VERBOSE, 0.3, 40, 24, 3, 5}},
    {"antialiased, lines 3 and 4", {VERBOSE | ANTIALIAS, 0.3, 40, 24, 3, 5}},
};

// Found by the test library through the namespace of Named_Setup, so failures show the name
// instead of raw bytes.
void PrintTo(const Named_Setup& setup, std::ostream* os) { *os << setup.name; }

class ParallelRenderTest : public testing::TestWithParam<Named_Setup> {};

// Each setup renders every picture once serially and three times threaded. The serial result is
// made anew for each setup and picture, so no expected output is stored.
TEST_P(ParallelRenderTest, SameBytesCountsAndEndAsTheSerialLoop) {
    const Render_Setup& setup = GetParam().setup;
    for (const Picture& picture : PICTURES) {
        const Outcome serial = render_with(picture, setup, 1);
        for (int threads : {2, 3, 8}) {
            const Outcome threaded = render_with(picture, setup, threads);
            expect_same(serial, threaded,
                        std::string(GetParam().name) + ", " + picture.name + ", " +
                            std::to_string(threads) + " threads");
        }
    }
}

// Without a name function the cases are numbered by their place in SETUPS, so inserting one
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(ParallelRender, ParallelRenderTest, testing::ValuesIn(SETUPS));

TEST(ParallelRender, ThreadCounts) {
    EXPECT_EQ(render_threads(1), 1);
    EXPECT_EQ(render_threads(3), 3);
    // Zero and below ask for an automatic count, of which only the lower bound of 1 is fixed here;
    // large requests are cut to 256.
    EXPECT_GE(render_threads(0), 1);
    EXPECT_EQ(render_threads(-2), render_threads(0));
    EXPECT_EQ(render_threads(30000), 256);
}

}  // namespace
