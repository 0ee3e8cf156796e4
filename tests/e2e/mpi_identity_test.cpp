// `mpirun -np N trace` on one machine: for 1, 2 and 4 ranks the picture,
// "Token.data", "Symbols.data", standard output and the exit status are
// those of one process, with and without antialiasing, in both formats;
// the other ranks leave nothing in the working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/run_trace.h"

namespace {

// The program mpirun starts: trace-mpi, the MPI build of trace.
#ifdef TRACE_MPI_BINARY
const char* const MPI_BINARY = TRACE_MPI_BINARY;
#else
const char* const MPI_BINARY = TRACE_BINARY;
#endif

std::string read_source(const std::string& name) {
    std::ifstream in(std::string(TRACE_SOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool have_mpi() {
#if TRACE_MPI_BUILT
    return std::system("command -v mpirun >/dev/null 2>&1") == 0;
#else
    return false;
#endif
}

// Open MPI keeps memory to the end of the process: a sanitizer build checks
// leaks of the one-process runs only.
std::string mpirun(int ranks) {
    std::string cmd =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" mpirun --oversubscribe ";
    if (geteuid() == 0) cmd += "--allow-run-as-root ";
    return cmd + "-np " + std::to_string(ranks) + " ";
}

struct Outcome {
    int status;
    std::string out, picture, tokens, symbols;
    std::set<std::string> files;
};

std::string quote(const std::string& s) { return "'" + s + "'"; }

Outcome run(const Sandbox& box, int ranks, const std::string& options) {
    for (const char* f : {"picture", "Token.data", "Symbols.data", ".out", ".err"})
        std::filesystem::remove(box.path(f));
    const std::string trace =
        quote(ranks > 0 ? MPI_BINARY : TRACE_BINARY) + " " + options + " -iscene.data -opicture";
    const std::string cmd =
        (ranks > 0 ? mpirun(ranks) : std::string()) + trace + " >.out 2>.err </dev/null";
    Outcome o;
    o.status = run_shell(box, cmd);
    o.out = box.read(".out");
    // A job that never reached the program (not even its banner) is one the
    // launcher failed to start, as it may on a loaded machine: it is started
    // once more, and what the launcher said is kept in the test's log.
    if (ranks > 0 && o.status != 0 && o.out.empty()) {
        std::fprintf(stderr, "mpirun started nothing (status %d), once more:\n%s\n", o.status,
                     box.read(".err").c_str());
        o.status = run_shell(box, cmd);
        o.out = box.read(".out");
    }
    std::filesystem::remove(box.path(".err"));
    o.picture = box.read("picture");
    o.tokens = box.read("Token.data");
    o.symbols = box.read("Symbols.data");
    for (const auto& e : std::filesystem::directory_iterator(box.dir()))
        o.files.insert(e.path().filename());
    return o;
}

const char* const NESTED_END = R"(
VIEW_POINT LOCATION <0.0 0.0 -10.0> DIRECTION <0.0 0.0 2.0> UP <0.0 1.0 0.0> RIGHT <1.333 0.0 0.0>
END_VIEW_POINT
OBJECT SPHERE <0.0 0.0 0.0> 0.1 END_SPHERE TRANSLATE <-5.0 5.0 -8.0> COLOUR RED 1.0 GREEN 1.0 BLUE 1.0
LIGHT_SOURCE END_OBJECT
)";

std::string nested_scene() {
    std::string s = NESTED_END;
    for (int r = 6; r >= 1; r--)
        s += "OBJECT SPHERE <0.0 0.0 0.0> " + std::to_string(r * 0.4) +
             " END_SPHERE COLOUR RED 0.5 GREEN 0.5 BLUE 0.9 TEXTURE REFRACTION 1.0 IOR 1.2 "
             "END_TEXTURE END_OBJECT\n";
    return s;
}

struct Scene_Case {
    const char* name;
    std::string text;
};

class MpiIdentityTest : public testing::TestWithParam<int> {};

TEST_P(MpiIdentityTest, RanksGiveTheBytesOfOneProcess) {
    if (!have_mpi()) GTEST_SKIP() << "no mpirun, or trace built without MPI";
    const Scene_Case scenes[] = {{"shapes", read_source("scenes/shapes.data")},
                                 {"example", read_source("scenes/example.data")},
                                 {"nested", nested_scene()},
                                 {"bad", "OBJECT SPHERE <0.0 0.0> END_OBJECT\n"}};
    const int ranks = GetParam();
    Sandbox box;
    for (const Scene_Case& scene : scenes) {
        box.write("scene.data", scene.text);
        for (const char* format : {"+t", "+f -t"})
            for (const char* aa : {"-a", "+a0.2"}) {
                const std::string options = std::string("+v -w48 -h40 ") + format + " " + aa;
                // The one process takes the plain loop, the ranks the
                // structure: neither shows in a byte.
                const Outcome one = run(box, 0, options + " -u");
                const Outcome many = run(box, ranks, options);
                const std::string what = std::string(scene.name) + " " + options;
                EXPECT_EQ(many.status, one.status) << what;
                EXPECT_EQ(many.out, one.out) << what;
                EXPECT_TRUE(many.picture == one.picture) << what;
                EXPECT_EQ(many.tokens, one.tokens) << what;
                EXPECT_EQ(many.symbols, one.symbols) << what;
                EXPECT_EQ(many.files, one.files) << what;
                if (scene.name == std::string("shapes")) {
                    EXPECT_FALSE(one.picture.empty());
                }
            }
    }
}

// A rank killed in mid-render ends the job (mpirun says which rank died, on
// standard error, and the status is not 0); the picture so far holds whole lines.
// The plain loop (-u) keeps the render slow enough to be cut.
TEST(MpiRankLoss, AKilledRankEndsTheRunWithWholeLines) {
    if (!have_mpi()) GTEST_SKIP() << "no mpirun, or trace built without MPI";
    Sandbox box;
    box.write("scene.data", read_source("scenes/shapes.data"));
    box.write(
        "kill.sh",
        "m=$!\n"
        "for i in $(seq 400); do\n"
        "  [ \"$(stat -c %s picture 2>/dev/null || echo 0)\" -gt 20000 ] && break; sleep 0.05\n"
        "done\n"
        "for p in $(pgrep -P $m); do\n"
        "  tr '\\0' '\\n' </proc/$p/environ | grep -qx OMPI_COMM_WORLD_RANK=1 && kill -9 $p\n"
        "done\n"
        "wait $m; echo $?\n");
    std::string out;
    run_shell(
        box,
        "(" + mpirun(3) + quote(MPI_BINARY) +
            " +t +j1 -u -w400 -h300 -iscene.data -opicture >.out 2>.err </dev/null & . ./kill.sh)",
        &out);
    EXPECT_NE(out, "0\n");
    EXPECT_NE(box.read(".err").find("exited on signal 9"), std::string::npos) << box.read(".err");
    const std::string picture = box.read("picture");
    ASSERT_GE(picture.size(), 18u);
    EXPECT_EQ((picture.size() - 18) % (400 * 3), 0u);
    EXPECT_LT(picture.size(), 18u + 400 * 3 * 300);
}

INSTANTIATE_TEST_SUITE_P(Ranks, MpiIdentityTest, testing::Values(1, 2, 4));

}  // namespace
