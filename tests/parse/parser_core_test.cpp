// Reading tokens back, floats, vectors, colours, identifiers and the error reports.

#include "parse/parser_core.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/fatal_policy.h"
#include "geometry/sphere.h"
#include "parse/parser_test_support.h"

using namespace parser_test;

namespace {

// A Parser on a token file of raw lines, for the token-level tests.
struct Token_Reader {
    // Members are initialised in declaration order, so out has to stay above console, which is
    // built from it. Both temporary files are closed in the destructor body, which runs before the
    // members themselves are destroyed.
    FILE* file = std::tmpfile();
    FILE* out = std::tmpfile();
    // Normal output and errors share one file here, because the tests using this reader look at
    // tokens and do not read back what was printed.
    Console console{out, out};
    Scene scene;
    // Held by pointer so that it can be built in the constructor body, once the file has its
    // contents. A plain member would be built before that body runs, on an empty file.
    std::unique_ptr<Parser> parser;

    explicit Token_Reader(const std::string& contents) {
        // Writing by length rather than as a C string keeps any NUL byte in the contents.
        std::fwrite(contents.data(), 1, contents.size(), file);
        // A stream that was just written must be repositioned before it is read, and the parser
        // has to start at the first byte.
        std::rewind(file);
        parser = std::make_unique<Parser>(file, scene, console);
    }
    ~Token_Reader() {
        std::fclose(file);
        std::fclose(out);
    }
    // Advances by one token and hands back a reference to the parser's current one, so the tests
    // check a token's fields before they ask for the next.
    const Token& next() {
        parser->get_token();
        return parser->token();
    }
};

}  // namespace

TEST(ParserTokens, LinesReadBack) {
    // The arguments of line are the token code, the line number and the text, in the order they
    // stand in the file.
    Token_Reader r(line(19, 12, "") + line(125, 7, "Glass") + line(49, 3, "3.25") +
                   line(108, 4, "  two blanks") + line(120, 5, ""));
    const Token& comma = r.next();
    EXPECT_EQ(comma.code, COMMA_TOKEN);
    EXPECT_EQ(comma.line, 12);
    EXPECT_EQ(comma.text, "");
    const Token& id = r.next();
    EXPECT_EQ(id.code, IDENTIFIER_TOKEN);
    // Identifier codes start above 120, and the number is the distance from it: code 125 gives 125
    // - 120 = 5.
    EXPECT_EQ(id.identifier_number, 5);
    EXPECT_EQ(id.text, "Glass");
    EXPECT_EQ(id.line, 7);
    const Token& number = r.next();
    EXPECT_EQ(number.code, FLOAT_TOKEN);
    EXPECT_EQ(number.value, 3.25);
    // Just one blank after the line number is dropped as the separator, so the two leading blanks
    // here belong to the text.
    EXPECT_EQ(r.next().text, "  two blanks");
    // Code 120 lies one below the first identifier code, 121, so it comes back unchanged instead
    // of turning into an identifier, and its spelling is empty.
    EXPECT_EQ(r.next().code, 120);
    EXPECT_EQ(token_word(120), "");
}

// Lines the tokenizer does not write (spacing, leading zeros, signs) read as
// the general reader takes them.
TEST(ParserTokens, UnusualLinesReadLikeUsualOnes) {
    // In order, the odd lines have a double blank, leading zeros, a plus sign, an empty line with
    // leading blanks, a negative line number and the lowest line number accepted. The next one
    // down, -32769, is refused in the damaged file cases below.
    Token_Reader r(line(72, 2, "OBJECT") + "72  3 OBJECT\n" + "072 000004 OBJECT\n" +
                   "+72 5 OBJECT\n" + "\n  72 6 OBJECT\n" + "72 -7 OBJECT\n" +
                   "72 -32768 OBJECT\n" + "72 8\n9 OBJECT\n");
    // The line number serves as the label of its case, so a failure shows which spelling was
    // misread.
    for (int expected : {2, 3, 4, 5, 6, -7, -32768}) {
        const Token& t = r.next();
        EXPECT_EQ(t.code, OBJECT_TOKEN) << expected;
        EXPECT_EQ(t.line, expected);
        EXPECT_EQ(t.text, "OBJECT") << expected;
    }
    // No blank after the line number: the line feed is the dropped blank.
    const Token& t = r.next();
    // The text is then the whole of the following line, so its 9 is not taken for the code of a
    // new token.
    EXPECT_EQ(t.line, 8);
    EXPECT_EQ(t.text, "9 OBJECT");
}

