// The passes at once against the passes one after the other: the token
// and symbol files, the console, the error and the scene, byte for byte,
// on the bundled scenes, generated scenes, token soups and damaged files,
// with blocks of every size so that lines and batches are cut everywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "parse/keywords.h"
#include "parse/scene_reader_support.h"
#include "parse/token_decoder.h"
#include "parse/token_line.h"
#include "parse/tokenizer.h"

using namespace scene_reader_test;

namespace {

class SceneReader : public In_Scratch_Folder {};

// A small seeded generator, the same on every machine.
class Seeded {
  public:
    explicit Seeded(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    uint32_t next(uint32_t bound) {
        state_ = state_ * 1103515245u + 12345u;
        return ((state_ >> 8) & 0xFFFFFFu) % bound;
    }
    bool chance(uint32_t in) { return next(in) == 0; }

  private:
    uint32_t state_;
};

// Scenes shaped like the benchmark ones: a declared texture, a light, a
// mesh of triangles, smooth triangles and spheres, with a composite.
std::string mesh_scene(int triangles, uint32_t seed) {
    Seeded r(seed);
    auto number = [&] {
        return std::to_string(static_cast<int>(r.next(40)) - 20) + "." +
               std::to_string(r.next(100000));
    };
    auto vector = [&] { return "<" + number() + " " + number() + " " + number() + ">"; };
    std::string s =
        "VIEW_POINT LOCATION <0 10 -18> DIRECTION <0 0 1> UP <0 1 0> RIGHT <1.333 0 0>\n"
        "  LOOK_AT <0 0 0> END_VIEW_POINT\n"
        "OBJECT SPHERE <0 0 0> 0.01 END_SPHERE TRANSLATE <-8 20 -12> LIGHT_SOURCE\n"
        "  COLOUR RED 1 GREEN 1 BLUE 1 END_OBJECT\n"
        "DECLARE ground = TEXTURE AMBIENT 0.1 DIFFUSE 0.9 END_TEXTURE\n"
        "DECLARE Ball = SPHERE <0 0 0> 1 END_SPHERE\n";
    for (int i = 0; i < triangles; ++i) {
        switch (r.next(4)) {
            case 0:
                s += "OBJECT SMOOTH_TRIANGLE " + vector() + " " + vector() + " " + vector() + " " +
                     vector() + " " + vector() + " " + vector() +
                     " END_TRIANGLE TEXTURE ground END_TEXTURE END_OBJECT\n";
                break;
            case 1:
                s += "OBJECT SPHERE Ball SCALE <0.5 0.5 0.5> TRANSLATE " + vector() +
                     " END_SPHERE COLOUR RED 0.5 END_OBJECT\n";
                break;
            default:
                s += "OBJECT TRIANGLE " + vector() + " " + vector() + " " + vector() +
                     " END_TRIANGLE TEXTURE ground END_TEXTURE COLOUR RED 0.6 GREEN 0.8 "
                     "BLUE 0.4 END_OBJECT\n";
        }
    }
    s += "COMPOSITE OBJECT SPHERE <0 1 0> 1 END_SPHERE END_OBJECT END_COMPOSITE\n";
    return s;
}

// Any text a scene file might hold, scenes that work and every kind of
// damage: keywords, numbers, identifiers, strings, comments, punctuation,
// includes, line feeds, bytes no scene has and tokens past the limit.
std::string token_soup(Seeded& r, int pieces) {
    static const char* const names[] = {"a", "Ball", "ground", "x_1", "Pawn", "T"};
    std::string s;
    for (int i = 0; i < pieces; ++i) {
        switch (r.next(16)) {
            case 0:
            case 1:
            case 2:
                s += std::string(Keyword_Table[r.next(Keyword_Table.size())].spelling);
                break;
            case 3:
            case 4:
                s += std::to_string(r.next(1000));
                if (r.chance(2)) s += "." + std::to_string(r.next(1000));
                if (r.chance(8)) s += ".5";
                break;
            case 5:
                s += names[r.next(6)];
                break;
            case 6:
                s += "w" + std::to_string(r.next(r.chance(10) ? 400 : 20));
                break;
            case 7: {
                s += '"';
                const int n = static_cast<int>(r.next(30));
                for (int k = 0; k < n; ++k) {
                    const uint32_t c = r.next(20);
                    s += c == 0 ? '\n' : c == 1 ? '\0' : static_cast<char>('a' + c);
                }
                if (!r.chance(30)) s += '"';
                break;
            }
            case 8:
                s += r.chance(2) ? "{ a { nested } comment }" : "{ line\n feed }";
                if (r.chance(40)) s += "{";
                break;
            case 9:
                s += "!#$%&'()*+,-/:;<=>?@[\\]^`|~"[r.next(27)];
                break;
            case 10:
                s += r.chance(2) ? "INCLUDE \"part.inc\"" : "INCLUDE \"missing.inc\"";
                if (r.chance(20)) s += "INCLUDE part.inc";
                break;
            case 11:
                s += std::string(r.next(3) + 1, '\n');
                break;
            case 12:
                s += static_cast<char>(r.chance(2) ? 0x01 + r.next(30) : 0x80 + r.next(128));
                break;
            case 13:
                s += std::string(15 + r.next(20), r.chance(2) ? '7' : 'q');
                break;
            default:
                s += "OBJECT SPHERE <1 2 3> 4 END_SPHERE END_OBJECT";
        }
        s += r.chance(4) ? "\n" : " ";
    }
    return s;
}

TEST_F(SceneReader, BundledScenesReadTheSameByEitherRoad) {
    const std::filesystem::path scenes = std::filesystem::path(TRACE_SOURCE_DIR) / "scenes";
    std::filesystem::copy(scenes, ".", std::filesystem::copy_options::recursive);
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().extension() != ".data") continue;
        expect_same_roads(entry.path().filename().string());
        ++seen;
    }
    EXPECT_GE(seen, 10);
}

