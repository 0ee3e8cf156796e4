/*
 * Checks texture_colour one pattern at a time, with and without a colour map, by comparing the
 * colour at chosen points with values worked out by hand or recomputed here. Each test sets up a
 * texture through with_pattern, hangs it on an object with object_with and looks points up through
 * colour_of. The object holds a pointer to the texture, so a field changed between two lookups
 * takes effect at the next one. Where noise decides the colour, the expected value comes from
 * calling Noise with the fixture's own tables. expect_colour compares exactly, so recomputed
 * values must round just as the pattern code does.
 */
#include "texture/pattern.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "picture/image.h"
#include "texture_fixture.h"

namespace {

struct PatternTest : Texture_Fixture {
    Colour colour_of(Object* o, Vector p) {
        Colour c;
        texture_colour(c, o, p, ctx);
        return c;
    }
    Texture* with_pattern(int16_t pattern) {
        Texture* t = texture();
        t->colour_pattern = pattern;
        return t;
    }
    // One entry from a to b over [0, 1], opaque grey ramp with alpha.
    Colour_Map* ramp() {
        // A value v in the range reads 0.25 + 0.75 * v in all four channels, so 0.5 gives 0.625.
        // Starting at 0.25 rather than 0 keeps the low end distinct from the black of a value that
        // no entry holds.
        Colour_Map* m = new_colour_map(scene.arena);
        m->entries[0] = {0.0, 1.0, {0.25, 0.25, 0.25, 0.25}, {1, 1, 1, 1}};
        m->count = 1;
        return m;
    }
};

TEST_F(PatternTest, NoPatternGivesTheObjectColourIgnoringTheTransformation) {
    // None of these codes selects a pattern, so the lookup must fall back to the colour
    // object_with gives the object.
    for (int16_t code : {0, 10, 42, -1}) {
        Texture* t = with_pattern(code);
        t->texture_transformation = scene.arena.make<Transformation>();
        make_translation(*t->texture_transformation, {0.5, 0, 0});
        expect_colour(colour_of(object_with(t), {1, 2, 3}), 0.1, 0.2, 0.3, 0.4);
    }
    // The count covers all four lookups: a texture without a pattern must not evaluate noise.
    EXPECT_EQ(stats.noise_calls, 0);
}

// The colour follows the parity of the x cell plus the z cell: an odd sum gives colour1, an even
// one colour2. For (-0.5, -0.5) the cells are -1 and -1, the sum is -2, and colour2 shows.
TEST_F(PatternTest, CheckerCellsAlternateInXAndZ) {
    Texture* t = with_pattern(CHECKER_PATTERN);
    t->colour1 = {1, 0, 0, 0.5};
    t->colour2 = {0, 0, 1, 0.25};
    Object* o = object_with(t);
    const struct {
        double x, z;
        bool first;
    } cases[] = {
        {0.5, 0.5, false},   {1.5, 0.5, true},
        {-0.5, 0.5, true},   {-1.0, 0.5, false},  // x = -1.0 is cell -2
        {-1.5, 0.5, false},  {0.5, -0.5, true},
        {-0.5, -0.5, false}, {2.0, 0.0, false},
    };
    // Repeating each case at three heights shows that y takes no part in the sum.
    for (const auto& c : cases)
        for (double y : {0.0, -7.3, 100.0}) {
            Colour got = colour_of(o, {c.x, y, c.z});
            const Colour& want = c.first ? t->colour1 : t->colour2;
            expect_colour(got, want.red, want.green, want.blue, want.alpha);
        }
}

// The lookup point goes through the inverse of the translation. Cell -1 in x plus cell 0 in z is
// odd, so colour1 shows; without the transformation the sum would be 0 and the result black.
TEST_F(PatternTest, TheTextureTransformationMovesThePattern) {
    Texture* t = with_pattern(CHECKER_PATTERN);
    t->colour1 = {1, 1, 1, 0};
    t->texture_transformation = scene.arena.make<Transformation>();
    make_translation(*t->texture_transformation, {1, 0, 0});
    // (0.5, 0, 0.5) in the world is (-0.5, 0, 0.5) in texture space: cell -1.
    expect_colour(colour_of(object_with(t), {0.5, 0, 0.5}), 1, 1, 1, 0);
}

TEST_F(PatternTest, CheckerSurvivesHugeAndNonFiniteCoordinates) {
    Texture* t = with_pattern(CHECKER_PATTERN);
    t->colour1 = {1, 1, 1, 0};
    Object* o = object_with(t);
    // 2^40 + 1 is odd: the 16-bit sum keeps the parity of cells beyond any int.
    expect_colour(colour_of(o, {1099511627777.5, 0, 0.5}), 1, 1, 1, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // No cell exists for these inputs; the expected result is colour2, left at its default black.
    expect_colour(colour_of(o, {nan, 0, std::numeric_limits<double>::infinity()}), 0, 0, 0, 0);
}

// The cell as the pattern defines it: floor, one less at negative whole
// numbers, its low 16 bits.
uint16_t defined_cell(double v) {
    // For v = -1.0 this gives -1 - 1 = -2, and for -0.5 it gives -0 - 1 = -1. Negative zero passes
    // the comparison and lands in cell 0.
    double cell = v >= 0 ? std::floor(v) : -std::floor(-v) - 1;
    // Converting a double beyond the int32_t range is undefined, so fmod first brings the cell
    // strictly between -65536 and 65536. It keeps the parity because 65536 is even. For v =
    // -65536.5 the cell is -65537, the remainder -1 and the result 65535, still odd.
    return static_cast<uint16_t>(static_cast<int32_t>(std::fmod(cell, 65536.0)));
}

TEST_F(PatternTest, CheckerCellsKeepTheirParityAcrossEveryRange) {
    Texture* t = with_pattern(CHECKER_PATTERN);
    t->colour1 = {1, 1, 1, 0};
    Object* o = object_with(t);
    const double edge = 4503599627370496.0;  // 2^52: whole numbers only from here on
    // The values sit on both sides of zero, of the 16-bit wrap, of the int range and of 2^52,
    // where fractions end. Beyond 2^53 only even whole numbers can be represented, so the extra
    // minus one for negative values can no longer make a cell odd.
    for (double x : {0.0,          -0.0,         -1e-300,       0.999999,  -0.999999,  65535.5,
                     65536.0,      -65536.0,     -65536.5,      3e9 + 0.5, -3e9 - 0.5, 1e15 + 0.25,
                     -1e15 - 0.25, edge - 0.5,   -(edge - 0.5), edge,      -edge,      edge + 2,
                     -edge - 2,    2 * edge + 2, -2 * edge - 2, 1e300,     -1e300}) {
        const bool first = (static_cast<uint16_t>(defined_cell(x) + defined_cell(0.5)) & 1u) != 0;
        const Colour got = colour_of(o, {x, 0, 0.5});
        EXPECT_EQ(got.red, first ? 1.0 : 0.0) << x;
    }
}

// Noise picks white, green, blue or red. The sample points are fixed, and only white and green are
// required to turn up among them.
TEST_F(PatternTest, BozoWithoutAMapIsOneOfFourColours) {
    Object* o = object_with(with_pattern(BOZO_PATTERN));
    int seen[4] = {};
    for (int i = 0; i < 400; i++) {
        Colour c = colour_of(o, {i * 0.173, i * 0.051, -i * 0.29});
        EXPECT_EQ(c.alpha, 0.0);
        int kind = c.red == 1 && c.green == 1 && c.blue == 1   ? 0
                   : c.red == 0 && c.green == 1 && c.blue == 0 ? 1
                   : c.red == 0 && c.green == 0 && c.blue == 1 ? 2
                   : c.red == 1 && c.green == 0 && c.blue == 0 ? 3
                                                               : -1;
        // This has to stop the test before the next line, where -1 would index outside seen.
        ASSERT_NE(kind, -1) << i;
        seen[kind]++;
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

TEST_F(PatternTest, BozoThroughAMapAddsAllFourChannels) {
    Texture* t = with_pattern(BOZO_PATTERN);
    t->colour_map = ramp();
    Vector p{0.3, 0.7, -1.2};
    double n = Noise(p.x, p.y, p.z, noise, stats);
    Colour c = colour_of(object_with(t), p);
    // The ramp's blend written out, in an order of operations that must match the lookup to the
    // last bit.
    double v = 0.25 + n * (1 - 0.25);
    expect_colour(c, v, v, v, v);
}

TEST_F(PatternTest, MarbleIsBlackWhereTheWaveIsHigh) {
    Object* o = object_with(with_pattern(MARBLE_PATTERN));
    expect_colour(colour_of(o, {0.5, 0.3, 0.2}), 0, 0, 0, 0);         // t = 1.0
    expect_colour(colour_of(o, {0.25, 0.3, 0.2}), 0.9, 0.4, 0.4, 0);  // t = 0.5
    // Two lookups times four octaves is 8, even though the texture's turbulence is left at zero.
    EXPECT_EQ(stats.noise_calls, 8);                                  // four octaves each
}

TEST_F(PatternTest, WoodWithoutTurbulenceDependsOnlyOnTheDistance) {
    Object* o = object_with(with_pattern(WOOD_PATTERN));
    // Both points lie sqrt(0.09 + 0.16 + 1.44) = 1.3 from the origin, with x and y swapped in size
    // and some signs flipped.
    Colour a = colour_of(o, {0.3, 0.4, 1.2});
    Colour b = colour_of(o, {-0.4, 0.3, -1.2});
    expect_colour(a, b.red, b.green, b.blue, b.alpha);
    // Distance 0.25: t = 0.5, the light wood.
    expect_colour(colour_of(o, {0, 0, 0.25}), 0.666, 0.312, 0.2, 0);
    expect_colour(colour_of(o, {0, 0.5, 0}), 0.4, 0.133, 0.066, 0);
}

TEST_F(PatternTest, SpottedGraniteAndAgateStayInTheirRanges) {
    for (int16_t code : {SPOTTED_PATTERN, GRANITE_PATTERN, AGATE_PATTERN}) {
        Object* o = object_with(with_pattern(code));
        // The walk takes y from 1.7 down to -4.67, so both signs are covered. Only finiteness,
        // zero alpha and a lower bound on blue are checked.
        for (int i = 0; i < 50; i++) {
            Colour c = colour_of(o, {i * 0.31, 1.7 - i * 0.13, i * 0.07});
            EXPECT_EQ(c.alpha, 0.0);
            EXPECT_TRUE(std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue));
            EXPECT_GE(c.blue, 0.0) << code;
        }
    }
}

TEST_F(PatternTest, SpottedAddsTheNoiseAsGrey) {
    Vector p{12.5, -3.25, 7.75};
    double n = Noise(p.x, p.y, p.z, noise, stats);
    expect_colour(colour_of(object_with(with_pattern(SPOTTED_PATTERN)), p), n, n, n, 0);
}

TEST_F(PatternTest, GradientPicksAxesByWhetherTheyAreZero) {
    Texture* t = with_pattern(GRADIENT_PATTERN);
    t->colour_map = ramp();
    Object* o = object_with(t);
    // No axis: value 0.0 everywhere.
    expect_colour(colour_of(o, {0.3, 0.6, 0.7}), 0.25, 0.25, 0.25, 0.25);
    // Only whether a component is zero counts.
    t->gradient = {1, 0, 0};
    // The size of x is used, not its sign: 0.5 on the ramp gives 0.25 + 0.5 * 0.75 = 0.625.
    Colour one = colour_of(o, {-0.5, 0.6, 0.7});
    t->gradient = {2, 0, 0};
    Colour two = colour_of(o, {-0.5, 0.6, 0.7});
    t->gradient = {-3, 0, 0};
    Colour minus = colour_of(o, {-0.5, 0.6, 0.7});
    expect_colour(one, 0.625, 0.625, 0.625, 0.625);
    expect_colour(two, one.red, one.green, one.blue, one.alpha);
    expect_colour(minus, one.red, one.green, one.blue, one.alpha);
    // Sums above 1 wrap; 1 itself stays.
    t->gradient = {1, 1, 0};
    // 0.75 + 0.75 = 1.5 wraps to 0.5. The 9 in z would show up if an axis with a zero gradient
    // were counted.
    expect_colour(colour_of(o, {0.75, 0.75, 9}), 0.625, 0.625, 0.625, 0.625);
    expect_colour(colour_of(o, {0.5, 0.5, 9}), 1, 1, 1, 1);
    // A value outside [0, 1] would have matched no entry of the ramp and left a message.
    EXPECT_EQ(messages(), "");
}

TEST_F(PatternTest, GradientWithoutAMapIsBlack) {
    Texture* t = with_pattern(GRADIENT_PATTERN);
    t->gradient = {1, 0, 0};
    expect_colour(colour_of(object_with(t), {0.5, 0, 0}), 0, 0, 0, 0);
}

TEST_F(PatternTest, AValueOutsideTheMapAddsBlackAndReports) {
    Texture* t = with_pattern(SPOTTED_PATTERN);
    t->colour_map = new_colour_map(scene.arena);
    expect_colour(colour_of(object_with(t), {0, 0, 0}), 0, 0, 0, 0);
    // Only the start of the message is compared, since the number after it depends on the noise at
    // the origin.
    EXPECT_EQ(messages().rfind("No colour for value: ", 0), 0u);
}

TEST_F(PatternTest, ImageMapGoesThroughTheTextureSpace) {
    Image* image = scene.arena.make<Image>();
    image->width = 4;
    image->height = 1;
    image->width_real = 4;
    image->height_real = 1;
    // Each column has its own level, so the red channel tells which one was read. Without the
    // translation, x = 0.25 would pick column 1 and give 85 / 255 instead of 1.
    image->red_plane = {0, 85, 170, 255};
    image->green_plane = image->blue_plane = {0, 0, 0, 0};
    Texture* t = with_pattern(IMAGEMAP_PATTERN);
    t->image = image;
    t->gradient = {1, -1, 0};
    t->texture_transformation = scene.arena.make<Transformation>();
    make_translation(*t->texture_transformation, {0.5, 0, 0});
    // World x 0.25 is texture x -0.25: column -1 + 4 = 3.
    expect_colour(colour_of(object_with(t), {0.25, 0.5, 0}), 1, 0, 0, 0);
}

}  // namespace
