// `trace` on every example scene and on small scenes of its own, serial (+j1)
// and on 2, 3 and 8 threads: the picture, the token and symbol files, what
// it prints (verbose lines, messages raised while tracing, the statistics)
// and the exit status are the same to the byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_trace.h"

namespace {

const char* const LIGHT = R"(
OBJECT
    SPHERE <0.0 0.0 0.0> 0.1 END_SPHERE
    TRANSLATE <-5.0 5.0 -8.0>
    COLOUR RED 1.0 GREEN 1.0 BLUE 1.0
    LIGHT_SOURCE
END_OBJECT
)";

const char* const CAMERA = R"(
VIEW_POINT
    LOCATION <0.0 0.0 -10.0>
    DIRECTION <0.0 0.0 2.0>
    UP <0.0 1.0 0.0>
    RIGHT <1.333 0.0 0.0>
END_VIEW_POINT
)";

// A colour map with a gap: the middle of the sphere prints "No colour for value".
std::string gap_scene() {
    return std::string(CAMERA) + R"(
OBJECT
    SPHERE <0.0 0.0 0.0> 1.5 END_SPHERE
    TEXTURE
        GRADIENT <1.0 0.0 0.0>
        COLOUR_MAP
            [0.0 0.3 COLOUR RED 1.0 COLOUR RED 1.0]
            [0.7 1.0 COLOUR BLUE 1.0 COLOUR BLUE 1.0]
        END_COLOUR_MAP
    END_TEXTURE
END_OBJECT
)" + LIGHT;
}

// Randomness draws from one sequence in pixel order: rendered serially.
std::string random_scene() {
    return std::string(CAMERA) + R"(
OBJECT
    SPHERE <0.0 0.0 0.0> 1.5 END_SPHERE
    COLOUR RED 0.8 GREEN 0.6 BLUE 0.2
    TEXTURE 0.6 END_TEXTURE
END_OBJECT
OBJECT
    PLANE <0.0 1.0 0.0> -1.5 END_PLANE
    COLOUR RED 0.3 GREEN 0.8 BLUE 0.3
END_OBJECT
)" + LIGHT;
}

// Six nested refracting spheres: the run ends in the middle of the picture
// with "Too many nested refracting objects".
std::string nested_scene() {
    std::string s = CAMERA;
    for (int r = 6; r >= 1; r--)
        s += "OBJECT SPHERE <0.0 0.0 0.0> " + std::to_string(r * 0.4) +
             " END_SPHERE COLOUR RED 0.5 GREEN 0.5 BLUE 0.9 TEXTURE REFRACTION 1.0 IOR 1.2 "
             "END_TEXTURE "
             "END_OBJECT\n";
    return s + LIGHT;
}

// Every kind of shape, bounded and unbounded, in a composite and in CSG.
std::string shapes_scene() {
    return std::string(CAMERA) + R"(
COMPOSITE
    OBJECT
        UNION
            SPHERE <-1.0 0.0 0.0> 0.8 END_SPHERE
            QUADRIC <1.0 0.0 1.0> <0.0 0.0 0.0> <0.0 0.0 0.0> -0.25 END_QUADRIC
        END_UNION
        BOUNDED_BY SPHERE <0.0 0.0 0.0> 2.5 END_SPHERE END_BOUND
        COLOUR RED 0.9 GREEN 0.3 BLUE 0.3
        REFLECTION 0.4
    END_OBJECT
    OBJECT
        TRIANGLE <0.5 -1.0 0.0> <2.0 -1.0 0.0> <1.2 1.0 -0.5> END_TRIANGLE
        COLOUR RED 0.2 GREEN 0.9 BLUE 0.3
    END_OBJECT
    BOUNDED_BY SPHERE <0.0 0.0 0.0> 3.0 END_SPHERE END_BOUND
END_COMPOSITE
OBJECT
    PLANE <0.0 1.0 0.0> -1.2 END_PLANE
    TEXTURE CHECKER COLOUR RED 1.0 GREEN 1.0 BLUE 1.0 COLOUR RED 0.1 GREEN 0.1 BLUE 0.1 END_TEXTURE
END_OBJECT
)" + LIGHT;
}

// Bounded shapes seen first in mid-picture: what their ray tests keep for the
// view point is stored before any thread starts, never by the first to come.
std::string bounded_scene() {
    return std::string(CAMERA) + R"(
OBJECT SPHERE <-1.0 1.0 0.0> 0.5 END_SPHERE BOUNDED_BY SPHERE <-1.0 1.0 0.0> 0.6 END_SPHERE END_BOUND
    COLOUR RED 1.0 END_OBJECT
OBJECT PLANE <0.0 1.0 0.0> -2.0 END_PLANE
    BOUNDED_BY SPHERE <1.0 -1.0 0.0> 1.2 END_SPHERE END_BOUND COLOUR GREEN 1.0 END_OBJECT
OBJECT QUADRIC <1.0 1.0 1.0> <0.0 0.0 0.0> <0.0 0.0 0.0> -0.25 END_QUADRIC TRANSLATE <1.0 1.0 0.0>
    BOUNDED_BY SPHERE <1.0 1.0 0.0> 0.6 END_SPHERE END_BOUND COLOUR BLUE 1.0 END_OBJECT
OBJECT TRIANGLE <-2.0 -2.0 0.0> <-0.5 -2.0 0.0> <-1.2 -0.5 0.0> END_TRIANGLE
    BOUNDED_BY SPHERE <-1.2 -1.4 0.0> 1.0 END_SPHERE END_BOUND COLOUR RED 1.0 GREEN 1.0 END_OBJECT
)" + LIGHT;
}