TEST_F(SceneReader, GeneratedMeshScenesReadTheSameByEitherRoad) {
    for (const int triangles : {1, 300, 1500}) {
        write("mesh.data", mesh_scene(triangles, static_cast<uint32_t>(triangles)));
        expect_same_roads("mesh.data");
        EXPECT_EQ(old_road("mesh.data").objects, triangles + 2);
    }
}

TEST_F(SceneReader, TokenSoupsReadTheSameByEitherRoad) {
    write("part.inc", "OBJECT SPHERE <0 0 0> 1 END_SPHERE END_OBJECT \"s\nq\" 1.5\n");
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        Seeded r(seed);
        write("soup.data", token_soup(r, 1 + static_cast<int>(r.next(300))));
        SCOPED_TRACE("soup seed " + std::to_string(seed));
        expect_same_roads("soup.data");
    }
}

TEST_F(SceneReader, DamagedFilesReadTheSameByEitherRoad) {
    std::string many_symbols;
    for (int i = 0; i < 260; ++i) many_symbols += "name" + std::to_string(i) + "\n";
    const std::string good = mesh_scene(40, 7);
    write("part.inc", "SPHERE <0 0 0> 1 END_SPHERE\n");
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"cut in a vector", good.substr(0, good.size() / 2)},
        {"cut in a word", good.substr(0, good.find("END_TRIANGLE") + 5)},
        {"cut in a number", good.substr(0, good.rfind('.') + 2)},
        {"binary bytes",
         good.substr(0, 300) + std::string("\x00\x01\xff\xfe\x7f", 5) + good.substr(300)},
        {"overlong words and numbers", "OBJECT SPHERE <" + std::string(40, '1') +
                                           " 0 0> 1 END_SPHERE " + std::string(60, 'Z') +
                                           " END_OBJECT\n"},
        {"unterminated string", good + "\"no end\n at all"},
        {"unterminated comment", good + "{ open { closed } still open\n"},
        {"string with a feed and a token line in it", "OBJECT \"a\n16 3 x\" END_OBJECT\n"},
        {"string with a NUL", std::string("DECLARE s = \"ab\0cd\" 1\n", 22)},
        {"too many symbols", many_symbols},
        {"cut after an include", "OBJECT\n\n\nINCLUDE \"part.inc\"\n"},
        {"missing include", good.substr(0, 400) + "\nINCLUDE \"nowhere.inc\"\n" + good},
        {"include without quotes", "INCLUDE self.data\n"},
        {"include of itself", "OBJECT\nINCLUDE \"damaged.data\"\n"},
        {"numbers too long for a float", "DECLARE f = " + std::string(400, '9') + "\n"},
        {"many lines", std::string(70000, '\n') + "OBJECT SPHERE <0 0 0> 1 END_OBJECT\n"},
        {"degenerate triangle",
         "OBJECT TRIANGLE <0 0 0> <0 0 0> <0 0 0> END_TRIANGLE END_OBJECT\n" + good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("damaged.data", c.text);
        expect_same_roads("damaged.data");
    }
}

