// The acceleration structure (on unless -u) must not change a single byte of
// the picture or of the report, the intersection-test counters included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_trace.h"

namespace {

// Binary mode keeps the bytes as they are on disk, which tile.gif needs. A file that cannot be
// opened gives an empty string and no error, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string scene_file(const std::string& name) {
    return read_file(std::string(TRACE_SOURCE_DIR) + "/scenes/" + name);
}

// The two numbers of a row "  Kind   tests   hits" of the intersection-test
// table; false for any other line.
bool counter_row(const std::string& line, const std::string& kind, long& tests, long& hits) {
    // The space after kind makes the match a whole word. A line shorter than head compares
    // unequal, so substr below is reached only when head is there in full.
    const std::string head = "  " + kind + " ";
    if (line.compare(0, head.size(), head) != 0) return false;
    std::istringstream rest(line.substr(head.size()));
    std::string extra;
    // Both numbers must parse and nothing may follow them: a Triangle row with 12 and 3 gives
    // those two, while a third word on the line makes the answer false. tests and hits may have
    // been written even then, so use them only after true.
    return static_cast<bool>(rest >> tests >> hits) && !(rest >> extra);
}

// The tests and hits of one row of the intersection-test table.
std::pair<long, long> test_counter(const std::string& out, const std::string& kind) {
    std::istringstream in(out);
    std::string line;
    long tests, hits;
    while (std::getline(in, line))
        if (counter_row(line, kind, tests, hits)) return {tests, hits};
    // No count is negative, so -1 marks a missing row. MeshCountsEveryTriangleTest relies on this:
    // a report without the row fails its lower bounds, where a pair of zeros could pass for equal
    // counts.
    return {-1, -1};
}

// The first line where two texts part, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream in_a(a), in_b(b);
    std::string line_a, line_b;
    for (int n = 1;; ++n) {
        const bool more_a = static_cast<bool>(std::getline(in_a, line_a));
        const bool more_b = static_cast<bool>(std::getline(in_b, line_b));
        if (!more_a && !more_b) return "";
        if (!more_a || !more_b || line_a != line_b)
            return "line " + std::to_string(n) + ": \"" + (more_a ? line_a : "<end>") +
                   "\" against \"" + (more_b ? line_b : "<end>") + "\"";
    }
}

struct Render {
    Trace_Result result;
    std::string picture;
};

// The two modes write different files, so both pictures can lie in one sandbox. That does not
// upset the comparison of the reports, because the echo line leaves the output name out.
Render render(const Sandbox& box, const std::string& scene, const std::vector<std::string>& options,
              bool accelerate) {
    std::vector<std::string> args{"+t", "-i" + scene,
                                  std::string("-o") + (accelerate ? "fast.tga" : "plain.tga")};
    // Words apply in order, so the caller's options can override the ones above, and -u goes last
    // so that nothing in the list can switch the structure on again.
    args.insert(args.end(), options.begin(), options.end());
    if (!accelerate) args.push_back("-u");
    Render r{box.run(args), ""};
    r.picture = box.read(accelerate ? "fast.tga" : "plain.tga");
    return r;
}

// Renders with and without the structure and checks that nothing differs.
void expect_same_render(const Sandbox& box, const std::string& scene,
                        const std::vector<std::string>& options, Render* plain_out = nullptr,
                        Render* fast_out = nullptr) {
    Render plain = render(box, scene, options, false);
    Render fast = render(box, scene, options, true);
    // ASSERT_EQ leaves only this helper, not the test that called it. plain_out and fast_out then
    // stay as the caller made them, and the test goes on with empty reports.
    ASSERT_EQ(plain.result.status, fast.result.status) << fast.result.out;
    // Two empty pictures would compare equal, so the plain one must first be shown to hold
    // something. The comparison itself sits in EXPECT_TRUE so that a failure prints a short note
    // and not two binary files.
    EXPECT_FALSE(plain.picture.empty());
    EXPECT_TRUE(plain.picture == fast.picture) << "pictures differ";
    EXPECT_EQ(first_difference(plain.result.out, fast.result.out), "");
    EXPECT_EQ(plain.result.err, fast.result.err);
    if (plain_out) *plain_out = plain;
    if (fast_out) *fast_out = fast;
}

// ---- The example scenes ----

struct Scene_Case {
    const char* scene;
    std::vector<std::string> options;
};

