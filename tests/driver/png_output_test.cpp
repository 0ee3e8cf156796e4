/*
 * Checks the PNG writer at two levels. The first tests drive the writer directly on an open stream
 * and decode the result with libpng, looking at missing, repeated and out-of-range rows, flushing
 * and empty sizes. The later ones run the whole program in a sandbox and use a Targa file of the
 * same render as the reference for the pixels. They also fix how the format options choose the
 * file name, what the run prints, and how it ends when the picture cannot be written.
 */
#include "driver/png_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/png_reader.h"
#include "support/run_trace.h"

namespace {

struct Png_File : testing::Test {
    Sandbox box;
    // Members are initialised in the order declared, so box must stay above path and path above
    // file.
    std::string path = box.path("out.png");
    FILE* file = std::fopen(path.c_str(), "wb");
    // A test that closes the stream itself has to set file to null, or it would be closed twice
    // here.
    void TearDown() override {
        if (file) std::fclose(file);
    }
    // Sees only bytes that have left the stdio buffer, which is what makes it a test of flushing;
    // -1 means the file is not there.
    long size_on_disk() const {
        struct stat s {};
        return ::stat(path.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
    }
};

TEST_F(Png_File, RowsNotWrittenAreBlackAndTheFileHasTheFullSize) {
    const Colour line[3] = {
        {1.0, 0.5, 0.0, 0.0}, {0.0, 1.0, 0.25, 0.0}, {0.99999999, 0.0, 1.0, 0.0}};
    {
        // The inner scope destroys the writer before the stream it was given is closed.
        Png_Output png(file, 3, 5, false);
        png.write_row(line, 1);
        png.write_row(line, 1);   // a row already written
        png.write_row(line, -1);  // outside the picture
        png.write_row(line, 3);
        png.write_row(line, 5);
        // Only rows 1 and 3 count: the second row 1 is a repeat, and -1 and 5 lie outside 0 to 4.
        // Row 2 is skipped over and row 4 comes after the last write, so both kinds of gap must be
        // filled with black.
        EXPECT_EQ(png.rows_traced(), 2);
        png.finish();
        EXPECT_FALSE(png.failed());
    }
    std::fclose(file);
    file = nullptr;
    Read_Png read = read_png(path);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.width, 3);
    EXPECT_EQ(read.height, 5);
    for (int y : {0, 2, 4}) EXPECT_TRUE(read.row_is_black(y)) << y;
    for (int y : {1, 3}) {
        // The bytes a Targa line would hold: floor(channel * 255).
        EXPECT_EQ(std::vector<uint8_t>(read.pixel(0, y), read.pixel(0, y) + 9),
                  (std::vector<uint8_t>{255, 127, 0, 0, 255, 63, 254, 0, 255}));
    }
}

TEST_F(Png_File, EveryRowReachesTheFileWhenAskedTo) {
    const Colour line[2] = {{0.3, 0.6, 0.9, 0.0}, {0.9, 0.6, 0.3, 0.0}};
    Png_Output png(file, 2, 3, true);
    const long after_header = size_on_disk();
    png.write_row(line, 0);
    // Neither finish nor fclose has run yet. Deflate and stdio both hold back small amounts of
    // data, so two pixels show up here only if the row is flushed through both.
    EXPECT_GT(size_on_disk(), after_header);
}

TEST_F(Png_File, APictureWithoutPixelsIsNoPng) {
    EXPECT_THROW(Png_Output(file, 0, 5, false), std::invalid_argument);
    EXPECT_THROW(Png_Output(file, 4, -2, false), std::invalid_argument);
}

// Whole runs of the program.

std::string example_scene() {
    // A scene that cannot be opened yields an empty string, not an error.
    std::ifstream in(std::string(TRACE_SOURCE_DIR) + "/scenes/example.data", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Png_Run : testing::Test {
    Sandbox box;
    void SetUp() override { box.write("object.data", example_scene()); }
    bool is_png(const std::string& name) const {
        return box.read(name).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
    }
};

TEST_F(Png_Run, HoldsThePixelsOfTheTargaOfTheSameRender) {
    const std::vector<std::string> common{"+a0.3", "+w64", "+h48"};
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), common.begin(), common.end());
        return box.run(extra);
    };
    Trace_Result targa = with({"+t", "-opicture.tga"});
    // With t as well, so that the echo lines agree; n wins.
    Trace_Result png = with({"+t", "+n", "-opicture.png"});
    Trace_Result buffered = with({"+n", "+b8", "-obuffered.png"});
    ASSERT_EQ(targa.status, 0);
    ASSERT_EQ(png.status, 0);
    ASSERT_EQ(buffered.status, 0);
    // Echo line, messages and statistics: the same bytes.
    EXPECT_EQ(png.out, targa.out);

