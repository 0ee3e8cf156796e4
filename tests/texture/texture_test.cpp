/*
 * Checks what a new texture contains, what a copied texture shares with its source, and how a
 * colour map turns a value into a colour. The map tests fill one map through add and query it
 * through at, which sends complaints to the console file that messages reads back. Entries are
 * searched in the order they were added, so that order is part of each expectation.
 */
#include <cmath>

#include "picture/image.h"
#include "texture_fixture.h"

namespace {

using TextureTest = Texture_Fixture;

TEST_F(TextureTest, NewTextureHasTheDefaults) {
    const Texture* t = texture();
    EXPECT_EQ(t->phong_size, 40.0);
    EXPECT_EQ(t->roughness, 0.05);
    EXPECT_EQ(t->ambient, 0.3);
    EXPECT_EQ(t->diffuse, 0.7);
    EXPECT_EQ(t->brilliance, 1.0);
    EXPECT_EQ(t->ior, 1.0);
    EXPECT_EQ(t->frequency, 1.0);
    for (double v :
         {t->reflection, t->refraction, t->specular, t->phong, t->bump_amount, t->randomness,
          t->phase, t->turbulence, t->gradient.x, t->gradient.y, t->gradient.z})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(t->colour_pattern, 0);
    EXPECT_EQ(t->normal_pattern, 0);
    EXPECT_EQ(t->once, 0);
    EXPECT_EQ(t->texture_transformation, nullptr);
    EXPECT_EQ(t->colour_map, nullptr);
    EXPECT_EQ(t->image, nullptr);
}

// Transformations are changed in place, so a shared one would move both textures; the map and the
// image are shared by pointer.
TEST_F(TextureTest, CopyOwnsItsTransformationAndSharesMapAndPicture) {
    Texture* original = texture();
    original->texture_transformation = scene.arena.make<Transformation>(identity_transformation());
    original->colour_map = new_colour_map(scene.arena);
    original->image = scene.arena.make<Image>();
    original->turbulence = 0.5;

    Texture* copy = copy_texture(original, scene.arena);
    ASSERT_NE(copy->texture_transformation, nullptr);
    EXPECT_NE(copy->texture_transformation, original->texture_transformation);
    EXPECT_EQ(copy->colour_map, original->colour_map);
    EXPECT_EQ(copy->image, original->image);
    EXPECT_EQ(copy->turbulence, 0.5);

    Transformation move;
    make_translation(move, {5, 0, 0});
    // The x offset of a translation sits in matrix[3][0]. Moving the copy by 5 must leave the
    // original's 0 alone.
    compose_transformations(*copy->texture_transformation, move);
    EXPECT_EQ(original->texture_transformation->matrix[3][0], 0.0);
    EXPECT_EQ(copy->texture_transformation->matrix[3][0], 5.0);

    // A texture without a transformation must yield a copy without one, not an identity.
    EXPECT_EQ(copy_texture(texture(), scene.arena)->texture_transformation, nullptr);
}

struct ColourMapTest : Texture_Fixture {
    // Built after the fixture base, whose arena it needs.
    Colour_Map* map = new_colour_map(scene.arena);
    void add(double start, double end, Colour a, Colour b) {
        // Nothing here checks for room in entries, so tests must stay within its capacity.
        map->entries[map->count++] = {start, end, a, b};
    }
    Colour at(double value) {
        // The 9s reveal any channel that colour_at leaves unwritten: it must replace the colour,
        // not add to it.
        Colour c{9, 9, 9, 9};
        colour_at(*map, value, c, console.out);
        return c;
    }
};

TEST_F(ColourMapTest, EndsAreInclusiveAndExact) {
    add(0.0, 0.5, {0, 0, 0, 0}, {1, 0.5, 0.25, 1});
    expect_colour(at(0.0), 0, 0, 0, 0);
    expect_colour(at(0.5), 1, 0.5, 0.25, 1);
    // 0.25 is halfway through [0, 0.5], so each channel is half its end value.
    expect_colour(at(0.25), 0.5, 0.25, 0.125, 0.5);
    EXPECT_EQ(messages(), "");
}

TEST_F(ColourMapTest, TheEarlierOfTwoOverlappingEntriesWins) {
    add(0.0, 1.0, {1, 0, 0, 0}, {1, 0, 0, 0});
    add(0.5, 1.5, {0, 1, 0, 0}, {0, 1, 0, 0});
    expect_colour(at(0.75), 1, 0, 0, 0);
    // 1.0 lies in both entries, as ends are inclusive, and the first still wins; 1.25 lies only in
    // the second.
    expect_colour(at(1.0), 1, 0, 0, 0);
    expect_colour(at(1.25), 0, 1, 0, 0);
}

TEST_F(ColourMapTest, GapsAndEmptyMapsGiveBlackAndAMessage) {
    // Asked before the first add, while the map has no entries.
    expect_colour(at(0.5), 0, 0, 0, 0);
    add(0.0, 0.25, {1, 1, 1, 1}, {1, 1, 1, 1});
    add(0.75, 1.0, {1, 1, 1, 1}, {1, 1, 1, 1});
    expect_colour(at(0.5), 0, 0, 0, 0);
    expect_colour(at(-2.0), 0, 0, 0, 0);
    // One line per failed lookup, in call order: empty map, gap, then below the first entry.
    EXPECT_EQ(messages(),
              "No colour for value: 0.500000\nNo colour for value: 0.500000\nNo colour for value: "
              "-2.000000\n");
}

// A zero-width entry has nothing to blend between: it gives its start colour.
TEST_F(ColourMapTest, AZeroWidthEntryGivesItsStartColour) {
    add(0.5, 0.5, {0.25, 0.5, 0.75, 1.0}, {1, 1, 1, 0});
    // Dividing by the zero width would give NaN, which equals nothing and would fail here.
    expect_colour(at(0.5), 0.25, 0.5, 0.75, 1.0);
    EXPECT_EQ(messages(), "");
}

}  // namespace
