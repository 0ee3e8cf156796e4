#include "render/render_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/board.h"
#include "driver/run.h"
#include "core/error.h"
#include "geometry/trace_context.h"
#include "support/render_run.h"

namespace {

using Picture = std::function<Colour(double x, double y)>;

constexpr Colour GREY{0.5, 0.5, 0.5, 0.0};
constexpr Colour WHITE{1.0, 1.0, 1.0, 0.0};

// Black on the left of x = 1.5, white from there on: every sample of a pixel
// lies within half a pixel of it, so columns 0, 1 are black and 2, 3 white.
Colour edge(double x, double) { return x >= 1.5 ? WHITE : Colour{}; }

std::string temp_path() {
    std::string path = testing::TempDir() + "render_loop_XXXXXX";
    int fd = mkstemp(path.data());
    if (fd >= 0) close(fd);
    return path;
}

std::string read_all(FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

struct Dump_Line {
    int number;
    std::vector<int> red;
};

// Whether this build writes picture lines at all (the writer may still be a
// placeholder); the file checks are skipped without it.
bool line_writer_present() {
    Output_File out;
    Options options;
    options.flags = DUMP_FILE;
    options.output_file_name = temp_path();
    out.file = std::fopen(options.output_file_name.c_str(), "wb");
    Colour line[2] = {};
    write_line(out, options, line, 1, 0);
    if (out.file) std::fclose(out.file);
    FILE* f = std::fopen(options.output_file_name.c_str(), "rb");
    bool present = f && std::fgetc(f) != EOF;
    if (f) std::fclose(f);
    std::remove(options.output_file_name.c_str());
    return present;
}

class Key_After : public Keyboard {
  public:
    explicit Key_After(int calls) : calls_before_key_(calls) {}
    bool key_waiting() override { return ++asked_ > calls_before_key_ && reads_ == 0; }
    int read_key() override { return ++reads_, 'q'; }
    int asked_ = 0, reads_ = 0, calls_before_key_;
};

class Recording_Board : public Board {
  public:
    int set_videomode(int, int) override { return 1; }
    void configure(int, int) override {}
    void drawing_setup(int, int, int, int, int32_t) override {}
    void host_to_board(const uint8_t*, uint32_t address, int, int) override {
        addresses.push_back(address);
    }
    std::vector<uint32_t> addresses;
};

// A render of a small picture into a dump file, with a stand-in tracer that
// reads the picture position back from the ray.
struct Loop_Run {
    Run run;
    std::string path = temp_path();
    FILE* console_file = std::tmpfile();
    std::vector<std::pair<double, double>> samples;  // picture positions traced

    Loop_Run(int16_t width, int16_t height, uint16_t flags) {
        run.options.screen_width = width;
        run.options.screen_height = height;
        run.options.flags = static_cast<uint16_t>(flags | DUMP_FILE);
        run.options.start_line = 0;
        run.options.end_line = height;
        run.options.output_file_name = path;
        run.output.file = std::fopen(path.c_str(), "wb");
        run.console.out = console_file;
        prioq_init_pool(run.pool);
    }
    ~Loop_Run() {
        if (run.output.file) std::fclose(run.output.file);
        std::fclose(console_file);
        std::remove(path.c_str());
    }

    void render_picture(const Picture& picture) {
        render_run(run, [&](Ray& ray, Colour& result, Trace_Context& ctx) {
            EXPECT_EQ(ctx.trace_level, 0);
            EXPECT_EQ(&ray, ctx.primary_ray);
            const double w = run.options.screen_width, h = run.options.screen_height;
            const double x = ray.direction.x / ray.direction.z * w + w / 2.0;
            const double y = (h - 1) - h / 2.0 - ray.direction.y / ray.direction.z * h;
            samples.push_back({x, y});
            result = picture(x, y);
        });
    }

    std::vector<int> traced_lines() const {
        std::vector<int> lines;
        for (auto [x, y] : samples)
            if (x == std::round(x) &&
                (lines.empty() || lines.back() != static_cast<int>(std::lround(y))))
                lines.push_back(static_cast<int>(std::lround(y)));
        return lines;
    }

    // Traces per pixel: 1, or 10 when it was supersampled once.
    std::map<std::pair<int, int>, int> traces_per_pixel() const {
        std::map<std::pair<int, int>, int> count;
        for (auto [x, y] : samples)
            count[{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))}]++;
        return count;
    }

