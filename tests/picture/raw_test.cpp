/*
 * Checks the raw dump reader on small dumps assembled in memory, where each test starts from a
 * header and appends line records to it. A dump is a 16-bit width and height, then records in any
 * order, each a 16-bit line number followed by that line's red, green and blue bytes. The results
 * are compared through pixel(), which counts lines from the top while the planes hold the bottom
 * line first. Refused input is matched against the exact message, which may carry the name in.dis
 * that read_raw passes along.
 */
#include <gtest/gtest.h>

#include "picture/picture_readers.h"
#include "picture_test_support.h"

using namespace picture_test;

namespace {

Image read_raw(const Bytes& bytes) {
    Image image;
    read_raw_picture(image, bytes, "in.dis");
    return image;
}

// Low byte first, and anything above 16 bits is dropped: 258 becomes 0x02 0x01.
void put16(Bytes& b, int v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

Bytes header(int width, int height) {
    Bytes b;
    put16(b, width);
    put16(b, height);
    return b;
}

// A line record whose pixel c is (base + c, base + 100 + c, base + 200 + c).
void add_line(Bytes& b, int number, int width, int base) {
    put16(b, number);
    // The components are stored as three whole runs, not interleaved per pixel, so a record takes
    // 2 + 3 * width bytes.
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < width; ++c) b.push_back(uint8_t(base + 100 * k + c));
}

// The mask repeats the uint8_t wrap of add_line: base 60 gives a blue of 260, stored as 4.
std::vector<int> colour(int base, int c) {
    return {(base + c) & 255, (base + 100 + c) & 255, (base + 200 + c) & 255};
}
const std::vector<int> BLACK = {0, 0, 0};

TEST(RawReader, HeaderAloneGivesABlackPicture) {
    const Image image = read_raw(header(3, 2));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.width_real, 3.0);
    EXPECT_EQ(image.height_real, 2.0);
    EXPECT_EQ(image.red_plane, Bytes(6, 0));
    EXPECT_EQ(image.green_plane, Bytes(6, 0));
    EXPECT_EQ(image.blue_plane, Bytes(6, 0));
}