// A float's text is read as strtod reads it, whatever the tokenizer wrote.
TEST(ParserTokens, FloatTextsReadAsStrtodReadsThem) {
    // The nineteen-digit integer lies beyond 2^53, where a double can no longer hold every
    // integer, so it checks rounding. In 0x1p3 the exponent is binary, giving 1 * 8 = 8, and 5x
    // stops at the first character that does not fit.
    const std::vector<std::pair<std::string, double>> cases{
        {"3.25", 3.25},
        {"12.", 12.0},
        {"0.1", 0.1},
        {"1234567890123456789", 1234567890123456789.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"  7", 7.0},
        {"1e2", 100.0},
        {"0x1p3", 8.0},
        {"5x", 5.0},
        {"-2.5", -2.5}};
    std::string lines;
    // All texts go into one token file, so a float that consumed too much or too little would also
    // upset the cases after it. Both loops must walk the cases in the same order.
    for (const auto& [text, value] : cases) lines += line(FLOAT_TOKEN, 1, text);
    Token_Reader r(lines);
    for (const auto& [text, value] : cases) {
        const Token& t = r.next();
        EXPECT_EQ(t.code, FLOAT_TOKEN) << text;
        // The comparison is exact, with no tolerance: 0.30000000000000004 and 0.3 differ only in
        // the last bits, and mixing them up has to fail.
        EXPECT_EQ(t.value, value) << text;
    }
}

TEST(ParserTokens, EndOfFileForeverAndPushBack) {
    Token_Reader r(line(61, 1, "a.data") + line(72, 2, "OBJECT") + line(61, 9, "b.data"));
    // The file marker ahead of OBJECT is not returned as a token; reading passes over it and just
    // keeps its name and line.
    EXPECT_EQ(r.next().code, OBJECT_TOKEN);
    EXPECT_EQ(r.parser->file_name(), "a.data");
    // A token pushed back is delivered again by the next read, which does not move on in the file.
    r.parser->unget_token();
    EXPECT_EQ(r.next().code, OBJECT_TOKEN);
    // The second marker is passed on the way to the end, so its name and line take effect although
    // no token follows it.
    EXPECT_EQ(r.next().code, END_OF_FILE_TOKEN);
    // The marker read last gives the file and line of an error at the end.
    EXPECT_EQ(r.parser->file_name(), "b.data");
    EXPECT_EQ(r.parser->token().line, 9);
    // Reading past the end is harmless and repeatable, so a parsing routine that asks again after
    // the end still gets a definite token.
    for (int i = 0; i < 3; i++) EXPECT_EQ(r.next().code, END_OF_FILE_TOKEN);
}

// A marker's name is read whole, both where a line fits the read buffer and
// where it is read character by character (a code written "+72").
TEST(ParserTokens, FileMarkersCarryLongNamesWhole) {
    // Far longer than the 149 characters allowed for the text of other tokens. The suffixes 2 and
    // 3 added below tell the names apart, so a name left over from an earlier marker would be
    // noticed.
    const std::string name(3000, 'd');
    Token_Reader r(line(61, 1, name) + line(72, 2, "OBJECT") + line(61, 3, name + "2") +
                   "+72 4 OBJECT\n" + "+61 5 " + name + "3\n" + line(72, 6, "OBJECT"));
    EXPECT_EQ(r.next().code, OBJECT_TOKEN);
    EXPECT_EQ(r.parser->file_name(), name);
    // This read passes the second marker and returns the token written as +72, so the name from
    // the fast route must survive a token read by the slow one.
    EXPECT_EQ(r.next().code, OBJECT_TOKEN);
    EXPECT_EQ(r.parser->file_name(), name + "2");
    // Here it is the marker itself that is written with a plus sign, followed by an ordinary line.
    EXPECT_EQ(r.next().code, OBJECT_TOKEN);
    EXPECT_EQ(r.parser->file_name(), name + "3");
}

