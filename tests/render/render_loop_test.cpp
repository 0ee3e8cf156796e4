/*
 * Tests the serial render loop and the pixel rays it starts from. Most tests render a small
 * picture function through Loop_Run, then compare the traced pixels and counters with numbers
 * worked out by hand. Where the build has a line writer, they go on to check the bytes it wrote.
 * The last test calls make_pixel_ray directly and needs no render.
 */
#include "render/render_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/fatal_policy.h"
#include "geometry/view_point.h"
#include "support/loop_run.h"

using namespace loop_run;

namespace {

struct Line_Range {
    bool antialias;
    int16_t start, end, height;
    // Includes the extra line above the range when antialiasing is on, which is never among the
    // written ones.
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
    // Red depends on the line alone and rises by 0.125 a line, so a written byte tells which line
    // it came from. The step is small enough that no pixel is supersampled.
    r.render_picture([](double, double y) { return Colour{(y + 2) / 8.0, 0, 0, 0}; });
    EXPECT_EQ(r.traced_lines(), c.traced);
    EXPECT_EQ(r.run.stats.pixels, static_cast<int64_t>(3 * c.traced.size()));
    EXPECT_EQ(r.run.stats.pixels_supersampled, 0);
    // Skipping leaves the test at once, so the checks that need no written output come before it.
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

// The supersampled total covers the line above the picture too: two columns on four traced lines
// make 8.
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
    // Four columns on lines -1 to 2; supersampling does not add to this count.
    EXPECT_EQ(r.run.stats.pixels, 16);
    for (auto [pixel, traces] : r.traces_per_pixel()) {
        bool expected = std::find(c.supersampled_columns.begin(), c.supersampled_columns.end(),
                                  pixel.first) != c.supersampled_columns.end();
        // A supersampled pixel is traced ten times, its first ray and nine more.
        EXPECT_EQ(traces, expected ? 10 : 1)
            << c.name << " pixel " << pixel.first << "," << pixel.second;
    }
    if (!line_writer_present()) GTEST_SKIP() << "no line writer in this build";
    const auto lines = r.written();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines)
        EXPECT_EQ(line.red, c.bytes) << c.name << " line " << line.number;
}

// The vertical edge redoes the pixels on both sides of it, columns 1 and 2. Supersampled white
// comes out as 254, while the untouched column 3 keeps 255. At threshold zero even a uniform
// picture is supersampled, so a difference of 0 is enough.
INSTANTIATE_TEST_SUITE_P(
    RenderLoop, AntialiasTest,
    testing::Values(Antialiasing{"uniform", grey, 0.3, 0, {}, {127, 127, 127, 127}},
                    Antialiasing{"vertical edge", edge, 0.3, 8, {1, 2}, {0, 0, 254, 255}},
                    Antialiasing{
                        "threshold zero", white, 0.0, 16, {0, 1, 2, 3}, {254, 254, 254, 254}}));

// Pictures without columns trace nothing; very wide ones stay inside the lines.
TEST(RenderLoop, DegenerateAndWideWidths) {
    for (int16_t width : {0, -3, 3000}) {
        Loop_Run r(width, 2, ANTIALIAS);
        // The edge lies between columns 1500 and 1501, so two pixels are supersampled on each of
        // the three traced lines, making 6.
        r.render_picture([](double x, double) { return x >= 1500.5 ? WHITE : Colour{}; });
        EXPECT_EQ(r.run.stats.pixels, width > 0 ? width * 3 : 0);
        EXPECT_EQ(r.run.stats.pixels_supersampled, width > 0 ? 6 : 0);
    }
}

struct Pixel_Ray {
    double x, y;
    int16_t width, height;
    // The expected shares of right and up in the direction. Column 0.5 of 10 gives (0.5 - 5) / 10
    // = -0.45, and line -1 of 4 gives (3 + 1 - 2) / 4 = 0.5.
    double sx, sy;
};

class PixelRayTest : public testing::TestWithParam<Pixel_Ray> {};

TEST_P(PixelRayTest, DirectionThroughThePicturePosition) {
    const Pixel_Ray& c = GetParam();
    View_Point vp;
    vp.direction = {0.0, 0.0, 2.0};
    // Tilted towards z, so a change of line alters the depth of the direction as well as its
    // height.
    vp.up = {0.0, 1.0, 0.5};
    vp.right = {1.5, 0.0, 0.0};
    Ray ray;
    // Values left by an earlier ray, which make_pixel_ray must clear.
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