TEST_F(SceneReader, TruncatedScenesReadTheSameByEitherRoad) {
    const std::string good = mesh_scene(30, 3);
    Seeded r(99);
    for (int i = 0; i < 40; ++i) {
        const size_t at = r.next(static_cast<uint32_t>(good.size()));
        SCOPED_TRACE("cut at " + std::to_string(at));
        write("cut.data", good.substr(0, at));
        expect_same_roads("cut.data");
    }
}

// The scene read ahead in chunks cut at line ends: whatever spans a line
// end (a comment, a string, an INCLUDE and its name), identifiers a later
// chunk meets in another order than the table has them, messages and
// errors in several chunks, lines past the 16-bit count. Each case is
// read with chunks of one line, of a few and of many.
TEST_F(SceneReader, ScenesCutIntoChunksReadTheSameAsInOneGo) {
    const std::string good = mesh_scene(60, 21);
    std::string names_later;
    for (int i = 0; i < 150; ++i) names_later += "first" + std::to_string(i) + "\n";
    names_later += good;
    for (int i = 0; i < 60; ++i) names_later += "later" + std::to_string(i) + "\n";
    write("part.inc", "DECLARE inner = 2 { a comment\nover lines }\nSPHERE <0 0 0> inner\n");
    write("open.inc", "SPHERE { never closed\n<0 0 0> 1\n");
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a comment over many lines", good.substr(0, 500) + "{ open\n" + good.substr(500, 900) +
                                          "\n{ nested } still\n}\n" + good.substr(1400)},
        {"a string with line feeds, lines after it", "DECLARE s = \"one\ntwo\nthree\"\n" + good},
        {"an include in the middle", good.substr(0, good.size() / 2) +
                                         "\nOBJECT INCLUDE \"part.inc\" END_OBJECT\n" +
                                         good.substr(good.size() / 2)},
        {"an include's name on the next line",
         "OBJECT INCLUDE\n\n\"part.inc\"\nEND_OBJECT\n" + good},
        {"an include left open", good + "OBJECT INCLUDE \"open.inc\" END_OBJECT\n" + good},
        {"identifiers met in another order",
         "DECLARE a = 1\nDECLARE b = 2\n" + good + "\nb a c\n" + good + "\nc d a\n" + good},
        {"a new identifier in each chunk", "x1\nx2\nx1 x3\nx2 x4 x1\nx5\n" + good},
        {"too many identifiers in a later chunk", names_later},
        {"errors in several chunks", "OBJECT ~ % \x01\n" + good.substr(0, 700) + "\n\x02 " +
                                         std::string(30, 'q') + "\n" + good.substr(700) + "\n\"" +
                                         std::string(25, 's') + "\"\n\x7f\n"},
        {"an error at the end after messages", "\x03\n" + good + "\n\x04\n{ never closed\n\n"},
        {"a string open at the end", good + "\n\"no end\n\n"},
        {"lines past the 16-bit count",
         std::string(40000, '\n') + good + std::string(30000, '\n') + "\x05\n" + good},
        {"no line feed at the end", good + "OBJECT SPHERE <0 0 0> 1 END_SPHERE END_OBJECT"},
        {"carriage returns and blanks only", std::string(300, '\r') + "\n \t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("chunks.data", c.text);
        expect_same_roads("chunks.data");
    }
    // The messages of the chunks come in file order, on their lines.
    write("chunks.data", "\x01\n" + good + "\x02\n");
    const Read_Result r = new_road("chunks.data", 64, 2, 16, 4);
    const int last_line = 2 + static_cast<int>(std::count(good.begin(), good.end(), '\n'));
    EXPECT_EQ(r.out.substr(0, r.out.find("Parsing...")),
              "Error on line 1\nIllegal character in input file, value is 01\nError on line " +
                  std::to_string(last_line) + "\nIllegal character in input file, value is 02\n");
}