// The word FLOAT in a scene comes out as a float token whose text is no number. The reader prints
// a notice and from then on reports the end of the file.
TEST(ParserTokens, FloatThatCannotBeReadEndsTheStream) {
    // At the top level the parse simply ends.
    Parsed top = parse_text("FLOAT OBJECT");
    EXPECT_TRUE(top.ok());
    EXPECT_EQ(top.out, "Premature end of file in token file\nCould not read float: FLOAT\n");
    // The OBJECT after the bad float is not reached, so nothing was built and no error about an
    // unfinished object arises.
    EXPECT_EQ(top.scene->objects, nullptr);
    // Inside a construct it shows as End of File.
    Parsed inside = parse_text("OBJECT SPHERE < 0 0 FLOAT");
    ASSERT_FALSE(inside.ok());
    // Two components were read, so the vector is still waiting for its third float when the end is
    // reported.
    EXPECT_EQ(inside.exit->message,
              "Error in file scene.data line 1\nFLOAT expected but End of File found instead\n");
}

// One scene with the error it must stop at. The text is chosen so that the first token the grammar
// cannot take is the one named in the message.
struct Error_Case {
    const char* name;
    const char* scene;
    const char* message;  // after "Error in file ... line N\n"
    // Counted from 1 and raised by each line feed in the scene, so PlusMinus expects 2. An error
    // at the end keeps the last line known from a token: ObjectOpenAtEnd expects 1 although two
    // line feeds follow.
    int line;
};

class ParserErrors : public testing::TestWithParam<Error_Case> {};