// GoogleTest finds this function through the namespace of Scene_Case, so the two must stay
// together. It prints a case as, for instance, example.data -w64 -h48 +a0.2, and the scalar test
// below uses the same text for its trace.
void PrintTo(const Scene_Case& c, std::ostream* os) {
    *os << c.scene;
    for (const std::string& o : c.options) *os << " " << o;
}

class AccelSceneFiles : public testing::TestWithParam<Scene_Case> {};

TEST_P(AccelSceneFiles, SamePictureAndReport) {
    const Scene_Case& c = GetParam();
    Sandbox box;
    box.write(c.scene, scene_file(c.scene));
    // The image is put beside the scene in each case, so an entry of the table can use it without
    // saying so.
    box.write("tile.gif", scene_file("tile.gif"));
    expect_same_render(box, c.scene, c.options);
}

// No name function is given, so GoogleTest numbers the cases from 0 in table order. An entry put
// in the middle renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(E2E, AccelSceneFiles,
                         testing::Values(Scene_Case{"example.data", {"-w64", "-h48"}},
                                         Scene_Case{"example.data", {"-w64", "-h48", "+a0.2"}},
                                         Scene_Case{"shapes.data", {"-w64", "-h48"}},
                                         Scene_Case{"shapes.data", {"-w64", "-h48", "+a0.2"}},
                                         Scene_Case{"materials.data", {"-w64", "-h48", "+a0.2"}},
                                         Scene_Case{"materials.data", {"-w64", "-h48", "-q5"}},
                                         Scene_Case{"imagemap.data", {"-w64", "-h48", "+a0.2"}}));

// ---- Small scenes made for the purpose ----

const char* kViewPoint =
    "VIEW_POINT LOCATION <0 4 -10> DIRECTION <0 0 1> UP <0 1 0> RIGHT <1.333 0 0> LOOK_AT <0 1 0> "
    "END_VIEW_POINT\n";

// A light is an ordinary object, a sphere of radius 0.05 at the origin that is then moved to x y
// z, so it also adds one sphere to the scene. The fixed text takes a little over 100 characters
// and %g at most 13 for each number, which fits the buffer.
std::string light(double x, double y, double z) {
    char s[200];
    std::snprintf(
        s, sizeof s,
        "OBJECT SPHERE <0 0 0> 0.05 END_SPHERE TRANSLATE <%g %g %g> COLOUR RED 1 GREEN 1 BLUE 1 "
        "LIGHT_SOURCE END_OBJECT\n",
        x, y, z);
    return s;
}

// The three remainders together repeat only after 3 * 5 * 7 = 105, so the indexes 0 to 104 all
// give different colours. colour(0) is black and colour(1) is 0.5 0.25 0.166667. The index must
// not be negative, since % would then give negative colours.
std::string colour(int i) {
    char s[100];
    std::snprintf(s, sizeof s, "COLOUR RED %g GREEN %g BLUE %g", (i % 3) / 2.0, (i % 5) / 4.0,
                  (i % 7) / 6.0);
    return s;
}

// Objects that meet at exactly equal depths: the same sphere many times over,
// coplanar triangles that overlap, a plane through them, touching balls.
std::string equal_depth_scene() {
    std::string s = kViewPoint + light(-5, 10, -5);
    // The copies share centre and radius and differ only in colour, so the colour seen tells which
    // copy was chosen.
    for (int i = 0; i < 12; ++i)
        s += "OBJECT SPHERE <-2 1 0> 1 END_SPHERE " + colour(i) + " END_OBJECT\n";
    // This plane lies at z = 2 like the triangles after it and comes before them in the list. The
    // triangles slide right by 0.2 at the base: the first covers x from 0 to 3 and the last from
    // 2.2 to 5.2, so all of them overlap just above the floor between 2.2 and 3.
    s += "OBJECT PLANE <0 0 1> 2 END_PLANE COLOUR RED 0.3 GREEN 0.3 BLUE 0.3 END_OBJECT\n";
    for (int i = 0; i < 12; ++i) {
        char t[300];
        std::snprintf(t, sizeof t,
                      "OBJECT TRIANGLE <%g 0 2> <%g 3 2> <%g 0 2> END_TRIANGLE %s END_OBJECT\n",
                      0.2 * i, 1.0 + 0.1 * i, 3.0 + 0.2 * i, colour(i + 3).c_str());
        s += t;
    }
    s += "OBJECT PLANE <0 1 0> 0 END_PLANE COLOUR GREEN 0.5 END_OBJECT\n";
    // Balls of radius 0.5 stand one unit apart, at x from -4 to 3. Neighbours therefore touch in
    // one point, the first two at x = -3.5, and with centres at y = 0.5 they also touch the floor
    // plane.
    for (int i = 0; i < 8; ++i) {
        char b[300];
        std::snprintf(b, sizeof b, "OBJECT SPHERE <%g 0.5 -2> 0.5 END_SPHERE %s END_OBJECT\n",
                      -4.0 + i, colour(i).c_str());
        s += b;
        s += b;  // twice: the same ball at the same depths, another colour would not tell
        // The third copy does tell: it has the same depths but the next colour, so choosing it
        // over the two before it changes the picture.
        std::snprintf(b, sizeof b, "OBJECT SPHERE <%g 0.5 -2> 0.5 END_SPHERE %s END_OBJECT\n",
                      -4.0 + i, colour(i + 1).c_str());
        s += b;
    }
    return s;
}