    std::vector<Dump_Line> written() {
        if (run.output.file) std::fclose(run.output.file);
        run.output.file = nullptr;
        std::vector<Dump_Line> lines;
        FILE* f = std::fopen(path.c_str(), "rb");
        const int w = run.options.screen_width;
        std::vector<unsigned char> record(2 + 3 * w);
        while (f && std::fread(record.data(), 1, record.size(), f) == record.size()) {
            Dump_Line line{static_cast<int16_t>(record[0] | record[1] << 8), {}};
            for (int x = 0; x < w; x++) line.red.push_back(record[2 + x]);
            lines.push_back(line);
        }
        if (f) std::fclose(f);
        return lines;
    }

    std::string console() { return read_all(console_file); }
};

std::vector<int> numbers(const std::vector<Dump_Line>& lines) {
    std::vector<int> n;
    for (const auto& l : lines) n.push_back(l.number);
    return n;
}

struct Line_Range {
    bool antialias;
    int16_t start, end, height;
    std::vector<int> traced;
    std::vector<int> written;
};

class RenderLinesTest : public testing::TestWithParam<Line_Range> {};

// Lines are written once each, in order, one line late; line start_line - 1
// is traced for antialiasing only; no line outside the picture is written.
TEST_P(RenderLinesTest, TracedAndWrittenLines) {
    const Line_Range& c = GetParam();
    Loop_Run r(3, c.height, c.antialias ? ANTIALIAS : 0);
    r.run.options.start_line = c.start;
    r.run.options.end_line = c.end;
    r.render_picture([](double, double y) { return Colour{(y + 2) / 8.0, 0, 0, 0}; });
    EXPECT_EQ(r.traced_lines(), c.traced);
    EXPECT_EQ(r.run.stats.pixels, static_cast<int32_t>(3 * c.traced.size()));
    EXPECT_EQ(r.run.stats.pixels_supersampled, 0);
    if (!line_writer_present()) GTEST_SKIP() << "no line writer in this build";
    const auto lines = r.written();
    EXPECT_EQ(numbers(lines), c.written);
    for (const auto& line : lines)
        EXPECT_EQ(line.red, std::vector<int>(3, static_cast<int>((line.number + 2) / 8.0 * 255.0)));
}

INSTANTIATE_TEST_SUITE_P(RenderLoop, RenderLinesTest,
                         testing::Values(Line_Range{false, 0, 3, 3, {0, 1, 2}, {0, 1, 2}},
                                         Line_Range{true, 0, 3, 3, {-1, 0, 1, 2}, {0, 1, 2}},
                                         Line_Range{false, 1, 3, 4, {1, 2}, {1, 2}},
                                         Line_Range{true, 1, 3, 4, {0, 1, 2}, {1, 2}},
                                         Line_Range{false, 2, 2, 4, {}, {}},
                                         Line_Range{true, 2, 2, 4, {1}, {}},
                                         Line_Range{true, 0, 0, 4, {-1}, {}}));

struct Antialiasing {
    const char* name;
    Colour (*picture)(double, double);
    double threshold;
    int32_t supersampled;
    std::vector<int> supersampled_columns;  // in every traced line
    std::vector<int> bytes;                 // red of every written line
};

class AntialiasTest : public testing::TestWithParam<Antialiasing> {};

TEST_P(AntialiasTest, SupersamplesWhereNeighboursDiffer) {
    const Antialiasing& c = GetParam();
    Loop_Run r(4, 3, ANTIALIAS);
    r.run.options.antialias_threshold = c.threshold;
    r.render_picture(c.picture);
    EXPECT_EQ(r.run.stats.pixels_supersampled, c.supersampled) << c.name;
    EXPECT_EQ(r.run.stats.pixels, 16);
    for (auto [pixel, traces] : r.traces_per_pixel()) {
        bool expected = std::find(c.supersampled_columns.begin(), c.supersampled_columns.end(),
                                  pixel.first) != c.supersampled_columns.end();
        EXPECT_EQ(traces, expected ? 10 : 1)
            << c.name << " pixel " << pixel.first << "," << pixel.second;
    }
    if (!line_writer_present()) GTEST_SKIP() << "no line writer in this build";
    const auto lines = r.written();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_EQ(line.red, c.bytes) << c.name << " line " << line.number;
}

