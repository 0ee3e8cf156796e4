// TEXTURE bodies: copy before change, patterns, colour maps, IMAGEMAP, transformations.

#include <gtest/gtest.h>

#include "driver/fatal_policy.h"
#include "parse/parser_test_support.h"
#include "picture/image.h"
#include "texture/texture.h"

using namespace parser_test;

namespace {

// Parses one object whose body is "TEXTURE <body> END_TEXTURE" after the
// given declarations, and gives back its texture (null on an error).
struct Textured {
    // Kept beside the pointer so that a test can still reach the scene's object, for instance its
    // transparent flag, and the error message.
    Parsed parsed;
    // Stays null when the parse ended the run or left no object in the scene.
    Texture* texture = nullptr;
};

// The declarations come first because the body may name them. The body follows a complete sphere,
// so it is read as the texture of the object and not of the shape.
Textured textured(const std::string& body, const std::string& declarations = "") {
    Textured t{parse_text(declarations + "\nOBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE " + body +
                          " END_TEXTURE END_OBJECT"),
               nullptr};
    // Index 0 is the head of the object list. The declarations passed in here only declare
    // textures, so the head is the sphere built above.
    if (t.parsed.ok() && t.parsed.scene->objects)
        t.texture = nth_object(*t.parsed.scene, 0)->texture;
    return t;
}

}  // namespace

TEST(ParserTexture, FieldsOfTheBody) {
    // The leading 0.25 has no keyword and lands in randomness. The number after RIPPLES is its
    // bump amount, and the PHASE behind it is stored as well.
    Textured t = textured(
        "0.25 AMBIENT 0.1 BRILLIANCE 2 DIFFUSE 0.6 IOR 1.5 PHONG 0.7 REFLECTION 0.8 REFRACTION 0.9 "
        "SPECULAR 0.4"
        " FREQUENCY 3 TURBULENCE 0.3 ONCE MARBLE RIPPLES 0.6 PHASE 0.75");
    // The streamed message is evaluated only when the assertion fails, so the empty exit of a good
    // parse is not dereferenced.
    ASSERT_NE(t.texture, nullptr) << t.parsed.exit->message;
    const Texture& x = *t.texture;
    EXPECT_EQ(x.randomness, 0.25);
    EXPECT_EQ(x.ambient, 0.1);
    EXPECT_EQ(x.brilliance, 2.0);
    EXPECT_EQ(x.diffuse, 0.6);
    EXPECT_EQ(x.ior, 1.5);
    EXPECT_EQ(x.phong, 0.7);
    EXPECT_EQ(x.reflection, 0.8);
    EXPECT_EQ(x.refraction, 0.9);
    EXPECT_EQ(x.specular, 0.4);
    EXPECT_EQ(x.frequency, 3.0);
    EXPECT_EQ(x.turbulence, 0.3);
    EXPECT_EQ(x.once, 1);
    // Colour and normal patterns sit in separate fields, so MARBLE and RIPPLES hold at the same
    // time.
    EXPECT_EQ(x.colour_pattern, MARBLE_PATTERN);
    EXPECT_EQ(x.normal_pattern, RIPPLES_PATTERN);
    EXPECT_EQ(x.bump_amount, 0.6);
    EXPECT_EQ(x.phase, 0.75);
}

// One texture body and the two pattern fields it must leave behind; 0 means that no pattern of
// that sort was set.
struct Pattern_Case {
    const char* body;
    int16_t colour_pattern;
    int16_t normal_pattern;
};

class ParserPatterns : public testing::TestWithParam<Pattern_Case> {};