// No colour is checked here. The plain loop's choice among equal depths is the reference, and the
// structure has to arrive at the same object whatever order it visits them in.
TEST(AccelScenes, EqualDepthsKeepTheEarlierObject) {
    Sandbox box;
    box.write("ties.data", equal_depth_scene());
    Render plain, fast;
    expect_same_render(box, "ties.data", {"-w80", "-h60"}, &plain, &fast);
    // The first of the twelve coloured copies wins: colour(0) is black, so
    // a later copy showing through would light the ball.
    expect_same_render(box, "ties.data", {"-w80", "-h60", "+a0.1"});
}

// Transparent shapes between the floor and the light, listed out of their
// order along the light rays; their colour map has a gap, so filtering
// prints "No colour for value" in the order the filters run.
std::string transparent_scene(bool second_light = true) {
    std::string s = kViewPoint;
    s += "DECLARE Glassy = TEXTURE BOZO SCALE <0.3 0.3 0.3> COLOUR_MAP "
         "[0.0 0.3 COLOUR RED 1 GREEN 0.8 ALPHA 0.6 COLOUR GREEN 1 BLUE 0.5 ALPHA 0.9] "
         "[0.6 1.0 COLOUR BLUE 1 RED 0.4 ALPHA 0.4 COLOUR RED 1 GREEN 1 BLUE 1 ALPHA 0.7] "
         "END_COLOUR_MAP "
         "END_TEXTURE\n";
    s += "OBJECT PLANE <0 1 0> 0 END_PLANE COLOUR RED 1 GREEN 1 BLUE 1 END_OBJECT\n";
    // Going up from the floor, the heights 0.8, 1.2, 2.2, 3, 4.5, 5.5 belong to list places 6, 2,
    // 4, 1, 3, 5, so the order along a light ray is not the list order. Seen from above,
    // neighbouring centres are 0.5 apart (0.4 in x, 0.3 in z) and the radius is 0.7, so one ray
    // can cross several.
    const double heights[] = {3.0, 1.2, 4.5, 2.2, 5.5, 0.8};
    for (int i = 0; i < 6; ++i) {
        char b[300];
        std::snprintf(
            b, sizeof b,
            "OBJECT SPHERE <%g %g %g> 0.7 END_SPHERE TEXTURE Glassy END_TEXTURE END_OBJECT\n",
            -1.0 + 0.4 * i, heights[i], 0.3 * i);
        s += b;
    }
    s += "OBJECT TRIANGLE <-3 2.5 -1> <3 2.7 -1> <0 2.6 3> END_TRIANGLE COLOUR RED 0.5 GREEN 0.5 "
         "ALPHA 0.5 "
         "END_OBJECT\n";
    s += "OBJECT SPHERE <2.5 1 0> 0.8 END_SPHERE COLOUR RED 0.9 END_OBJECT\n";  // an opaque one too
    s += light(0, 9, 0.5);
    // This ball hangs straight below the light at y = 9 and reaches up to 8.1. It is the
    // transparent shape nearest to that light, yet the last one in the list.
    s += "OBJECT SPHERE <0 7.5 0.5> 0.6 END_SPHERE TEXTURE Glassy END_TEXTURE END_OBJECT\n";
    if (second_light) s += light(4, 8, -3);
    return s;
}

TEST(AccelScenes, TransparentObjectsFilterTheLightInListOrder) {
    Sandbox box;
    box.write("glass.data", transparent_scene());
    Render plain, fast;
    expect_same_render(box, "glass.data", {"-w48", "-h36"}, &plain, &fast);
    // Equal reports say nothing about filter order unless the message was printed at all, so its
    // presence is checked too.
    EXPECT_NE(plain.result.out.find("No colour for value"), std::string::npos);
    EXPECT_NE(plain.result.out.find("Blocking Objects Found:"), std::string::npos);
}

