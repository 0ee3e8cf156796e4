// trace-merge on bands of real renders: without antialiasing the joined
// bands are the whole render to the byte, in both formats; bands that do not
// fit together, bands that cannot be read and targets that cannot be written
// are refused with a message and status 1, leaving nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_trace.h"

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string rather
// than an error.
std::string read_source(const std::string& name) {
    std::ifstream in(std::string(TRACE_SOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Merged {
    int status;
    std::string err;
};

// The first name in args is the target and the rest are bands. Standard error is folded into
// standard output, so err holds everything the tool printed and an empty err means it was silent
// on both.
Merged merge(const Sandbox& box, const std::string& args) {
    std::string out;
    const int status = run_shell(box, std::string(TRACE_MERGE_BINARY) + " " + args + " 2>&1", &out);
    return {status, out};
}

// Renders the scene (lines first to last - 1 when last > 0) into `name`.
void render(const Sandbox& box, const std::string& format, const std::string& name, int first = 0,
            int last = 0) {
    // The caller must have written scene.data into the box first. The 40 by 30 size is fixed here,
    // and the sizes and line numbers expected below depend on it.
    std::vector<std::string> args = {
        format, format == "+f" ? "-t" : "-f", "-w40", "-h30", "-iscene.data", "-o" + name};
    if (last > 0) {
        args.push_back("+s" + std::to_string(first));
        args.push_back("+e" + std::to_string(last));
    }
    // A failure here leaves only this function; the calling test carries on.
    ASSERT_EQ(box.run(args).status, 0) << name;
}

class BandMergeTest : public testing::TestWithParam<const char*> {};

TEST_P(BandMergeTest, BandsOfARenderJoinIntoTheWholeRender) {
    Sandbox box;
    box.write("scene.data", read_source("scenes/shapes.data"));
    const std::string format = GetParam();
    render(box, format, "whole");
    // Uneven bands, named out of order: the line numbers decide.
    render(box, format, "c", 17, 30);
    render(box, format, "a", 0, 1);
    render(box, format, "b", 1, 17);
    const Merged m = merge(box, "joined c a b");
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.err, "");
    // Two empty files would also compare equal, so the whole render must have content.
    ASSERT_FALSE(box.read("whole").empty());
    EXPECT_TRUE(box.read("joined") == box.read("whole"));
    EXPECT_FALSE(box.exists("joined.part"));
}

// A target ending in ".png" gets the pixels of the picture as a PNG, from
// bands of either format; ImageMagick reads it back.
TEST_P(BandMergeTest, APngTargetHoldsTheSamePixels) {
    Sandbox box;
    if (run_shell(box, "command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
    box.write("scene.data", read_source("scenes/shapes.data"));
    const std::string format = GetParam();
    // The reference is Targa whatever the band format, so that convert can read it.
    render(box, "+t", "whole.tga");
    render(box, format, "b", 11, 30);
    render(box, format, "a", 0, 11);
    const Merged m = merge(box, "joined.png b a");
    ASSERT_EQ(m.status, 0) << m.err;
    // A PNG file starts with one non-text byte followed by these three letters.
    ASSERT_EQ(box.read("joined.png").substr(1, 3), "PNG");
    // Both pictures are unpacked to raw 8-bit RGB, so differences in header or compression do not
    // count.
    ASSERT_EQ(run_shell(box,
                        "convert joined.png -depth 8 rgb:joined.rgb && convert whole.tga -depth 8 "
                        "rgb:whole.rgb"),
              0);
    ASSERT_EQ(box.read("whole.rgb").size(), 40u * 30 * 3);
    EXPECT_TRUE(box.read("joined.rgb") == box.read("whole.rgb"));
}

// Test names may not contain a plus sign, so the letter after it selects a word.
INSTANTIATE_TEST_SUITE_P(Formats, BandMergeTest, testing::Values("+t", "+f"), [](const auto& info) {
    return std::string(info.param[1] == 't' ? "Targa" : "Dump");
});

TEST(BandMergeRefusal, BandsThatDoNotFitAreRefused) {
    Sandbox box;
    box.write("scene.data", read_source("scenes/shapes.data"));
    render(box, "+t", "t0", 0, 10);
    render(box, "+t", "t1", 10, 30);
    render(box, "+t", "t5", 5, 12);
    render(box, "+f", "d1", 10, 30);
    render(box, "+f", "d0", 0, 10);
    render(box, "+t", "t2", 12, 30);
    // These two bypass render, which fixes the width at 40 and does not cover PNG output.
    ASSERT_EQ(box.run({"+t", "-w41", "-h30", "+s10", "+e30", "-iscene.data", "-owide"}).status, 0);
    ASSERT_EQ(box.run({"+n", "-w40", "-h30", "+s10", "+e30", "-iscene.data", "-opng"}).status, 0);
    // The 18-byte Targa header, two full lines of 120 bytes and 7 bytes of a third: 265 bytes,
    // ending inside a line.
    box.write("short", box.read("t1").substr(0, 18 + 40 * 3 * 2 + 7));
    box.write("empty", "");
    std::filesystem::create_directory(box.path("folder"));
    // Opening a fifo for reading normally waits for a writer, and none ever comes, so the tool
    // must refuse it without blocking.
    ASSERT_EQ(::mkfifo(box.path("fifo").c_str(), 0600), 0);

    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"out t0 d1", "trace-merge: d1 is a dump file, t0 a Targa file\n"},
        {"out t0 wide", "trace-merge: wide is a band of a 41x30 picture, t0 of a 40x30 picture\n"},
        {"out t0 t5 t1", "trace-merge: line 5 is in both t0 and t5\n"},
        {"out d0 d0 d1", "trace-merge: line 0 is in both d0 and d0\n"},
        {"out t0 t2", "trace-merge: no band holds lines 10-11 of the 30\n"},
        {"out t0", "trace-merge: no band holds lines 10-29 of the 30\n"},
        {"out t0 short",
         "trace-merge: short: ends inside a line (the band's run did not finish it)\n"},
        {"out t0 png",
         "trace-merge: png: a PNG picture; render bands as Targa (+t) or dump (+f) files\n"},
        {"out t0 missing", "trace-merge: cannot read missing: No such file or directory\n"},
        // Bands that cannot be read, and a target that cannot be written.
        {"out t0 folder", "trace-merge: cannot read folder: Is a directory\n"},
        {"out t0 fifo", "trace-merge: cannot read fifo: not a regular file\n"},
        {"out t0 /dev/zero", "trace-merge: cannot read /dev/zero: not a regular file\n"},
        {"out t0 empty", "trace-merge: empty: too short for a picture\n"},
        {"/dev/full t0 t1", "trace-merge: cannot write /dev/full: No space left on device\n"},
        {"folder/ t0 t1", "trace-merge: cannot write folder/: Is a directory\n"},
    };
    // The cases share one sandbox, so an out file left behind by one would also fail those after
    // it.
    for (const Case& c : cases) {
        const Merged m = merge(box, c.args);
        EXPECT_EQ(m.status, 1) << c.args;
        EXPECT_EQ(m.err, c.message) << c.args;
        EXPECT_FALSE(box.exists("out")) << c.args;
    }
    // A target without bands is a usage error, with status 2 to tell it from a refused merge.
    const Merged usage = merge(box, "out");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("usage: trace-merge OUT BAND..."), std::string::npos);
}

}  // namespace
