// The files of a run: renders started together in one folder each read their
// own scene; a picture, token file or state file that cannot be written ends
// the run with status 1 and a message, whole lines kept and no temporary file
// left; symlinks planted under the run's file names keep their targets; long
// -i and -o names are used whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/slow_scene.h"
#include "support/run_trace.h"

namespace {

std::string other_scene(int spheres) {
    return slow_scene(spheres) +
           "OBJECT SPHERE <0 0 2> 2 END_SPHERE COLOUR RED 0.9 GREEN 0.1 BLUE 0.1 END_OBJECT\n";
}

std::string join(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += " " + w;
    return s;
}

std::set<std::string> files_in(const Sandbox& box) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(box.dir()))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(Run_Files, RendersStartedTogetherInOneFolderEachGetTheirOwnScene) {
    const std::string scenes[2] = {slow_scene(600), other_scene(500)};
    const std::vector<std::string> common{"+t", "+w48", "+h36", "+j1"};
    // Each scene alone, in a folder of its own.
    std::string solo_picture[2], solo_out[2];
    for (int s = 0; s < 2; s++) {
        Sandbox alone;
        alone.write("scene" + std::to_string(s) + ".data", scenes[s]);
        std::vector<std::string> args = common;
        args.push_back("-iscene" + std::to_string(s) + ".data");
        args.push_back("-osolo.tga");
        const Trace_Result r = alone.run(args);
        ASSERT_EQ(r.status, 0) << r.out;
        solo_picture[s] = alone.read("solo.tga");
        solo_out[s] = r.out;
    }

    Sandbox box;
    for (int s = 0; s < 2; s++) box.write("scene" + std::to_string(s) + ".data", scenes[s]);
    std::string script = "{\n";  // every line in the sandbox
    for (int k = 0; k < 8; k++) {
        const int s = k % 2;
        std::vector<std::string> args = common;
        args.push_back("-iscene" + std::to_string(s) + ".data");
        args.push_back("-opic" + std::to_string(k) + ".tga");
        script +=
            std::string(TRACE_BINARY) + join(args) + " >out" + std::to_string(k) + " 2>&1 &\n";
    }
    script += "wait\n}";
    ASSERT_EQ(run_shell(box, script), 0);
    for (int k = 0; k < 8; k++) {
        const int s = k % 2;
        SCOPED_TRACE("render " + std::to_string(k));
        EXPECT_TRUE(box.read("pic" + std::to_string(k) + ".tga") == solo_picture[s]);
        std::string expected = solo_out[s];
        const std::string solo_name = "-osolo.tga", own_name = "-opic" + std::to_string(k) + ".tga";
        const size_t at = expected.find(solo_name);
        if (at != std::string::npos) expected.replace(at, solo_name.size(), own_name);
        EXPECT_EQ(box.read("out" + std::to_string(k)), expected);
    }
    // The token and symbol files are one run's, whole; nothing else is left.
    const std::string tokens = box.read("Token.data");
    EXPECT_TRUE(tokens.rfind("61 1 scene0.data\n", 0) == 0 ||
                tokens.rfind("61 1 scene1.data\n", 0) == 0);
    std::set<std::string> expected_files{"scene0.data", "scene1.data", "Token.data",
                                         "Symbols.data"};
    for (int k = 0; k < 8; k++) {
        expected_files.insert("pic" + std::to_string(k) + ".tga");
        expected_files.insert("out" + std::to_string(k));
    }
    EXPECT_EQ(files_in(box), expected_files);
}

struct Write_Case {
    const char* name;
    std::vector<std::string> options;
    bool big_scene;       // a token file past the limit (4096 bytes), a tiny picture
    std::string message;  // the end of standard output
    long header, line;    // of the picture (line 0: nothing to check)
};

void PrintTo(const Write_Case& c, std::ostream* os) { *os << c.name; }

const Write_Case WRITE_CASES[] = {
    {"Targa", {"+t", "+w96", "+h72"}, false, "Cannot write output file\n", 18, 3 * 96},
    {"Dump", {"+f", "+w96", "+h72"}, false, "Cannot write output file\n", 4, 2 + 3 * 96},
    {"Png", {"+n", "+w256", "+h192"}, false, "Cannot write output file\n", 0, 0},
    {"TargaOwnBuffer",
     {"+t", "+b64", "+w96", "+h72"},
     false,
     "Cannot write output file\n",
     18,
     3 * 96},
    {"TargaResumable",
     {"+t", "+r", "+w96", "+h72"},
     false,
     "Cannot write output file\n",
     18,
     3 * 96},
    {"TokenFile", {"+t", "+w8", "+h8"}, true, "Cannot write token file\n", 0, 0},
};

class Failed_Writes : public testing::TestWithParam<Write_Case> {
  protected:
    Sandbox box;