// One light: neighbouring pixels' shadow tests are gathered together, on one
// thread and on several, and must still filter in list order.
TEST(AccelScenes, OneLightThroughTransparentObjects) {
    Sandbox box;
    box.write("glass.data", transparent_scene(false));
    // The width of 47 is prime, so pixels gathered in groups of any fixed size from 2 to 46 leave
    // a remainder at the end of a line. Both rounds reuse the sandbox and overwrite its pictures,
    // which is fine because the helper compares them before it returns.
    for (const char* threads : {"+j1", "+j3"}) {
        SCOPED_TRACE(threads);
        Render plain;
        expect_same_render(box, "glass.data", {"-w47", "-h36", threads}, &plain);
        EXPECT_NE(plain.result.out.find("No colour for value"), std::string::npos);
    }
}

// Every kind of shape and combination, reflection, refraction and fog.
const char* kMixedScene =
    "VIEW_POINT LOCATION <0 3 -9> DIRECTION <0 0 1> UP <0 1 0> RIGHT <1.333 0 0> LOOK_AT <0 1 0> "
    "END_VIEW_POINT\n"
    "FOG COLOUR RED 0.2 GREEN 0.2 BLUE 0.3 60 END_FOG\n"
    "OBJECT SPHERE <0 0 0> 0.1 END_SPHERE TRANSLATE <-4 8 -6> COLOUR RED 1 GREEN 1 BLUE 1 "
    "LIGHT_SOURCE END_OBJECT\n"
    "OBJECT PLANE <0 1 0> -0.5 END_PLANE TEXTURE CHECKER COLOUR RED 1 COLOUR BLUE 1 END_TEXTURE "
    "END_OBJECT\n"
    "OBJECT DIFFERENCE INTERSECTION PLANE <1 0 0> 1 END_PLANE PLANE <-1 0 0> 1 END_PLANE "
    "PLANE <0 1 0> 1 END_PLANE PLANE <0 -1 0> 1 END_PLANE PLANE <0 0 1> 1 END_PLANE PLANE <0 0 -1> "
    "1 END_PLANE "
    "END_INTERSECTION SPHERE <0 0 0> 1.3 END_SPHERE END_DIFFERENCE TRANSLATE <-2.5 0.6 1> "
    "COLOUR RED 0.8 GREEN 0.6 REFLECTION 0.4 END_OBJECT\n"
    "OBJECT INTERSECTION QUADRIC <1 0 1> <0 0 0> <0 0 0> -0.5 END_QUADRIC PLANE <0 1 0> 2 "
    "END_PLANE "
    "PLANE <0 -1 0> 0.5 END_PLANE END_INTERSECTION TRANSLATE <2.5 0 1> COLOUR GREEN 0.7 BLUE 0.3 "
    "END_OBJECT\n"
    "OBJECT QUADRIC <1 1 1> <0 0 0> <0 0 0> -0.3 END_QUADRIC SCALE <1 0.5 1> TRANSLATE <0 0.2 -2> "
    "COLOUR RED 0.9 BLUE 0.9 BOUNDED_BY SPHERE <0 0.2 -2> 0.7 END_SPHERE END_BOUND END_OBJECT\n"
    "OBJECT SPHERE <0 1 1> 1 END_SPHERE COLOUR RED 0.9 GREEN 0.9 BLUE 0.9 ALPHA 0.8 REFRACTION 1 "
    "IOR 1.5 END_OBJECT\n"
    "OBJECT SPHERE <0 0 0> 30 END_SPHERE INVERSE COLOUR RED 0.1 GREEN 0.1 BLUE 0.2 END_OBJECT\n"
    "OBJECT SPHERE <1.2 2.5 0> 1 END_SPHERE COLOUR RED 1 BOUNDED_BY SPHERE <1.2 2.5 0> 0.4 "
    "END_SPHERE END_BOUND "
    "END_OBJECT\n"
    "COMPOSITE\n"
    "  OBJECT SMOOTH_TRIANGLE <-1 0 3> <0 1 -0.3> <1 0 3> <0.3 1 0> <0 1.5 3.5> <-0.3 1 0> "
    "END_TRIANGLE "
    "COLOUR BLUE 1 PHONG 0.5 END_OBJECT\n"
    "  OBJECT TRIANGLE <-1 0 3.2> <1 0 3.2> <0 -1 3.2> END_TRIANGLE COLOUR GREEN 1 END_OBJECT\n"
    "  OBJECT UNION SPHERE <-1 2.5 3> 0.5 END_SPHERE SPHERE <-0.4 2.7 3> 0.4 END_SPHERE END_UNION "
    "COLOUR RED 0.4 GREEN 1 REFLECTION 0.5 END_OBJECT\n"
    "  BOUNDED_BY SPHERE <0 1 3> 2.5 END_SPHERE END_BOUND\n"
    "  TRANSLATE <0 0 1>\n"
    "END_COMPOSITE\n"
    "COMPOSITE\n"
    "  OBJECT PLANE <0 0 -1> -12 END_PLANE COLOUR RED 0.2 GREEN 0.4 END_OBJECT\n"
    "  OBJECT TRIANGLE <-4 0 5> <-3 3 5> <-2 0 5> END_TRIANGLE INVERSE COLOUR RED 0.6 GREEN 0.3 "
    "END_OBJECT\n"
    "END_COMPOSITE\n";

