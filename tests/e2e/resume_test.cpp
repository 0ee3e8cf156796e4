// Renders killed at whatever moment the picture has reached, resumed with r
// (several times in a row), against the uninterrupted render: the same
// picture bytes and the same report. Then the refusals: a state file of
// another scene or other options, or no state file at all, and pictures that
// do not fit their state.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e/slow_scene.h"
#include "support/run_trace.h"
#include "support/trace_process.h"

namespace {

constexpr int WIDTH = 200, HEIGHT = 150;

long file_size(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A plane whose texture has randomness: the render draws from the one
// random sequence, so it runs serially whatever j says.
std::string random_scene(int spheres) {
    return slow_scene(spheres) +
           "OBJECT PLANE <0 1 0> -3 END_PLANE COLOUR RED 0.3 GREEN 0.8 BLUE 0.3 TEXTURE 0.6 "
           "END_TEXTURE "
           "END_OBJECT\n";
}

std::string line_label(int y) {
    char label[32];
    std::snprintf(label, sizeof label, "Line %3d", y);
    return label;
}

// What a run says when it goes on after `kept` lines of an antialiased
// render from line 0 (the state's line is then kept).
std::string format_resuming(int kept) {
    return "Resuming at line " + std::to_string(kept + 1) + "\n";
}

// The statistics report and everything after it.
std::string report(const std::string& out) {
    const size_t at = out.find("Statistics");
    return at == std::string::npos ? std::string() : out.substr(at);
}

class Resume_Fixture {
  protected:
    Sandbox box;

    // Starts the render and kills it with sig once the picture holds more
    // than `bytes` bytes; false when it ended by itself first.
    bool kill_after(const std::vector<std::string>& args, const std::string& picture, long bytes,
                    int sig = SIGKILL) {
        Trace_Process process(box, args);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < give_up && process.running()) {
            if (file_size(box.path(picture)) > bytes) {
                process.signal(sig);
                process.wait();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        process.wait();
        return false;
    }
};

struct Resume_Case {
    const char* name;
    bool random_texture;
    int spheres;
    std::vector<std::string> options;  // format, antialiasing, threads
};

class Killed_Render : public Resume_Fixture, public testing::TestWithParam<Resume_Case> {};

TEST_P(Killed_Render, ResumesToTheUninterruptedPictureAndReport) {
    const Resume_Case& c = GetParam();
    box.write("object.data", c.random_texture ? random_scene(c.spheres) : slow_scene(c.spheres));
    const std::vector<std::string> base =
        with(c.options, {"+w" + std::to_string(WIDTH), "+h" + std::to_string(HEIGHT)});
    const bool targa = std::find(base.begin(), base.end(), "+t") != base.end();
    const long header = targa ? 18 : 4, line = targa ? 3L * WIDTH : 2 + 3L * WIDTH;

    // The uninterrupted render, under the same name elsewhere (the echo shows it).
    Sandbox elsewhere;
    elsewhere.write("object.data", box.read("object.data"));
    const Trace_Result reference = elsewhere.run(with(base, {"-opicture.pic"}));
    ASSERT_EQ(reference.status, 0) << reference.out;
    const std::vector<std::string> args = with(base, {"+r", "-opicture.pic"});

    // Killed three times, each time a while after the previous point.
    int killed = 0;
    bool last_killed = false;
    for (int lines : {HEIGHT / 6, HEIGHT / 2, HEIGHT * 4 / 5}) {
        last_killed = kill_after(args, "picture.pic", header + lines * line);
        if (!last_killed) break;
        ASSERT_TRUE(box.exists("picture.pic.state"));
        killed++;
    }
    ASSERT_GE(killed, 1) << "the render ended before it could be killed";
    const Trace_Result last = box.run(args);
    ASSERT_EQ(last.status, 0) << last.out;

    EXPECT_TRUE(box.read("picture.pic") == elsewhere.read("picture.pic"));
    EXPECT_EQ(report(last.out), report(reference.out));
    EXPECT_FALSE(box.exists("picture.pic.state"));
    EXPECT_FALSE(box.exists("picture.pic.state.tmp"));
    // The run's messages are the usual ones with one line more.
    const size_t resuming =
        last.out.find(last_killed ? "Resuming at line " : "No state file for picture.pic: ");
    ASSERT_NE(resuming, std::string::npos) << last.out;
    const size_t end = last.out.find('\n', resuming) + 1;
    EXPECT_EQ(last.out.substr(0, resuming) + last.out.substr(end), reference.out);
    EXPECT_EQ(last.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Killed_Render,
    testing::Values(
        // The plain loop (-u) but where the structure is the point: slow
        // enough to be killed part-way.
        Resume_Case{"TargaSerial", false, 1200, {"+t", "+j1", "-u"}},
        Resume_Case{"TargaAntialiasedThreads", false, 4000, {"+t", "+a0.1", "+j0", "-u"}},
        Resume_Case{"DumpAntialiasedSerial", false, 800, {"+f", "+a0.1", "+j1", "-u"}},
        Resume_Case{"DumpThreads", false, 6000, {"+f", "+j0", "-u"}},
        Resume_Case{"DumpOwnBufferAntialiased", false, 4000, {"+f", "+a", "+b1", "+j0", "-u"}},
        Resume_Case{"AcceleratedAntialiasedSerial", false, 4000, {"+t", "+u", "+a0.1", "+j1"}},
        Resume_Case{"RandomTextureAntialiased", true, 600, {"+t", "+a0.2", "+j0", "-u"}}),
    [](const testing::TestParamInfo<Resume_Case>& info) { return std::string(info.param.name); });

// One render killed part-way, its picture and state kept for the cases below.
class Resume_Refusal : public Resume_Fixture, public testing::Test {
  protected:
    // The plain loop (-u), slow enough to be killed part-way.
    const std::vector<std::string> args{"+t",    "+a0.1", "+j1", "+w200",
                                        "+h150", "+r",    "-u",  "-opicture.tga"};
    static constexpr long HEADER = 18, LINE = 3L * WIDTH;
    std::string picture, state;
    int kept = 0;

    void SetUp() override {
        box.write("object.data", slow_scene(1200));
        ASSERT_TRUE(kill_after(args, "picture.tga", HEADER + HEIGHT / 3 * LINE));
        picture = box.read("picture.tga");
        state = box.read("picture.tga.state");
        const size_t at = state.find("\nkept ");
        ASSERT_NE(at, std::string::npos);
        kept = std::stoi(state.substr(at + 6));
        ASSERT_GE(kept, 1);
    }

    // The uninterrupted picture of these options (on every thread, which
    // gives the same bytes, only sooner).
    std::string reference(const std::vector<std::string>& options) {
        Sandbox elsewhere;
        elsewhere.write("object.data", box.read("object.data"));
        EXPECT_EQ(elsewhere.run(with(options, {"+j0"})).status, 0);
        return elsewhere.read("picture.tga");
    }

    void expect_untouched() {
        EXPECT_TRUE(box.read("picture.tga") == picture);
        EXPECT_EQ(box.read("picture.tga.state"), state);
    }
};

std::string last_line_of(const std::string& out) {
    const size_t end = out.size() - 1, start = out.rfind('\n', end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1);
}

TEST_F(Resume_Refusal, StateOfAnotherSceneEndsTheRunAndLeavesThePicture) {
    box.write("object.data", box.read("object.data") +
                                 "OBJECT SPHERE <0 0 0> 0.3 END_SPHERE COLOUR RED 1 END_OBJECT\n");
    const Trace_Result r = box.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line_of(r.out), "The state file picture.tga.state belongs to another scene\n");
    expect_untouched();
}

TEST_F(Resume_Refusal, StateOfOtherOptionsEndsTheRun) {
    for (const char* other : {"+q8", "+a0.2", "-a", "+w201", "+e140", "-t"}) {
        // Later words win; without t the picture is a dump file of the same name.
        const Trace_Result r = box.run(with(with(args, {other}), {"+f"}));
        EXPECT_EQ(r.status, 1) << other;
        EXPECT_EQ(last_line_of(r.out),
                  "The state file picture.tga.state belongs to other options\n")
            << other;
        expect_untouched();
    }
}

TEST_F(Resume_Refusal, OptionsThatLeaveThePictureAloneMayChange) {
    // Threads, verbose lines, the own buffer and the acceleration structure
    // change nothing in the file.
    const Trace_Result r = box.run(with(args, {"+j0", "+v", "+b4", "+u"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Resuming at line "), std::string::npos);
    EXPECT_TRUE(box.read("picture.tga") == reference(args));
}

TEST_F(Resume_Refusal, WhatIsNotAStateFileEndsTheRun) {
    std::string tampered = state;
    // A bit of the last pixel's blue, just before the check line.
    const size_t pixel = tampered.size() - 23 - 12;
    tampered[pixel] = static_cast<char>(tampered[pixel] ^ 0x10);
    for (const std::string& text : {std::string("not a state file\n"), std::string(), tampered,
                                    state.substr(0, state.size() / 2)}) {
        box.write("picture.tga.state", text);
        const Trace_Result r = box.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(last_line_of(r.out), "picture.tga.state is not a state file\n");
        EXPECT_TRUE(box.read("picture.tga") == picture);
        EXPECT_EQ(box.read("picture.tga.state"), text);
    }
}

TEST_F(Resume_Refusal, PictureOfAnotherKindEndsTheRun) {
    std::string other = picture;
    other[12] = 7;  // another width in the header
    box.write("picture.tga", other);
    const Trace_Result r = box.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line_of(r.out), "The picture picture.tga does not match its state file\n");
    EXPECT_TRUE(box.read("picture.tga") == other);
}

TEST_F(Resume_Refusal, LinesCutOrWrittenAfterTheStateAreTracedAgain) {
    const std::string whole = picture.substr(0, HEADER + kept * LINE);
    const std::string expected = reference(args);
    for (const std::string& tail :
         {std::string(LINE / 2, '\x55'), std::string(LINE + 7, '\x55'), std::string()}) {
        box.write("picture.tga", whole + tail);
        box.write("picture.tga.state", state);
        const Trace_Result r = box.run(with(args, {"+j0"}));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(format_resuming(kept)), std::string::npos) << r.out;
        EXPECT_TRUE(box.read("picture.tga") == expected);
    }
}

TEST_F(Resume_Refusal, MissingPiecesStartAfresh) {
    struct Case {
        const char* name;
        std::string picture;
        bool state;
        std::string said;
    };
    const Case cases[] = {
        {"state alone", "", true, "No picture for picture.tga.state: tracing from the start\n"},
        {"picture alone", picture, false,
         "No state file for picture.tga: tracing from the start\n"},
        {"picture shorter than its state", picture.substr(0, HEADER + (kept - 1) * LINE + 5), true,
         "The picture picture.tga holds fewer lines than its state file: tracing from the start\n"},
    };
    const std::string expected = reference(args);
    for (const Case& c : cases) {
        std::remove(box.path("picture.tga").c_str());
        std::remove(box.path("picture.tga.state").c_str());
        if (!c.picture.empty()) box.write("picture.tga", c.picture);
        if (c.state) box.write("picture.tga.state", state);
        const Trace_Result r = box.run(with(args, {"+j0"}));
        EXPECT_EQ(r.status, 0) << c.name;
        const size_t parsing = r.out.find("Parsing...\n");
        ASSERT_NE(parsing, std::string::npos);
        EXPECT_EQ(r.out.substr(parsing + 11, c.said.size()), c.said) << c.name;
        EXPECT_TRUE(box.read("picture.tga") == expected) << c.name;
        EXPECT_FALSE(box.exists("picture.tga.state")) << c.name;
    }
}

TEST_F(Resume_Refusal, VerboseResumedRunPrintsTheRestOfTheRun) {
    const std::vector<std::string> verbose = with(args, {"+v", "+j0"});
    Sandbox elsewhere;
    elsewhere.write("object.data", box.read("object.data"));
    const Trace_Result whole = elsewhere.run(verbose);
    ASSERT_EQ(whole.status, 0);

    const Trace_Result r = box.run(verbose);
    ASSERT_EQ(r.status, 0);
    // Up to the parsing the same; the resume line; "Tracing..."; then the
    // uninterrupted run's lines from the first one traced here.
    const std::string parsed = whole.out.substr(0, whole.out.find("Tracing...\n"));
    const size_t first = whole.out.find(line_label(kept + 1));
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(r.out, parsed + format_resuming(kept) + "Tracing...\n" + whole.out.substr(first));
    EXPECT_TRUE(box.read("picture.tga") == elsewhere.read("picture.tga"));
}

TEST(Resume, WithoutAPictureRendersFromTheStartAndLeavesNoState) {
    Sandbox box, elsewhere;
    for (Sandbox* b : {&box, &elsewhere}) b->write("object.data", slow_scene(40));
    const Trace_Result r = box.run({"+f", "+a", "+w40", "+h30", "+r"});
    const Trace_Result plain = elsewhere.run({"+f", "+a", "+w40", "+h30"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_TRUE(box.read("data.dis") == elsewhere.read("data.dis"));
    EXPECT_FALSE(box.exists("data.dis.state"));
}

TEST(Resume, PngRendersFromTheStart) {
    Sandbox box;
    box.write("object.data", slow_scene(40));
    ASSERT_EQ(box.run({"+n", "+w40", "+h30"}).status, 0);
    const std::string png = box.read("data.png");
    box.write("data.png", png.substr(0, png.size() / 2));
    const Trace_Result r = box.run({"+n", "+w40", "+h30", "+r"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Parsing...\nA PNG picture cannot be resumed: tracing from the start\n"),
              std::string::npos);
    EXPECT_TRUE(box.read("data.png") == png);
    EXPECT_FALSE(box.exists("data.png.state"));
}

TEST(Resume, InterruptedByCtrlCResumes) {
    Sandbox box, elsewhere;
    for (Sandbox* b : {&box, &elsewhere}) b->write("object.data", slow_scene(1200));
    const std::vector<std::string> args{"+f",  "+w200", "+h150",
                                        "+j1", "+r",    "-u"};  // slow: the plain loop
    {
        Trace_Process process(box, args);
        while (process.running() && file_size(box.path("data.dis")) < 4 + 20 * (2 + 3L * WIDTH))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        process.signal(SIGINT);
        process.wait();
    }
    const Trace_Result r = box.run(args);
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Resuming at line "), std::string::npos) << r.out;
    ASSERT_EQ(elsewhere.run(args).status, 0);
    EXPECT_TRUE(box.read("data.dis") == elsewhere.read("data.dis"));
}

}  // namespace
