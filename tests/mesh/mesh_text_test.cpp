// The pieces of trace-mesh that make scene text: numbers the tokenizer reads
// back exactly, names it takes, the merging of materials, the options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <set>

#include "parse/keywords.h"
#include "tools/mesh/material_merge.h"
#include "tools/mesh/mesh_options.h"
#include "tools/mesh/naming.h"
#include "tools/mesh/scene_number.h"

namespace {

// The digits as the tokenizer sees them: a plain decimal, the sign apart.
void expect_reads_back(double value) {
    // The value is written once and then checked three ways: the shape of the text, its length,
    // and the number that comes back from it.
    const std::string text = scene_number(value);
    // A leading minus is dropped first, since the pattern below has no place for a sign and the
    // length limit counts the digits and the point only.
    std::string digits = text[0] == '-' ? text.substr(1) : text;
    static const std::regex plain(R"([0-9]+(\.[0-9]+)?)");
    ASSERT_TRUE(std::regex_match(digits, plain)) << text;
    // Eighteen characters hold a whole number just below 1e18, or "0." followed by sixteen
    // decimals.
    EXPECT_LE(digits.size(), 18u) << text;
    double back = std::strtod(text.c_str(), nullptr);
    const float f = static_cast<float>(value);
    // With sixteen decimals, rounding moves a value by at most 5e-17. Floats just above 1e-9 lie
    // 2^-53 (about 1.1e-16) apart, so half a step is about 5.5e-17 and the nearest float is still
    // found. Smaller values lie closer together, so there only the absolute error of 5e-17 can be
    // asked for.
    if (std::fabs(f) >= 1e-9f)
        EXPECT_EQ(static_cast<float>(back), f) << text << " for " << value;
    else
        EXPECT_NEAR(back, f, 5e-17) << text;
}

// The input is rounded to a float before its digits are chosen: 123456789 becomes the float
// 123456792, and "123456790" is the shorter text that still leads back to it. Values that vanish
// at sixteen decimals give "0" without a minus, as -3e-17 and -0.0 show.
TEST(Scene_Number, ShortestTextThatReadsBackAsTheSameFloat) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1f, "0.1"},
        {0.8f, "0.8"},
        {1234.5678f, "1234.5677"},
        {3.14159274, "3.1415927"},
        {1e-7f, "0.0000001"},
        {123456789.0f, "123456790"},
        {1e17, "100000000000000000"},
        {1.5e-12, "0.0000000000015"},
        {1e-20, "0"},
        {-3e-17, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(scene_number(c.value), c.text) << c.value;
}

// Thirty powers of ten with 200 values each, the sign alternating with i. The fixed seed makes a
// failing value come up again on the next run.
TEST(Scene_Number, EveryMagnitudeReadsBack) {
    std::mt19937 random(25);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    for (int e = -12; e <= 17; ++e)
        for (int i = 0; i < 200; ++i) {
            // The largest exponent, 17, gives values below 1e18, which still fit in eighteen
            // digits.
            double v = mantissa(random) * std::pow(10.0, e) * (i % 2 ? -1.0 : 1.0);
            expect_reads_back(v);
        }
}

// 1e18 is the first power of ten that needs nineteen digits. Infinity and NaN have no decimal text
// at all, so they must throw as well instead of reaching the scene.
TEST(Scene_Number, RefusesWhatTheLanguageCannotHold) {
    for (double v : {1e18, -3e20, HUGE_VAL, std::nan("")})
        EXPECT_THROW(scene_number(v), Mesh_Error) << v;
}

// The list of keywords kept here is every word of the tokenizer's table.
TEST(Mesh_Naming, KeywordsAreTheTokenizersWords) {
    std::set<std::string> table;
    for (const Keyword& k : Keyword_Table) {
        std::string s(k.spelling);
        // The empty spelling is ruled out by hand because all_of is true for an empty range.
        // Spellings with any other character, such as punctuation, are no possible names and stay
        // out of the comparison.
        bool word = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_';
        });
        if (word) table.insert(s);
    }
    std::set<std::string> ours(scene_keywords().begin(), scene_keywords().end());
    EXPECT_EQ(ours, table);
    // Building a set swallows repeats, so the sets could be equal while the list holds a word
    // twice; only the sizes show that.
    EXPECT_EQ(ours.size(), scene_keywords().size()) << "a word listed twice";
}