// Every batch the tokenizer hands on holds its lines taken apart as
// decode_block takes them, on from the raw text the batches before
// went over to, whether its chunk was read ahead or in file order.
TEST_F(SceneReader, BatchesHoldTheirLinesTakenApartAsTheDecoderTakesThem) {
    Seeded r(17);
    const std::vector<std::string> scenes = {
        mesh_scene(200, 4),
        token_soup(r, 400),
        mesh_scene(50, 5) + "DECLARE s = \"a\n16 3 x\" 1\n" + mesh_scene(50, 6),
        mesh_scene(50, 7) + "DECLARE f = 1234567890123456789 \n" + mesh_scene(50, 8),
    };
    for (size_t i = 0; i < scenes.size(); ++i) {
        write("batches.data", scenes[i]);
        for (const size_t chunk_size : {size_t{1}, size_t{37}, size_t{1} << 18}) {
            for (const size_t readers : {size_t{0}, size_t{3}}) {
                SCOPED_TRACE("scene " + std::to_string(i) + ", chunks of " +
                             std::to_string(chunk_size) + ", " + std::to_string(readers) +
                             " readers");
                FILE* input = std::fopen("batches.data", "r");
                FILE* symbols = std::tmpfile();
                FILE* out = std::tmpfile();
                ASSERT_NE(input, nullptr);
                Console console{out, out};
                Batch_Pipe pipe(3);
                std::vector<Token_Batch> batches;
                std::thread taker([&] {
                    Token_Batch b;
                    try {
                        while (pipe.take(b)) batches.push_back(b);
                    } catch (const Hand_Over_Stopped&) {
                    }
                });
                Chunk_Shape shape;
                shape.chunk_size = chunk_size;
                shape.block_size = 512;
                shape.workers = readers;
                try {
                    tokenize_in_chunks("batches.data", input, symbols, pipe, shape, console);
                } catch (const Fatal_Error&) {
                }
                pipe.close(false);
                taker.join();
                for (FILE* f : {input, symbols, out}) std::fclose(f);
                bool raw = false;
                for (const Token_Batch& b : batches) {
                    Token_Batch expected;
                    decode_block(b.lines.bytes.data(), b.lines.size, expected, raw);
                    ASSERT_EQ(b.tokens.size(), expected.tokens.size());
                    EXPECT_EQ(b.raw, expected.raw);
                    for (size_t t = 0; t < b.tokens.size(); ++t) {
                        const Decoded_Token& got = b.tokens[t];
                        const Decoded_Token& want = expected.tokens[t];
                        ASSERT_EQ(got.code, want.code);
                        EXPECT_EQ(got.line, want.line);
                        EXPECT_EQ(got.text_at, want.text_at);
                        if (got.code == FLOAT_TOKEN)
                            EXPECT_EQ(got.value, want.value);
                        else
                            EXPECT_EQ(got.text_size, want.text_size);
                    }
                }
            }
        }
    }
}

// A line feed in a string cuts its token line in two: the part after it
// is a line of its own that is not plain, which the parser reads as text,
// and so it reads every line after. Here the picture's name ends at the
// feed and the part after it is a token the texture takes, so the whole
// scene after it is read that way.
TEST_F(SceneReader, LinesAfterAStringWithALineFeedAreReadAsText) {
    std::filesystem::copy_file(std::filesystem::path(TRACE_SOURCE_DIR) / "scenes" / "tile.gif",
                               "tile.gif");
    const std::string end_texture = std::to_string(END_TEXTURE_TOKEN);
    write("feed.data",
          "OBJECT SPHERE <0 0 0> 1 END_SPHERE\n"
          "  TEXTURE IMAGEMAP GIF \"tile.gif\n " +
              end_texture +
              " 2 x\"\n"
              "END_OBJECT\n" +
              mesh_scene(200, 11) + "OBJECT SPHERE <0 0 0> 1\n");
    const Read_Result old = old_road("feed.data");
    EXPECT_EQ(old.objects, 203);
    EXPECT_EQ(old.message,
              "Error in file feed.data line 211\nEND_SPHERE expected but End of File found "
              "instead\n");
    expect_same_roads("feed.data");
}

// A scene file that cannot be read at all: the tokenizer ends at once and
// the parser, waiting for lines, is stopped and waited for.
TEST_F(SceneReader, AnErrorOfTheTokenizerStopsTheParser) {
    write("bad.data", "OBJECT SPHERE <0 0 0> 1 END_SPHERE\nINCLUDE \"nowhere.inc\"\n");
    const Read_Result r = new_road("bad.data", 1, 1);
    ASSERT_TRUE(r.kind.has_value());
    EXPECT_EQ(*r.kind, Fatal_Kind::CLOSE_DOWN);
    EXPECT_EQ(r.message, "Cannot open include file nowhere.inc\n");
    EXPECT_TRUE(r.tokens_done_failed);
    EXPECT_EQ(r.out, "");
}