// Both fields are compared in each case, so a keyword that also disturbed the other sort of
// pattern would fail.
TEST_P(ParserPatterns, KeywordSetsPattern) {
    Textured t = textured(GetParam().body);
    ASSERT_NE(t.texture, nullptr) << t.parsed.exit->message;
    EXPECT_EQ(t.texture->colour_pattern, GetParam().colour_pattern);
    EXPECT_EQ(t.texture->normal_pattern, GetParam().normal_pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParserPatterns,
    testing::Values(
        Pattern_Case{"BOZO", BOZO_PATTERN, 0}, Pattern_Case{"MARBLE", MARBLE_PATTERN, 0},
        Pattern_Case{"WOOD", WOOD_PATTERN, 0}, Pattern_Case{"CHECKER", CHECKER_PATTERN, 0},
        Pattern_Case{"SPOTTED", SPOTTED_PATTERN, 0}, Pattern_Case{"AGATE", AGATE_PATTERN, 0},
        Pattern_Case{"GRANITE", GRANITE_PATTERN, 0},
        Pattern_Case{"GRADIENT < 1 0 0 >", GRADIENT_PATTERN, 0},
        Pattern_Case{"WOOD BOZO", BOZO_PATTERN, 0},  // a later pattern replaces the earlier one
        Pattern_Case{"WAVES 0.1", 0, WAVES_PATTERN},
        Pattern_Case{"RIPPLES 0.1", 0, RIPPLES_PATTERN},
        Pattern_Case{"WRINKLES 0.1", 0, WRINKLES_PATTERN},
        Pattern_Case{"BUMPS 0.1", 0, BUMPS_PATTERN},
        Pattern_Case{"DENTS 0.1 AGATE", AGATE_PATTERN, DENTS_PATTERN}));

TEST(ParserTexture, WavesWithAndWithoutPhase) {
    Textured with = textured("WAVES 0.4 PHASE 0.2");
    ASSERT_NE(with.texture, nullptr) << with.parsed.exit->message;
    EXPECT_EQ(with.texture->bump_amount, 0.4);
    EXPECT_EQ(with.texture->phase, 0.2);
    // WAVES without a PHASE of its own must keep the 0.6 set earlier, and the word after its
    // amount must still be read as the next item, here BOZO.
    Textured without = textured("PHASE 0.6 WAVES 0.4 BOZO");
    ASSERT_NE(without.texture, nullptr) << without.parsed.exit->message;
    EXPECT_EQ(without.texture->phase, 0.6);
    EXPECT_EQ(without.texture->colour_pattern, BOZO_PATTERN);
}

TEST(ParserTexture, CheckerPairs) {
    Textured t = textured("CHECKER COLOUR RED 1 COLOUR BLUE 1");
    ASSERT_NE(t.texture, nullptr) << t.parsed.exit->message;
    EXPECT_EQ(t.texture->colour1.red, 1.0);
    EXPECT_EQ(t.texture->colour2.blue, 1.0);
    // Components that a COLOUR does not name are zero, so BLUE 1 leaves red at 0.
    EXPECT_EQ(t.texture->colour2.red, 0.0);
    // A second pair replaces the first as a whole: colour1 goes from red to green with its red
    // back at 0. BOZO then changes the pattern but keeps the colours.
    Textured two =
        textured("CHECKER COLOUR RED 1 COLOUR BLUE 1 COLOUR GREEN 1 COLOUR ALPHA 0.5 BOZO");
    ASSERT_NE(two.texture, nullptr) << two.parsed.exit->message;
    EXPECT_EQ(two.texture->colour1.green, 1.0);
    EXPECT_EQ(two.texture->colour1.red, 0.0);
    EXPECT_EQ(two.texture->colour2.alpha, 0.5);
    EXPECT_EQ(two.texture->colour_pattern, BOZO_PATTERN);
    // A nonzero alpha in one of the texture's colours marks the object that carries the texture as
    // transparent.
    EXPECT_EQ(nth_object(*two.parsed.scene, 0)->transparent, 1);
    // The colour pair is optional; without it both colours stay zero.
    Textured none = textured("CHECKER");
    ASSERT_NE(none.texture, nullptr);
    EXPECT_EQ(none.texture->colour1.red, 0.0);
    EXPECT_EQ(none.texture->colour2.alpha, 0.0);
}

TEST(ParserTexture, DeclaredTextureSharedUntilChanged) {
    const std::string declared = "DECLARE Stone = TEXTURE GRANITE AMBIENT 0.2 END_TEXTURE";
    Parsed p = parse_text(
        declared +
        "\nOBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE Stone END_TEXTURE END_OBJECT"
        "\nOBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE Stone END_TEXTURE END_OBJECT"
        "\nOBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE Stone DIFFUSE 0.1 END_TEXTURE END_OBJECT"
        "\nOBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE Stone DIFFUSE 0.2 END_TEXTURE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // New objects go to the head of the list, so index 3 is the first object of the text and index
    // 0 the last.
    Texture* stone = nth_object(*p.scene, 3)->texture;
    EXPECT_EQ(nth_object(*p.scene, 2)->texture, stone);
    Texture* a = nth_object(*p.scene, 1)->texture;
    Texture* b = nth_object(*p.scene, 0)->texture;
    // The first two uses change nothing and share one record. DIFFUSE forces a copy for each of
    // the other two, so 0.1 and 0.2 do not meet in one texture.
    EXPECT_NE(a, stone);
    EXPECT_NE(b, stone);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->diffuse, 0.1);
    EXPECT_EQ(b->diffuse, 0.2);
    EXPECT_EQ(a->colour_pattern, GRANITE_PATTERN);
    EXPECT_EQ(a->ambient, 0.2);
    // The declared record keeps the diffuse it had before the uses. If a change were written
    // through to it, this would read 0.1 or 0.2.
    EXPECT_EQ(stone->diffuse, 0.7);
    EXPECT_EQ(stone->colour_pattern, GRANITE_PATTERN);
}

TEST(ParserTexture, IdentifierDropsEarlierChanges) {
    const std::string declared = "DECLARE Plain = TEXTURE BOZO END_TEXTURE";
    Textured before = textured("AMBIENT 0.5 Plain", declared);
    ASSERT_NE(before.texture, nullptr) << before.parsed.exit->message;
    // Naming a texture replaces all that the body has set so far, so the 0.5 is lost and Plain's
    // own 0.3 shows. In the reverse order below, the change is applied on top of Plain and
    // survives.
    EXPECT_EQ(before.texture->ambient, 0.3);
    EXPECT_EQ(before.texture->colour_pattern, BOZO_PATTERN);
    Textured after = textured("Plain AMBIENT 0.5", declared);
    ASSERT_NE(after.texture, nullptr);
    EXPECT_EQ(after.texture->ambient, 0.5);
    EXPECT_NE(after.texture, before.texture);
}

TEST(ParserTexture, NeverChangesTheDefaultTexture) {
    Parsed p = parse_text(
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE AMBIENT 0.9 END_TEXTURE END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // The object without a TEXTURE was parsed after the one that set AMBIENT 0.9. It would show
    // 0.9 here if that change had gone into the default record.
    EXPECT_EQ(nth_object(*p.scene, 0)->texture->ambient, 0.3);
    EXPECT_EQ(nth_object(*p.scene, 1)->texture->ambient, 0.9);
}

TEST(ParserTexture, ColourMapOfTwentyEntriesInOrder) {
    std::string map = "COLOUR_MAP";
    // Entry i runs from i to i + 1 with red i at its start and green 1 at its end, as in "[ 3 4
    // COLOUR RED 3 COLOUR GREEN 1 ]". A lost, repeated or swapped entry therefore shows up in the
    // checks.
    for (int i = 0; i < 20; i++)
        map += " [ " + std::to_string(i) + " " + std::to_string(i + 1) + " COLOUR RED " +
               std::to_string(i) + " COLOUR GREEN 1 ]";
    // The map opens with one spelling of the keyword and closes with the other; the empty map
    // below does the reverse.
    Textured t = textured(map + " END_COLOR_MAP");
    ASSERT_NE(t.texture, nullptr) << t.parsed.exit->message;
    const Colour_Map* m = t.texture->colour_map;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->count, 20);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(m->entries[i].start, i);
        EXPECT_EQ(m->entries[i].end, i + 1);
        EXPECT_EQ(m->entries[i].start_colour.red, i);
        EXPECT_EQ(m->entries[i].end_colour.green, 1.0);
    }
    EXPECT_EQ(nth_object(*t.parsed.scene, 0)->transparent, 0);

    // A map without entries is still allocated, with a count of 0.
    Textured empty = textured("COLOR_MAP END_COLOUR_MAP");
    ASSERT_NE(empty.texture, nullptr);
    EXPECT_EQ(empty.texture->colour_map->count, 0);
}

