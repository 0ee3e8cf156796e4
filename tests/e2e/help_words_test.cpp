// The words that ask about the program, and the word to a user at a
// terminal whose run writes no picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/option_words.h"
#include "support/run_trace.h"
#include "support/trace_process.h"

namespace {

const std::string OWN_OPTIONS =
    " More options:\n"
    "    jxxx = use xxx render threads (0 = one per processor)\n"
    "    n  = write PNG format output file (default name data.png)\n"
    "    r  = resume an interrupted render of the same picture\n"
    "    u  = speed up scenes of many objects with a bounding hierarchy\n"
    "\n";

// In an empty folder (a scene there would be rendered by any other word),
// with a defaults file that would end any other run: text, status, no file.
TEST(Help_Words, AnswerAndWriteNothing) {
    const std::string help = usage_text() + OWN_OPTIONS;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, help},
        {{"-?"}, help},
        {{"+v", "--help", "+t"}, help},
        {{"--version"}, "trace (Orin Ray Trace) 2.04\n"},
        {{"--version", "--help"}, "trace (Orin Ray Trace) 2.04\n"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("trace.def", "bad");
        Trace_Result r = box.run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(box.dir()))
            files.push_back(e.path().filename());
        EXPECT_EQ(files, std::vector<std::string>{"trace.def"}) << c.args[0];
    }
}

// Words like them keep their meaning: an invalid option, and the run goes on.
TEST(Help_Words, OthersAreInvalidOptionsAsBefore) {
    for (const char* word : {"--helpme", "-?x", "--Version", "+?"}) {
        Sandbox box;
        box.write("object.data", "");
        Trace_Result r = box.run({word});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("\nInvalid option: ") + word + "\n\n"), std::string::npos)
            << word;
        EXPECT_NE(r.out.find("Statistics"), std::string::npos) << word;
    }
}

TEST(No_Picture_Hint, OnATerminalOnlyWhenNoPictureIsWritten) {
    const std::string hint =
        "trace: no picture file will be written; add +t (Targa), +n (PNG) or +f (dump), "
        "and +oNAME to name it\r\n";  // the terminal ends lines with \r\n
    struct Case {
        std::vector<std::string> args;
        bool hinted;
    } cases[] = {
        {{"+w4", "+h2"}, true},
        {{"+w4", "+h2", "-opic.tga"}, true},  // o alone writes nothing
        {{"+w4", "+h2", "+t"}, false},
        {{"+w4", "+h2", "+f"}, false},
        {{"+w4", "+h2", "+n"}, false},
    };
    for (const Case& c : cases) {
        Sandbox box;
        box.write("object.data", "");
        Trace_Process on_terminal(box, c.args, true);
        ASSERT_EQ(on_terminal.wait(), 0);
        const std::string seen = on_terminal.terminal(), out = on_terminal.out();
        EXPECT_EQ(seen.rfind(hint, 0) == 0, c.hinted) << c.args.back() << ": " << seen;
        EXPECT_EQ(seen.find("picture") != std::string::npos, c.hinted)
            << c.args.back() << ": " << seen;
        // Standard error a file: nothing there, and standard output the same.
        Trace_Result plain = box.run(c.args);
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(plain.out, out);
    }
}

}  // namespace