TEST_P(ParserErrors, ReportsAndEndsTheRun) {
    const Error_Case& c = GetParam();
    Parsed p = parse_text(c.scene);
    // This has to be an ASSERT, since the checks after it dereference p.exit and make no sense
    // after a successful parse.
    ASSERT_FALSE(p.ok());
    // A syntax error ends the run with status 0 and its text on the error stream. Degenerate
    // triangles, tested with the scene statements, use status 1 and standard output instead.
    EXPECT_EQ(fatal_policy(p.exit->kind).status, 0);
    EXPECT_EQ(fatal_policy(p.exit->kind).stream, Fatal_Policy::STDERR);
    EXPECT_FALSE(fatal_policy(p.exit->kind).close_down);
    EXPECT_EQ(p.exit->message,
              "Error in file scene.data line " + std::to_string(c.line) + "\n" + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParserErrors,
    testing::Values(
        Error_Case{"MinusMinus", "OBJECT SPHERE < - - 1 0 0 > 1 END_SPHERE END_OBJECT",
                   "FLOAT expected but - found instead\n", 1},
        Error_Case{"PlusMinus", "OBJECT SPHERE < 0 0 0 >\n + - 1 END_SPHERE END_OBJECT",
                   "FLOAT expected but - found instead\n", 2},
        Error_Case{"VectorWithCommas", "OBJECT SPHERE < 1 , 0 , 0 > 1 END_SPHERE END_OBJECT",
                   "FLOAT expected but , found instead\n", 1},
        Error_Case{"VectorWithoutAngle", "OBJECT SPHERE 1 0 0 END_SPHERE END_OBJECT",
                   "< expected but FLOAT found instead\n", 1},
        Error_Case{"VectorNotClosed", "OBJECT SPHERE < 1 0 0 1 END_SPHERE END_OBJECT",
                   "> expected but FLOAT found instead\n", 1},
        Error_Case{"Undeclared", "OBJECT SPHERE < 0 Height 0 > 1 END_SPHERE END_OBJECT",
                   "Undeclared identifier Height\n", 1},
        Error_Case{"WrongType",
                   "DECLARE Where = < 1 2 3 >\nOBJECT SPHERE < 0 0 0 > Where END_SPHERE END_OBJECT",
                   "Identifier Where is the wrong type\n", 2},
        Error_Case{"ObjectOpenAtEnd", "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE\n\n",
                   "END_OBJECT expected but End of File found instead\n", 1},
        Error_Case{"TopLevel", "\nSPHERE", "OBJECT expected but SPHERE found instead\n", 2},
        Error_Case{"UnknownCodeSpelledEmpty", "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE ; END_OBJECT",
                   "END_OBJECT expected but ; found instead\n", 1},
        Error_Case{"TwoShapes",
                   "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE PLANE < 0 1 0 > 0 END_PLANE END_OBJECT",
                   "END_OBJECT expected but PLANE found instead\n", 1},
        Error_Case{"NoShape", "OBJECT COLOUR RED 1 END_OBJECT",
                   "QUADRIC expected but COLOUR found instead\n", 1},
        Error_Case{"ShapeEnd", "OBJECT SPHERE < 0 0 0 > 1 END_PLANE END_OBJECT",
                   "END_SPHERE expected but END_PLANE found instead\n", 1},
        Error_Case{"SmoothTriangleEnd",
                   "OBJECT SMOOTH_TRIANGLE < 0 0 0 > < 0 1 0 > < 1 0 0 > < 0 1 0 >"
                   " < 0 1 0 > < 0 1 0 > END_SPHERE END_OBJECT",
                   "END_TRIANGLE expected but END_SPHERE found instead\n", 1},
        Error_Case{"CsgEnd", "OBJECT UNION SPHERE < 0 0 0 > 1 END_SPHERE END_OBJECT",
                   "END_UNION expected but END_OBJECT found instead\n", 1},
        Error_Case{"DifferenceEnd", "OBJECT DIFFERENCE SPHERE < 0 0 0 > 1 END_SPHERE COLOUR",
                   "END_DIFFERENCE expected but COLOUR found instead\n", 1},
        Error_Case{"CompositeEnd", "COMPOSITE END_OBJECT",
                   "END_COMPOSITE expected but END_OBJECT found instead\n", 1},
        Error_Case{"BoundedByNonShape",
                   "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE BOUNDED_BY COLOUR END_BOUND",
                   "QUADRIC expected but COLOUR found instead\n", 1},
        Error_Case{"CheckerOneColour",
                   "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE CHECKER COLOUR RED 1 END_TEXTURE",
                   "COLOUR expected but END_TEXTURE found instead\n", 1},
        Error_Case{"CheckerWithColor",
                   "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE CHECKER COLOR RED 1",
                   "END_TEXTURE expected but COLOR found instead\n", 1},
        Error_Case{"ColourInTexture",
                   "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE COLOUR RED 1 END_TEXTURE",
                   "END_TEXTURE expected but COLOUR found instead\n", 1},
        Error_Case{"SignedRandomness",
                   "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE TEXTURE - 0.5 END_TEXTURE",
                   "END_TEXTURE expected but - found instead\n", 1},
        Error_Case{"ColourMapWithColor",
                   "DECLARE T = TEXTURE COLOUR_MAP [ 0 1 COLOR RED 1 COLOUR RED 1 ]",
                   "COLOUR expected but COLOR found instead\n", 1},
        Error_Case{"ColourMapEntryNotClosed",
                   "DECLARE T = TEXTURE COLOUR_MAP [ 0 1 COLOUR COLOUR END_COLOUR_MAP",
                   "] expected but END_COLOUR_MAP found instead\n", 1},
        Error_Case{"ColourMapJunk", "DECLARE T = TEXTURE COLOR_MAP 5",
                   "END_COLOUR_MAP expected but FLOAT found instead\n", 1},
        Error_Case{"ImagemapNumber", "DECLARE T = TEXTURE IMAGEMAP 5",
                   "RAW expected but FLOAT found instead\n", 1},
        Error_Case{"ImagemapNoString", "DECLARE T = TEXTURE IMAGEMAP GIF Name",
                   "STRING expected but IDENTIFIER found instead\n", 1},
        Error_Case{"FogColor", "FOG COLOR RED 1 END_FOG",
                   "END_FOG expected but COLOR found instead\n", 1},
        Error_Case{"FogSigned", "FOG - 5 END_FOG", "END_FOG expected but - found instead\n", 1},
        Error_Case{"ViewPointJunk", "VIEW_POINT FOG",
                   "END_VIEW_POINT expected but FOG found instead\n", 1},
        Error_Case{"DeclareNoName", "DECLARE 5", "IDENTIFIER expected but FLOAT found instead\n",
                   1},
        Error_Case{"DeclareNoEquals", "DECLARE A 5", "= expected but FLOAT found instead\n", 1},
        Error_Case{"DeclareAlias", "DECLARE A = 1 DECLARE B = A",
                   "OBJECT expected but IDENTIFIER found instead\n", 1},
        // Left open by the language: a name used in its own first declaration is undeclared.
        Error_Case{"OwnFirstDeclaration", "DECLARE A = OBJECT A END_OBJECT",
                   "Undeclared identifier A\n", 1},
        Error_Case{"OwnFirstDeclarationFloat", "DECLARE A = - A", "Undeclared identifier A\n", 1},
        Error_Case{"ColourMapTooLong",
                   "DECLARE T = TEXTURE COLOUR_MAP [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 "
                   "1 COLOUR COLOUR ]"
                   " [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 1 "
                   "COLOUR COLOUR ]"
                   " [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 1 "
                   "COLOUR COLOUR ]"
                   " [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 1 "
                   "COLOUR COLOUR ]"
                   " [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 1 COLOUR COLOUR ] [ 0 1 "
                   "COLOUR COLOUR ]"
                   " [ 0 1 COLOUR COLOUR ]\n [ 0 1",
                   "Colour_Map too long", 2},
        Error_Case{"NeverAcceptedKeyword", "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE SIZE",
                   "END_OBJECT expected but SIZE found instead\n", 1}),
    [](const testing::TestParamInfo<Error_Case>& info) { return std::string(info.param.name); });

TEST(ParserErrorsFiles, ErrorInsideIncludedFileNamesIt) {
    Parsed inside = parse_text("OBJECT\n\n >>inc.data \n SPHERE < 0 0 0 > \n 1 , <<");
    ASSERT_FALSE(inside.ok());
    EXPECT_EQ(inside.exit->message,
              "Error in file inc.data line 3\nEND_SPHERE expected but , found instead\n");

    Parsed after = parse_text("OBJECT\n\n >>inc.data \n SPHERE < 0 0 0 > \n 1 << END_PLANE");
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.exit->message,
              "Error in file scene.data line 3\nEND_SPHERE expected but END_PLANE found instead\n");
}