// Among the shapes is a ball of radius 1 whose bound has a radius of only 0.4. Rays that meet the
// ball but miss its bound show whether the bound is still asked first. The second run lowers q
// from its default of 9 to 3.
TEST(AccelScenes, EveryKindOfShapeAndRay) {
    Sandbox box;
    box.write("mixed.data", kMixedScene);
    expect_same_render(box, "mixed.data", {"-w64", "-h48", "+a0.2"});
    expect_same_render(box, "mixed.data", {"-w64", "-h48", "-q3"});
}

// A terrain of thousands of triangles.
std::string mesh_scene(int n) {
    std::string s =
        "VIEW_POINT LOCATION <0 8 -14> DIRECTION <0 0 1> UP <0 1 0> RIGHT <1.333 0 0> LOOK_AT <0 0 "
        "0> "
        "END_VIEW_POINT\n";
    s += light(-6, 15, -8);
    auto height = [](double x, double z) { return std::sin(0.6 * x) * std::cos(0.5 * z); };
    const double L = 8.0;
    // Maps grid indexes 0 to n onto -8 to 8; with n = 4, index 1 gives -8 + 16 / 4 = -4. L is a
    // double, so the division keeps its fraction. Triangles that share a corner get it from the
    // same call and so the same digits, which leaves no cracks between them.
    auto at = [&](int i, int j) {
        const double x = -L + 2 * L * i / n, z = -L + 2 * L * j / n;
        char p[100];
        std::snprintf(p, sizeof p, "<%.5f %.5f %.5f>", x, height(x, z), z);
        return std::string(p);
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // A grid cell is cut along the diagonal from (i, j) to (i + 1, j + 1), and both halves
            // list their corners in the same turning sense. A grid of n by n cells gives 2 * n * n
            // triangles: 32 for n = 4, 1800 for n = 30.
            s += "OBJECT TRIANGLE " + at(i, j) + " " + at(i + 1, j) + " " + at(i + 1, j + 1) +
                 " END_TRIANGLE COLOUR RED 0.6 GREEN 0.8 BLUE 0.4 END_OBJECT\n";
            s += "OBJECT TRIANGLE " + at(i, j) + " " + at(i + 1, j + 1) + " " + at(i, j + 1) +
                 " END_TRIANGLE COLOUR RED 0.8 GREEN 0.6 BLUE 0.4 END_OBJECT\n";
        }
    return s;
}

// Every triangle is counted as tested by every ray, as the loop tests it,
// though the structure asks only the few near the ray.
TEST(AccelScenes, MeshCountsEveryTriangleTest) {
    Sandbox box;
    box.write("mesh.data", mesh_scene(45));  // 4050 triangles
    Render plain, fast;
    expect_same_render(box, "mesh.data", {"-w40", "-h30"}, &plain, &fast);
    const auto [plain_tests, plain_hits] = test_counter(plain.result.out, "Triangle");
    const auto [fast_tests, fast_hits] = test_counter(fast.result.out, "Triangle");
    // One primary ray for each of the 1200 pixels against 4050 triangles makes 4860000 tests. It
    // is a lower bound because shadow rays may add more.
    EXPECT_GE(plain_tests, 4050L * 40 * 30);
    EXPECT_EQ(fast_tests, plain_tests);
    EXPECT_GT(plain_hits, 0);
    EXPECT_EQ(fast_hits, plain_hits);
}

