// What each object of a mesh takes of the record store: its object and its
// triangle, and a texture only when it changes the one it names.

#include <gtest/gtest.h>

#include <string>

#include "geometry/object.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/triangle_object.h"
#include "parse/parser_test_support.h"
#include "texture/texture.h"

using namespace parser_test;

namespace {

struct Records_Case {
    const char* name;
    const char* object;  // one object, repeated
    size_t bytes;        // what each repetition adds to the store, guards aside
    size_t records;      // and how many records
};

void PrintTo(const Records_Case& c, std::ostream* os) { *os << c.name; }

class ParserRecords : public testing::TestWithParam<Records_Case> {};

struct Held {
    size_t bytes = 0, records = 0;
};

Held held_after(const std::string& objects) {
    Parsed p =
        parse_text("DECLARE ground = TEXTURE AMBIENT 0.1 DIFFUSE 0.9 END_TEXTURE\n" + objects);
    EXPECT_TRUE(p.ok()) << p.exit->message;
    if (!p.ok()) return {};
    return {p.scene->arena.bytes_used(), p.scene->arena.size()};
}

TEST_P(ParserRecords, EachObjectTakesWhatItNeeds) {
    const Records_Case& c = GetParam();
    std::string ten;
    for (int i = 0; i < 10; i++) ten += std::string(c.object) + "\n";
    const Held with_ten = held_after(ten), with_twenty = held_after(ten + ten);
    EXPECT_EQ(with_twenty.bytes - with_ten.bytes,
              10 * (c.bytes + c.records * Record_Store::GUARD_BYTES));
    EXPECT_EQ(with_twenty.records - with_ten.records, 10 * c.records);
}

// A mesh's memory is mostly these two records: a triangle keeps its
// vertices, plane and projection, nothing worked out from them twice.
TEST(ParserRecords, ATriangleObjectStaysSmall) {
    EXPECT_LE(sizeof(Object) + sizeof(Triangle), 272u);
}

// A plain triangle object is one record: the list's header and its
// triangle, the look shared.
TEST(ParserRecords, APlainTriangleObjectIsOneSmallRecord) {
    EXPECT_LE(sizeof(Flat_Triangle_Object), 192u);
    EXPECT_LE(sizeof(Smooth_Triangle_Object), 192u + 4 * 24u + 8u);
}

constexpr size_t FLAT_OBJECT = sizeof(Flat_Triangle_Object),
                 SMOOTH_OBJECT = sizeof(Smooth_Triangle_Object);
constexpr size_t OBJECT = sizeof(Object), FLAT = sizeof(Triangle), SMOOTH = sizeof(Smooth_Triangle),
                 TEXTURE = sizeof(Texture), TRANSFORMATION = sizeof(Transformation);

INSTANTIATE_TEST_SUITE_P(
    Cases, ParserRecords,
    testing::Values(
        Records_Case{"NamedTextureShared",
                     "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE TEXTURE ground "
                     "END_TEXTURE COLOUR RED 0.6 GREEN 0.8 BLUE 0.4 END_OBJECT",
                     FLAT_OBJECT, 1},
        Records_Case{
            "SmoothTriangle",
            "OBJECT SMOOTH_TRIANGLE < 0 0 0 > < 0 0 1 > < 1 0 0 > < 0 0 1 > < 0 1 0 > < 0 0 1 > "
            "END_TRIANGLE TEXTURE ground END_TEXTURE END_OBJECT",
            SMOOTH_OBJECT, 1},
        Records_Case{"MovedAfterTheTexture",
                     "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE TEXTURE ground "
                     "END_TEXTURE TRANSLATE < 1 2 3 > ROTATE < 0 30 0 > SCALE < 2 2 2 > END_OBJECT",
                     FLAT_OBJECT, 1},
        Records_Case{"DefaultTexture",
                     "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE "
                     "END_OBJECT",
                     FLAT_OBJECT, 1},
        // Each object's look differs from the one before: each makes its own.
        Records_Case{"LooksThatAlternate",
                     "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE COLOUR RED 1 "
                     "END_OBJECT OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE "
                     "COLOUR GREEN 1 END_OBJECT",
                     2 * (FLAT_OBJECT + OBJECT), 4},
        // Objects a plain triangle object cannot stand for stay as they are.
        Records_Case{"ALightStaysAnObject",
                     "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE LIGHT_SOURCE "
                     "END_OBJECT",
                     OBJECT + FLAT, 2},
        Records_Case{"ABoundedTriangleStaysAnObject",
                     "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE BOUNDED_BY "
                     "SPHERE < 0 0 0 > 2 END_SPHERE END_BOUND END_OBJECT",
                     OBJECT + FLAT + sizeof(Sphere), 3},
        Records_Case{"ASphereStaysAnObject", "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE END_OBJECT",
                     OBJECT + sizeof(Sphere), 2},
        Records_Case{"TextureChangedGetsACopy",
                     "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE TEXTURE ground "
                     "AMBIENT 0.2 END_TEXTURE END_OBJECT",
                     OBJECT + FLAT + TEXTURE, 3},
        Records_Case{"TextureMovedGetsACopyAndATransformation",
                     "OBJECT TRIANGLE < 0 0 0 > < 1 0 0 > < 0 1 0 > END_TRIANGLE TEXTURE ground "
                     "TRANSLATE < 1 0 0 > END_TEXTURE END_OBJECT",
                     OBJECT + FLAT + TEXTURE + TRANSFORMATION, 4}),
    [](const testing::TestParamInfo<Records_Case>& info) { return std::string(info.param.name); });

}  // namespace
