/*
 * Checks that the directions worked out for a whole line at once equal, bit for bit, those worked
 * out pixel by pixel. For each case and line, make_line_rays fills one Line_Rays, set_pixel_ray
 * takes a column from it, and make_pixel_ray works out the same pixel alone for comparison. The
 * Line_Rays is reused from line to line, so anything left over from the line before would show as
 * a mismatch.
 */
#include "render/line_rays.h"

#include <gtest/gtest.h>

#include <cstring>

#include "geometry/view_point.h"
#include "render/render_loop.h"

namespace {

// Stricter than ==, which holds 0.0 and -0.0 equal; here a changed sign of zero is a difference.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Line_Case {
    const char* name;
    int16_t width, height;
    Vector direction, up, right;
};

class LineRaysTest : public testing::TestWithParam<Line_Case> {};

// Every line's directions are those of the pixel rays one by one, to the bit:
// odd and even widths, a tilted view, and a view whose centre ray is the zero
// vector (kept zero, not NaN).
TEST_P(LineRaysTest, SameBitsAsThePixelRay) {
    const Line_Case& c = GetParam();
    View_Point vp;
    vp.direction = c.direction;
    vp.up = c.up;
    vp.right = c.right;
    Line_Rays rays;
    Ray line_ray;
    Ray pixel_ray;
    // Goes one line past the picture at both ends: a height of 4 gives y from -1 to 4.
    for (int y = -1; y <= c.height; y++) {
        make_line_rays(rays, vp, c.width, c.height, y);
        ASSERT_EQ(rays.directions.size(), static_cast<size_t>(c.width)) << c.name;
        for (int x = 0; x < c.width; x++) {
            // Stale values, so the checks below fail unless set_pixel_ray resets both fields for
            // each pixel.
            line_ray.containing_index = 2;
            line_ray.quadric_terms_valid = 1;
            set_pixel_ray(line_ray, rays, x);
            make_pixel_ray(pixel_ray, vp, c.width, c.height, x, y);
            const Vector& a = line_ray.direction;
            const Vector& b = pixel_ray.direction;
            ASSERT_TRUE(same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z))
                << c.name << " at " << x << ", " << y;
            ASSERT_EQ(line_ray.containing_index, -1);
            ASSERT_EQ(line_ray.quadric_terms_valid, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    LineRays, LineRaysTest,
    testing::Values(Line_Case{"square", 4, 4, {0, 0, 1}, {0, 1, 0}, {1.333333, 0, 0}},
                    Line_Case{"odd width", 7, 5, {0, 0, 1}, {0, 1, 0}, {1.333333, 0, 0}},
                    Line_Case{
                        "tilted", 13, 11, {0.3, -0.2, 1.7}, {0.1, 0.9, 0.2}, {1.2, 0.1, -0.3}},
                    Line_Case{"one column", 1, 3, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
                    Line_Case{"zero centre", 4, 4, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}}),
    [](const testing::TestParamInfo<Line_Case>& info) {
        // Test names may not hold spaces, so "odd width" becomes odd_width.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(LineRays, NoColumnsGiveNoDirections) {
    View_Point vp;
    Line_Rays rays;
    make_line_rays(rays, vp, 0, 4, 1);
    EXPECT_TRUE(rays.directions.empty());
    make_line_rays(rays, vp, -3, 4, 1);
    EXPECT_TRUE(rays.directions.empty());
}

}  // namespace
