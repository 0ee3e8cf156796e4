/*
 * Checks how option words, given one by one or in an option file, become fields of run.options,
 * and the text made from those fields. parse_option handles one word; read_option_file splits a
 * file into words with the same effect. The fixtures begin with set_defaults, so a test sees only
 * what its words change. An unknown letter just prints a message, while print_usage and a bad
 * option file end the run by throwing Fatal_Error, for which fatal_policy gives status 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "driver/capture.h"
#include "driver/fatal_policy.h"
#include "driver/option_words.h"
#include "driver/run.h"

namespace {

struct Option_Words : testing::Test {
    Captured_Console capture;
    ::Run run;
    void SetUp() override {
        set_defaults(run);
        run.console = capture.console();
    }
    // Words are applied in order on top of what run already holds; nothing is reset between calls.
    void apply(std::initializer_list<const char*> words) {
        for (const char* w : words) parse_option(run, w);
    }
};

struct Word_Case {
    const char* word;
    uint16_t flags;  // flags after the word, from the defaults
    // From here on the values repeat the defaults, so a case lists fields only up to the last one
    // that changes.
    double threshold = 0.3;
    int16_t buffer = 0;
    int16_t width = 100;
    int16_t height = 100;
    int16_t quality = 9;
    int16_t start = 0;
    int16_t end = -1;
};

// GoogleTest finds this by name and prints the word itself for a failing case, in place of the
// struct's bytes.
void PrintTo(const Word_Case& c, std::ostream* os) { *os << c.word; }

// Option_Words already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
struct Option_Word_Table : Option_Words, testing::WithParamInterface<Word_Case> {};

// Compares all the numeric options, so a word that disturbs a neighbouring field fails, and
// expects no message even for a value such as +wabc.
TEST_P(Option_Word_Table, SetsTheFieldsItNames) {
    const Word_Case& c = GetParam();
    parse_option(run, c.word);
    EXPECT_EQ(run.options.flags, c.flags);
    EXPECT_EQ(run.options.antialias_threshold, c.threshold);
    EXPECT_EQ(run.options.output_buffer_size, c.buffer);
    EXPECT_EQ(run.options.screen_width, c.width);
    EXPECT_EQ(run.options.screen_height, c.height);
    EXPECT_EQ(run.options.quality, c.quality);
    EXPECT_EQ(run.options.start_line, c.start);
    EXPECT_EQ(run.options.end_line, c.end);
    EXPECT_EQ(capture.out(), "");
}

// The sign sets or clears a flag, while a number is stored either way: -a0.5 gives flags 0 and
// threshold 0.5. Without a readable number the old value stays, as in +ax, +ainf and +wabc, and
// reading stops at the first character that does not fit: +a0x10 gives 0, +a2e gives 2. For +b33,
// 33 * 1024 = 33792 becomes -31744 in 16 bits and is raised to 512; for +b65, 66560 - 65536 = 1024
// stands. The twenty nines end as -1, the low 16 bits of the largest 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Words, Option_Word_Table,
    testing::Values(
        Word_Case{"+A0.2", ANTIALIAS, 0.2}, Word_Case{"+a0.2", ANTIALIAS, 0.2},
        Word_Case{"-a0.5", 0, 0.5}, Word_Case{"+a", ANTIALIAS}, Word_Case{"+ax", ANTIALIAS},
        Word_Case{"+a-1.5e1", ANTIALIAS, -15.0}, Word_Case{"+a.5", ANTIALIAS, 0.5},
        Word_Case{"+ainf", ANTIALIAS}, Word_Case{"+a0x10", ANTIALIAS, 0.0},
        Word_Case{"+a2e", ANTIALIAS, 2.0}, Word_Case{"+d", DISPLAY}, Word_Case{"+D", DISPLAY},
        Word_Case{"+v", VERBOSE}, Word_Case{"+f", DUMP_FILE}, Word_Case{"+p", PROMPT_EXIT},
        Word_Case{"+z", Z_FLAG}, Word_Case{"+t", TARGA_FILE}, Word_Case{"+x", EXIT_ENABLE},
        Word_Case{"+v-d", VERBOSE}, Word_Case{"-v", 0}, Word_Case{"-w320", 0, 0.3, 0, 320},
        Word_Case{"+w320", 0, 0.3, 0, 320}, Word_Case{"+wabc", 0}, Word_Case{"+W-5", 0, 0.3, 0, -5},
        Word_Case{"+h200", 0, 0.3, 0, 100, 200}, Word_Case{"+q3", 0, 0.3, 0, 100, 100, 3},
        Word_Case{"+s10", 0, 0.3, 0, 100, 100, 9, 10},
        Word_Case{"+e20", 0, 0.3, 0, 100, 100, 9, 0, 20},
        Word_Case{"+e 7", 0, 0.3, 0, 100, 100, 9, 0, 7},
        // 16-bit stores wrap: 40000 - 65536, 70000 - 65536.
        Word_Case{"+w40000", 0, 0.3, 0, -25536}, Word_Case{"+h70000", 0, 0.3, 0, 100, 4464},
        Word_Case{"+w32767", 0, 0.3, 0, 32767}, Word_Case{"+w99999999999999999999", 0, 0.3, 0, -1},
        // Kilobytes to bytes, raised to 512; 32 and more wrap in 16 bits.
        Word_Case{"+b8", 0, 0.3, 8192}, Word_Case{"-b8", 0, 0.3, 8192},
        Word_Case{"+b0", 0, 0.3, 512}, Word_Case{"+b", 0, 0.3, 512},
        Word_Case{"+b31", 0, 0.3, 31744}, Word_Case{"+b32", 0, 0.3, 512},
        Word_Case{"+b64", 0, 0.3, 512}, Word_Case{"+b33", 0, 0.3, 512},
        Word_Case{"+b-1", 0, 0.3, 512}, Word_Case{"+b65", 0, 0.3, 1024}));

TEST_F(Option_Words, FileNamesAreKeptWhole) {
    // Far longer than the 79 characters kept from a word in an option file, to show that
    // parse_option itself has no such limit.
    const std::string long_name(4000, 'n');
    apply({"+iscene.txt"});
    parse_option(run, "-o" + long_name);
    EXPECT_EQ(run.options.input_file_name, "scene.txt");
    EXPECT_EQ(run.options.output_file_name, long_name);
    parse_option(run, "-i" + long_name + "i");
    EXPECT_EQ(run.options.input_file_name, long_name + "i");
    EXPECT_EQ(run.options.flags, 0);
}

TEST_F(Option_Words, UnknownLettersAndLoneSignsAreReportedAndChangeNothing) {
    // Each word is reported whole, sign included, and the ones after it are still handled.
    apply({"+", "-k7", "+?"});
    EXPECT_EQ(capture.out(),
              "\nInvalid option: +\n\n\nInvalid option: -k7\n\n\nInvalid option: +?\n\n");
    EXPECT_EQ(run.options.flags, 0);
}

TEST_F(Option_Words, AMissingBufferValueMultipliesTheHeldOne) {
    // 8192 * 1024 = 8388608 = 128 * 65536, so the low 16 bits are all zero.
    apply({"+b8", "+b"});  // 8192 * 1024 wraps to 0, raised to 512
    EXPECT_EQ(run.options.output_buffer_size, 512);
}

TEST_F(Option_Words, LaterWordsWin) {
    apply({"+v", "+w10", "-v", "+w20", "+a0.1", "-a"});
    EXPECT_FALSE(run.options.has(VERBOSE));
    EXPECT_FALSE(run.options.has(ANTIALIAS));
    EXPECT_EQ(run.options.screen_width, 20);
    // The last -a clears the flag but carries no number, so the 0.1 given earlier remains.
    EXPECT_EQ(run.options.antialias_threshold, 0.1);
}

struct Echo_Case {
    std::vector<const char*> words;
    // Assigned after the words are parsed, so it takes the place of the default -1.
    int16_t end_line;
    const char* echo;
};

TEST_F(Option_Words, EchoLine) {
    // What the echo leaves out matters too: +z is not shown, -b is missing while the buffer size
    // is 0, and the output name appears with +f but not with +t alone. Numbers carry a minus
    // whatever sign was typed. The buffer is shown in whole kilobytes, so +b0, held as 512 bytes,
    // reads -b0.
    const Echo_Case cases[] = {
        {{},
         100,
         "Options in effect: -d -v -f -p -t -x -a -q9 -w100 -h100 -s0 -e100 -iobject.data \n"},
        {{"+d", "+v", "+f", "+p", "+t", "+x", "+z", "+a0.25", "+b8", "-q3", "+w320", "+h200", "+s5",
          "+iin.dat", "+oout.dis"},
         200,
         "Options in effect: +d +v +f +p +t +x +a0.250000 -b8 -q3 -w320 -h200 -s5 -e200 -iin.dat "
         "-oout.dis\n"},
        {{"+b0", "+t", "+ox.tga"},
         7,
         "Options in effect: -d -v -f -p +t -x -a -b0 -q9 -w100 -h100 -s0 -e7 -iobject.data \n"},
    };
    for (const Echo_Case& c : cases) {
        // The cases share one run, so flags and names left by the last one must be cleared first.
        set_defaults(run);
        for (const char* w : c.words) parse_option(run, w);
        run.options.end_line = c.end_line;
        EXPECT_EQ(options_echo(run), c.echo);
    }
}

TEST_F(Option_Words, DefaultsAreThoseOfAFreshRun) {
    apply({"+v", "+w5", "+q1"});
    // The counters and the file name count sit outside run.options, yet set_defaults must reset
    // them too.
    run.stats.rays = 7;
    run.file_name_count = 1;
    set_defaults(run);
    EXPECT_EQ(run.options.flags, 0);
    EXPECT_EQ(run.options.quality, 9);
    EXPECT_EQ(run.options.end_line, -1);
    EXPECT_EQ(run.options.input_file_name, "object.data");
    EXPECT_EQ(run.options.screen_width, 100);
    EXPECT_EQ(run.options.screen_height, 100);
    EXPECT_EQ(run.stats, Statistics{});
    EXPECT_EQ(run.file_name_count, 0);
}

TEST(Usage, TextPiecesInOrder) {
    const std::string usage = usage_text();
    EXPECT_EQ(usage,
              "\nUsage:\n   trace  [+/-] Option1 [+/-] Option2\n\n Options:\n    d  = display\n    "
              "v  = verbose"
              "\n    p  = prompt exit\n    x  = enable early exit by key hit\n    f  = write "
              "Orin/DAZ format output file"
              "\n    t  = write TARGA format output file\n    a  = perform antialiasing"
              "\n    qx = image quality 0=rough, 9=full\n    wxxx = width of the screen"
              "\n    hxxx = height of the screen\n    sxxx = start at line number xxx"
              "\n    exxx = end at line number xxx\n    bxxx = Use xxx kilobytes for output file "
              "buffer space"
              "\n    ifilename = input file name\n    ofilename = output file name\n\n");
    // print_usage does not return: it throws the same text, with status 0 and no closing down.
    try {
        print_usage();
        FAIL() << "print_usage returned";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(fatal_policy(e.kind).status, 0);
        EXPECT_EQ(e.message, usage);
        EXPECT_FALSE(fatal_policy(e.kind).close_down);
    }
}

// Option files, read from a scratch directory.
struct Option_Files : Option_Words {
    std::filesystem::path dir;
    void SetUp() override {
        // This SetUp replaces the base one, which must still be called to give run its defaults
        // and console.
        Option_Words::SetUp();
        // The process id and the test name keep tests that run at the same time out of each
        // other's directory.
        dir = std::filesystem::temp_directory_path() /
              ("trace-options-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Each call overwrites the same file. The unnamed stream is destroyed at the end of its
    // statement, so the contents are flushed and closed before the name is returned.
    std::string file(const std::string& contents) {
        std::string name = (dir / "opts").string();
        std::ofstream(name, std::ios::binary) << contents;
        return name;
    }
};

TEST_F(Option_Files, WordsAcrossLinesAndWhiteSpace) {
    // Tab, carriage return, vertical tab and form feed separate words just as spaces and line
    // feeds do, and trailing ones are not taken for a bad character.
    read_option_file(run, file("+v -a\n+w320\t+h200\r\n\v\f"));
    EXPECT_TRUE(run.options.has(VERBOSE));
    EXPECT_FALSE(run.options.has(ANTIALIAS));
    EXPECT_EQ(run.options.screen_width, 320);
    EXPECT_EQ(run.options.screen_height, 200);
}

TEST_F(Option_Files, SignsInsideAWordBelongToIt) {
    read_option_file(run, file("+v-d"));  // one word, letter v, no line feed at the end
    EXPECT_EQ(run.options.flags, VERBOSE);
}

TEST_F(Option_Files, AMissingFileIsSkipped) {
    // An option file need not exist: no exception, no message and no changed flag.
    read_option_file(run, (dir / "none").string());
    EXPECT_EQ(run.options.flags, 0);
    EXPECT_EQ(capture.out(), "");
}

TEST_F(Option_Files, ABadCharacterEndsTheRun) {
    // A word must begin with a sign, so the w after the space is rejected. 0xE9 is reported as
    // 233, not as a negative char. The zero byte needs the explicit lengths 4 and 56, because a
    // plain literal would be cut at it.
    struct Case {
        std::string contents;
        std::string message;
    } cases[] = {
        {"+v w10", "\nBad default file format.  Offending char: (w), val: 119.\n"},
        {"\xE9", "\nBad default file format.  Offending char: (\xE9), val: 233.\n"},
        {std::string("+v\n\0", 4),
         std::string("\nBad default file format.  Offending char: (\0), val: 0.\n", 56)},
    };
    for (const Case& c : cases) {
        // The cases share one run, so each starts from the defaults.
        set_defaults(run);
        try {
            read_option_file(run, file(c.contents));
            ADD_FAILURE() << "no exit for " << c.contents;
        } catch (const Fatal_Error& e) {
            EXPECT_EQ(fatal_policy(e.kind).status, 0);
            EXPECT_EQ(e.message, c.message);
        }
    }
}

TEST_F(Option_Files, LongWordsKeepTheirFirst79Characters) {
    std::string name(150, 'a');
    read_option_file(run, file("+i" + name + " +v"));
    // +i takes two of the 79 characters, which leaves 77 for the name. The other 73 are dropped,
    // not read as a further word.
    EXPECT_EQ(run.options.input_file_name, std::string(77, 'a'));
    EXPECT_TRUE(run.options.has(VERBOSE));  // the next word is whole
}

}  // namespace
