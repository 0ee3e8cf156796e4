// trace-mesh end to end: models written here in five formats, converted by
// the built program, read back, and traced by the built trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "driver/png_reader.h"
#include "mesh/mesh_support.h"
#include "tools/mesh/naming.h"

#ifdef TRACE_MESH_BINARY

namespace {

// Binary mode keeps every byte, which the comparison with the bundled conversion relies on. A file
// that cannot be opened gives an empty string and no error here.
std::string read_source_file(const std::string& name) {
    std::ifstream in(std::string(TRACE_SOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the converter in the sandbox, so file names in the arguments are relative to it. The tracer
// itself is started with box.run instead.
Program_Result mesh(const Sandbox& box, const std::vector<std::string>& args) {
    return run_program(box, TRACE_MESH_BINARY, args);
}

// An octahedron with awkward coordinates: far from the origin, digits that
// need all nine places, a corner that is almost 0. Each corner's normal
// points away from the centre, so the shading is smooth.
std::vector<Model_Triangle> octahedron() {
    const Point centre{1234.5678, -0.1, 3.14159274};
    // Offsets of the six tips from the centre, in the order +x, -x, +y, -y, +z, -z. Their lengths
    // differ, so swapped or mirrored axes would not give the same triangles.
    const Point axes[6] = {{1.5, 0, 0},     {-1.25, 0, 0},     {0, 1.1, 0},
                           {0, -0.9, 1e-7}, {0, 0, 1.3333333}, {0, 0, -1}};
    // Indices into axes: the first four faces meet at the +z tip (4), the last four at the -z tip
    // (5).
    const int faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                             {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    std::vector<Model_Triangle> out;
    for (const auto& f : faces) {
        Model_Triangle t;
        t.smooth = true;
        for (int k = 0; k < 3; ++k) {
            const Point& a = axes[f[k]];
            double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            for (int c = 0; c < 3; ++c) {
                // Rounding to float here means that a binary format can carry exactly these
                // values, which is what lets the tests ask for equality without any tolerance.
                t.corners[k][c] = static_cast<float>(centre[c] + a[c]);
                // The offset divided by its length is the unit vector from the centre to the
                // corner.
                t.normals[k][c] = static_cast<float>(a[c] / l);
            }
        }
        out.push_back(t);
    }
    return out;
}

std::vector<Model_Triangle> flat(std::vector<Model_Triangle> triangles) {
    // The argument is a copy, so the caller keeps its smooth triangles. The normals are cleared
    // along with the flag because all zeros is how a triangle without normals is described.
    for (auto& t : triangles) t.smooth = false, t.normals = {};
    return triangles;
}

// Every model triangle once among the written ones, and nothing else.
void expect_same_triangles(const std::vector<Model_Triangle>& model,
                           const std::vector<Written_Triangle>& written, int ulps = 0) {
    // Together with the marks in used, equal counts make this a one-to-one match: if each model
    // triangle finds a partner of its own, no written triangle is left over. The order of the two
    // lists does not matter. A failed ASSERT leaves only this helper, and the calling test goes
    // on.
    ASSERT_EQ(written.size(), model.size());
    // A written triangle is spent once it has matched, so a triangle written twice cannot stand in
    // for one that is lacking.
    std::vector<bool> used(written.size(), false);
    for (const auto& m : model) {
        bool found = false;
        for (std::size_t i = 0; i < written.size() && !found; ++i)
            if (!used[i] && same_triangle(m, written[i].triangle, ulps)) used[i] = found = true;
        EXPECT_TRUE(found) << "model triangle at " << m.corners[0][0] << " " << m.corners[0][1]
                           << " " << m.corners[0][2] << " not written (smooth " << m.smooth << ")";
    }
}

// The scene text the tokenizer must take without a word: every number a
// plain decimal of at most 18 characters, no exponent.
void expect_plain_numbers(const std::string& text) {
    // This pattern is wider than a valid number on purpose, so that bad forms are caught whole
    // enough to be refused: "1e-07" is picked up as "1e", which the plain pattern does not accept.
    static const std::regex number(R"([0-9][0-9.eE+]*)");
    static const std::regex plain(R"([0-9]+(\.[0-9]+)?)");
    // Text in braces is taken out first, so digits inside it are not judged.
    std::string body = std::regex_replace(text, std::regex(R"(\{[^}]*\})"), "");
    for (std::sregex_iterator it(body.begin(), body.end(), number), end; it != end; ++it) {
        std::string n = it->str();
        // In a name such as Material_001 the match starts after a letter or underscore and is
        // passed over. The position is tested first because a match at the very start has no
        // character before it, and the cast is needed since isalnum is undefined for negative char
        // values.
        if (it->position() > 0 &&
            (std::isalnum(static_cast<unsigned char>(body[it->position() - 1])) ||
             body[it->position() - 1] == '_'))
            continue;  // the digits of a name
        EXPECT_TRUE(std::regex_match(n, plain)) << n;
        EXPECT_LE(n.size(), 18u) << n;
    }
}

// One row of the format test below: which model file to write and how closely the result must
// agree with it.
struct Format_Case {
    // Selects the writer in the test body and, without its hyphen, names the test instance.
    const char* name;
    // The name of the model file in the sandbox. Both STL kinds use the same one, which is no
    // clash because each instance makes its own Sandbox.
    const char* file;
    bool smooth;  // the format carries vertex normals
    int ulps;     // how far from the nearest float its reader may land: 0 for binary floats
};

// Holds no state of its own; it only hands each instance its Format_Case.
class Trace_Mesh_Formats : public ::testing::TestWithParam<Format_Case> {};

// Runs once per format: the same octahedron is written as a model, converted with and without
// normals, and finally included in a scene that is traced.
TEST_P(Trace_Mesh_Formats, TrianglesAreTheModels) {
    const Format_Case& c = GetParam();
    Sandbox box;
    const std::vector<Model_Triangle> smooth = octahedron();
    const std::string name = c.name;
    // A name that matches none of the branches is written as glTF, so a new format needs a branch
    // of its own here as well as a row in the list of instances.
    if (name == "obj") {
        box.write(c.file, obj_text(smooth, "octa.mtl", std::vector<std::string>(8, "Brass")));
        box.write("octa.mtl", "newmtl Brass\nKd 0.8 0.6 0.2\nKs 0.9 0.9 0.9\nNs 50\n");
    } else if (name == "ply") {
        box.write(c.file, binary_ply(smooth, true));
    } else if (name == "stl-ascii") {
        // The smooth triangles are passed to the STL writers too; that the format loses the
        // normals is allowed for in the comparison further down.
        box.write(c.file, ascii_stl(smooth));
    } else if (name == "stl-binary") {
        box.write(c.file, binary_stl(smooth));
    } else {
        box.write(
            c.file,
            gltf_text(
                smooth,
                R"({"name":"Gold","pbrMetallicRoughness":{"baseColorFactor":[1,0.75,0.25,1]}})"));
    }
    Program_Result r = mesh(box, {c.file, "octa.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A clean model must convert without any message, so even a warning fails the test.
    EXPECT_EQ(r.err, "");
    const std::string text = box.read("octa.data");
    // For a format without vertex normals the expected triangles are the flat ones, so normals
    // made up by the converter would be noticed.
    expect_same_triangles(c.smooth ? smooth : flat(smooth), written_triangles(text), c.ulps);
    expect_plain_numbers(text);

    // --flat leaves the normals out, whatever the format.
    r = mesh(box, {"--flat", c.file, "flat.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_same_triangles(flat(smooth), written_triangles(box.read("flat.data")), c.ulps);

    // Ready for INCLUDE: a scene of a camera, a light and the file traces cleanly.
    box.write("scene.data",
              "VIEW_POINT LOCATION <1234.5 0 -8> LOOK_AT <1234.5 0 3> END_VIEW_POINT\n"
              "OBJECT SPHERE <1230 10 -10> 0.1 END_SPHERE COLOUR RED 1 GREEN 1 BLUE 1 LIGHT_SOURCE "
              "END_OBJECT\n"
              "INCLUDE \"octa.data\"\n");
    Trace_Result t = box.run({"+w40", "+h30", "-iscene.data", "-oscene.tga", "+t"});
    EXPECT_EQ(t.status, 0) << t.out << t.err;
    EXPECT_EQ(t.err, "");
    // The exit status alone is not relied on; the printed text is searched for complaints as well.
    EXPECT_EQ(t.out.find("Error"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("Degenerate"), std::string::npos) << t.out;
}

// The formats read from decimal text, OBJ and ASCII STL, are allowed to be one float off, the
// binary ones none.
INSTANTIATE_TEST_SUITE_P(Formats, Trace_Mesh_Formats,
                         ::testing::Values(Format_Case{"obj", "octa.obj", true, 1},
                                           Format_Case{"ply", "octa.ply", true, 0},
                                           Format_Case{"stl-ascii", "octa.stl", false, 1},
                                           Format_Case{"stl-binary", "octa.stl", false, 0},
                                           Format_Case{"gltf", "octa.gltf", true, 0}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // GoogleTest takes only letters, digits and underscores in the name
                             // of an instance, so "stl-ascii" becomes "stlascii".
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

// Follows three materials from the MTL file to their pairs of declarations, then checks that the
// triangles refer to the right pair.
TEST(Trace_Mesh, MaterialsBecomeDeclaredColoursAndTextures) {
    Sandbox box;
    std::vector<Model_Triangle> tris = flat(octahedron());
    box.write("m.obj",
              obj_text(tris, "m.mtl",
                       {"Brass", "Brass", "Glass", "Glass", "Matte", "Matte", "Matte", "Matte"}));
    // Each material tries a different rule. Brass has a highlight, which becomes PHONG. Glass has
    // an opacity of 0.25, and ALPHA is the rest, 1 - 0.25 = 0.75. Matte has a colour only.
    box.write("m.mtl",
              "newmtl Brass\nKd 0.8 0.6 0.2\nKs 0.5 0.5 0.5\nNs 250\n"
              "newmtl Glass\nKd 0.2 0.3 0.9\nd 0.25\n"
              "newmtl Matte\nKd 0.5 0.5 0.5\n");
    Program_Result r = mesh(box, {"m.obj", "m.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = box.read("m.data");
    const auto decl = declarations(text);
    // Looking up a name that was not declared gives an empty string, so a lost declaration shows
    // as a failed comparison and not as a crash.
    std::map<std::string, std::string> by_name(decl.begin(), decl.end());
    EXPECT_EQ(by_name["Brass_c"], "COLOUR RED 0.8 GREEN 0.6 BLUE 0.2");
    EXPECT_EQ(by_name["Brass"],
              "TEXTURE PHONG 0.5 PHONGSIZE 100 END_TEXTURE");  // 250 kept within 100
    EXPECT_EQ(by_name["Glass_c"], "COLOUR RED 0.2 GREEN 0.3 BLUE 0.9 ALPHA 0.75");
    // Without Ks there is no highlight to write, yet the texture is still declared, because the
    // triangles refer to it by name.
    EXPECT_EQ(by_name["Glass"], "TEXTURE END_TEXTURE");
    EXPECT_EQ(by_name["Matte_c"], "COLOUR RED 0.5 GREEN 0.5 BLUE 0.5");
    const auto written = written_triangles(text);
    ASSERT_EQ(written.size(), 8u);
    // The indices rely on the triangles being written in the order of the model: 0 and 1 are
    // Brass, 2 and 3 Glass, the rest Matte.
    EXPECT_EQ(written[0].texture, "Brass");
    EXPECT_EQ(written[0].colour, "Brass_c");
    EXPECT_EQ(written[2].colour, "Glass_c");
    EXPECT_EQ(written[7].texture, "Matte");
}

// Names the language cannot take as they are: too long, keywords, digits
// first, characters outside names, two that clean up alike.
TEST(Trace_Mesh, MaterialNamesAreNamesTheLanguageTakes) {
    Sandbox box;
    // Eight names for the eight faces of the octahedron, so each material is used by one triangle;
    // a material without a triangle could be dropped and the count below would be wrong.
    const std::vector<std::string> model_names = {"A_material_name_far_longer_than_nineteen",
                                                  "A_material_name_far_longer_than_twenty",
                                                  "RED",
                                                  "COLOUR",
                                                  "9lives",
                                                  "Material.001",
                                                  "Material_001",
                                                  "END_OBJECT"};
    std::vector<Model_Triangle> tris = flat(octahedron());
    std::string mtl;
    // The red part grows by 0.1 with each material, so no two of them have the same colour.
    for (std::size_t i = 0; i < model_names.size(); ++i)
        mtl += "newmtl " + model_names[i] + "\nKd " + std::to_string(0.1 * i) + " 0.5 0.5\n";
    box.write("n.obj", obj_text(tris, "n.mtl", model_names));
    box.write("n.mtl", mtl);
    Program_Result r = mesh(box, {"--scene", "n.obj", "n.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto decl = declarations(box.read("n.data"));
    // Each material gives two declarations, a colour and a texture, so eight materials give
    // sixteen.
    ASSERT_EQ(decl.size(), 2 * model_names.size());
    std::set<std::string> names;
    static const std::regex word("[A-Za-z_][A-Za-z0-9_]*");
    for (const auto& [name, value] : decl) {
        EXPECT_TRUE(std::regex_match(name, word)) << name;
        EXPECT_LE(name.size(), 18u) << name;
        EXPECT_FALSE(is_scene_keyword(name)) << name;
        // insert reports false for a name that is already in the set. Colours and textures are
        // checked together because they are declared in the same scene.
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    }
    // RED with its suffix and Material_001_2 show that a clash is settled by numbering, whether it
    // is with a keyword or with another name.
    EXPECT_TRUE(names.count("RED_2")) << "a keyword gets a suffix";
    EXPECT_TRUE(names.count("M_9lives"));
    EXPECT_TRUE(names.count("Material_001") && names.count("Material_001_2"));
    // The scene traces without a word from the tokenizer (no "String too long").
    Trace_Result t = box.run({"+w40", "+h30", "-in.data", "-on.tga", "+t"});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(t.out.find("Error"), std::string::npos) << t.out;
}

// 300 materials need 600 names; the language has 199: they are merged down
// to 99, the nearest colours together, and the scene still traces.
TEST(Trace_Mesh, ThreeHundredMaterialsAreMergedToTheLimit) {
    Sandbox box;
    std::vector<Model_Triangle> tris;
    std::vector<std::string> mats;
    std::string mtl;
    for (int i = 0; i < 300; ++i) {
        Model_Triangle t;
        // Lays the triangles out on a grid of 20 columns and 15 rows. Their sides are 0.9 long in
        // cells of 1, so neighbours do not touch.
        double x = i % 20, y = i / 20;
        t.corners = {{{x, y, 0}, {x + 0.9, y, 0}, {x, y + 0.9, 0}}};
        tris.push_back(t);
        mats.push_back("Shade_" + std::to_string(i));
        // Three families of colour: reds, greens, blues.
        double k = (i / 3) / 100.0;
        // The remainder of i by 3 picks the one channel that is not zero. The integer division
        // above gives three neighbours the same k, so for i = 4 it is 0.01 and the line reads "0
        // 0.505 0". Brightness runs from 0.5 to 0.995 within each family.
        const char* colour = i % 3 == 0 ? "%g 0 0" : i % 3 == 1 ? "0 %g 0" : "0 0 %g";
        char kd[64];
        std::snprintf(kd, sizeof kd, colour, 0.5 + 0.5 * k);
        mtl += "newmtl " + mats.back() + "\nKd " + kd + "\n";
    }
    box.write("many.obj", obj_text(tris, "many.mtl", mats));
    box.write("many.mtl", mtl);
    Program_Result r = mesh(box, {"--scene", "many.obj", "many.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole of the error output is compared, so a second message, or one per material, would
    // fail too.
    EXPECT_EQ(
        r.err,
        "trace-mesh: 300 materials, more than the 99 allowed: merged into 99 by nearest colour\n");
    const std::string text = box.read("many.data");
    const auto decl = declarations(text);
    // 99 materials with two names each make 198, one below the 199 the language has.
    EXPECT_EQ(decl.size(), 198u);
    // A red triangle keeps a red, a blue one a blue.
    std::map<std::string, std::string> by_name(decl.begin(), decl.end());
    // The checks below index the written triangles by model number, so they rely on the order
    // being kept. 0, 150 and 297 divide by 3 and are red; 2, 152 and 299 leave a remainder of 2
    // and are blue.
    const auto written = written_triangles(text);
    ASSERT_EQ(written.size(), 300u);
    for (int i : {0, 150, 297})
        EXPECT_NE(by_name[written[i].colour].find("GREEN 0 BLUE 0"), std::string::npos) << i;
    for (int i : {2, 152, 299})
        EXPECT_NE(by_name[written[i].colour].find("RED 0 GREEN 0 BLUE"), std::string::npos) << i;
    Trace_Result t = box.run({"+w40", "+h30", "-imany.data", "-omany.tga", "+t"});
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(t.out.find("Too many"), std::string::npos) << t.out;

    // A lower limit for a scene that needs names of its own.
    r = mesh(box, {"--max-materials", "3", "many.obj", "three.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Three materials remain, each with a colour and a texture.
    EXPECT_EQ(declarations(box.read("three.data")).size(), 6u);
}

// The whole scene: the model in view and inside the picture (a background
// border all round), the same picture with the objects in a bounded COMPOSITE.
TEST(Trace_Mesh, SceneFramesTheModel) {
    // The test renders the same model with and without the bounding box, in a wide and in a tall
    // picture, and then measures where the lit pixels lie.
    Sandbox box;
    box.write("octa.ply", binary_ply(octahedron(), true));
    for (const char* size : {"80x60", "60x90"}) {
        // The width is cut out as the first two characters and the height as what follows the "x",
        // so a size added to the list must have a width of two digits.
        std::string w = std::string(size).substr(0, 2), h = std::string(size).substr(3);
        // The converter and the tracer get the same size, since the framing is worked out for the
        // shape of that picture.
        ASSERT_EQ(mesh(box, {"--scene", "--size", size, "octa.ply", "plain.data"}).status, 0);
        ASSERT_EQ(
            mesh(box, {"--scene", "--composite", "--size", size, "octa.ply", "boxed.data"}).status,
            0);
        EXPECT_NE(box.read("boxed.data").find("BOUNDED_BY"), std::string::npos);
        for (const char* name : {"plain", "boxed"}) {
            Trace_Result t = box.run({"+w" + w, "+h" + h, "+n", std::string("-i") + name + ".data",
                                      std::string("-o") + name + ".png"});
            ASSERT_EQ(t.status, 0) << t.out << t.err;
            EXPECT_EQ(t.err, "");
        }
        Read_Png plain = read_png(box.path("plain.png"));
        Read_Png boxed = read_png(box.path("boxed.png"));
        ASSERT_TRUE(plain.ok && boxed.ok);
        // The bounded COMPOSITE may change how the picture is computed but not a single pixel of
        // it; a box too tight for the model would cut parts away and show here.
        EXPECT_EQ(plain.rgb, boxed.rgb) << "the bounding box changes the picture";
        // The extremes start beyond the opposite edges, so the first lit pixel sets all four. If
        // no pixel is lit, the extent comes out negative and the size checks below fail.
        int lit = 0, border = 0, left = plain.width, right = -1, top = plain.height, bottom = -1;
        for (int y = 0; y < plain.height; ++y)
            for (int x = 0; x < plain.width; ++x) {
                const uint8_t* p = plain.pixel(x, y);
                // Pure black counts as background; whatever else there is belongs to the model.
                if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
                ++lit;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                if (x == 0 || y == 0 || x == plain.width - 1 || y == plain.height - 1) ++border;
            }
        // A twentieth of the picture is 240 pixels at 80x60 and 270 at 60x90.
        EXPECT_GT(lit, plain.width * plain.height / 20)
            << size << ": the model is too small or not in view";
        // Filling half of one direction is enough, because the shape of the picture decides which
        // side limits the model. At 80x60 that means 40 columns or 30 rows.
        EXPECT_TRUE(right - left + 1 >= plain.width / 2 || bottom - top + 1 >= plain.height / 2)
            << size << ": the model fills " << right - left + 1 << " x " << bottom - top + 1;
        // With a single lit pixel on the outermost rows or columns, the model could go on outside
        // the picture.
        EXPECT_EQ(border, 0) << size << ": the model runs over the edge";
        // Ambient light alone gives the white model 0.3 of full (76): the
        // lights reach the face in the middle of the picture.
        const uint8_t* middle = plain.pixel(plain.width / 2, plain.height / 2);
        EXPECT_GT(middle[0], 120) << size;
    }
}

// Where the model's nodes place a mesh is where it goes: a glTF node that
// scales by 2, turns a quarter about z and moves.
TEST(Trace_Mesh, NodeTransformsPlaceTheMesh) {
    Sandbox box;
    Model_Triangle t;
    t.smooth = true;
    t.corners = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    t.normals = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    // The quaternion is x, y, z, w, with sine and cosine of 45 degrees, so it turns by 90. glTF
    // scales first, then rotates, then translates: (1,0,0) becomes (2,0,0), then (0,2,0), then
    // (10,22,30).
    box.write(
        "n.gltf",
        gltf_text(
            {t}, R"({"name":"Plain"})",
            R"("translation":[10,20,30],"rotation":[0,0,0.70710678,0.70710678],"scale":[2,2,2])"));
    Program_Result r = mesh(box, {"n.gltf", "n.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto w = written_triangles(box.read("n.data"));
    ASSERT_EQ(w.size(), 1u);
    // A quarter turn about z takes x to y and y to -x.
    const Point corners[3] = {{10, 22, 30}, {8, 20, 30}, {10, 20, 32}};
    // Normals turn with the node but are neither moved nor left at twice their length.
    const Point normals[3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
            // Floats between 16 and 32 lie about 2e-6 apart, so the moved corners get a wider
            // tolerance than the normals.
            EXPECT_NEAR(w[0].triangle.corners[k][c], corners[k][c], 1e-5) << k << " " << c;
            EXPECT_NEAR(w[0].triangle.normals[k][c], normals[k][c], 1e-6) << k << " " << c;
        }
}

// The options are given in the opposite order to the one in which they must act, so a converter
// that followed the command line would fail.
TEST(Trace_Mesh, MovesTurnsAndScalesLikeTheLanguage) {
    Sandbox box;
    Model_Triangle t;
    t.smooth = true;
    t.corners = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    t.normals = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    box.write("t.ply", binary_ply({t}, true));
    // Scale, then ROTATE's turn about y (x goes to z, z to -x), then translate.
    Program_Result r = mesh(
        box, {"--translate", "1,0,0", "--rotate", "0,90,0", "--scale", "2", "t.ply", "t.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto w = written_triangles(box.read("t.data"));
    ASSERT_EQ(w.size(), 1u);
    // For the first corner, (1,0,0) is scaled to (2,0,0), turned to (0,0,2) and moved to (1,0,2).
    // Moving before turning would put it elsewhere.
    const Point want_corners[3] = {{1, 0, 2}, {1, 2, 0}, {-1, 0, 0}};
    // The normals are only turned; the factor of 2 must not change their length.
    const Point want_normals[3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(w[0].triangle.corners[k][c], want_corners[k][c], 1e-6) << k << " " << c;
            EXPECT_NEAR(w[0].triangle.normals[k][c], want_normals[k][c], 1e-6) << k << " " << c;
        }
    // A mirroring scale turns the normals with the surface.
    r = mesh(box, {"--scale=1,1,-2", "t.ply", "m.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    w = written_triangles(box.read("m.data"));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].triangle.corners[2][2], -2.0);
    EXPECT_EQ(w[0].triangle.normals[2][2], -1.0);
}

// Three kinds of useless triangle are mixed with eight good ones. The bad ones must go with a
// single counted message while the conversion still succeeds.
TEST(Trace_Mesh, DegenerateTrianglesAreSkippedAndCounted) {
    Sandbox box;
    std::vector<Model_Triangle> tris = flat(octahedron());
    Model_Triangle line;  // three corners on one line
    line.corners = {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}};
    Model_Triangle tiny;  // so small the parser's normal is below 1e-9
    // The two legs are about 1e-5 long, so their cross product is about 1e-10.
    tiny.corners = {{{5, 5, 5}, {5.00001, 5, 5}, {5, 5.00001, 5}}};
    Model_Triangle nowhere;  // a corner that is not a number
    nowhere.corners = {{{0, 0, 0}, {1, 0, 0}, {0, std::nan(""), 0}}};
    // One bad triangle goes in among the good ones and the others at the end, so skipping has to
    // work in the middle of the list as well.
    tris.insert(tris.begin() + 3, line);
    tris.push_back(tiny);
    tris.push_back(nowhere);
    // A binary file stores the bits of the float, so the NaN reaches the converter as it is,
    // without a reader having to make sense of it as text.
    box.write("d.ply", binary_ply(tris, false));
    Program_Result r = mesh(box, {"d.ply", "d.data"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "trace-mesh: 3 degenerate triangles skipped\n");
    EXPECT_EQ(written_triangles(box.read("d.data")).size(), 8u);

    // Nothing but degenerate triangles is an error.
    box.write("all.ply", binary_ply({line}, false));
    r = mesh(box, {"all.ply", "all.data"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "trace-mesh: every triangle of the model is degenerate\n");
    // The failed conversion must not leave an empty or half-written scene.
    EXPECT_FALSE(box.exists("all.data"));
}

// Wrong input in many forms, all in one sandbox. Status 1 stands for a model or output file that
// fails, status 2 for a command line that cannot be taken.
TEST(Trace_Mesh, ErrorsSayWhatAndWriteNothing) {
    Sandbox box;
    // A readable model whose only elements are lines, so reading succeeds and the lack of
    // triangles is what must be reported.
    box.write("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n");
    // The length is given explicitly; the literal has 25 characters, so 26 takes in its closing
    // zero byte too.
    box.write("junk.bin", std::string("\x01\x02\x03 not a model at all \xff\xfe", 26));
    box.write("octa.ply", binary_ply(octahedron(), true));
    struct Case {
        std::vector<std::string> args;
        int status;
        // Only the start is compared, since what follows may be the words of the system, of the
        // model reader or of the usage text.
        std::string err_start;
    } cases[] = {
        {{"missing.obj", "out.data"},
         1,
         "trace-mesh: cannot open missing.obj: No such file or directory\n"},
        {{"junk.bin", "out.data"}, 1, "trace-mesh: cannot read junk.bin: "},
        {{"lines.obj", "out.data"}, 1, "trace-mesh: the model has no triangles\n"},
        {{"octa.ply", "no/such/dir/out.data"},
         1,
         "trace-mesh: cannot write no/such/dir/out.data: "},
        {{"octa.ply"}, 2, "trace-mesh: needs a MODEL and an OUT file\nusage: trace-mesh"},
        {{"--scale", "0", "octa.ply", "out.data"},
         2,
         "trace-mesh: --scale: a factor of 0 flattens the model\n"},
        {{"--rotate", "1,2", "octa.ply", "out.data"}, 2, "trace-mesh: --rotate needs X,Y,Z: 1,2\n"},
        {{"--translate", "1,x,3", "octa.ply", "out.data"},
         2,
         "trace-mesh: --translate: not a number: x\n"},
        {{"--translate", "1,nan,3", "octa.ply", "out.data"},
         2,
         "trace-mesh: --translate: not a number: nan\n"},
        {{"--size", "80", "octa.ply", "out.data"},
         2,
         "trace-mesh: --size needs WIDTHxHEIGHT: 80\n"},
        {{"--max-materials", "100", "octa.ply", "out.data"},
         2,
         "trace-mesh: --max-materials must be from 1 to 99: 100\n"},
        {{"--flat=1", "octa.ply", "out.data"}, 2, "trace-mesh: --flat takes no value\n"},
        {{"--bogus", "octa.ply", "out.data"}, 2, "trace-mesh: unknown option --bogus\n"},
        {{"octa.ply", "out.data", "more"}, 2, "trace-mesh: too many files: more\n"},
        {{"--translate"}, 2, "trace-mesh: --translate needs a value\n"},
    };
    for (const Case& c : cases) {
        Program_Result r = mesh(box, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
        // substr stops at the end of a shorter message, so an empty or cut one fails the
        // comparison without throwing.
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << c.args[0];
        EXPECT_EQ(r.out, "");
        // The sandbox is shared, so a file written by one case would also make the later ones
        // fail; the first failure is the one to look at.
        EXPECT_FALSE(box.exists("out.data"));
    }
    // No temporary file is left behind either.
    for (const auto& entry : std::filesystem::directory_iterator(box.dir()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
}

TEST(Trace_Mesh, OutputReplacesAPlantedLinkNotItsTarget) {
    Sandbox box;
    box.write("octa.ply", binary_ply(octahedron(), true));
    box.write("precious.txt", "keep me\n");
    // The link target is relative, so it leads to precious.txt next to the link inside the
    // sandbox.
    ASSERT_EQ(symlink("precious.txt", box.path("out.data").c_str()), 0);
    Program_Result r = mesh(box, {"octa.ply", "out.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Had the output been opened through the link, this text would be overwritten.
    EXPECT_EQ(box.read("precious.txt"), "keep me\n");
    struct stat st {};
    // lstat looks at the entry itself, where stat would follow a link and report a regular file in
    // either case.
    ASSERT_EQ(lstat(box.path("out.data").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(written_triangles(box.read("out.data")).size(), 8u);
}

// Normals are made only when asked, only where a mesh has none, and only
// across faces that meet at less than the angle given.
TEST(Trace_Mesh, SmoothMakesNormalsOnlyWhenAsked) {
    // The model has no normals, so any that are written must have been made by --smooth.
    Sandbox box;
    // Two triangles folded 11 degrees along their shared edge.
    box.write("fold.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0.2\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
    struct Case {
        std::vector<std::string> args;
        bool smooth;
    } cases[] = {{{"fold.obj", "o.data"}, false},
                 {{"--smooth", "fold.obj", "o.data"}, true},
                 {{"--smooth=5", "fold.obj", "o.data"}, false}};
    // The three runs write to the same o.data, so each one must replace the result of the one
    // before. The fold is wider than 5 degrees, which is why --smooth=5 leaves both faces flat.
    for (const Case& c : cases) {
        Program_Result r = mesh(box, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        auto w = written_triangles(box.read("o.data"));
        ASSERT_EQ(w.size(), 2u);
        for (const auto& t : w) EXPECT_EQ(t.triangle.smooth, c.smooth) << c.args[0];
        if (c.smooth) {  // the shared corner (0,0,0) gets one normal for both faces
            // Vertex 1 is the first corner of both faces, so index 0 means the same point in each.
            EXPECT_EQ(w[0].triangle.normals[0], w[1].triangle.normals[0]);
            // These corners, vertex 2 and vertex 4, belong to one face each. With nothing to
            // average, they keep the directions of their own faces, which differ.
            EXPECT_NE(w[0].triangle.normals[1], w[1].triangle.normals[2]);
        }
    }
    // A model's own normals stay as they are.
    Model_Triangle t;
    t.smooth = true;
    t.corners = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    // The first two normals lean away from the face's own direction (0,0,1), so replacing them
    // with computed ones would be noticed.
    t.normals = {{{0.6, 0, 0.8}, {0, 0.6, 0.8}, {0, 0, 1}}};
    box.write("own.ply", binary_ply({t}, true));
    ASSERT_EQ(mesh(box, {"--smooth", "own.ply", "own.data"}).status, 0);
    expect_same_triangles({t}, written_triangles(box.read("own.data")));
}

// The converted model the scenes include is what trace-mesh writes today.
TEST(Trace_Mesh, BundledConversionIsUpToDate) {
    // The model and its materials are copied side by side into the sandbox, converted there and
    // compared with the stored result byte for byte. A change in what the converter writes fails
    // here until the stored file is made again.
    Sandbox box;
    box.write("vase.obj", read_source_file("scenes/models/vase.obj"));
    box.write("vase.mtl", read_source_file("scenes/models/vase.mtl"));
    Program_Result r = mesh(box, {"--composite", "vase.obj", "vase.data"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Comparing inside EXPECT_TRUE keeps a failure to the command below, where EXPECT_EQ would
    // print both texts.
    EXPECT_TRUE(box.read("vase.data") == read_source_file("scenes/lib/vase.data"))
        << "run: cd scenes && ../build/trace-mesh --composite models/vase.obj lib/vase.data";
}

TEST(Trace_Mesh, HelpAndVersion) {
    Sandbox box;
    Program_Result r = mesh(box, {"--help"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the usage line.
    EXPECT_EQ(r.out.rfind("usage: trace-mesh [OPTION]... MODEL OUT.data\n", 0), 0u);
    for (const char* option :
         {"--scene", "--translate", "--rotate", "--scale", "--flat", "--composite", "--size"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = mesh(box, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("trace-mesh ", 0), 0u);
}

}  // namespace

#else
// Stands in for the whole suite when TRACE_MESH_BINARY is not defined, so a run reports a skipped
// test where it would otherwise show nothing.
TEST(Trace_Mesh, NotBuilt) { GTEST_SKIP() << "trace-mesh is not built: Assimp was not found"; }
#endif