std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(TRACE_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Scene_Case {
    std::string name;
    std::string text;
    std::vector<std::string> extra_options;
};

std::vector<Scene_Case> scene_cases() {
    std::vector<Scene_Case> cases;
    for (const char* name : {"example", "shapes", "materials", "imagemap"})
        cases.push_back({name, read_source(std::string("scenes/") + name + ".data"), {}});
    cases.push_back({"gap", gap_scene(), {}});
    cases.push_back({"random", random_scene(), {}});
    cases.push_back({"nested", nested_scene(), {}});
    cases.push_back({"kinds", shapes_scene(), {}});
    cases.push_back({"bounded", bounded_scene(), {}});
    cases.push_back({"kinds_lines_7_to_30", shapes_scene(), {"-s7", "-e30"}});
    cases.push_back({"gap_quality_5", gap_scene(), {"-q5"}});
    return cases;
}

void PrintTo(const Scene_Case& scene, std::ostream* os) { *os << scene.name; }

struct Run_Bytes {
    Trace_Result result;
    std::string picture, tokens, symbols;
};

Run_Bytes render(const Sandbox& box, const Scene_Case& scene,
                 const std::vector<std::string>& options) {
    std::vector<std::string> args = {"+v", "-w64", "-h48", "-iscene.data", "-opicture"};
    args.insert(args.end(), scene.extra_options.begin(), scene.extra_options.end());
    args.insert(args.end(), options.begin(), options.end());
    std::filesystem::remove(box.path("picture"));
    Run_Bytes bytes{box.run(args), box.read("picture"), box.read("Token.data"),
                    box.read("Symbols.data")};
    return bytes;
}

class ThreadsIdentityTest : public testing::TestWithParam<Scene_Case> {};

TEST_P(ThreadsIdentityTest, EveryThreadCountGivesTheSerialBytes) {
    const Scene_Case& scene = GetParam();
    ASSERT_FALSE(scene.text.empty()) << scene.name;
    Sandbox box;
    box.write("scene.data", scene.text);
    box.write("tile.gif", read_source("scenes/tile.gif"));
    for (const char* format : {"+t", "+f"}) {
        for (const char* antialias : {"-a", "+a0.3"}) {
            // With the acceleration structure too: the threads share it.
            for (const char* accel : {"-u", "+u"}) {
                const Run_Bytes serial = render(box, scene, {format, antialias, accel, "+j1"});
                ASSERT_NE(serial.result.out.find("Tracing..."), std::string::npos)
                    << serial.result.out;
                for (const char* threads : {"+j2", "-j3", "+j8"}) {
                    const Run_Bytes threaded =
                        render(box, scene, {format, antialias, accel, threads});
                    const std::string what =
                        scene.name + " " + format + " " + antialias + " " + accel + " " + threads;
                    EXPECT_EQ(threaded.result.status, serial.result.status) << what;
                    EXPECT_EQ(threaded.result.out, serial.result.out) << what;
                    EXPECT_EQ(threaded.result.err, serial.result.err) << what;
                    EXPECT_TRUE(threaded.picture == serial.picture) << what;
                    EXPECT_TRUE(threaded.tokens == serial.tokens) << what;
                    EXPECT_TRUE(threaded.symbols == serial.symbols) << what;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadsIdentityTest, testing::ValuesIn(scene_cases()),
                         [](const testing::TestParamInfo<Scene_Case>& info) {
                             return info.param.name;
                         });

// The scenes above do what they are here for: messages while tracing, an
// error in mid-picture, and a default run (no j) on every thread.
TEST(ThreadsIdentity, TheSmallScenesShowWhatTheyTest) {
    Sandbox box;
    box.write("scene.data", gap_scene());
    Trace_Result gap = box.run({"+v", "+t", "-w64", "-h48", "-iscene.data", "-opicture"});
    EXPECT_EQ(gap.status, 0);
    EXPECT_NE(gap.out.find("No colour for value: "), std::string::npos);
    EXPECT_NE(gap.out.find(
                  "Options in effect: -d +v -f -p +t -x -a -q9 -w64 -h48 -s0 -e48 -iscene.data \n"),
              std::string::npos)
        << gap.out;

    box.write("scene.data", nested_scene());
    Trace_Result nested = box.run({"+v", "+t", "-w64", "-h48", "-iscene.data", "-opicture", "+j4"});
    EXPECT_EQ(nested.status, 0);
    EXPECT_NE(nested.out.find("Too many nested refracting objects\n"), std::string::npos);
    EXPECT_EQ(nested.out.find("Statistics"), std::string::npos);
}

}  // namespace
