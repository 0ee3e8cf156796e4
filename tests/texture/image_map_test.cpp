/*
 * Checks which pixel image_map_colour reads for a point, using pictures that carry their own
 * coordinates in their colours. picture() makes the image, mapped() puts it on a texture, at()
 * evaluates one point, and column() and row() turn the colour back into pixel numbers. The tests
 * go from wrapping, the once flag and the choice of axes to images and points that cannot be
 * indexed, where the collected messages are compared too.
 */
#include "texture/image_map.h"

#include <cmath>
#include <limits>

#include "texture_fixture.h"

namespace {

// Pictures whose red channel holds the column and green the row, so the
// colour says which pixel was read.
struct ImageMapTest : Texture_Fixture {
    // The planes are filled row by row, so pixel (c, r) sits at r * width + c. A size of 0 by 0
    // leaves them empty.
    Image* picture(int width, int height) {
        Image* image = scene.arena.make<Image>();
        image->width = static_cast<uint16_t>(width);
        image->height = static_cast<uint16_t>(height);
        image->width_real = width;
        image->height_real = height;
        for (int r = 0; r < height; r++)
            for (int c = 0; c < width; c++) {
                // A byte keeps only the low 8 bits: column 300 is stored as 44.
                image->red_plane.push_back(static_cast<uint8_t>(c));
                image->green_plane.push_back(static_cast<uint8_t>(r));
                image->blue_plane.push_back(7);
            }
        return image;
    }
    // A positive gradient component sends its axis to the column and a negative one to the row, so
    // the default maps x to columns and y to rows.
    Texture* mapped(Image* image, Vector gradient = {1, -1, 0}) {
        Texture* t = texture();
        t->colour_pattern = IMAGEMAP_PATTERN;
        t->image = image;
        t->gradient = gradient;
        return t;
    }
    Colour at(Texture* t, double x, double y, double z = 0.0) {
        // The nines are no expected result, so a call that left the colour unwritten would fail
        // the test.
        Colour c{9, 9, 9, 9};
        const Object* o = object_with(t);
        image_map_colour(x, y, z, *o->texture, o->colour, c, pattern_ctx);
        return c;
    }
    // Rounds, because c / 255.0 * 255.0 may land just below the whole number.
    static int column(const Colour& c) { return static_cast<int>(std::lround(c.red * 255.0)); }
    static int row(const Colour& c) { return static_cast<int>(std::lround(c.green * 255.0)); }
};

TEST_F(ImageMapTest, ColumnsWrapWithTheNegativeCorrection) {
    Texture* t = mapped(picture(100, 2));
    // With 100 columns, -0.25 gives -25, and adding the width gives 75. -0.005 gives -0.5, which
    // truncates to 0 and needs no correction, while -0.015 gives -1.5, truncates to -1 and ends at
    // 99.
    const struct {
        double x;
        int column;
    } cases[] = {{0.25, 25}, {-0.25, 75},  {1.0, 0},   {-0.005, 0},
                 {0.005, 0}, {-0.015, 99}, {3.999, 99}};
    for (const auto& c : cases) EXPECT_EQ(column(at(t, c.x, 0.0)), c.column) << c.x;
    EXPECT_EQ(row(at(t, 0.0, 0.75)), 1);
    EXPECT_EQ(row(at(t, 0.0, -0.75)), 1);
    EXPECT_EQ(row(at(t, 0.0, -0.25)), 0);  // -0.5 truncates to row 0
    EXPECT_EQ(messages(), "");
}

TEST_F(ImageMapTest, PixelColourIsOverTwoFiftyFiveWithAlphaZero) {
    // 0.51 * 100 is column 51, and 0.6 * 2 = 1.2 is row 1.
    expect_colour(at(mapped(picture(100, 2)), 0.51, 0.6), 51 / 255.0, 1 / 255.0, 7 / 255.0, 0.0);
}

TEST_F(ImageMapTest, OnceShowsTheObjectColourOutsideTheUnitSquare) {
    Texture* t = mapped(picture(100, 2));
    t->once = 1;
    EXPECT_EQ(column(at(t, 1.0, 0.5)), 0);  // 1.0 is still inside
    expect_colour(at(t, 1.01, 0.5), 0.1, 0.2, 0.3, 0.4);
    expect_colour(at(t, -0.01, 0.5), 0.1, 0.2, 0.3, 0.4);
    expect_colour(at(t, 0.5, 1.5), 0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(column(at(t, 0.5, 0.5, 7.0)), 50);  // z is not an axis here
}

TEST_F(ImageMapTest, AxesChosenByTheGradient) {
    Image* image = picture(100, 100);
    Colour c = at(mapped(image, {1, 1, 0}), 0.25, 0.5);
    EXPECT_EQ(column(c), 50);  // y overwrote the column of x
    EXPECT_EQ(row(c), 0);
    c = at(mapped(image, {0, 0, 0}), 0.25, 0.5);
    EXPECT_EQ(column(c), 0);
    EXPECT_EQ(row(c), 0);
    // Only the signs count, not the sizes: 2 takes y to column 25 and -0.5 takes z to row 75.
    c = at(mapped(image, {0, 2, -0.5}), 0.9, 0.25, 0.75);
    EXPECT_EQ(column(c), 25);
    EXPECT_EQ(row(c), 75);
}

TEST_F(ImageMapTest, WidePicturesIndexWithoutOverflow) {
    // The largest width a uint16_t holds. 0.99999 * 65535 is about 65534.3; -0.00002 * 65535 is
    // about -1.3, truncates to -1 and wraps to 65534 as well.
    Image* image = picture(65535, 1);
    EXPECT_EQ(at(mapped(image), 0.99999, 0.0).red, (65534 & 255) / 255.0);
    EXPECT_EQ(at(mapped(image), -0.00002, 0.0).red, (65534 & 255) / 255.0);
}

TEST_F(ImageMapTest, TurbulenceDisplacesThePoint) {
    Texture* t = mapped(picture(100, 2));
    t->turbulence = 0.5;
    Statistics before = stats;
    at(t, 0.25, 0.0);
    // Seven is also what one vector_turbulence call costs in the noise tests.
    EXPECT_EQ(stats.dnoise_calls - before.dnoise_calls, 7);
}

// Pictures and points the renderer cannot index: a message and black, never a
// read outside the planes.
TEST_F(ImageMapTest, UnreadablePixelsReportOutOfRangeAndGiveBlack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    expect_colour(at(mapped(picture(100, 2)), nan, 0.5), 0, 0, 0, 0);
    expect_colour(at(mapped(picture(100, 2)), 0.5, inf), 0, 0, 0, 0);
    expect_colour(at(mapped(picture(0, 0)), 0.5, 0.5), 0, 0, 0, 0);
    expect_colour(at(mapped(nullptr), 0.5, 0.5), 0, 0, 0, 0);
    Image* wrong = picture(100, 2);
    wrong->width_real = 200;  // columns up to 199 of a picture 100 wide
    // 0.9 * 200 is column 180, past the 100 columns stored.
    expect_colour(at(mapped(wrong), 0.9, 0.5), 0, 0, 0, 0);
    Image* short_planes = picture(10, 10);
    short_planes->blue_plane.resize(50);
    // Row 9, column 5 is index 95: present in red and green, but past the 50 entries left in blue.
    expect_colour(at(mapped(short_planes), 0.5, 0.9), 0, 0, 0, 0);
    std::string expected;
    // One message for each of the six points, no more.
    for (int i = 0; i < 6; i++) expected += "Out of range\n";
    EXPECT_EQ(messages(), expected);
}

}  // namespace