TEST(RawReader, LineZeroIsTheTopRow) {
    // The 2 x 1 dump the renderer writes for one white and one black pixel.
    const Image image =
        read_raw({0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
    EXPECT_EQ(pixel(image, 0, 0), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(pixel(image, 1, 0), BLACK);
    Bytes tall = header(2, 3);
    add_line(tall, 0, 2, 10);
    EXPECT_EQ(read_raw(tall).red_plane, (Bytes{0, 0, 0, 0, 10, 11}));
}

TEST(RawReader, RecordsInAnyOrderLaterWins) {
    Bytes top_first = header(4, 3), bottom_first = header(4, 3), repeated = header(4, 3);
    for (int n : {0, 1, 2}) add_line(top_first, n, 4, 10 * n);
    for (int n : {2, 1, 0}) add_line(bottom_first, n, 4, 10 * n);
    add_line(repeated, 1, 4, 77);
    for (int n : {2, 0, 1}) add_line(repeated, n, 4, 10 * n);
    const Image a = read_raw(top_first), b = read_raw(bottom_first), c = read_raw(repeated);
    EXPECT_EQ(a.red_plane, b.red_plane);
    EXPECT_EQ(a.green_plane, b.green_plane);
    EXPECT_EQ(a.blue_plane, b.blue_plane);
    EXPECT_EQ(c.blue_plane, a.blue_plane);
    for (int n : {0, 1, 2})
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(a, x, n), colour(10 * n, x));
}

TEST(RawReader, EndOfFileRules) {
    Bytes one_line = header(2, 2);
    add_line(one_line, 1, 2, 5);
    // A file ending inside a line number, or a line number of 65535, ends the records.
    for (const Bytes& tail :
         {Bytes{}, Bytes{0x00}, Bytes{0xFF, 0xFF}, Bytes{0xFF, 0xFF, 0x00, 0x00, 1, 2, 3}}) {
        Bytes file = one_line;
        file.insert(file.end(), tail.begin(), tail.end());
        const Image image = read_raw(file);
        EXPECT_EQ(pixel(image, 1, 1), colour(5, 1));
        EXPECT_EQ(pixel(image, 0, 0), BLACK);
    }
}

TEST(RawReader, Failures) {
    struct Case {
        Bytes file;
        std::string message;
    };
    Bytes first_red = header(2, 2);
    put16(first_red, 0);
    first_red.push_back(9);
    Bytes last_blue = header(2, 2);
    add_line(last_blue, 0, 2, 1);
    // One blue byte short: even the very last byte of a record is required.
    last_blue.pop_back();
    const Case cases[] = {
        {{}, "Cannot read size in dump file\n"},
        {{0x02}, "Cannot read size in dump file\n"},
        {{0xFF, 0xFF, 0x01, 0x00}, "Cannot read size in dump file\n"},
        {{0x02, 0x00}, "Cannot read size in dump file: in.dis\n"},
        {{0x02, 0x00, 0x01}, "Cannot read size in dump file: in.dis\n"},
        {{0x02, 0x00, 0xFF, 0xFF}, "Cannot read size in dump file: in.dis\n"},
        {first_red, "Unexpected end of file in raw image: in.dis\n"},
        {last_blue, "Unexpected end of file in raw image: in.dis\n"},
        {header(256, 256), "\nBitmap File TOO BIG!!\n"},
        {header(65534, 2), "\nBitmap File TOO BIG!!\n"},
    };
    for (const Case& c : cases) expect_exit([&] { read_raw(c.file); }, c.message);
    // 255 * 257 = 65535 pixels is accepted, while 256 * 256 = 65536 above is refused.
    EXPECT_EQ(read_raw(header(255, 257)).red_plane.size(), 65535u);
    expect_exit(
        [] {
            Image i;
            read_raw_picture(i, "none.dis");
        },
        "Cannot open raw file none.dis\n");
}

TEST(RawReader, LinesOutsideThePictureAreReadPast) {
    Bytes file = header(2, 2);
    add_line(file, 2, 2, 50);
    add_line(file, 40000, 2, 60);
    add_line(file, 0, 2, 7);
    const Image image = read_raw(file);
    EXPECT_EQ(pixel(image, 0, 0), colour(7, 0));
    EXPECT_EQ(pixel(image, 1, 0), colour(7, 1));
    EXPECT_EQ(pixel(image, 0, 1), BLACK);
    EXPECT_EQ(image.red_plane.size(), 4u);
    // The bytes of a skipped record must still all be there.
    Bytes cut = header(2, 2);
    add_line(cut, 5, 2, 1);
    cut.pop_back();
    expect_exit([&] { read_raw(cut); }, "Unexpected end of file in raw image: in.dis\n");
}

TEST(RawReader, EmptyPictureReadsItsRecords) {
    Bytes file = header(0, 3);
    // With a width of 0 a record is just its line number, so these are two complete records.
    put16(file, 1);
    put16(file, 2);
    EXPECT_TRUE(read_raw(file).red_plane.empty());
}

TEST(RawReader, ReadsTheNamedFile) {
    Sandbox box;
    Bytes file = header(1, 1);
    add_line(file, 0, 1, 3);
    box.write("pic.dis", std::string(file.begin(), file.end()));
    Image image;
    read_raw_picture(image, box.path("pic.dis"));
    EXPECT_EQ(pixel(image, 0, 0), colour(3, 0));
    expect_exit(
        [&] {
            Image i;
            read_raw_picture(i, box.path("pic.dis") + "x");
        },
        "Cannot open raw file " + box.path("pic.dis") + "x\n");
}

TEST(RawReader, DamagedFilesAreReadSafely) {
    // A good file of 4 + 2 * 11 = 26 bytes. Cuts at 15 or 16, after the first record or inside the
    // next line number, still read; others must give one of the listed messages.
    Bytes good = header(3, 2);
    add_line(good, 1, 3, 4);
    add_line(good, 0, 3, 9);
    expect_safe_on_damage(
        good, [](const Bytes& b) { read_raw(b); },
        {"Cannot read size in dump file\n", "Cannot read size in dump file: in.dis\n",
         "Unexpected end of file in raw image: in.dis\n", "\nBitmap File TOO BIG!!\n"});
}

}  // namespace
