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
           "OBJECT PLANE <0 1 0> -3 END_PLANE COLOUR RED 0.3 GREEN 0.8 BLUE 0.3 TEXTURE 0.6 END_TEXTURE "
           "END_OBJECT\n";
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
    const size_t resuming = last.out.find(last_killed ? "Resuming at line " : "No state file for picture.pic: ");
    ASSERT_NE(resuming, std::string::npos) << last.out;
    const size_t end = last.out.find('\n', resuming) + 1;
    EXPECT_EQ(last.out.substr(0, resuming) + last.out.substr(end), reference.out);
    EXPECT_EQ(last.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Killed_Render,
    testing::Values(Resume_Case{"TargaSerial", false, 1200, {"+t", "+j1"}},
                    Resume_Case{"TargaAntialiasedThreads", false, 4000, {"+t", "+a0.1", "+j0"}},
                    Resume_Case{"DumpAntialiasedSerial", false, 1200, {"+f", "+a0.1", "+j1"}},
                    Resume_Case{"DumpThreads", false, 6000, {"+f", "+j0"}},
                    Resume_Case{"DumpOwnBufferAntialiased", false, 4000, {"+f", "+a", "+b1", "+j0"}},
                    Resume_Case{"RandomTextureAntialiased", true, 1200, {"+t", "+a0.2", "+j0"}}),
    [](const testing::TestParamInfo<Resume_Case>& info) { return std::string(info.param.name); });

}  // namespace
