/*
 * Checks the GIF reader on fixture files and on small files built in memory. pack_codes turns LZW
 * codes into data sub-blocks, and make_gif wraps them with a header, a colour map and an image
 * descriptor. read_gif decodes the result, and tests compare its pixels with colour_of, the same
 * formula that fills the map. Where giftopnm is installed, some tests also compare with its
 * output. Bad files must end through expect_exit with an exact message, or leave black pixels or
 * an empty picture where the reader accepts them.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "picture/picture_readers.h"
#include "picture_test_support.h"

using namespace picture_test;

namespace {

// Used wherever the data stops before the picture's end code has been read.
const std::string PREMATURE = "Premature end of file reading GIF image\n";

// Decodes from memory into a fresh Image. The name only matters to tests that expect it in an
// error message.
Image read_gif(const Bytes& bytes, const std::string& name = "in.gif") {
    Image image;
    read_gif_picture(image, bytes, name);
    return image;
}

// Codes packed least significant bit first into sub-blocks of up to 255 bytes.
Bytes pack_codes(const std::vector<std::pair<int, int>>& codes) {
    // Packing {4,3} {1,3} {6,3} {5,3} gives the bits 0xB8C, sent as 8C then 0B, so with its length
    // byte the block is 02 8C 0B.
    Bytes data;
    uint32_t bits = 0;
    int held = 0;
    for (auto [code, width] : codes) {
        // The new code goes above the bits still held. At most 7 are left over, so with a 12-bit
        // code the 32-bit store never overflows.
        bits |= static_cast<uint32_t>(code) << held;
        held += width;
        while (held >= 8) {
            data.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            held -= 8;
        }
    }
    // The last byte is filled up with zero bits, which a reader without an end code could take for
    // a further code.
    if (held > 0) data.push_back(static_cast<uint8_t>(bits));
    Bytes blocks;
    // No empty block is added at the end; make_gif or the test writes that terminator.
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), data.begin() + i, data.begin() + i + n);
    }
    return blocks;
}

// A GIF87a file: a global map of 2^(map_bits + 1) entries (entry i is
// (i, 2i, 3i) + 1 unless given), one image, the data blocks, terminator and ';'.
Bytes make_gif(int width, int height, int map_bits, int code_size, const Bytes& blocks,
               bool terminate = true) {
    // Sizes go low byte first: a width of 3000 is B8 0B. The flag 0x80 announces the global map,
    // and the low bits give its length, so map_bits 1 means 4 entries.
    Bytes f = {'G',
               'I',
               'F',
               '8',
               '7',
               'a',
               static_cast<uint8_t>(width),
               static_cast<uint8_t>(width >> 8),
               static_cast<uint8_t>(height),
               static_cast<uint8_t>(height >> 8),
               static_cast<uint8_t>(0x80 | map_bits),
               0,
               0};
    // Entry 0 is (1, 1, 1), not black, so a stored index 0 can be told from a pixel that was never
    // written.
    for (int i = 0; i < (1 << (map_bits + 1)); ++i) {
        f.push_back(static_cast<uint8_t>(i + 1));
        f.push_back(static_cast<uint8_t>(2 * i + 1));
        f.push_back(static_cast<uint8_t>(3 * i + 1));
    }
    // The zero before the code size means no local colour map and no interlacing.
    Bytes descriptor = {0x2C,
                        0,
                        0,
                        0,
                        0,
                        static_cast<uint8_t>(width),
                        static_cast<uint8_t>(width >> 8),
                        static_cast<uint8_t>(height),
                        static_cast<uint8_t>(height >> 8),
                        0,
                        static_cast<uint8_t>(code_size)};
    f.insert(f.end(), descriptor.begin(), descriptor.end());
    f.insert(f.end(), blocks.begin(), blocks.end());
    // Without the ending, a test can append its own terminator and whatever should follow it.
    if (terminate) {
        f.push_back(0);
        f.push_back(';');
    }
    return f;
}

// Must stay in step with the map in make_gif. The mask repeats the cut to a byte: index 100 gives
// 101, 201 and 301 & 255 = 45.
std::vector<int> colour_of(int index) {
    return {(index + 1) & 255, (2 * index + 1) & 255, (3 * index + 1) & 255};
}

// An LZW encoder that never sends a clear code after the first: once the
// table holds 4096 codes it stays as it is and codes stay 12 bits wide.
Bytes encode_without_clears(const std::vector<int>& pixels, int code_size) {
    // Indices lie below clear; clear + 1 is the end code, so the first free entry is clear + 2.
    // For code_size 2 these are 4, 5 and 6, with codes starting at 3 bits.
    const int clear = 1 << code_size;
    int next_free = clear + 2;
    int width = code_size + 1;
    std::map<std::pair<int, int>, int> table;
    std::vector<std::pair<int, int>> codes = {{clear, width}};
    auto emit = [&](int code) {
        codes.push_back({code, width});
        // The width is tested before the caller adds the new entry, because a decoder's table runs
        // one entry behind. With code_size 2, next_free is 6, 7 and 8 at the first three codes, so
        // the fourth is the first with 4 bits.
        if (next_free >= (1 << width) && width < 12) ++width;
    };
    // at() throws on an empty list, so the encoder needs at least one pixel.
    int string = pixels.at(0);
    for (size_t i = 1; i < pixels.size(); ++i) {
        // As long as the string plus the next index is known, it grows and nothing is sent.
        auto found = table.find({string, pixels[i]});
        if (found != table.end()) {
            string = found->second;
            continue;
        }
        emit(string);
        // A full table takes no more entries, but the search above goes on using the old ones.
        if (next_free < 4096) table[{string, pixels[i]}] = next_free++;
        string = pixels[i];
    }
    // The loop leaves one string unsent. The end code after it uses the width that this emit may
    // just have raised.
    emit(string);
    codes.push_back({clear + 1, width});
    return pack_codes(codes);
}

// Fixtures made by pamtogif and convert, judged by giftopnm.
struct Gif_Case {
    const char* file;
    std::vector<int> line_of;  // where giftopnm's line y sits in our file order
};

class GifFixtureTest : public testing::TestWithParam<Gif_Case> {};

TEST_P(GifFixtureTest, ReadsLikeGiftopnm) {
    // The tool is the only judge here, so without it the case is skipped rather than failed.
    if (!have_tool("giftopnm")) GTEST_SKIP() << "giftopnm missing";
    const Bytes bytes = fixture(GetParam().file);
    Rgb_Picture judged;
    ASSERT_TRUE(decode_with("giftopnm", bytes, judged));
    expect_same_picture(read_gif(bytes), judged, GetParam().line_of);
}

// An interlaced picture keeps the file's order of lines: for 5 lines that is
// 0, 4, 2, 1, 3, so picture line 4 is the second line read.
INSTANTIATE_TEST_SUITE_P(Fixtures, GifFixtureTest,
                         testing::Values(Gif_Case{"pattern.gif", {}}, Gif_Case{"pattern89.gif", {}},
                                         Gif_Case{"wide.gif", {}},
                                         Gif_Case{"solid-255x257.gif", {}},
                                         Gif_Case{"pattern-interlaced.gif", {0, 3, 2, 4, 1}}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so solid-255x257.gif becomes solid_255x257_gif.
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The planes hold rows from the bottom up, so the first line of 5 starts at index 4 * 7. pixel()
// counts lines from the top instead.
TEST(GifReader, FirstLineOfTheFileIsTheTopRow) {
    const Image image = read_gif(fixture("pattern.gif"));
    ASSERT_EQ(image.width, 7);
    ASSERT_EQ(image.height, 5);
    // pattern.ppm starts with red, green, blue and ends its last line with black.
    EXPECT_EQ(image.red_plane[4 * 7 + 0], 255);
    EXPECT_EQ(image.green_plane[4 * 7 + 1], 255);
    EXPECT_EQ(image.blue_plane[4 * 7 + 2], 255);
    EXPECT_EQ(pixel(image, 0, 4), (std::vector<int>{0, 255, 0}));
}

// With clear 4 and end 5, the first new entry is 6, and the code 6 arrives while that entry is
// still being made. The decoder has to build it from the previous string, 1, plus that string's
// first index, again 1.
TEST(GifReader, CodeEqualToNextFreeRepeatsThePreviousStringAndItsFirstIndex) {
    // clear, 1, then 6 (not yet in the table): 1 followed by 1 1.
    const Bytes gif = make_gif(3, 1, 1, 2, pack_codes({{4, 3}, {1, 3}, {6, 3}, {5, 3}}));
    const Image image = read_gif(gif);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel(image, c, 0), colour_of(1)) << c;
    if (have_tool("giftopnm")) {
        Rgb_Picture judged;
        ASSERT_TRUE(decode_with("giftopnm", gif, judged));
        expect_same_picture(image, judged);
    }
}

TEST(GifReader, PartialLastLineStartsAtItsRow) {
    // Four pixels on a 3 x 2 picture, then the end code; the fourth code is
    // the first of 4 bits.
    const Image image = read_gif(
        make_gif(3, 2, 1, 2, pack_codes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {5, 4}})));
    EXPECT_EQ(pixel(image, 0, 0), colour_of(1));
    EXPECT_EQ(pixel(image, 2, 0), colour_of(3));
    EXPECT_EQ(pixel(image, 0, 1), colour_of(0));
    EXPECT_EQ(pixel(image, 1, 1), (std::vector<int>{0, 0, 0}));  // never reached
    EXPECT_EQ(pixel(image, 2, 1), (std::vector<int>{0, 0, 0}));
}

// No clear code is sent after the first, so once the entries from 258 to 4095 are used up, the
// rest of the picture depends on the reader keeping both its table and the 12-bit width.
TEST(GifReader, FullTableKeepsTwelveBitCodes) {
    // 255 x 257 pixels of noise need far more than 4096 codes.
    std::vector<int> pixels(255 * 257);
    uint32_t state = 1;
    for (int& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = static_cast<int>((state >> 16) & 255);
    }
    const Bytes gif = make_gif(255, 257, 7, 8, encode_without_clears(pixels, 8));
    const Image image = read_gif(gif);
    // Counting mismatches gives one failure instead of up to 65535 separate ones.
    int wrong = 0;
    for (int y = 0; y < 257; ++y)
        for (int c = 0; c < 255; ++c) wrong += pixel(image, c, y) != colour_of(pixels[y * 255 + c]);
    EXPECT_EQ(wrong, 0);
    if (have_tool("giftopnm")) {
        Rgb_Picture judged;
        ASSERT_TRUE(decode_with("giftopnm", gif, judged));
        expect_same_picture(image, judged);
    }
}

TEST(GifReader, LinesWiderThanTheUsualBufferAreKept) {
    std::vector<int> pixels(3000);
    // Every seventh pixel takes i % 4 and the others are 2, which gives repeated strings, so
    // single codes stand for several pixels.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int>(i % 7 == 0 ? i % 4 : 2);
    const Image image = read_gif(make_gif(3000, 1, 1, 2, encode_without_clears(pixels, 2)));
    // Looks at both ends of the line and at the columns on either side of the 2049th pixel.
    for (int c : {0, 1, 2048, 2049, 2999}) EXPECT_EQ(pixel(image, c, 0), colour_of(pixels[c])) << c;
}

TEST(GifReader, LinesPastTheLastRowAreDropped) {
    // A 2 x 1 picture given two lines: only the first is kept.
    const Image image = read_gif(
        make_gif(2, 1, 1, 2, pack_codes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 4}, {5, 4}})));
    // Checks the size before pixels are read: the surplus line must not enlarge the planes.
    ASSERT_EQ(image.red_plane.size(), 2u);
    EXPECT_EQ(pixel(image, 0, 0), colour_of(1));
    EXPECT_EQ(pixel(image, 1, 0), colour_of(2));
}

// A code size of 2 allows the indices 0 to 3 whatever the map's length, so 3 is a valid code with
// no entry behind it.
TEST(GifReader, IndicesPastTheColourMapAreBlack) {
    // A map of 2 entries; index 3 has no colour.
    const Image image =
        read_gif(make_gif(2, 1, 0, 2, pack_codes({{4, 3}, {1, 3}, {3, 3}, {5, 3}})));
    EXPECT_EQ(pixel(image, 0, 0), colour_of(1));
    EXPECT_EQ(pixel(image, 1, 0), (std::vector<int>{0, 0, 0}));
}

// An empty block is a regular end and leaves the rest black, whereas a file that simply stops is
// refused as premature.
TEST(GifReader, EmptySubBlockEndsTheData) {
    // No end code: the block terminator ends the picture like one. Codes of
    // 8 bits fill their bytes, so no padding bits are read as codes.
    const Image image = read_gif(make_gif(3, 1, 6, 7, pack_codes({{128, 8}, {2, 8}, {1, 8}})));
    EXPECT_EQ(pixel(image, 0, 0), colour_of(2));
    EXPECT_EQ(pixel(image, 1, 0), colour_of(1));
    EXPECT_EQ(pixel(image, 2, 0), (std::vector<int>{0, 0, 0}));
}

// The picture still gets its 2 x 2 size with all planes zero, and no message ends the run.
TEST(GifReader, BadMinimumCodeSizeStoresNothingQuietly) {
    for (int size : {0, 1, 10, 255}) {
        const Image image = read_gif(make_gif(2, 2, 1, size, pack_codes({{4, 3}, {1, 3}, {5, 3}})));
        ASSERT_EQ(image.red_plane.size(), 4u) << size;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(image.red_plane[i] + image.green_plane[i] + image.blue_plane[i], 0);
    }
}

TEST(GifReader, OnlyTheFirstImageIsRead) {
    Bytes gif = make_gif(1, 1, 1, 2, pack_codes({{4, 3}, {1, 3}, {5, 3}}), false);
    // Closes the first image's data, so the reader could go on to the descriptor added next.
    gif.push_back(0);
    // Reading this image would run into the end of the file, so a quiet result shows that the
    // reader stopped after the first.
    const Bytes second = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2};  // and then nothing at all
    gif.insert(gif.end(), second.begin(), second.end());
    EXPECT_EQ(pixel(read_gif(gif), 0, 0), colour_of(1));
}

TEST(GifReader, ExtensionsAreSkipped) {
    Bytes gif = make_gif(1, 1, 1, 2, pack_codes({{4, 3}, {3, 3}, {5, 3}}));
    // Extensions go between the map and the image descriptor: 13 header bytes plus 4 entries of 3
    // bytes make 25.
    const size_t image_start = 13 + 4 * 3;
    // The first extension has sub-blocks of 3 and 2 bytes and a terminator; the second has only
    // its terminator.
    const Bytes extensions = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0, 0x21, 0xF9, 0};
    gif.insert(gif.begin() + image_start, extensions.begin(), extensions.end());
    EXPECT_EQ(pixel(read_gif(gif), 0, 0), colour_of(3));
}

// The header gives a 1 x 1 screen, but with no image descriptor the picture keeps size 0. A
// trailer, a zero and an unknown byte all count as the end.
TEST(GifReader, BlocksEndingBeforeAnImageLeaveAnEmptyPicture) {
    for (uint8_t end : {uint8_t{';'}, uint8_t{0x00}, uint8_t{'x'}}) {
        Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6, end};
        const Image image = read_gif(gif);
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        EXPECT_TRUE(image.red_plane.empty());
    }
}

TEST(GifReader, SizeLimit) {
    // One pixel is enough, since these cases are about the size and not the data.
    const Bytes one_code = pack_codes({{4, 3}, {1, 3}, {5, 3}});
    expect_exit([&] { read_gif(make_gif(256, 256, 1, 2, one_code)); }, "\nBitmap File TOO BIG!!\n");
    // The product 4294836225 does not fit a signed 32-bit int; wrapped to -131071 it would slip
    // under a limit.
    expect_exit([&] { read_gif(make_gif(65535, 65535, 1, 2, one_code)); },
                "\nBitmap File TOO BIG!!\n");
    // 255 * 257 = 65535 is the largest size taken, one less than the refused 256 * 256.
    const Image image = read_gif(make_gif(255, 257, 1, 2, one_code));
    EXPECT_EQ(image.red_plane.size(), 65535u);
    EXPECT_EQ(pixel(image, 0, 0), colour_of(1));
}

TEST(GifReader, HeaderCheck) {
    struct Case {
        const char* header;
        bool good;
    };
    // Accepted are a capital GIF, two digits and a letter of either case. '{' comes right after
    // 'z' in ASCII, so it tests the edge of the letter range.
    for (const Case& c : {Case{"GIF87a", true}, Case{"GIF89a", true}, Case{"GIF00A", true},
                          Case{"GIF99z", true}, Case{"GIF87#", false}, Case{"GIF87{", false},
                          Case{"GIF8xa", false}, Case{"GIX87a", false}, Case{"gif87a", false}}) {
        Bytes gif = fixture("pattern.gif");
        std::copy(c.header, c.header + 6, gif.begin());
        if (c.good)
            EXPECT_NO_THROW(read_gif(gif, "p.gif")) << c.header;
        else
            expect_exit([&] { read_gif(gif, "p.gif"); }, "Invalid GIF file format: p.gif\n");
    }
}

TEST(GifReader, NoGlobalColourMapIsRefused) {
    Bytes gif = fixture("pattern.gif");
    // Clears the top bit of the flags byte, which announces the global map, and leaves the map's
    // bytes in place.
    gif[10] &= 0x7F;
    expect_exit([&] { read_gif(gif, "p.gif"); }, "Invalid GIF file format: p.gif\n");
}

TEST(GifReader, EveryCutBeforeTheEndCodeIsPrematureEnd) {
    const Bytes good = fixture("pattern.gif");
    const Image whole = read_gif(good);
    // The end code sits in the last data byte, before the terminator and ';'.
    const size_t needed = good.size() - 2;
    // Starts with an empty file. The last two cuts lack only the ';' or also the terminator, and
    // both must decode, since reading stops at the end code.
    for (size_t n = 0; n < good.size(); ++n) {
        const Bytes cut(good.begin(), good.begin() + n);
        if (n < needed) {
            expect_exit([&] { read_gif(cut); }, PREMATURE);
        } else {
            const Image image = read_gif(cut);
            EXPECT_EQ(image.red_plane, whole.red_plane) << n;
        }
    }
}

TEST(GifReader, DamagedFilesAreReadSafely) {
    // The second message contains d.gif, so the name passed to read_gif in the loop has to stay
    // the same.
    const std::vector<std::string> messages = {PREMATURE, "Invalid GIF file format: d.gif\n",
                                               "\nBitmap File TOO BIG!!\n"};
    for (const char* name : {"pattern.gif", "pattern89.gif", "pattern-interlaced.gif", "wide.gif"})
        expect_safe_on_damage(
            fixture(name), [](const Bytes& b) { read_gif(b, "d.gif"); }, messages);
}

// Covers the overload that opens the file itself, which has a message of its own when that fails.
TEST(GifReader, ReadsFromTheNamedFile) {
    Image image;
    read_gif_picture(image, fixture_path("pattern.gif"));
    EXPECT_EQ(image.width, 7);
    expect_exit(
        [] {
            Image i;
            read_gif_picture(i, "no such.gif");
        },
        "Cannot open GIF file no such.gif\n");
}

}  // namespace
