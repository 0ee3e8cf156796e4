/*
 * Calls run_program inside the test process with a recording board, a fake keyboard and captured
 * output, then looks at the return value, the board's calls, the printed text and the files left
 * behind. The fixture gives the run its devices, and run_with turns option words into an argv. The
 * last tests call close_all and prompt_exit directly on runs of their own. Since files are read
 * and written by relative names, the fixture changes the current directory, which the whole
 * process shares.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "display/memory_board.h"
#include "driver/capture.h"
#include "driver/run.h"
#include "support/run_trace.h"

namespace {

class Fake_Keyboard : public Keyboard {
  public:
    bool key_waiting() override { return false; }
    // Counts the calls, so a test can tell whether the program asked for a key.
    int read_key() override {
        ++reads;
        return 'q';
    }
    int reads = 0;
};

// run_program in this process, inside a scratch directory.
struct Driver_In_Process : testing::Test {
    Sandbox box;
    // Taken when the fixture is built, before SetUp changes directory, so TearDown can go back.
    std::filesystem::path home = std::filesystem::current_path();
    Captured_Console capture;
    ::Run run;
    // Not owned: run holds the board and the keyboard, and these pointers only let a test look at
    // them. They must be fetched again when a device in run is replaced.
    Memory_Board* board = nullptr;
    Fake_Keyboard* keyboard = nullptr;

    void SetUp() override {
        std::filesystem::current_path(box.dir());
        box.write("object.data", "");
        run.console = capture.console();
        auto b = std::make_unique<Memory_Board>();
        board = b.get();
        run.board = std::move(b);
        auto k = std::make_unique<Fake_Keyboard>();
        keyboard = k.get();
        run.keyboard = std::move(k);
    }
    // Leaves the scratch directory before box is destroyed.
    void TearDown() override { std::filesystem::current_path(home); }

    int run_with(std::vector<std::string> words) {
        words.insert(words.begin(), "trace");
        std::vector<char*> argv;
        // The pointers lead into words, which must not change from here on. The closing null is
        // not counted in argc, as in main.
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        return run_program(static_cast<int>(words.size()), argv.data(), run);
    }
};

TEST_F(Driver_In_Process, TheDisplayIsStartedAndEnded) {
    EXPECT_EQ(run_with({"+d", "+w4", "+h3"}), 0);
    ASSERT_EQ(board->calls.size(), 3u + 12u + 1u);  // set-up, a transfer per pixel, the end
    EXPECT_EQ(std::vector<Board_Call>(board->calls.begin(), board->calls.begin() + 3),
              (std::vector<Board_Call>{{"set_videomode", {-1, 0x8001}, {}},
                                       {"configure", {5, 1}, {}},
                                       {"drawing_setup", {0x7E10, 1, 0, 4, -1}, {}}}));
    for (size_t i = 3; i < 15; ++i) EXPECT_EQ(board->calls[i].name, "host_to_board");
    EXPECT_EQ(board->calls.back(), (Board_Call{"set_videomode", {0, 3}, {}}));
    EXPECT_NE(capture.out().find("Parsing...\nDisplaying...\n"), std::string::npos);
    EXPECT_EQ(keyboard->reads, 0);
}

TEST_F(Driver_In_Process, WithoutTheOptionTheBoardIsNeverCalled) {
    EXPECT_EQ(run_with({"-d"}), 0);
    EXPECT_TRUE(board->calls.empty());
}

TEST_F(Driver_In_Process, AFailedStartEndsWithStatus255AndNoCloseDown) {
    // A zero second argument makes set_videomode fail. The assignment frees the fixture's board,
    // so the pointer is taken again.
    run.board = std::make_unique<Memory_Board>(512, 0);
    board = static_cast<Memory_Board*>(run.board.get());
    EXPECT_EQ(run_with({"+d", "+f"}), 255);
    EXPECT_EQ(board->calls.size(), 1u);
    std::string out = capture.out();
    // The expected text is exactly 50 characters long, so nothing may follow the message.
    EXPECT_EQ(out.substr(out.size() - 50), "\nDisplaying...\nError: set_videomode() has failed.\n");
    EXPECT_EQ(run.output.file, nullptr);  // closed on the way out all the same
    // The explicit length keeps the zero bytes, where a plain literal would end at the first.
    EXPECT_EQ(box.read("data.dis"), std::string("d\0d\0", 4));
}

TEST_F(Driver_In_Process, PromptExitRingsAndReadsOneKey) {
    EXPECT_EQ(run_with({"+p"}), 0);
    EXPECT_EQ(keyboard->reads, 1);
    EXPECT_NE(capture.out().find("Parsing...\n\a\a                  Statistics"),
              std::string::npos);
}

TEST_F(Driver_In_Process, FilesAreClosedWhenTheRunEnds) {
    EXPECT_EQ(run_with({"+t", "+w2", "+h1"}), 0);
    EXPECT_EQ(run.output.file, nullptr);
    EXPECT_EQ(run.symbol_file, nullptr);
    // 18 bytes of Targa header and three for each of the 2 * 1 pixels, 24 in all, complete because
    // the file was closed.
    EXPECT_EQ(box.read("data.dis").size(), 18u + 2u * 3u);
}

TEST_F(Driver_In_Process, AMissingIncludeFileEndsTheDisplayBeforeItStarts) {
    box.write("object.data", "INCLUDE \"missing.inc\"\n");
    EXPECT_EQ(run_with({"+d", "+f"}), 1);
    // The run ends before the display starts, yet the end call is still made, unlike after a
    // failed start.
    EXPECT_EQ(board->calls, (std::vector<Board_Call>{{"set_videomode", {0, 3}, {}}}));
    std::string out = capture.out();
    const std::string end = "Tokenizing...\nCannot open include file missing.inc\n";
    EXPECT_EQ(tail_like(out, end), end);
    // +f asked for this file, but the run ended before creating it.
    EXPECT_FALSE(box.exists("data.dis"));
}

TEST(Close_All, EndsTheDisplayOnlyWithTheOptionAndOnlyOnce) {
    ::Run run;
    Memory_Board board;
    run.display.board = &board;
    // A board alone is not enough: without the DISPLAY flag it gets no call.
    close_all(run);
    EXPECT_TRUE(board.calls.empty());

    ::Run shown;
    shown.options.flags = DISPLAY;
    shown.display.board = &board;
    Sandbox box;
    shown.output.file = std::fopen(box.path("out").c_str(), "wb");
    close_all(shown);  // a display never started: the end call is harmless
    // Must neither repeat set_videomode nor close the file again, as a second fclose on it would
    // be undefined.
    close_all(shown);
    EXPECT_EQ(board.calls, (std::vector<Board_Call>{{"set_videomode", {0, 3}, {}}}));
    EXPECT_EQ(shown.output.file, nullptr);

    ::Run no_board;
    no_board.options.flags = DISPLAY;
    close_all(no_board);
}

TEST(Prompt_Exit, NothingWithoutTheOption) {
    ::Run run;
    Captured_Console capture;
    run.console = capture.console();
    auto k = std::make_unique<Fake_Keyboard>();
    Fake_Keyboard* keyboard = k.get();
    run.keyboard = std::move(k);
    prompt_exit(run);
    EXPECT_EQ(keyboard->reads, 0);
    EXPECT_EQ(capture.out(), "");
    // The same run now rings twice and reads one key, so the flag alone makes the difference.
    run.options.flags = PROMPT_EXIT;
    prompt_exit(run);
    EXPECT_EQ(keyboard->reads, 1);
    EXPECT_EQ(capture.out(), "\a\a");
}

}  // namespace