// R holds -2.5, so the centre reads as (-1.5, 2, -2.5), while - R as the radius gives 2.5. A sign
// therefore works on identifiers as well as on literal numbers.
TEST(ParserFloats, SignsAndDeclaredFloats) {
    Parsed p = parse_text(
        "DECLARE R = - 2.5\n"
        "OBJECT SPHERE < - 1.5 + 2 R > - R END_SPHERE END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > R END_SPHERE END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // Objects are put at the front of the list, so index 1 is the one written first. The cast is
    // unchecked and relies on the scene text holding a sphere.
    auto* second = static_cast<Sphere*>(nth_object(*p.scene, 1)->shape);
    EXPECT_EQ(second->centre.x, -1.5);
    EXPECT_EQ(second->centre.y, 2.0);
    EXPECT_EQ(second->centre.z, -2.5);
    EXPECT_EQ(second->radius, 2.5);
    // Negating a use leaves the declared value as it was.
    EXPECT_EQ(static_cast<Sphere*>(nth_object(*p.scene, 0)->shape)->radius, -2.5);
}

TEST(ParserColours, ComponentsInAnyOrderLastCounts) {
    Parsed p = parse_text(
        "DECLARE Blue = COLOR BLUE 1 ALPHA 0.25\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE COLOUR RED 1 GREEN 0.5 RED 0.2 END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE COLOR RED 1 Blue GREEN 0.5 END_OBJECT\n"
        "OBJECT SPHERE < 0 0 0 > 1 END_SPHERE COLOUR END_OBJECT");
    ASSERT_TRUE(p.ok()) << p.exit->message;
    // Index 0 is the last object written, whose COLOUR has no components. That is accepted, and
    // the colour counts as all zeros.
    const Colour& empty = nth_object(*p.scene, 0)->colour;
    EXPECT_EQ(empty.red + empty.green + empty.blue + empty.alpha, 0.0);
    const Colour& named = nth_object(*p.scene, 1)->colour;
    EXPECT_EQ(named.red, 0.0);  // the identifier replaced the red read before it
    // Components read after the identifier still apply on top of it, while blue and alpha come
    // from the declaration.
    EXPECT_EQ(named.green, 0.5);
    EXPECT_EQ(named.blue, 1.0);
    EXPECT_EQ(named.alpha, 0.25);
    const Colour& c = nth_object(*p.scene, 2)->colour;
    // RED is given twice for this object, first 1 and then 0.2, and the later value stands.
    EXPECT_EQ(c.red, 0.2);
    EXPECT_EQ(c.green, 0.5);
    EXPECT_EQ(c.blue, 0.0);
    EXPECT_EQ(c.alpha, 0.0);
}

// Damaged token files end with a message, never a crash.
struct Damaged_Case {
    const char* name;
    // A std::string rather than a C string, because some cases contain NUL bytes; those are built
    // with an explicit length so the bytes behind the NUL are kept.
    std::string contents;
    const char* message;  // empty: the parse ends quietly at the top level
};

class ParserDamagedFile : public testing::TestWithParam<Damaged_Case> {};

TEST_P(ParserDamagedFile, EndsCleanly) {
    const Damaged_Case& c = GetParam();
    Parsed p = parse_raw(c.contents);
    if (*c.message == '\0') {
        // The message is streamed only if the check fails, so p.exit is not dereferenced after a
        // successful parse.
        EXPECT_TRUE(p.ok()) << p.exit->message;
    } else {
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.exit->message, c.message);
        EXPECT_EQ(fatal_policy(p.exit->kind).stream, Fatal_Policy::STDERR);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParserDamagedFile,
    testing::Values(
        Damaged_Case{
            "LongLine", line(61, 1, "s") + line(108, 2, std::string(150, 'x')),
            "Error in file s line 2\nToken line longer than 149 characters in token file\n"},
        Damaged_Case{"LongestLine", line(61, 1, "s") + line(61, 2, std::string(149, 'x')), ""},
        // A file marker carries its name whole, however long.
        Damaged_Case{"LongFileMarker", line(61, 1, std::string(3000, 'm')), ""},
        Damaged_Case{"CodeTooWide", line(61, 1, "s") + "99999999999999999999 3 x\n",
                     "Error in file s line 1\nNumber out of range in token file\n"},
        Damaged_Case{"LineTooWide", line(61, 1, "s") + "72 40000 OBJECT\n",
                     "Error in file s line 1\nNumber out of range in token file\n"},
        Damaged_Case{"LineTooNegative", line(61, 1, "s") + "72 -32769 OBJECT\n",
                     "Error in file s line 1\nNumber out of range in token file\n"},
        Damaged_Case{"FloatOverflow",
                     line(61, 1, "s") + line(72, 2, "OBJECT") + line(105, 2, "SPHERE") +
                         line(65, 2, "") + line(49, 2, "1e999"),
                     "Error in file s line 2\nFloat out of range in token file: 1e999\n"},
        Damaged_Case{"Garbage", std::string("\x01\xff\x00\x80 garbage\n", 14), ""},
        Damaged_Case{"GarbageAfterTokens",
                     line(61, 1, "s") + line(72, 3, "OBJECT") + std::string("\xfe\x00zz", 4),
                     "Error in file s line 3\nQUADRIC expected but End of File found instead\n"},
        Damaged_Case{"NulInText", line(61, 1, "s") + std::string("125 4 A\0B\n", 10),
                     "Error in file s line 4\nOBJECT expected but IDENTIFIER found instead\n"},
        Damaged_Case{"NoTextAtEnd", line(61, 1, "s") + "72 5", ""},
        Damaged_Case{"NegativeCode", line(61, 1, "s") + "-7 5 \n",
                     "Error in file s line 5\nOBJECT expected but  found instead\n"}),
    [](const testing::TestParamInfo<Damaged_Case>& info) { return std::string(info.param.name); });

TEST(ParserNesting, DeepNestingEndsWithAMessage) {
    std::string deep = line(61, 1, "deep.data");
    // Written straight as token lines, with no closing tokens: the limit has to stop the parser on
    // the way down, long before it could miss an END_COMPOSITE.
    for (int i = 0; i < 100000; i++) deep += line(COMPOSITE_TOKEN, 1, "COMPOSITE");
    Parsed p = parse_raw(deep);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.exit->message,
              "Error in file deep.data line 1\nShapes or composites nested too deeply\n");

    std::string fine = "OBJECT";
    // 999 unions around a sphere must still be accepted, so the limit may not be lowered beneath
    // that.
    for (int i = 0; i < 999; i++) fine += " UNION";
    fine += " SPHERE < 0 0 0 > 1 END_SPHERE";
    // As many closings as openings are needed, or END_OBJECT would be refused while a union is
    // still open.
    for (int i = 0; i < 999; i++) fine += " END_UNION";
    Parsed ok = parse_text(fine + " END_OBJECT");
    EXPECT_TRUE(ok.ok()) << ok.exit->message;
}
