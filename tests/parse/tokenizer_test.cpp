/*
 * Checks the tokenizer on single scenes, without opening include files on purpose: which token
 * lines, symbols and messages an input gives, and which inputs end in a Fatal_Error. A table of
 * short inputs drives one parameterized test; separate tests cover counters, table limits, read
 * buffers and very large or random input. All go through run_tokenizer and compare whole strings,
 * so the order of tokens and of messages is checked as well. Ordinary errors appear in the console
 * text while the pass goes on; fatal ones appear in out.exit.
 */
#include "parse/tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "driver/fatal_policy.h"
#include "parse/keywords.h"
#include "parse/tokenizer_run.h"

namespace {

// The first token line of a run under the default file name. Expected strings are built as MARK
// plus the tokens.
const std::string MARK = "61 1 object.data\n";

// hex is the byte as two lower-case digits, such as "2e" for a point. Unlike token_error_text,
// this message ends in a single line feed.
std::string illegal(int line, const char* hex) {
    return "Error on line " + std::to_string(line) +
           "\nIllegal character in input file, value is " + hex + "\n";
}

struct Lex_Case {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // A std::string rather than a char pointer, because NulByteIllegal holds a zero byte that
    // would end a C string.
    std::string input;
    std::string tokens;  // after the scene file's marker
    std::string symbols;
    std::string console;
};

// GoogleTest finds this by argument lookup and prints the case's name on failure instead of its
// raw bytes.
void PrintTo(const Lex_Case& c, std::ostream* os) { *os << c.name; }

// Texts are cut to 19 characters, and the message comes as soon as 19 are reached: 18 pass, 19 are
// kept whole but reported. A number takes one point, so 1.2.3 gives 1.2, an illegal 2e and 3. Line
// feeds count inside comments but not inside strings. A word, number or string still open at the
// end of the file is dropped with a message, while punctuation needs no following character and is
// kept.
const Lex_Case lex_cases[] = {
    {"Empty", "", "", "", ""},
    {"NestedComment", "{ a { b } c } X\n", "121 1 X\n", "X\n", ""},
    {"CommentLinesCount", "{ a\n{ b\n} }\nSPHERE\n", "105 4 SPHERE\n", "", ""},
    {"UnclosedNestedCommentReportedOnce", "{ a { b }\n", "", "",
     token_error_text(2, "No closing comment found")},
    {"NumberWithTrailingPoint", "1. \n", "49 1 1.\n", "", ""},
    {"NumberWithTwoPoints", "1.2.3\n", "49 1 1.2\n49 1 3\n", "", illegal(1, "2e")},
    {"NumberWithLeadingPoint", ".5\n", "49 1 5\n", "", illegal(1, "2e")},
    {"NoSignNoExponent", "-2e5\n", "21 1 \n49 1 2\n121 1 e5\n", "e5\n", ""},
    {"StringWithBlanks", "\"  a b \"\n", "108 1   a b \n", "", ""},
    {"StringLineFeedsDoNotCount", "\"x\ny\" Z\nW\n", "108 1 x\ny\n121 1 Z\n122 2 W\n", "Z\nW\n",
     ""},
    {"EmptyString", "\"\"\n", "108 1 \n", "", ""},
    {"KeywordCase", "sphere Sphere SPHERE sphere\n",
     "121 1 sphere\n122 1 Sphere\n105 1 SPHERE\n121 1 sphere\n", "sphere\nSphere\n", ""},
    {"DisplayNamesAreKeywords", "FLOAT IDENTIFIER STRING\n",
     "49 1 FLOAT\n58 1 IDENTIFIER\n108 1 STRING\n", "", ""},
    {"Parentheses", "( )\n", "66 1 \n91 1 \n", "", ""},
    {"ClosingBraceAndPointIllegal", "} .\n", "", "", illegal(1, "7d") + illegal(1, "2e")},
    {"AllPunctuation", "!#$%&'()*+,-/:;<=>?@[\\]^`|~\n",
     "48 1 \n56 1 \n27 1 \n74 1 \n3 1 \n99 1 \n66 1 \n91 1 \n107 1 \n79 1 \n19 1 \n21 1 \n"
     "102 1 \n14 1 \n97 1 \n65 1 \n47 1 \n90 1 \n83 1 \n4 1 \n67 1 \n6 1 \n92 1 \n57 1 \n"
     "5 1 \n7 1 \n110 1 \n",
     "", ""},
    {"PunctuationEndsWords", "a,b<1>\n", "121 1 a\n19 1 \n122 1 b\n65 1 \n49 1 1\n90 1 \n",
     "a\nb\n", ""},
    {"UnderscoreWords", "_x1 END_SPHERE x_\n", "121 1 _x1\n42 1 END_SPHERE\n122 1 x_\n",
     "_x1\nx_\n", ""},
    {"Whitespace", "\t\v\f\r A\n\nB\n", "121 1 A\n122 3 B\n", "A\nB\n", ""},
    {"IllegalBytesUnsigned", "\x01\xff\x80\x7f A\n", "121 1 A\n", "A\n",
     illegal(1, "01") + illegal(1, "ff") + illegal(1, "80") + illegal(1, "7f")},
    {"NulByteIllegal", std::string("\0 A\n", 4), "121 1 A\n", "A\n", illegal(1, "00")},
    {"EighteenCharactersPass", "ABCDEFGHIJKLMNOPQR\n", "121 1 ABCDEFGHIJKLMNOPQR\n",
     "ABCDEFGHIJKLMNOPQR\n", ""},
    {"NineteenCharactersReportedAndWhole", "ABCDEFGHIJKLMNOPQRS\n", "121 1 ABCDEFGHIJKLMNOPQRS\n",
     "ABCDEFGHIJKLMNOPQRS\n", token_error_text(1, "String too long")},
    {"LongNamesAgreeingIn19AreOne", "abcdefghijklmnopqrsXYZxyz\nabcdefghijklmnopqrs123456\n",
     "121 1 abcdefghijklmnopqrs\n121 2 abcdefghijklmnopqrs\n", "abcdefghijklmnopqrs\n",
     token_error_text(1, "String too long") + token_error_text(2, "String too long")},
    {"LongStringCut", "\"1234567890 234567890 234\"\n", "108 1 1234567890 23456789\n", "",
     token_error_text(1, "String too long")},
    {"LongNumberCut", "1234567890.234567890123\n", "49 1 1234567890.23456789\n", "",
     token_error_text(1, "String too long")},
    {"WordAtEndOfFileLost", "SPHERE\nPLANE", "105 1 SPHERE\n", "",
     token_error_text(2, "Unexpected end of file")},
    {"NumberAtEndOfFileLost", "12", "", "", token_error_text(1, "Unexpected end of file")},
    {"LongWordAtEndOfFile", "abcdefghijklmnopqrstuvwxyz", "", "",
     token_error_text(1, "String too long") + token_error_text(1, "Unexpected end of file")},
    {"StringAtEndOfFileLost", "A \"abc\n", "121 1 A\n", "A\n",
     token_error_text(1, "No end quote for string")},
    {"PunctuationAtEndOfFileKept", "A\n,", "121 1 A\n19 2 \n", "A\n", ""},
    {"IncludeWordAtEndOfFile", "INCLUDE", "", "", token_error_text(1, "Unexpected end of file")},
    {"IncludeNameUnterminated", "A\nINCLUDE \"abc\nB\n", "121 1 A\n", "A\n",
     token_error_text(2, "No end quote for string")},
};

class TokenizerLexTest : public testing::TestWithParam<Lex_Case> {};

// No table case may be fatal: even the bad inputs finish the pass and leave only console text.
TEST_P(TokenizerLexTest, WritesTokensSymbolsAndMessages) {
    const Lex_Case& c = GetParam();
    Tokenizer_Output out = run_tokenizer(c.input);
    EXPECT_FALSE(out.exit.has_value());
    EXPECT_EQ(out.tokens, MARK + c.tokens);
    EXPECT_EQ(out.symbols, c.symbols);
    EXPECT_EQ(out.console, c.console);
}

INSTANTIATE_TEST_SUITE_P(Tokenizer, TokenizerLexTest, testing::ValuesIn(lex_cases),
                         [](const testing::TestParamInfo<Lex_Case>& info) {
                             return std::string(info.param.name);
                         });

// The name has more characters than the 19 kept for a token text, yet it is neither cut nor
// reported.
TEST(TokenizerTest, SceneMarkerCarriesTheWholeFileName) {
    const std::string name = "a_scene_file_name_longer_than_twenty.data";
    Tokenizer_Output out = run_tokenizer("A\n", name);
    EXPECT_EQ(out.tokens, "61 1 " + name + "\n121 1 A\n");
    EXPECT_EQ(out.console, "");
}

// Counting starts at 1, so 32767 line feeds lead to 32768, which a signed 16-bit counter holds as
// -32768. B on the next line is -32767.
TEST(TokenizerTest, LineCounterWrapsAtSixteenBits) {
    Tokenizer_Output out = run_tokenizer(std::string(32767, '\n') + "A\nB\n");
    EXPECT_EQ(out.tokens, MARK + "121 -32768 A\n122 -32767 B\n");
}

// The last count that fits. Codes run from 121 for n1 to 319 for n199, and writing each name twice
// shows that a repeat reuses its code and adds no second symbol.
TEST(TokenizerTest, HundredNinetyNineIdentifiersFit) {
    std::string input, tokens, symbols;
    for (int n = 1; n <= 199; ++n) {
        const std::string name = "n" + std::to_string(n);
        input += name + " " + name + "\n";
        const std::string line =
            std::to_string(120 + n) + " " + std::to_string(n) + " " + name + "\n";
        tokens += line + line;
        symbols += name + "\n";
    }
    Tokenizer_Output out = run_tokenizer(input);
    EXPECT_FALSE(out.exit.has_value());
    EXPECT_EQ(out.tokens, MARK + tokens);
    EXPECT_EQ(out.symbols, symbols);
    EXPECT_EQ(out.console, "");
}

// The 200th name is refused before it reaches either output, so both files end with n199, and the
// SPHERE after it is never read.
TEST(TokenizerTest, TwoHundredthIdentifierIsFatal) {
    std::string input;
    for (int n = 1; n <= 200; ++n) input += "n" + std::to_string(n) + "\n";
    input += "SPHERE\n";
    Tokenizer_Output out = run_tokenizer(input);
    ASSERT_TRUE(out.exit.has_value());
    EXPECT_EQ(fatal_policy(out.exit->kind).status, 0);
    EXPECT_EQ(out.exit->message, "\nToo many symbols\n");
    EXPECT_EQ(fatal_policy(out.exit->kind).stream, Fatal_Policy::STDOUT);
    EXPECT_FALSE(fatal_policy(out.exit->kind).close_down);
    // The lengths match the expected endings: "n199" and a line feed are 5 characters, the last
    // token line with the line feed before it is 14.
    EXPECT_EQ(out.symbols.substr(out.symbols.size() - 5), "n199\n");
    EXPECT_EQ(out.tokens.substr(out.tokens.size() - 14), "\n319 199 n199\n");
    EXPECT_EQ(out.console, "");
}

// Covers another word, the end of the file and a single quote after blank lines. The line feed in
// "INCLUDE\n" matters: without it the word itself is lost at the end of the file, which is only a
// console message.
TEST(TokenizerTest, IncludeWithoutQuoteIsFatal) {
    for (const char* input : {"INCLUDE x\n", "INCLUDE\n", "INCLUDE \n\n 'a.inc'\n"}) {
        SCOPED_TRACE(input);
        Tokenizer_Output out = run_tokenizer(input);
        ASSERT_TRUE(out.exit.has_value());
        EXPECT_EQ(fatal_policy(out.exit->kind).status, 0);
        EXPECT_EQ(out.exit->message, "Start quote expected\n");
        EXPECT_FALSE(fatal_policy(out.exit->kind).close_down);
        EXPECT_EQ(out.tokens, MARK);
        EXPECT_EQ(out.console, "");
    }
}

// Scenes longer than the tokenizer's read buffer: every kind of token and
// run of blanks meets a buffer's end somewhere, at shifted offsets, and comes
// out as it would whole.
TEST(TokenizerTest, TokensAcrossReadBuffers) {
    struct Piece {
        const char* text;
        int code;  // 0: blanks
    };
    // Each text is spelled exactly as the tokenizer writes it back, so it serves as input and as
    // expected text. ab_c9 is the only identifier and therefore stays 121.
    const Piece pieces[] = {{"1.5", FLOAT_TOKEN},
                            {" ", 0},
                            {"12345", FLOAT_TOKEN},
                            {"\n", 0},
                            {"OBJECT", OBJECT_TOKEN},
                            {"  \t", 0},
                            {"ab_c9", 121},
                            {" \n\n ", 0},
                            {"0.000001", FLOAT_TOKEN},
                            {"\t", 0},
                            {"END_OBJECT", END_OBJECT_TOKEN},
                            {" ", 0},
                            {"7.", FLOAT_TOKEN},
                            {"\r\n", 0}};
    // Leading blanks move every later byte, so a buffer's end falls on a different character in
    // each round.
    for (int shift = 0; shift < 6; ++shift) {
        SCOPED_TRACE(shift);
        std::string input(static_cast<size_t>(shift), ' '), expected;
        int line = 1;
        // One round of the 14 pieces adds 59 bytes and 4 line feeds. 300000 bytes therefore stay
        // near 20340 lines, below the 32767 at which the tokenizer's counter wraps and line, an
        // int, would no longer agree.
        for (int i = 0; input.size() < 300000; ++i) {
            const Piece& p = pieces[static_cast<size_t>(i) % std::size(pieces)];
            input += p.text;
            if (p.code != 0) {
                expected +=
                    std::to_string(p.code) + " " + std::to_string(line) + " " + p.text + "\n";
                input += ' ';
            }
            // Only the blank pieces hold line feeds, so this moves the line for the tokens that
            // follow.
            for (const char* c = p.text; *c != '\0'; ++c) line += *c == '\n' ? 1 : 0;
        }
        Tokenizer_Output out = run_tokenizer(input);
        EXPECT_FALSE(out.exit.has_value());
        EXPECT_EQ(out.console, "");
        EXPECT_EQ(out.tokens, MARK + expected);
        EXPECT_EQ(out.symbols, "ab_c9\n");
    }
}

// Hostile inputs end with the messages above or a Fatal_Error, never a crash.
TEST(TokenizerTest, DeeplyNestedCommentIsCounted) {
    Tokenizer_Output out =
        run_tokenizer(std::string(1000000, '{') + std::string(1000000, '}') + "A\n");
    EXPECT_EQ(out.tokens, MARK + "121 1 A\n");
    // However many levels are open, the end of the file gives one message, not one for each level.
    out = run_tokenizer(std::string(1000000, '{'));
    EXPECT_EQ(out.console, token_error_text(1, "No closing comment found"));
}

// Each overlong token is reported once, not once per dropped character, and the rest of it is
// skipped up to its end. Otherwise the tail of the word would come out as further tokens.
TEST(TokenizerTest, OneHugeLine) {
    std::string input(1 << 20, 'a');
    input += " \"" + std::string(1 << 20, 'b') + "\"\n";
    Tokenizer_Output out = run_tokenizer(input);
    EXPECT_EQ(out.tokens, MARK + "121 1 aaaaaaaaaaaaaaaaaaa\n108 1 bbbbbbbbbbbbbbbbbbb\n");
    EXPECT_EQ(out.console,
              token_error_text(1, "String too long") + token_error_text(1, "String too long"));
}

TEST(TokenizerTest, BinaryGarbageEndsCleanly) {
    // A fixed start value makes each run of the test use the same bytes. It is not reset between
    // rounds, so the 20 inputs differ.
    uint32_t state = 12345;
    for (int round = 0; round < 20; ++round) {
        std::string input;
        for (int i = 0; i < 20000; ++i) {
            state = state * 214013u + 2531011u;
            // Takes bits 16 to 23, since the low bits of such a generator repeat after short
            // periods.
            input.push_back(static_cast<char>((state >> 16) & 0xff));
        }
        // Every outcome is a finished pass or a Fatal_Error of the tokenizer's own.
        Tokenizer_Output out = run_tokenizer(input);
        // Random bytes may spell a fatal case, so these outcomes are allowed; a different message
        // fails the test.
        if (out.exit) {
            const std::string& m = out.exit->message;
            EXPECT_TRUE(m == "\nToo many symbols\n" || m == "Start quote expected\n" ||
                        m.rfind("Cannot open include file ", 0) == 0)
                << m;
        }
        // rfind from position 0 tests only the start. The scene's marker must be there even when
        // the run ended early.
        EXPECT_EQ(out.tokens.rfind(MARK, 0), 0u);
    }
}

}  // namespace