// The parser's error comes early in a long scene: the tokenizer still
// writes every line, and the parser's message shows after "Parsing...".
TEST_F(SceneReader, AnEarlyErrorOfTheParserLeavesTheTokenFileWhole) {
    write("early.data", "OBJECT SPHERE <0 0> END_OBJECT\n" + mesh_scene(500, 5));
    const Read_Result old = old_road("early.data");
    const Read_Result r = new_road("early.data", 64, 1);
    ASSERT_TRUE(r.kind.has_value());
    EXPECT_EQ(*r.kind, Fatal_Kind::PARSE);
    EXPECT_EQ(r.message, old.message);
    EXPECT_EQ(r.tokens.size(), old.tokens.size());
    EXPECT_EQ(r.tokens, old.tokens);
    EXPECT_FALSE(r.tokens_done_failed);
    EXPECT_EQ(r.out, "Parsing...\n");
}

// The decoder takes a line apart only when the parser's quick reading of
// it would; from the first other line on, the rest goes on as text.
TEST(TokenDecoder, PlainLinesAreTakenApartAndTheRestGoesOnAsText) {
    struct Case {
        const char* what;
        std::string lines;
        size_t tokens;  // taken apart before the raw text
        std::string raw;
    };
    const std::vector<Case> cases = {
        {"plain", "61 1 name\n49 2 1.25\n121 2 ab\n", 3, ""},
        {"a marker keeps its long name", "61 1 " + std::string(300, 'f') + "\n", 1, ""},
        {"a long text is not plain", "49 1 " + std::string(150, '1') + "\n", 0,
         "49 1 " + std::string(150, '1') + "\n"},
        {"a number past the quick reading", "61 1 a\n49 1 0x10\n8 1 b\n", 1, "49 1 0x10\n8 1 b\n"},
        {"a float out of range", "49 1 1e999\n", 0, "49 1 1e999\n"},
        {"a code with a sign", "+8 1 b\n", 0, "+8 1 b\n"},
        {"a line number past 16 bits", "8 40000 b\n", 0, "8 40000 b\n"},
        {"no feed at the end", "8 1 b\n8 2 c", 1, "8 2 c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Token_Batch batch;
        bool raw = false;
        decode_block(c.lines.data(), c.lines.size(), batch, raw);
        EXPECT_EQ(batch.tokens.size(), c.tokens);
        EXPECT_EQ(batch.raw, c.raw);
        EXPECT_EQ(raw, !c.raw.empty());
    }
    // Once raw, every block after goes on as text.
    Token_Batch batch;
    bool raw = true;
    decode_block("8 1 b\n", 6, batch, raw);
    EXPECT_TRUE(batch.tokens.empty());
    EXPECT_EQ(batch.raw, "8 1 b\n");
}

TEST(TokenDecoder, ANumberCarriesItsValueAndANulEndsTheText) {
    const std::string lines = std::string("49 3 2.5\n108 4 ab\0cd\n", 22);
    Token_Batch batch;
    bool raw = false;
    decode_block(lines.data(), lines.size(), batch, raw);
    ASSERT_EQ(batch.tokens.size(), 2u);
    EXPECT_EQ(batch.tokens[0].value, 2.5);
    EXPECT_EQ(batch.tokens[0].line, 3);
    EXPECT_EQ(lines.substr(batch.tokens[1].text_at, batch.tokens[1].text_size), "ab");
}

}  // namespace

namespace {

// The decoder's reading of numbers rounds as strtod does, on the short
// decimals it reads itself and on everything it hands on to from_chars.
TEST(TokenDecoder, NumbersRoundAsStrtodRoundsThem) {
    std::vector<std::string> texts = {"0",
                                      "0.",
                                      "1.5",
                                      "00012.50",
                                      "0.1",
                                      "0.3",
                                      "9007199254740993",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.000000000000001",
                                      "999999999999999.",
                                      "2.2250738585072014",
                                      "17.98765"};
    Seeded r(5);
    for (int i = 0; i < 20000; ++i) {
        std::string t = std::to_string(r.next(1000000));
        const uint32_t cut = r.next(static_cast<uint32_t>(t.size()) + 1);
        t.insert(cut, ".");
        for (uint32_t k = r.next(12); k > 0; --k) t += static_cast<char>('0' + r.next(10));
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        double quick = -1.0;
        ASSERT_TRUE(token_line::quick_float(t.data(), t.data() + t.size(), quick));
        EXPECT_EQ(quick, std::strtod(t.c_str(), nullptr));
    }
    double unused = 0.0;
    for (const std::string t : {"", "1.2.3", "0x10", "1e999", "-", "."}) {
        SCOPED_TRACE(t);
        EXPECT_FALSE(token_line::quick_float(t.data(), t.data() + t.size(), unused));
    }
}

}  // namespace
