// Whole runs of `trace` on small scenes whose pixels can be worked out by hand.
#include <gtest/gtest.h>

#include <array>

#include "support/run_trace.h"

namespace {

constexpr int W = 100, H = 100;

// Blue, green, red of pixel (x, y) of a full-size Targa written by trace.
std::array<int, 3> targa_pixel(const std::string& tga, int x, int y) {
    size_t at = 18 + (static_cast<size_t>(y) * W + x) * 3;
    if (tga.size() < at + 3) return {-1, -1, -1};
    return {static_cast<uint8_t>(tga[at + 2]), static_cast<uint8_t>(tga[at + 1]),
            static_cast<uint8_t>(tga[at])};
}

// A red sphere straight ahead, lit by a white light at the eye (the light's
// own shape is a tiny ball far away; it shines from the object's centre).
const char* kLitSphere =
    "OBJECT SPHERE <0 0 5> 1 END_SPHERE COLOUR RED 0.5 END_OBJECT\n"
    "OBJECT SPHERE <0 100 0> 0.001 END_SPHERE COLOUR RED 1 GREEN 1 BLUE 1 LIGHT_SOURCE "
    "END_OBJECT\n";

struct Pixel_Case {
    const char* name;
    const char* scene;
    std::vector<std::string> options;
    int x, y;
    std::array<int, 3> rgb;
};

void PrintTo(const Pixel_Case& c, std::ostream* os) { *os << c.name; }

class ScenePixels : public testing::TestWithParam<Pixel_Case> {};

TEST_P(ScenePixels, RenderAsWorkedOut) {
    const Pixel_Case& c = GetParam();
    Sandbox box;
    box.write("scene.data", c.scene);
    std::vector<std::string> args{"+t", "-iscene.data", "-oout.tga"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Trace_Result r = box.run(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string tga = box.read("out.tga");
    ASSERT_EQ(tga.size(), 18u + W * H * 3);
    EXPECT_EQ(targa_pixel(tga, c.x, c.y), c.rgb);
}

// Pixel (50, 49) of a 100x100 picture looks exactly along +z and meets the
// sphere head-on at (0, 0, 4): ambient 0.3 x 0.5 + diffuse 0.7 x 1 x 0.5 = 0.5.
INSTANTIATE_TEST_SUITE_P(
    E2E, ScenePixels,
    testing::Values(
        Pixel_Case{"LitHeadOn", kLitSphere, {}, 50, 49, {127, 0, 0}},
        Pixel_Case{"QualityZeroIsTheObjectColour", kLitSphere, {"+q0"}, 50, 49, {127, 0, 0}},
        Pixel_Case{"MissIsBlack", kLitSphere, {}, 0, 0, {0, 0, 0}},
        Pixel_Case{"MissWithFogIsTheFogColour",
                   "FOG COLOUR RED 1 GREEN 0.5 BLUE 0.25 10 END_FOG\n",
                   {},
                   3,
                   7,
                   {255, 127, 63}},
        Pixel_Case{
            "FullRedLitHeadOnIsFull",
            "OBJECT SPHERE <0 0 5> 1 END_SPHERE COLOUR RED 1 END_OBJECT\n"
            "OBJECT SPHERE <0 100 0> 0.001 END_SPHERE COLOUR RED 1 GREEN 1 BLUE 1 LIGHT_SOURCE "
            "END_OBJECT\n",
            {},
            50,
            49,
            {255, 0, 0}},
        Pixel_Case{"FloorBelowTheHorizonAtQualityZero",
                   "OBJECT PLANE <0 1 0> -1 END_PLANE COLOUR GREEN 1 END_OBJECT\n",
                   {"+q0"},
                   10,
                   90,
                   {0, 255, 0}},
        Pixel_Case{"SkyAboveTheHorizonAtQualityZero",
                   "OBJECT PLANE <0 1 0> -1 END_PLANE COLOUR GREEN 1 END_OBJECT\n",
                   {"+q0"},
                   10,
                   10,
                   {0, 0, 0}}),
    [](const testing::TestParamInfo<Pixel_Case>& info) { return std::string(info.param.name); });

TEST(SceneRun, LeavesTheTokenAndSymbolFilesAsWritten) {
    Sandbox box;
    box.write("scene.data",
              "DECLARE Ball = SPHERE <0 0 5> 1 END_SPHERE\n"
              "OBJECT SPHERE Ball END_SPHERE COLOUR RED 1 END_OBJECT\n");
    Trace_Result r = box.run({"-iscene.data"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(box.read("Symbols.data"), "Ball\n");
    EXPECT_EQ(box.read("Token.data"),
              "61 1 scene.data\n"
              "22 1 DECLARE\n"
              "121 1 Ball\n"
              "47 1 \n"
              "105 1 SPHERE\n"
              "65 1 \n"
              "49 1 0\n"
              "49 1 0\n"
              "49 1 5\n"
              "90 1 \n"
              "49 1 1\n"
              "42 1 END_SPHERE\n"
              "72 2 OBJECT\n"
              "105 2 SPHERE\n"
              "121 2 Ball\n"
              "42 2 END_SPHERE\n"
              "16 2 COLOUR\n"
              "85 2 RED\n"
              "49 2 1\n"
              "35 2 END_OBJECT\n");
}

}  // namespace
