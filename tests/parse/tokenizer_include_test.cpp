#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/fatal_policy.h"
#include "parse/tokenizer.h"
#include "parse/tokenizer_run.h"

namespace {

// Include names are read relative to the working directory, so every test
// runs inside a fresh directory of its own.
class TokenizerIncludeTest : public testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so each member is set
    // only once its step has succeeded.
    void SetUp() override {
        std::string templ =
            (std::filesystem::temp_directory_path() / "tokenizer_include_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so templ holds the real path only after
        // this call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_dir_ = cwd;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Empty when SetUp stopped before getcwd succeeded. Changing back comes before the
        // removal, so the process is not left in a deleted directory.
        if (!old_dir_.empty()) {
            EXPECT_EQ(chdir(old_dir_.c_str()), 0);
        }
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // The temporary stream closes at the end of the statement, so the contents are written out
    // before the tokenizer opens the file.
    void write(const std::string& name, const std::string& contents) {
        std::ofstream(name, std::ios::binary) << contents;
    }

    std::string dir_, old_dir_;
};

TEST_F(TokenizerIncludeTest, NestedIncludesWriteMarkersInOrder) {
    write("outer.inc", "B\nINCLUDE \"inner.inc\" B\n");
    write("inner.inc", "A B C\n");
    Tokenizer_Output out = run_tokenizer("A\nINCLUDE \"outer.inc\"\nA\n");
    EXPECT_FALSE(out.exit.has_value());
    EXPECT_EQ(out.tokens,
              "61 1 object.data\n"
              "121 1 A\n"
              "61 2 outer.inc\n"
              "61 1 outer.inc\n"
              "122 1 B\n"
              "61 2 inner.inc\n"
              "61 1 inner.inc\n"
              "121 1 A\n"
              "122 1 B\n"
              "123 1 C\n"
              "61 2 outer.inc\n"
              "122 2 B\n"
              "61 2 object.data\n"
              "121 3 A\n");
    EXPECT_EQ(out.symbols, "A\nB\nC\n");
    EXPECT_EQ(out.console, "");
}

TEST_F(TokenizerIncludeTest, MarkerCarriesTheLineOfTheQuote) {
    write("x.inc", "\n\nX\n");
    Tokenizer_Output out = run_tokenizer("INCLUDE\n\n\"x.inc\" Y\nZ\n");
    EXPECT_EQ(out.tokens,
              "61 1 object.data\n"
              "61 3 x.inc\n"
              "61 1 x.inc\n"
              "121 3 X\n"
              "61 3 object.data\n"
              "122 3 Y\n"
              "123 4 Z\n");
}

// The scene name has 34 characters and comes back whole, unlike include names, which are cut to
// 19.
TEST_F(TokenizerIncludeTest, RestoredMarkerNamesTheWholeSceneFile) {
    write("x.inc", "X\n");
    const std::string scene = "a_rather_long_scene_file_name.data";
    Tokenizer_Output out = run_tokenizer("INCLUDE \"x.inc\"\n", scene);
    EXPECT_EQ(out.tokens,
              "61 1 " + scene + "\n61 1 x.inc\n61 1 x.inc\n121 1 X\n61 1 " + scene + "\n");
}

TEST_F(TokenizerIncludeTest, IncludedFileErrorsEndOnlyThatFile) {
    write("x.inc", "X\n{ open comment\n");
    Tokenizer_Output out = run_tokenizer("A\nINCLUDE \"x.inc\"\nB\n");
    EXPECT_EQ(out.tokens,
              "61 1 object.data\n121 1 A\n61 2 x.inc\n61 1 x.inc\n122 1 X\n61 2 object.data\n"
              "123 3 B\n");
    EXPECT_EQ(out.console, token_error_text(3, "No closing comment found"));
}

TEST_F(TokenizerIncludeTest, IdentifierSharedAcrossFiles) {
    write("x.inc", "Glass Other\n");
    Tokenizer_Output out = run_tokenizer("Glass\nINCLUDE \"x.inc\"\nGlass\n");
    EXPECT_EQ(out.tokens,
              "61 1 object.data\n121 1 Glass\n61 2 x.inc\n61 1 x.inc\n121 1 Glass\n122 1 Other\n"
              "61 2 object.data\n121 3 Glass\n");
    EXPECT_EQ(out.symbols, "Glass\nOther\n");
}

TEST_F(TokenizerIncludeTest, IncludeNameIsCutTo19Characters) {
    write("abcdefghijklmnopqrs", "X\n");
    Tokenizer_Output out = run_tokenizer("INCLUDE \"abcdefghijklmnopqrstuvw.inc\"\n");
    EXPECT_FALSE(out.exit.has_value());
    EXPECT_EQ(out.tokens,
              "61 1 object.data\n61 1 abcdefghijklmnopqrs\n61 1 abcdefghijklmnopqrs\n121 1 X\n"
              "61 1 object.data\n");
    EXPECT_EQ(out.console, token_error_text(1, "String too long"));
}

// The file is opened before its markers are written, so the tokens stop after A with no 61 line
// for nofile.inc.
TEST_F(TokenizerIncludeTest, MissingIncludeFileIsFatalWithCloseDown) {
    Tokenizer_Output out = run_tokenizer("A\nINCLUDE \"nofile.inc\"\nB\n");
    ASSERT_TRUE(out.exit.has_value());
    EXPECT_EQ(fatal_policy(out.exit->kind).status, 1);
    EXPECT_EQ(out.exit->message, "Cannot open include file nofile.inc\n");
    EXPECT_EQ(fatal_policy(out.exit->kind).stream, Fatal_Policy::STDOUT);
    EXPECT_TRUE(fatal_policy(out.exit->kind).close_down);
    EXPECT_EQ(out.tokens, "61 1 object.data\n121 1 A\n");
    EXPECT_EQ(out.console, "");
}

// Unlike an unclosed comment, a missing file ends the whole run from inside a nested file too.
TEST_F(TokenizerIncludeTest, MissingFileInsideIncludedFile) {
    write("x.inc", "INCLUDE \"gone.inc\"\n");
    Tokenizer_Output out = run_tokenizer("INCLUDE \"x.inc\"\n");
    ASSERT_TRUE(out.exit.has_value());
    EXPECT_EQ(fatal_policy(out.exit->kind).status, 1);
    EXPECT_EQ(out.exit->message, "Cannot open include file gone.inc\n");
    EXPECT_TRUE(fatal_policy(out.exit->kind).close_down);
}

// A file that includes itself, directly or through a cycle, is refused once
// the nesting passes the limit, with a message that says so.
TEST_F(TokenizerIncludeTest, IncludeCyclesStopAtTheDepthLimit) {
    write("self.inc", "S\nINCLUDE \"self.inc\"\n");
    write("a.inc", "INCLUDE \"b.inc\"\n");
    write("b.inc", "INCLUDE \"a.inc\"\n");
    // In the cycle of two, odd depths hold a.inc and even ones b.inc, so the 65th file, the
    // refused one, is a.inc.
    struct {
        const char* scene;
        const char* refused;
    } cases[] = {{"INCLUDE \"self.inc\"\n", "self.inc"}, {"INCLUDE \"a.inc\"\n", "a.inc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        Tokenizer_Output out = run_tokenizer(c.scene);
        ASSERT_TRUE(out.exit.has_value());
        EXPECT_EQ(fatal_policy(out.exit->kind).status, 1);
        EXPECT_EQ(out.exit->message,
                  std::string("Includes nested too deeply (more than 64) at include file ") +
                      c.refused + "\n");
        EXPECT_TRUE(fatal_policy(out.exit->kind).close_down);
        // The scene's marker and two markers for each of the files that were opened.
        int markers = 0;
        // Only a match at the start of a line is a marker; "61 " could also end a longer code such
        // as 161.
        for (size_t at = 0; (at = out.tokens.find("61 ", at)) != std::string::npos; ++at)
            if (at == 0 || out.tokens[at - 1] == '\n') ++markers;
        EXPECT_EQ(markers, 1 + 2 * INCLUDE_DEPTH_LIMIT);
    }
}

// The counterpart of the cycle test: one file fewer than the refused depth must pass.
TEST_F(TokenizerIncludeTest, DepthLimitItselfIsAllowed) {
    // A chain exactly INCLUDE_DEPTH_LIMIT files deep is tokenized whole.
    for (int n = 1; n < INCLUDE_DEPTH_LIMIT; ++n)
        write("f" + std::to_string(n), "INCLUDE \"f" + std::to_string(n + 1) + "\"\n");
    write("f" + std::to_string(INCLUDE_DEPTH_LIMIT), "DEEP\n");
    Tokenizer_Output out = run_tokenizer("INCLUDE \"f1\"\n");
    EXPECT_FALSE(out.exit.has_value());
    EXPECT_NE(out.tokens.find("121 1 DEEP\n"), std::string::npos);
    EXPECT_EQ(out.symbols, "DEEP\n");
}

}  // namespace