    // Drops the Targa header and turns blue, green, red into red, green, blue, so the two vectors
    // compare directly.
    const auto reference = targa_rgb(box.read("picture.tga"));
    for (const char* name : {"picture.png", "buffered.png"}) {
        Read_Png read = read_png(box.path(name));
        ASSERT_TRUE(read.ok) << name;
        EXPECT_EQ(read.width, 64);
        EXPECT_EQ(read.height, 48);
        EXPECT_EQ(read.rgb, reference) << name;
    }

    std::string said;
    // Comes after the libpng comparison, so those checks count even where ImageMagick is missing.
    if (run_shell(box, "command -v identify compare >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no ImageMagick";
    ASSERT_EQ(run_shell(box, "identify -format '%m %w %h' picture.png", &said), 0);
    EXPECT_EQ(said, "PNG 64 48");
    // AE counts the pixels that differ. compare prints the count on standard error, hence the
    // redirection, and null: discards the difference image.
    ASSERT_EQ(run_shell(box, "compare -metric AE picture.png picture.tga null: 2>&1", &said), 0);
    EXPECT_EQ(said, "0");
}

TEST_F(Png_Run, APartialRunIsTheFullPictureWithBlackRowsAroundTheTracedOnes) {
    ASSERT_EQ(box.run({"+n", "+w32", "+h24", "+s10", "+e15"}).status, 0);
    ASSERT_EQ(box.run({"+t", "+w32", "+h24", "+s10", "+e15", "-opart.tga"}).status, 0);
    Read_Png read = read_png(box.path("data.png"));
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.height, 24);
    for (int y = 0; y < 24; ++y) {
        if (y < 10 || y >= 15) {
            EXPECT_TRUE(read.row_is_black(y)) << y;
        }
    }
    const auto traced = targa_rgb(box.read("part.tga"));
    // The Targa holds just the traced lines, 5 * 32 * 3 = 480 bytes, so it is matched against the
    // PNG from row 10 on.
    ASSERT_EQ(traced.size(), 5u * 32 * 3);
    EXPECT_EQ(std::vector<uint8_t>(read.pixel(0, 10), read.pixel(0, 10) + traced.size()), traced);
}

TEST_F(Png_Run, NothingTracedIsAllBlack) {
    // Start equals end, so no line is traced, yet the PNG must still have its six rows.
    ASSERT_EQ(box.run({"+n", "+w8", "+h6", "+s4", "+e4"}).status, 0);
    Read_Png read = read_png(box.path("data.png"));
    ASSERT_TRUE(read.ok);
    for (int y = 0; y < 6; ++y) EXPECT_TRUE(read.row_is_black(y));
}

TEST_F(Png_Run, TheOptionLeavesTheEchoAndTheMessagesAsTheyAre) {
    Trace_Result without = box.run({"+w8", "+h6"});
    Trace_Result with = box.run({"+n", "+w8", "+h6"});
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.err, without.err);
    EXPECT_EQ(box.run({}).out.find("    n"), std::string::npos);  // the usage text
}

struct Name_Case {
    const char* defaults;  // trace.def
    std::vector<std::string> words;
    const char* file;  // the one picture file written
    bool png;
};