    // The run with the picture named `output`, under the shell's limits.
    Trace_Result run(const std::string& limits, const std::string& output) {
        const Write_Case& c = GetParam();
        box.write("object.data", c.big_scene ? slow_scene(20) : slow_scene(0));
        std::vector<std::string> args = c.options;
        args.push_back("-o" + output);
        Trace_Result r;
        std::string out;
        r.status = run_shell(
            box, "bash -c \"" + limits + " exec " + TRACE_BINARY + join(args) + "\" 2>.err", &out);
        r.out = out;
        r.err = box.read(".err");
        return r;
    }

    void expect_failure(const Trace_Result& r) {
        const Write_Case& c = GetParam();
        EXPECT_EQ(r.status, 1);
        ASSERT_GE(r.out.size(), c.message.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.message.size()), c.message);
        EXPECT_EQ(r.out.find("Statistics"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
};

// (The token file is made new and renamed into place: it is never written
// through a device, so its row has the size limit only.)
TEST_P(Failed_Writes, OntoAFullDevice) {
    const Write_Case& c = GetParam();
    if (c.big_scene) return;
    expect_failure(run("", "/dev/full"));
    std::set<std::string> left = files_in(box);
    EXPECT_EQ(left, (std::set<std::string>{".err", "object.data", "Token.data", "Symbols.data"}));
    // A device holds no picture to resume: no state beside it.
    EXPECT_FALSE(std::filesystem::exists("/dev/full.state"));
}

TEST_P(Failed_Writes, PastTheFileSizeLimit) {
    const Write_Case& c = GetParam();
    expect_failure(run("ulimit -f 4; trap '' XFSZ;", "picture"));
    // Whole lines where lines were written, and no temporary file.
    if (c.line > 0) {
        const std::string picture = box.read("picture");
        ASSERT_GE(picture.size(), static_cast<size_t>(c.header));
        EXPECT_EQ((picture.size() - c.header) % c.line, 0u) << picture.size();
        EXPECT_LE(picture.size(), 4096u);
    }
    std::set<std::string> allowed{".err",         "object.data", "Token.data",
                                  "Symbols.data", "picture",     "picture.state"};
    if (c.big_scene) allowed.erase("Token.data");
    for (const std::string& name : files_in(box)) EXPECT_TRUE(allowed.count(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Table, Failed_Writes, testing::ValuesIn(WRITE_CASES),
                         [](const testing::TestParamInfo<Write_Case>& i) {
                             return std::string(i.param.name);
                         });

// A symlink planted under a name the run writes is replaced, never written
// through: its target keeps its bytes.
TEST(Run_Files, PlantedSymlinksKeepTheirTargets) {
    const char* names[] = {"Token.data", "Symbols.data", "picture.tga.state",
                           "picture.tga.state.tmp"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Sandbox box;
        box.write("object.data", slow_scene(20));
        box.write("victim", "keep me\n");
        ASSERT_EQ(::symlink(box.path("victim").c_str(), box.path(name).c_str()), 0);
        const Trace_Result r = box.run({"+t", "+r", "+w32", "+h24", "-opicture.tga"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(box.read("victim"), "keep me\n");
        struct stat s {};
        EXPECT_EQ(::lstat(box.path("Token.data").c_str(), &s), 0);
        EXPECT_TRUE(S_ISREG(s.st_mode));
        EXPECT_EQ(box.read("Token.data").rfind("61 1 object.data\n", 0), 0u);
    }
}

// -i and -o names far past 150 characters, in folders, are used whole; the
// token file's marker and an error message carry the name whole.
TEST(Run_Files, LongInputAndOutputNamesAreUsedWhole) {
    Sandbox box;
    const std::string folder = std::string(120, 'f') + "/" + std::string(120, 'g');
    std::filesystem::create_directories(box.path(folder));
    const std::string scene = folder + "/" + std::string(100, 's') + ".data";
    const std::string picture = folder + "/" + std::string(100, 'p') + ".tga";
    ASSERT_GT(scene.size(), 300u);
    box.write(scene, slow_scene(5));
    const Trace_Result r = box.run({"+t", "+w16", "+h12", "-i" + scene, "-o" + picture});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(box.read(picture).size(), 18u + 16 * 12 * 3);
    EXPECT_EQ(box.read("Token.data").rfind("61 1 " + scene + "\n", 0), 0u);

    box.write(scene, "OBJECT SPHERE <0 0 0> 1 END_SPHERE COLOUR RED 1 NOPE END_OBJECT\n");
    const Trace_Result bad = box.run({"+t", "+w16", "+h12", "-i" + scene, "-o" + picture});
    EXPECT_EQ(bad.status, 0);
    EXPECT_EQ(bad.err.rfind("Error in file " + scene + " line 1\n", 0), 0u) << bad.err;
}

}  // namespace