// The cases form one list and their order matters, because a name is changed when an earlier one
// has already taken it. "Material_001" gets "_2" only since "Material.001" came before it, and
// "!!!" cleans up to nothing, so it falls back to "Material", which the empty name already holds.
// A suffix counts towards the sixteen characters: "A_name_of_exactl" is taken, so the next is cut
// to fourteen and ends in "_2".
TEST(Mesh_Naming, NamesAreCleanedCutAndKeptApart) {
    const struct {
        const char* model;
        const char* texture;
    } cases[] = {
        {"Brass", "Brass"},
        {"", "Material"},
        {"red plastic (shiny)", "red_plastic_shin"},
        {"Material.001", "Material_001"},
        {"Material_001", "Material_001_2"},
        {"2sided", "M_2sided"},
        {"SPHERE", "SPHERE_2"},
        {"__x__", "x"},
        {"\xc3\xa9t\xc3\xa9", "t"},
        {"!!!", "Material_2"},
        {"A_name_of_exactly_twenty", "A_name_of_exactl"},
        {"A_name_of_exactly_twenty_one", "A_name_of_exac_2"},
        {"End_of_one_name_", "End_of_one_name"},
    };
    std::vector<std::string> model;
    for (const auto& c : cases) model.push_back(c.model);
    // All names go in with one call, since clashes can only be settled among names that are seen
    // together.
    const auto names = material_names(model);
    ASSERT_EQ(names.size(), model.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].texture, cases[i].texture) << cases[i].model;
        // Sixteen characters for the texture name leave room for "_c" within the limit of
        // eighteen.
        EXPECT_EQ(names[i].colour, names[i].texture + "_c");
    }
}

// 257 copies of one long name and 43 of a keyword must give 600 different names. Textures and
// colours go into the same set, so a colour may not clash with a texture either.
TEST(Mesh_Naming, ThreeHundredNamesAllDifferentAndShortEnough) {
    std::vector<std::string> model(300, "The_same_long_material_name");
    for (int i = 0; i < 300; i += 7) model[i] = "COLOUR";
    std::set<std::string> seen;
    for (const auto& n : material_names(model)) {
        for (const std::string& name : {n.texture, n.colour}) {
            EXPECT_LE(name.size(), 18u) << name;
            EXPECT_FALSE(is_scene_keyword(name)) << name;
            EXPECT_TRUE(seen.insert(name).second) << name;
        }
    }
}

Mesh_Material coloured(double r, double g, double b, const std::string& name = {}) {
    Mesh_Material m;
    m.name = name;
    m.diffuse = {r, g, b};
    return m;
}