TEST_F(Png_Run, TheDefaultNameIsDataPngWhenNoNameIsGiven) {
    // The cases show that n wins over t and f, that -o may stand before or after +n, and that the
    // extension does not choose the format. In the last but one, -n leaves neither n nor t in
    // force, so the run falls back to data.dis.
    const Name_Case cases[] = {
        {"", {"+n"}, "data.png", true},
        {"+t", {"+n"}, "data.png", true},
        {"", {"+n", "+f"}, "data.png", true},
        {"", {"+t", "+f", "+n"}, "data.png", true},
        {"+n", {"+w8"}, "data.png", true},
        {"", {"+n", "-opicture.x"}, "picture.x", true},
        {"", {"-opicture.x", "+n"}, "picture.x", true},
        {"-ofrom_defaults.png +n",
         {"+w8"},
         "data.png",
         true},  // o in trace.def is overruled, as for the others
        {"", {"+n", "+t", "-n"}, "data.dis", false},
        {"+t", {"+t", "-v"}, "data.tga", false},
    };
    for (const Name_Case& c : cases) {
        // A fresh sandbox for each case, since a picture left by an earlier one would fail the
        // checks that the other names are absent.
        Sandbox run_box;
        run_box.write("object.data", "");
        run_box.write("trace.def", c.defaults);
        std::vector<std::string> words = c.words;
        words.insert(words.end(), {"+w8", "+h6"});
        std::string label = std::string(c.defaults) + " |";
        for (auto& w : c.words) label += " " + w;
        ASSERT_EQ(run_box.run(words).status, 0) << label;
        EXPECT_TRUE(run_box.exists(c.file)) << label;
        for (const char* other : {"data.png", "data.tga", "data.dis", "picture.x"}) {
            if (std::string(other) != c.file) {
                EXPECT_FALSE(run_box.exists(other)) << label << " " << other;
            }
        }
        EXPECT_EQ(run_box.read(c.file).rfind("\x89PNG", 0) == 0, c.png) << label;
    }
}

TEST_F(Png_Run, AFileThatCannotBeWrittenEndsTheRunAsForTheOtherFormats) {
    Trace_Result r = box.run({"+n", "-ono/such/folder/picture.png"});
    EXPECT_EQ(r.status, 1);
    // The message is 24 characters long and must end the output. Without this check a shorter
    // output would make the unsigned subtraction below wrap, and substr would throw.
    ASSERT_GE(r.out.size(), 24u);
    EXPECT_EQ(r.out.substr(r.out.size() - 24), "Cannot open output file\n");
}

TEST_F(Png_Run, APictureWithoutPixelsCannotBeWritten) {
    Trace_Result r = box.run({"+n", "+w0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Cannot open output file\n"), std::string::npos);
    // The refused run must not leave an empty file behind either.
    EXPECT_FALSE(box.exists("data.png"));
}

// A browser shows the same pixels as the Targa file holds. (Headless windows
// much smaller than this are not drawn whole.)
TEST_F(Png_Run, ABrowserShowsThePixelsOfTheTarga) {
    if (run_shell(box,
                  "command -v chromium >/dev/null 2>&1 && command -v compare >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium or ImageMagick missing";
    ASSERT_EQ(box.run({"+n", "+a0.3", "+w200", "+h150", "-opicture.png"}).status, 0);
    ASSERT_EQ(box.run({"+t", "+a0.3", "+w200", "+h150", "-opicture.tga"}).status, 0);
    // No margins and a block image put the picture's first pixel at the window's corner.
    box.write("page.html",
              "<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0;background:#000}"
              "img{display:block}</style></head><body><img src=\"picture.png\"></body></html>\n");
    // Window size and scale factor 1 make one picture pixel one screenshot pixel; hidden
    // scrollbars keep them from covering any. The shell expands $PWD, so the profile stays in the
    // directory of the run.
    std::string command =
        "chromium --headless --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking "
        "--disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1 "
        "--user-data-dir=\"$PWD/profile\" --window-size=200,150 --screenshot=\"$PWD/shot.png\" ";
    if (geteuid() == 0) command += "--no-sandbox ";  // chromium will not start as root otherwise
    command += "\"file://$PWD/page.html\" >/dev/null 2>&1";
    ASSERT_EQ(run_shell(box, command), 0);
    std::string said;
    run_shell(box, "identify -format '%w %h' shot.png", &said);
    // The size is checked first, because a pixel count means little between pictures of different
    // sizes.
    ASSERT_EQ(said, "200 150");
    run_shell(box, "compare -metric AE shot.png picture.tga null: 2>&1", &said);
    EXPECT_EQ(said, "0");
}

}  // namespace
