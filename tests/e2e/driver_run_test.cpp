/*
 * Runs the built program in a sandbox folder of its own and checks what the user is left with:
 * exit status, printed text and files. A test puts the scene, defaults file or option file in
 * place first, because the run looks them up by name in that folder. The printed text is compared
 * with BANNER and DEFAULT_ECHO, and echo_of cuts out the echo line where only the options matter.
 * Start-up and file errors go through one table, Driver_Failures. The display tests depend on the
 * surrounding window system and skip themselves where it does not suit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/option_words.h"
#include "support/run_trace.h"

namespace {

// Written out here and not taken from the program, as usage_text() is, so a change to the
// program's banner has to be repeated in this string.
const std::string BANNER =
    "\n\n              Orin Ray Trace   Version 2.04\n"
    "              ----------------------------\n\n"
    "   A ray tracer written by its own authors, with thanks to everyone\n"
    "   who sent scenes, fixes and ideas.\n"
    "   It is free: use it, copy it and share it, but do not sell it.\n\n";

// The NoInputFile case below replaces the characters at 22 and 23, the -v, by position. Changing
// the text before them means changing those numbers too.
const std::string DEFAULT_ECHO =
    "Options in effect: -d -v -f -p -t -x -a -q9 -w100 -h100 -s0 -e100 -iobject.data \n";

// The text after the banner, up to and including the echo line.
std::string echo_of(const Trace_Result& r) {
    size_t at = r.out.find("Options in effect: ");
    if (at == std::string::npos) return {};
    // The count runs up to and including the newline: with the echo at 10 and the newline at 50 it
    // is 41. Without the label the result is empty, which equals no expected echo.
    return r.out.substr(at, r.out.find('\n', at) + 1 - at);
}

TEST(Driver_Run, NoArgumentGivesTheUsageAndReadsNothing) {
    Sandbox box;
    // This content is not a valid defaults file. Had it been read, an error message would have
    // joined the output and the exact comparison below would fail.
    box.write("trace.def", "bad");
    Trace_Result r = box.run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BANNER + usage_text());
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(box.exists("Token.data"));
}

TEST(Driver_Run, AnEmptySceneRunsThroughEveryPass) {
    Sandbox box;
    box.write("object.data", "");
    // Some word is needed, because a run without arguments only prints the usage. -v repeats a
    // default and so leaves the echo line unchanged.
    Trace_Result r = box.run({"-v"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.substr(0, BANNER.size()), BANNER);
    // The 27 is 14 for the Tokenizing line, 11 for the Parsing line and 2 for the first blanks of
    // the Statistics heading, which shows that nothing is printed between them.
    EXPECT_EQ(r.out.substr(BANNER.size(), DEFAULT_ECHO.size() + 27),
              DEFAULT_ECHO + "Tokenizing...\nParsing...\n" + "  ");
    EXPECT_NE(r.out.find("                  Statistics\n"), std::string::npos);
    EXPECT_TRUE(box.exists("Token.data"));
    EXPECT_TRUE(box.exists("Symbols.data"));
    EXPECT_FALSE(box.exists("data.dis"));
}

struct Failure_Case {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores only.
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // written before the run
    std::vector<std::string> directories;
    std::string message;  // the end of standard output
    int status;
};

void PrintTo(const Failure_Case& c, std::ostream* os) { *os << c.name; }

struct Driver_Failures : testing::TestWithParam<Failure_Case> {};

TEST_P(Driver_Failures, MessageAndStatus) {
    const Failure_Case& c = GetParam();
    Sandbox box;
    for (auto& [name, contents] : c.files) box.write(name, contents);
    // A directory that bears the name of a file the run wants to write makes opening it fail,
    // whatever rights the user has.
    for (auto& d : c.directories) std::filesystem::create_directory(box.path(d));
    Trace_Result r = box.run(c.args);
    EXPECT_EQ(r.status, c.status);
    // Guards the subtraction below: with less output than message it would wrap to a huge position
    // and substr would throw.
    ASSERT_GE(r.out.size(), c.message.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.message.size()), c.message);
}

// Bad options, bad defaults and a missing scene end with status 0, while a file that cannot be
// opened for writing ends with 1. The val in a message is the character's decimal code, 35 for #
// and 42 for *. A message must be the last thing printed, since only the end of the output is
// compared.
INSTANTIATE_TEST_SUITE_P(
    Table, Driver_Failures,
    testing::Values(
        Failure_Case{"SecondFileName",
                     {"a", "-v", "b"},
                     {{"a", "+k"}, {"b", ""}},
                     {},
                     "\nInvalid option: +k\n\n\nOnly 1 file names are allowed in a command line.",
                     0},
        Failure_Case{"BadDefaultsFile",
                     {"+v"},
                     {{"trace.def", "+w10 #"}},
                     {},
                     BANNER + "\nBad default file format.  Offending char: (#), val: 35.\n",
                     0},
        Failure_Case{"BadNamedFile",
                     {"opts"},
                     {{"opts", "\n\n*"}},
                     {},
                     "\nBad default file format.  Offending char: (*), val: 42.\n",
                     0},
        Failure_Case{"NoInputFile",
                     {"+v"},
                     {},
                     {},
                     DEFAULT_ECHO.substr(0, 22) + "+v" + DEFAULT_ECHO.substr(24) +
                         "Cannot open input file\n",
                     0},
        Failure_Case{"TokenFile",
                     {"-v"},
                     {{"object.data", ""}},
                     {"Token.data"},
                     DEFAULT_ECHO + "Cannot open token file for write\n",
                     1},
        Failure_Case{"SymbolFile",
                     {"-v"},
                     {{"object.data", ""}},
                     {"Symbols.data"},
                     DEFAULT_ECHO + "Cannot open string file for writing\n",
                     1},
        Failure_Case{"OutputFile",
                     {"+f", "+onowhere/pic.dis"},
                     {{"object.data", ""}},
                     {},
                     "Parsing...\nCannot open output file\n",
                     1},
        Failure_Case{"OutputFileIsADirectory",
                     {"+t"},
                     {{"object.data", ""}},
                     {"data.dis"},
                     "Parsing...\nCannot open output file\n",
                     1}),
    [](const testing::TestParamInfo<Failure_Case>& i) { return std::string(i.param.name); });

TEST(Driver_Run, UnknownWordsAreReportedAndTheRunGoesOn) {
    Sandbox box;
    box.write("object.data", "");
    Trace_Result r = box.run({"+", "-y"});
    EXPECT_EQ(r.status, 0);
    // 41 is the length of both messages, 20 characters for the one-letter word and 21 for the
    // other.
    EXPECT_EQ(r.out.substr(BANNER.size(), 41), "\nInvalid option: +\n\n\nInvalid option: -y\n\n");
    EXPECT_EQ(echo_of(r), DEFAULT_ECHO);
}

// The defaults file comes first, then the words from left to right, with a named file's words
// standing where its name stands. In the first case the width goes 10, 20, 30 and the height 50,
// 60, 5, which gives -w30 -h5.
TEST(Driver_Run, WordsApplyInOrderWithTheNamedFileInItsPlace) {
    struct Case {
        std::vector<std::string> args;
        const char* echo;
    } cases[] = {
        {{"+w20", "opts", "+h5"}, "-w30 -h5 -s0 -e5 "},
        {{"opts", "+w20"}, "-w20 -h60 -s0 -e60 "},
        {{"+h70"}, "-w10 -h70 -s0 -e70 "},  // e follows the final height
        {{"+e3", "+h70"}, "-w10 -h70 -s0 -e3 "},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("object.data", "");
        box.write("trace.def", "+w10\n+h50\n");
        box.write("opts", "+w30 +h60");
        std::string echo = echo_of(box.run(c.args));
        EXPECT_NE(echo.find(c.echo), std::string::npos) << echo;
    }
}

TEST(Driver_Run, TheOutputNameFollowsTheDefaultsFile) {
    struct Case {
        const char* defaults;
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {"+t", {"-v"}, "data.tga"},
        {"", {"+t"}, "data.dis"},                // t on the command line keeps the dump name
        {"+oother.tga +t", {"-v"}, "data.tga"},  // the defaults file cannot name the output
        {"", {"+t", "+f", "+opic.tga"}, "pic.tga"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("object.data", "");
        box.write("trace.def", c.defaults);
        Trace_Result r = box.run(c.args);
        EXPECT_EQ(r.status, 0);
        std::string bytes = box.read(c.file);
        ASSERT_EQ(bytes.size(), 18u + 100u * 100u * 3u) << c.file;  // a Targa file of 100 x 100
        // The lengths are given because the strings hold zero bytes, which would otherwise end
        // them early. Type 2 in the third byte is uncompressed true colour, and d is 100, the low
        // byte of the 16-bit width and height.
        EXPECT_EQ(bytes.substr(0, 3), std::string("\0\0\2", 3));
        EXPECT_EQ(bytes.substr(12, 4), std::string("d\0d\0", 4));
    }
}

TEST(Driver_Run, AnOwnBufferStillWritesTheFile) {
    Sandbox box;
    box.write("object.data", "");
    Trace_Result r = box.run({"+f", "+b8", "+w3", "+h2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(echo_of(r).find(" -b8 "), std::string::npos);
    // The dump opens with width and height as 16-bit numbers, low byte first. The sizes 3 and 2
    // differ, so a swap of the two would show.
    EXPECT_EQ(box.read("data.dis").substr(0, 4), std::string("\3\0\2\0", 4));
}

TEST(Driver_Run, PromptExitBeepsAndWaitsForAKey) {
    Sandbox box;
    box.write("object.data", "");
    Trace_Result r = box.run({"+p"}, "k");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\a\a                  Statistics\n"), std::string::npos);
}

// The picture of an empty scene is all background; only the pixels, the
// primary rays and the ten DNoise calls of the noise set-up are counted.
TEST(Driver_Run, StatisticsOfAnEmptyScene) {
    Sandbox box;
    box.write("object.data", "");
    Trace_Result r = box.run({"-v"});
    EXPECT_EQ(r.status, 0);
    const std::string report =
        "                  Statistics\n"
        "                  ----------\n\n"
        "# Rays:       10000    # Pixels:       10000  # Pixels supersampled:          0\n\n"
        "\nIntersection Tests:\n\n"
        "   Type       Tests    Succeeded\n"
        "   ----    ----------  ----------\n\n"
        "  Sphere            0           0\n"
        "  Plane             0           0\n"
        "  Triangle          0           0\n"
        "  Quadric           0           0\n"
        "  Bounds            0           0\n\n"
        "  Calls to Noise:            0\n"
        "  Calls to DNoise:          10\n"
        "  Shadow Ray Tests:          0     Blocking Objects Found:           0\n"
        "  Reflected Rays:            0\n"
        "  Refracted Rays:            0\n"
        "  Transmitted Rays:          0\n";
    EXPECT_EQ(r.out, BANNER + DEFAULT_ECHO + "Tokenizing...\nParsing...\n" + report);
}

// DISPLAY unset (and put back) around a run.
class No_Window_System {
  public:
    No_Window_System() {
        // The value is copied because the pointer from getenv need not outlive the unsetenv below.
        // had_ tells a variable that was set but empty from one that was not set, so the
        // destructor restores exactly what it found.
        if (const char* d = std::getenv("DISPLAY")) old_ = d, had_ = true;
        unsetenv("DISPLAY");
    }
    ~No_Window_System() {
        if (had_) setenv("DISPLAY", old_.c_str(), 1);
    }

  private:
    std::string old_;
    bool had_ = false;
};

TEST(Driver_Run, ADisplayThatCannotStartEndsTheRun) {
    // With either of these set, a window could open even without DISPLAY, and the failure tested
    // here would not come about.
    if (std::getenv("WAYLAND_DISPLAY") || std::getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "another window system";
    // Has to exist before the run, which inherits the environment. Its destructor also puts
    // DISPLAY back when an ASSERT leaves the test early.
    No_Window_System none;
    Sandbox box;
    box.write("object.data", "");
    Trace_Result r = box.run({"+d", "+t"});
    EXPECT_EQ(r.status, 255);
    const std::string end = "Parsing...\nDisplaying...\nError: set_videomode() has failed.\n";
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(r.out.find("Statistics"), std::string::npos);
    EXPECT_EQ(box.read("data.dis").size(), 18u);  // the header was written before
}

TEST(Driver_Run, ADisplayInAWindow) {
    Sandbox box;
    // The shell's command -v gives a status other than 0 when the tool is not installed, and the
    // test is then skipped instead of failed.
    if (run_shell(box, "command -v xvfb-run >/dev/null") != 0) GTEST_SKIP() << "xvfb-run missing";
    box.write("object.data", "");
    std::string out;
    // The window system's libraries keep memory a leak-checking build would report.
    int status = run_shell(box,
                           std::string("ASAN_OPTIONS=detect_leaks=0 xvfb-run -a '") + TRACE_BINARY +
                               "' +d +w8 +h4 2>err.txt",
                           &out);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("Parsing...\nDisplaying...\n"), std::string::npos);
    EXPECT_NE(out.find("Statistics"), std::string::npos);
}

}  // namespace

namespace {

// Sizes are 16-bit stores: 40000 wraps to -25536, and a picture without
// pixels is a header and empty lines, not a crash.
TEST(Driver_Run, SizesThatDoNotFitWrap) {
    Sandbox box;
    box.write("object.data", "");
    Trace_Result r = box.run({"+w40000", "+h2", "+t"});
    EXPECT_EQ(r.status, 0);
    // 40000 - 65536 = -25536 is what the echo line shows. No end line was given, so e follows the
    // height of 2.
    EXPECT_NE(r.out.find(" -w-25536 -h2 -s0 -e2 "), std::string::npos);
    std::string bytes = box.read("data.dis");
    ASSERT_EQ(bytes.size(), 18u);
    // The header keeps the same 16 bits, 40000 = 0x9C40 with the low byte first, so the wrapped
    // width is visible only where it is read as a signed number.
    EXPECT_EQ(bytes.substr(12, 4), std::string("\x40\x9C\x02\x00", 4));
}

}  // namespace