TEST(AccelScenes, TheFlagChangesNoByte) {
    Sandbox box;
    box.write("mesh.data", mesh_scene(4));
    // No u word at all, to show that leaving it out means the same as +u. The three runs name
    // different output files, and their reports can match only because that name is not echoed.
    Trace_Result on = box.run({"+t", "-imesh.data", "-w8", "-h6", "-oa.tga"});
    Trace_Result minus = box.run({"+t", "-imesh.data", "-w8", "-h6", "-ob.tga", "-u"});
    Trace_Result plus = box.run({"+t", "-imesh.data", "-w8", "-h6", "-oc.tga", "+u"});
    EXPECT_EQ(on.out, minus.out);  // counters included
    EXPECT_EQ(on.out, plus.out);
    EXPECT_EQ(box.read("a.tga"), box.read("b.tga"));
    EXPECT_EQ(box.read("a.tga"), box.read("c.tga"));
    // The echo line does not show u.
    EXPECT_NE(
        on.out.find("Options in effect: -d -v -f -p +t -x -a -q9 -w8 -h6 -s0 -e6 -imesh.data \n"),
        std::string::npos)
        << on.out;
}

// ---- The scalar box tests ----

// trace-scalar-accel is the same program with the walks' box tests in plain
// floats rather than SSE2 lanes. Every byte of its renders, the
// intersection-test counters included, must be the packed road's.
struct Run_Files {
    int status = -1;
    std::string out, err, picture;
};

// Goes through the shell because the binary is a parameter. Only its path is quoted, so tag, scene
// and options must be free of spaces and shell characters. The tag names the picture and both
// captured streams, which keeps the results of the two programs apart in one sandbox.
Run_Files run_accelerated(const Sandbox& box, const char* binary, const std::string& tag,
                          const std::string& scene, const std::vector<std::string>& options) {
    std::string command = std::string("'") + binary + "' +t +u -i" + scene + " -o" + tag + ".tga";
    for (const std::string& o : options) command += " " + o;
    command += " > " + tag + ".out 2> " + tag + ".err";
    Run_Files r;
    r.status = run_shell(box, command);
    r.out = box.read(tag + ".out");
    r.err = box.read(tag + ".err");
    r.picture = box.read(tag + ".tga");
    return r;
}

// The cases share one sandbox, and each overwrites the packed and scalar files of the case before.
// Run_Files holds copies of the contents, so the comparison does not depend on the files staying
// there.
TEST(AccelScenes, ScalarBoxTestsGiveEveryByteOfThePackedOnes) {
    Sandbox box;
    for (const char* name : {"example.data", "shapes.data", "materials.data", "tile.gif"})
        box.write(name, scene_file(name));
    box.write("mixed.data", kMixedScene);
    box.write("glass.data", transparent_scene());
    box.write("glass1.data", transparent_scene(false));
    box.write("ties.data", equal_depth_scene());
    box.write("mesh.data", mesh_scene(30));
    const Scene_Case cases[] = {
        {"example.data", {"-w64", "-h48", "+a0.2"}},
        {"shapes.data", {"-w64", "-h48"}},
        {"materials.data", {"-w64", "-h48", "+a0.2"}},
        {"mixed.data", {"-w64", "-h48", "+a0.2"}},
        {"glass.data", {"-w48", "-h36"}},
        {"glass1.data", {"-w47", "-h36", "+j3"}},
        {"ties.data", {"-w80", "-h60", "+a0.1"}},
        {"mesh.data", {"-w80", "-h60"}},
        {"mesh.data", {"-w61", "-h40", "+j3", "+a0.1"}},
    };
    for (const Scene_Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const Run_Files packed = run_accelerated(box, TRACE_BINARY, "packed", c.scene, c.options);
        const Run_Files scalar =
            run_accelerated(box, TRACE_SCALAR_ACCEL_BINARY, "scalar", c.scene, c.options);
        // Success is asked of the packed run first. The equality after it then asks the same of
        // the scalar run, so two runs failing alike cannot pass.
        EXPECT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.status, scalar.status);
        EXPECT_FALSE(packed.picture.empty());
        EXPECT_TRUE(packed.picture == scalar.picture) << "pictures differ";
        EXPECT_EQ(first_difference(packed.out, scalar.out), "");
        EXPECT_EQ(packed.err, scalar.err);
    }
}

}  // namespace