// The second argument tells how often each material is used. The unused "b" is dropped and gets
// index -1, and "c" moves up from 2 to 1, so triangles must be looked up through the index.
TEST(Material_Merge, KeepsUsedMaterialsUnderTheLimit) {
    std::vector<Mesh_Material> m = {coloured(1, 0, 0, "a"), coloured(0, 1, 0, "b"),
                                    coloured(0, 0, 1, "c")};
    Merged_Materials r = merge_materials(m, {5, 0, 2}, 3);
    ASSERT_EQ(r.materials.size(), 2u);
    EXPECT_EQ(r.index, (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(r.materials[1].name, "c");
    EXPECT_EQ(r.materials[1].diffuse, (std::array<double, 3>{0, 0, 1}));
}

// The reds lie 0.1 apart and the blues 0.2, far less than a red from a blue, so a limit of 2 joins
// each pair. The red becomes (1 + 3 * 0.9) / 4 = 0.925, while the specular is the 0.5 of
// "dark_red" and not the weighted mean of 0.375.
TEST(Material_Merge, NearestColoursJoinWeightedByUse) {
    std::vector<Mesh_Material> m = {coloured(1, 0, 0, "red"), coloured(0, 0, 1, "blue"),
                                    coloured(0.9, 0, 0, "dark_red"),
                                    coloured(0, 0, 0.8, "dark_blue")};
    m[2].specular = 0.5, m[2].shininess = 20;
    Merged_Materials r = merge_materials(m, {1, 1, 3, 1}, 2);
    ASSERT_EQ(r.materials.size(), 2u);
    EXPECT_EQ(r.index, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(r.materials[0].name, "dark_red") << "the most used member names the merged material";
    EXPECT_EQ(r.materials[0].specular, 0.5);
    EXPECT_NEAR(r.materials[0].diffuse[0], (1.0 + 3 * 0.9) / 4, 1e-12);
    EXPECT_NEAR(r.materials[1].diffuse[2], 0.9, 1e-12);
}

// The first and third materials have the same colour and differ in opacity alone, yet the first
// must join the second, whose blue is 0.02 away.
TEST(Material_Merge, TransparencyKeepsMaterialsApart) {
    std::vector<Mesh_Material> m = {coloured(0.5, 0.5, 0.5), coloured(0.5, 0.5, 0.52),
                                    coloured(0.5, 0.5, 0.5)};
    m[2].opacity = 0.2;
    Merged_Materials r = merge_materials(m, {1, 1, 1}, 2);
    EXPECT_EQ(r.index, (std::vector<int>{0, 0, 1}));
    EXPECT_NEAR(r.materials[1].opacity, 0.2, 1e-12);
}

// Values are given both as "--option value" and as "--option=value", and a value may start with a
// minus. A single scale factor applies to all axes.
TEST(Mesh_Options, ReadsEveryOption) {
    Mesh_Options o =
        parse_mesh_options({"--scene", "--flat", "--composite", "--smooth=45", "--translate",
                            "1,-2,3.5", "--rotate=0,90,0", "--scale", "2", "--size", "640x480",
                            "--max-materials=7", "in.obj", "out.data"});
    EXPECT_TRUE(o.scene && o.flat && o.composite && o.smooth);
    EXPECT_EQ(o.smooth_angle, 45.0);
    EXPECT_EQ(o.translate.y, -2.0);
    EXPECT_EQ(o.rotate.y, 90.0);
    EXPECT_EQ(o.scale.x, 2.0);
    EXPECT_EQ(o.scale.z, 2.0);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    EXPECT_EQ(o.max_materials, 7);
    EXPECT_EQ(o.model, "in.obj");
    EXPECT_EQ(o.output, "out.data");
    // After "--" nothing is an option any more, so "--odd.obj" is taken as the model. A lone "-"
    // is accepted as the output name.
    o = parse_mesh_options({"--scale", "1,2,-3", "--", "--odd.obj", "-"});
    EXPECT_EQ(o.scale.z, -3.0);
    EXPECT_EQ(o.model, "--odd.obj");
    EXPECT_EQ(o.output, "-");
}

// Each list breaks one rule: a wrong count of files or numbers, a zero factor, a number too large
// for its type (1e999 overflows a double), text left over after a number, a value out of range, or
// a value missing or not wanted.
TEST(Mesh_Options, RefusesWhatItCannotTake) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"a"},
        {"a", "b", "c"},
        {"--scale", "1,2", "a", "b"},
        {"--scale", "0,1,1", "a", "b"},
        {"--rotate", "1,2,3,4", "a", "b"},
        {"--rotate", "", "a", "b"},
        {"--translate", "1e999,0,0", "a", "b"},
        {"--translate", "inf,0,0", "a", "b"},
        {"--size", "0x10", "a", "b"},
        {"--size", "10x", "a", "b"},
        {"--size", "99999999999x10", "a", "b"},
        {"--size", "-5x10", "a", "b"},
        {"--max-materials", "0", "a", "b"},
        {"--max-materials", "7.5", "a", "b"},
        {"--smooth=0", "a", "b"},
        {"--smooth=200", "a", "b"},
        {"--scene=yes", "a", "b"},
        {"--what", "a", "b"},
        {"a", "b", "--scale"},
    };
    for (const auto& args : bad) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_THROW(parse_mesh_options(args), Mesh_Error) << joined;
    }
}

}  // namespace