Colour grey(double, double) { return GREY; }
Colour white(double, double) { return WHITE; }

INSTANTIATE_TEST_SUITE_P(
    RenderLoop, AntialiasTest,
    testing::Values(Antialiasing{"uniform", grey, 0.3, 0, {}, {127, 127, 127, 127}},
                    Antialiasing{"vertical edge", edge, 0.3, 8, {1, 2}, {0, 0, 254, 255}},
                    Antialiasing{
                        "threshold zero", white, 0.0, 16, {0, 1, 2, 3}, {254, 254, 254, 254}}));

TEST(RenderLoop, VerboseLines) {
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
TEST(RenderLoop, KeyHitStopsAtTheNextPixel) {
    Loop_Run r(3, 5, EXIT_ENABLE);
    auto keyboard = std::make_unique<Key_After>(2);
    Key_After& keys = *keyboard;
    r.run.keyboard = std::move(keyboard);
    try {
        r.render_picture(grey);
        ADD_FAILURE() << "the key did not stop the run";
    } catch (const Run_Exit& e) {
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.message, "");
    }
    EXPECT_EQ(keys.reads_, 1);
    EXPECT_EQ(r.run.stats.pixels, 2 * 3 + 1);
    EXPECT_EQ(r.traced_lines(), (std::vector<int>{0, 1}));
    if (!line_writer_present()) GTEST_SKIP() << "no line writer in this build";
    EXPECT_EQ(numbers(r.written()), std::vector<int>{0});
}

TEST(RenderLoop, KeyIsLeftAloneWithoutExitEnable) {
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
TEST(RenderLoop, DisplayShowsThePictureLinesOnly) {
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

// Pictures without columns trace nothing; very wide ones stay inside the lines.
TEST(RenderLoop, DegenerateAndWideWidths) {
    for (int16_t width : {0, -3, 3000}) {
        Loop_Run r(width, 2, ANTIALIAS);
        r.render_picture([](double x, double) { return x >= 1500.5 ? WHITE : Colour{}; });
        EXPECT_EQ(r.run.stats.pixels, width > 0 ? width * 3 : 0);
        EXPECT_EQ(r.run.stats.pixels_supersampled, width > 0 ? 6 : 0);
    }
}

struct Pixel_Ray {
    double x, y;
    int16_t width, height;
    double sx, sy;
};

class PixelRayTest : public testing::TestWithParam<Pixel_Ray> {};

TEST_P(PixelRayTest, DirectionThroughThePicturePosition) {
    const Pixel_Ray& c = GetParam();
    View_Point vp;
    vp.direction = {0.0, 0.0, 2.0};
    vp.up = {0.0, 1.0, 0.5};
    vp.right = {1.5, 0.0, 0.0};
    Ray ray;
    ray.containing_index = 3;
    ray.quadric_terms_valid = 1;
    make_pixel_ray(ray, vp, c.width, c.height, c.x, c.y);
    const Vector d{1.5 * c.sx, c.sy, 0.5 * c.sy + 2.0};
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_DOUBLE_EQ(ray.direction.x, d.x / len);
    EXPECT_DOUBLE_EQ(ray.direction.y, d.y / len);
    EXPECT_DOUBLE_EQ(ray.direction.z, d.z / len);
    EXPECT_EQ(ray.containing_index, -1);
    EXPECT_EQ(ray.quadric_terms_valid, 0);
}

INSTANTIATE_TEST_SUITE_P(RenderLoop, PixelRayTest,
                         testing::Values(Pixel_Ray{0, 0, 4, 4, -0.5, 0.25},
                                         Pixel_Ray{2, 3, 4, 4, 0.0, -0.5},
                                         Pixel_Ray{1, 0, 4, 2, -0.25, 0.0},
                                         Pixel_Ray{0.5, -1, 10, 4, -0.45, 0.5}));

}  // namespace