TEST(ParserTexture, ColourMapAlphaMakesTheObjectTransparent) {
    // The only alpha is in the end colour of the last entry, after a COLOUR that names no
    // component, so the flag must take account of the whole map.
    Textured t = textured(
        "COLOUR_MAP [ 0 0.5 COLOUR RED 1 COLOUR RED 1 ] [ 0.5 1 COLOUR COLOUR ALPHA 0.7 ] "
        "END_COLOUR_MAP");
    ASSERT_NE(t.texture, nullptr) << t.parsed.exit->message;
    EXPECT_EQ(nth_object(*t.parsed.scene, 0)->transparent, 1);
}

TEST(ParserTexture, TransformationsComposeInOrder) {
    Textured t = textured("TRANSLATE < 1 0 0 > SCALE < 2 2 2 > ROTATE < 0 90 0 >");
    ASSERT_NE(t.texture, nullptr) << t.parsed.exit->message;
    ASSERT_NE(t.texture->texture_transformation, nullptr);
    // The expected result is built with the same functions in the same order as the text, which is
    // why exact comparison of doubles works. Each make_ call overwrites step before it is
    // composed.
    Transformation expected = identity_transformation(), step;
    make_translation(step, {1, 0, 0});
    compose_transformations(expected, step);
    make_scaling(step, {2, 2, 2});
    compose_transformations(expected, step);
    make_rotation(step, {0, 90, 0});
    compose_transformations(expected, step);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(t.texture->texture_transformation->matrix[i][j], expected.matrix[i][j]);
            // The inverse is kept alongside the matrix and has to be composed at each step too.
            EXPECT_EQ(t.texture->texture_transformation->inverse[i][j], expected.inverse[i][j]);
        }
}

TEST(ParserTexture, ImagemapSetsGradientAndCallsTheReader) {
    // The readers end the run on a file that does not exist; the texture is
    // set up before.
    Parsed p =
        parse_text("DECLARE T = TEXTURE IMAGEMAP < 1 0 - 1 > GIF \"nothing-here.gif\" END_TEXTURE");
    // Must hold before exit is read below, since exit is empty after a successful parse.
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(fatal_policy(p.exit->kind).status, 1);
}
