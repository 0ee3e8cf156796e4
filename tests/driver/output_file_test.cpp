/*
 * Runs the Targa and dump writers on small pictures and compares the bytes on disk with values
 * worked out by hand. A fixture opens a file in a sandbox, then sends it through header, lines and
 * close, the order the writers need; flags, line range and buffer size travel in the shared
 * options. Further tests cover rounding a channel to a byte, when written lines become visible on
 * disk, and a file that cannot be reopened. The last tests hand a Targa file to external decoders
 * and compare the pixels they return.
 */
#include "driver/output_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "driver/fatal_policy.h"
#include "driver/options.h"
#include "support/run_trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, so a size of 0 here does not tell an empty
// file from a missing one.
Bytes file_bytes(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

struct Output_Files : testing::Test {
    Sandbox box;
    Options options;
    Output_File output;

    // A buffer size of 0 leaves the stream without a buffer of its own, and the writer then
    // reopens the file after a line. The ASSERT leaves only this function, not the test that
    // called it.
    void open(uint16_t flags, int16_t buffer_size = 0, const std::string& name = "out") {
        options.flags = flags;
        options.output_buffer_size = buffer_size;
        options.output_file_name = box.path(name);
        output.file = std::fopen(options.output_file_name.c_str(), "wb");
        ASSERT_NE(output.file, nullptr);
        if (buffer_size) {
            // The buffer gets its full size before its address goes to setvbuf, and setvbuf has to
            // come before the first write. Resizing the vector while the stream is open could
            // leave the stream with a dangling pointer.
            output.buffer.assign(static_cast<size_t>(buffer_size), 0);
            setvbuf(output.file, output.buffer.data(), _IOFBF, output.buffer.size());
        }
    }
    // Writes lines start..end-1 of a width x height picture; pixel(x, y) colours them.
    template <class Pixel>
    void write_picture(int16_t width, int16_t height, int16_t start, int16_t end, Pixel pixel) {
        // The range has to be set before the header is written, since the Targa header carries the
        // start line as its y origin. The header still gets the full height, not end - start.
        options.start_line = start;
        options.end_line = end;
        write_header(output, options, width, height);
        std::vector<Colour> line(static_cast<size_t>(width));
        for (int16_t y = start; y < end; ++y) {
            for (int16_t x = 0; x < width; ++x) line[static_cast<size_t>(x)] = pixel(x, y);
            write_line(output, options, line.data(), width, y);
        }
        close_output(output);
    }
};

const Colour WHITE{1.0, 1.0, 1.0, 0.0};
const Colour BLACK{};

// Two unlike pixels make the layout visible: Targa stores whole pixels, FF FF FF 00 00 00, while
// the dump stores one channel after another, FF 00 three times.
Colour white_then_black(int16_t x, int16_t) { return x == 0 ? WHITE : BLACK; }

TEST_F(Output_Files, TargaOfTwoPixels) {
    open(TARGA_FILE);
    write_picture(2, 1, 0, 1, white_then_black);
    EXPECT_EQ(file_bytes(box.path("out")),
              (Bytes{0, 0, 2, 0, 0,    0,    0,    0,    0,    0, 0, 0,
                     2, 0, 1, 0, 0x18, 0x20, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
}

TEST_F(Output_Files, DumpOfTwoPixels) {
    open(DUMP_FILE);
    write_picture(2, 1, 0, 1, white_then_black);
    // Width and height as 16-bit values, low byte first, then the line number 0 in two bytes, then
    // three runs of two channel bytes.
    EXPECT_EQ(file_bytes(box.path("out")), (Bytes{2, 0, 1, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}));
}

TEST_F(Output_Files, BothFlagsWriteTarga) {
    open(TARGA_FILE | DUMP_FILE);
    write_picture(2, 1, 0, 1, white_then_black);
    // Targa takes 18 header bytes and 2 * 3 pixel bytes, 24 in all; the dump of the same picture
    // would be 12.
    EXPECT_EQ(file_bytes(box.path("out")).size(), 18u + 6u);
}

TEST_F(Output_Files, ChannelsAndByteOrder) {
    open(TARGA_FILE);
    // Four different values show the order and the rounding: blue 1.0 gives 255, green 0.25 * 255
    // = 63.75 gives 63, red 0.5 gives 127. The fourth, 0.7, must not reach the file, hence 21
    // bytes.
    write_picture(1, 1, 0, 1, [](int16_t, int16_t) { return Colour{0.5, 0.25, 1.0, 0.7}; });
    Bytes bytes = file_bytes(box.path("out"));
    ASSERT_EQ(bytes.size(), 21u);
    EXPECT_EQ((Bytes(bytes.begin() + 18, bytes.end())), (Bytes{255, 63, 127}));  // blue, green, red
}

TEST(Colour_Byte, FloorOfTimes255) {
    EXPECT_EQ(colour_byte(0.5), 127);
    EXPECT_EQ(colour_byte(1.0), 255);
    EXPECT_EQ(colour_byte(0.0), 0);
    // The product is 0.99999999, and times 255 that is just under 255, so the floor is 254 where
    // rounding would give 255.
    EXPECT_EQ(colour_byte(0.11111111 * 9), 254);
    EXPECT_EQ(colour_byte(2.0), 254);  // low 8 bits of 510
    EXPECT_EQ(colour_byte(std::nan("")), 0);
    EXPECT_EQ(colour_byte(1e300), 0);
    // Unclipped channels: the low 8 bits of the floor, below zero too, up to
    // the ends of the 32-bit range.
    const double channels[] = {-0.001,
                               -1.0,
                               -1.5 / 255.0,
                               -2.0,
                               1.0 + 1e-12,
                               3.7,
                               -8421504.0,
                               2147483647.0 / 255.0,
                               2147483648.0 / 255.0,
                               -2147483648.0 / 255.0,
                               -2147483649.0 / 255.0,
                               -1e300,
                               -0.0};
    for (double channel : channels) {
        const double scaled = std::floor(channel * 255.0);
        // Mirrors the rule with defined conversions: -0.001 scales to -0.255, floors to -1 and
        // gives 255; 3.7 scales to 943.5, floors to 943 and gives 175. A floor outside the 32-bit
        // range gives 0, and the range test keeps -1e300 away from the integer cast.
        const int expected =
            scaled >= -2147483648.0 && scaled <= 2147483647.0
                ? static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(scaled)) & 0xFFu)
                : 0;
        EXPECT_EQ(colour_byte(channel), expected) << channel;
    }
}

TEST_F(Output_Files, PartialRunsAnnounceTheWholePicture) {
    open(DUMP_FILE);
    write_picture(3, 100, 10, 20, [](int16_t, int16_t) { return BLACK; });
    Bytes bytes = file_bytes(box.path("out"));
    // A dump line is a 2-byte line number plus 3 * 3 channel bytes, so 11 bytes, and the ten lines
    // follow the 4-byte header. The low byte of the number runs from 10 to 19.
    ASSERT_EQ(bytes.size(), 4u + 10u * (2u + 9u));
    EXPECT_EQ((Bytes(bytes.begin(), bytes.begin() + 4)), (Bytes{3, 0, 100, 0}));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[4 + i * 11], 10 + i) << i;

    // The same name is opened with "wb" again, which empties the file; the dump stream was already
    // closed by write_picture.
    open(TARGA_FILE);
    write_picture(3, 100, 10, 20, [](int16_t, int16_t) { return BLACK; });
    bytes = file_bytes(box.path("out"));
    ASSERT_EQ(bytes.size(), 18u + 10u * 9u);
    EXPECT_EQ(bytes[10], 10);  // y origin
    EXPECT_EQ(bytes[14], 100);
}

TEST_F(Output_Files, EveryLineIsOnDiskWithoutAnOwnBuffer) {
    open(DUMP_FILE);
    write_header(output, options, 2, 2);
    Colour line[2] = {WHITE, WHITE};
    write_line(output, options, line, 2, 0);
    EXPECT_EQ(file_bytes(box.path("out")).size(), 4u + 8u);  // before any close
    write_line(output, options, line, 2, 1);
    EXPECT_EQ(file_bytes(box.path("out")).size(), 4u + 16u);
    close_output(output);
}

TEST_F(Output_Files, AnOwnBufferHoldsLinesUntilItFills) {
    open(DUMP_FILE, 512);
    FILE* stream = output.file;
    write_header(output, options, 2, 2);
    Colour line[2] = {WHITE, WHITE};
    write_line(output, options, line, 2, 0);
    EXPECT_EQ(output.file, stream);  // not reopened
    // The 4-byte header and the 8-byte line fit in 512 bytes, so nothing reaches the disk until
    // the close flushes all 12.
    EXPECT_EQ(file_bytes(box.path("out")).size(), 0u);
    close_output(output);
    EXPECT_EQ(file_bytes(box.path("out")).size(), 12u);
}

TEST_F(Output_Files, ALostFileEndsTheRun) {
    // The directory goes while the file is open, so the reopen after the
    // line cannot succeed.
    std::string dir = box.path("gone");
    std::filesystem::create_directory(dir);
    options.flags = DUMP_FILE;
    options.output_file_name = dir + "/out";
    output.file = std::fopen(options.output_file_name.c_str(), "wb");
    ASSERT_NE(output.file, nullptr);
    // On a POSIX system the open stream outlives its directory entry, so the write itself can
    // still work and the failure comes from opening the path again.
    std::filesystem::remove_all(dir);
    Colour line[1] = {WHITE};
    try {
        write_line(output, options, line, 1, 0);
        FAIL() << "no exit";
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(fatal_policy(e.kind).status, 1);
        EXPECT_EQ(e.message, "Cannot open output file\n");
        EXPECT_TRUE(fatal_policy(e.kind).close_down);
    }
    // The pointer must be null after the throw, or the later write and close would use a stream
    // that is already closed.
    EXPECT_EQ(output.file, nullptr);
    write_line(output, options, line, 1, 1);  // nothing left to write to, and no crash
    close_output(output);
}

// Outside readers of Targa files decode what we wrote to the same pixels.
struct Targa_Judges : Output_Files {
    static constexpr int16_t W = 5, H = 3;
    // Red grows with x, green with y and blue alternates, so a mirrored, flipped or
    // channel-swapped picture gives different bytes. Rows of 5 * 3 = 15 bytes would also show up
    // padding to an even length.
    static Colour pixel(int16_t x, int16_t y) {
        return Colour{x / 4.0, y / 2.0, (x + y) % 2 ? 1.0 : 0.2, 0};
    }
    Bytes expected_rgb() {
        Bytes rgb;
        for (int16_t y = 0; y < H; ++y)
            for (int16_t x = 0; x < W; ++x) {
                Colour c = pixel(x, y);
                rgb.push_back(colour_byte(c.red));
                rgb.push_back(colour_byte(c.green));
                rgb.push_back(colour_byte(c.blue));
            }
        return rgb;
    }
    void SetUp() override {
        open(TARGA_FILE, 0, "pic.tga");
        write_picture(W, H, 0, H, pixel);
    }
};

TEST_F(Targa_Judges, Netpbm) {
    if (run_shell(box, "command -v tgatoppm >/dev/null") != 0) GTEST_SKIP() << "tgatoppm missing";
    ASSERT_EQ(run_shell(box, "tgatoppm pic.tga > pic.ppm 2>/dev/null"), 0);
    std::string ppm = box.read("pic.ppm");
    // Repeats W and H as text, so it has to change along with them.
    std::string header = "P6\n5 3\n255\n";
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    EXPECT_EQ(Bytes(ppm.begin() + static_cast<long>(header.size()), ppm.end()), expected_rgb());
}

TEST_F(Targa_Judges, ImageMagick) {
    if (run_shell(box, "command -v convert >/dev/null") != 0) GTEST_SKIP() << "convert missing";
    // The rgb: format is raw samples without a header, and -depth 8 makes each one byte, so the
    // whole file can be compared.
    ASSERT_EQ(run_shell(box, "convert pic.tga -depth 8 rgb:pic.rgb 2>/dev/null"), 0);
    std::string rgb = box.read("pic.rgb");
    EXPECT_EQ(Bytes(rgb.begin(), rgb.end()), expected_rgb());
}

}  // namespace
