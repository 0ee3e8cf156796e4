#include <gtest/gtest.h>

#include "picture/picture_readers.h"
#include "picture_test_support.h"

using namespace picture_test;

namespace {

const std::string INVALID = "Invalid iff file\n";

Image read_iff(const Bytes& bytes) {
    Image image;
    read_iff_picture(image, bytes, "in.iff");
    return image;
}

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// A chunk with its pad byte when the length is odd.
Bytes chunk(const std::string& id, const Bytes& body) {
    Bytes c(id.begin(), id.end());
    const Bytes length = be32(static_cast<uint32_t>(body.size()));
    c.insert(c.end(), length.begin(), length.end());
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() % 2) c.push_back(0);
    return c;
}

Bytes bmhd(int width, int height, int planes, int compression, int masking = 0) {
    Bytes b = {uint8_t(width >> 8),
               uint8_t(width),
               uint8_t(height >> 8),
               uint8_t(height),
               0,
               0,
               0,
               0,
               uint8_t(planes),
               uint8_t(masking),
               uint8_t(compression),
               0,
               0,
               0,
               10,
               11,
               0,
               0,
               0,
               0};
    return chunk("BMHD", b);
}

Bytes camg_ham() { return chunk("CAMG", be32(0x800)); }

// FORM ILBM around the chunks (its length is not looked at).
Bytes form(const std::vector<Bytes>& chunks) {
    Bytes inside = {'I', 'L', 'B', 'M'};
    for (const Bytes& c : chunks) inside.insert(inside.end(), c.begin(), c.end());
    Bytes f = {'F', 'O', 'R', 'M'};
    const Bytes length = be32(static_cast<uint32_t>(inside.size()));
    f.insert(f.end(), length.begin(), length.end());
    f.insert(f.end(), inside.begin(), inside.end());
    return f;
}

// Colour map entry i is (10 i + 1, 10 i + 2, 10 i + 3).
Bytes cmap(int entries) {
    Bytes b;
    for (int i = 0; i < entries; ++i)
        for (int k = 1; k <= 3; ++k) b.push_back(uint8_t(10 * i + k));
    return chunk("CMAP", b);
}

std::vector<int> entry(int i) { return {10 * i + 1, 10 * i + 2, 10 * i + 3}; }
const std::vector<int> BLACK = {0, 0, 0};

// Fixtures made by ppmtoilbm, judged by ilbmtoppm.
struct Iff_Case {
    const char* file;
    bool ham;
};

class IffFixtureTest : public testing::TestWithParam<Iff_Case> {};

TEST_P(IffFixtureTest, ReadsLikeIlbmtoppm) {
    if (!have_tool("ilbmtoppm")) GTEST_SKIP() << "ilbmtoppm missing";
    const Bytes bytes = fixture(GetParam().file);
    Rgb_Picture judged;
    ASSERT_TRUE(decode_with("ilbmtoppm", bytes, judged));
    Image image = read_iff(bytes);
    if (GetParam().ham) {
        // A modified component is 17 times its 4 bits here, while ilbmtoppm
        // keeps the low 4 bits of the held value: the high 4 bits agree.
        for (auto* plane : {&image.red_plane, &image.green_plane, &image.blue_plane})
            for (uint8_t& v : *plane) v >>= 4;
        for (uint8_t& v : judged.rgb) v >>= 4;
    }
    expect_same_picture(image, judged);
}

// pattern.iff: 15 colours, so a CMAP of 45 bytes and its pad byte; wide.iff:
// 100 pixels wide, rows of 14 bytes; pattern-ham.iff: HAM6, compared on the
// high 4 bits of every component (see below).
INSTANTIATE_TEST_SUITE_P(Fixtures, IffFixtureTest,
                         testing::Values(Iff_Case{"pattern.iff", false},
                                         Iff_Case{"pattern-nocompress.iff", false},
                                         Iff_Case{"wide.iff", false},
                                         Iff_Case{"pattern-ham.iff", true}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(IffReader, TopLineGoesToTheTopRow) {
    const Image image = read_iff(fixture("pattern.iff"));
    ASSERT_EQ(image.width, 7);
    ASSERT_EQ(image.height, 5);
    EXPECT_EQ(pixel(image, 0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(image.red_plane[4 * 7], 255);
    EXPECT_EQ(pixel(image, 0, 4), (std::vector<int>{0, 255, 0}));
}

TEST(IffReader, ByteRunCounts) {
    // 48 pixels, one plane, 6 row bytes: 128 (nothing), 254 0xF0 (three
    // bytes 0xF0), 2 then 0x0F 0x80 0x01 (three bytes as they stand).
    const Bytes body = {128, 254, 0xF0, 2, 0x0F, 0x80, 0x01};
    const Image image = read_iff(form({bmhd(48, 1, 1, 1), cmap(2), chunk("BODY", body)}));
    const std::string bits = "111100001111000011110000000011111000000000000001";
    for (int c = 0; c < 48; ++c) EXPECT_EQ(pixel(image, c, 0), entry(bits[c] - '0')) << c;
}

TEST(IffReader, RunsPastTheRowAreDropped) {
    // 8 pixels (2 row bytes): a literal of 4 bytes keeps 2, a repeat of 3 keeps 2.
    const Bytes body = {3, 0xFF, 0x00, 0xAA, 0xAA, 0xFE, 0x0F};
    const Image image = read_iff(form({bmhd(8, 2, 1, 1), cmap(2), chunk("BODY", body)}));
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(pixel(image, c, 0), entry(1)) << c;
        EXPECT_EQ(pixel(image, c, 1), entry(c >= 4 ? 1 : 0)) << c;
    }
}

TEST(IffReader, FirstPlaneIsTheLowestBit) {
    // Four planes, pixel 0 set in planes 1 and 4: index 9. Rows of 2 bytes.
    const Bytes body = {0x80, 0, 0, 0, 0, 0, 0x80, 0};
    const Image image = read_iff(form({bmhd(16, 1, 4, 0), cmap(16), chunk("BODY", body)}));
    EXPECT_EQ(pixel(image, 0, 0), entry(9));
    EXPECT_EQ(pixel(image, 1, 0), entry(0));
}

TEST(IffReader, RowBytesRoundUpToWords) {
    struct Case {
        int width, row_bytes;
    };
    for (const Case& c :
         {Case{100, 14}, Case{320, 40}, Case{200, 26}, Case{1, 2}, Case{16, 2}, Case{17, 4}}) {
        // Two lines of one plane: the second line is all ones.
        Bytes body(static_cast<size_t>(c.row_bytes), 0);
        body.resize(2 * static_cast<size_t>(c.row_bytes), 0xFF);
        const Image image = read_iff(form({bmhd(c.width, 2, 1, 0), cmap(2), chunk("BODY", body)}));
        EXPECT_EQ(pixel(image, c.width - 1, 0), entry(0)) << c.width;
        EXPECT_EQ(pixel(image, 0, 1), entry(1)) << c.width;
        EXPECT_EQ(pixel(image, c.width - 1, 1), entry(1)) << c.width;
    }
}

TEST(IffReader, HamHoldsTheColourAcrossPixelsAndLines) {
    // One pixel per line, 6 planes. Line 0: blue to 15 (index 31); line 1:
    // red to 10 (index 42) keeps the green and blue that ended line 0;
    // line 2: green to 1 (index 49); line 3: index 64 has no meaning and
    // leaves its pixel unset; line 4: map entry 2 (index 2).
    auto row = [](int v) {
        Bytes planes;
        for (int p = 0; p < 6; ++p) {
            planes.push_back(((v >> p) & 1) ? 0x80 : 0);
            planes.push_back(0);
        }
        return planes;
    };
    Bytes body;
    for (int v : {31, 42, 49}) {
        const Bytes r = row(v);
        body.insert(body.end(), r.begin(), r.end());
    }
    const Image ham6 =
        read_iff(form({bmhd(1, 3, 6, 0), camg_ham(), cmap(16), chunk("BODY", body)}));
    EXPECT_EQ(pixel(ham6, 0, 0), (std::vector<int>{1, 2, 255}));
    EXPECT_EQ(pixel(ham6, 0, 1), (std::vector<int>{170, 2, 255}));
    EXPECT_EQ(pixel(ham6, 0, 2), (std::vector<int>{170, 17, 255}));

    // Seven planes reach index 64 and above.
    auto row7 = [](int v) {
        Bytes planes;
        for (int p = 0; p < 7; ++p) {
            planes.push_back(((v >> p) & 1) ? 0x80 : 0);
            planes.push_back(0);
        }
        return planes;
    };
    Bytes body7;
    for (int v : {42, 64, 127, 49, 2}) {
        const Bytes r = row7(v);
        body7.insert(body7.end(), r.begin(), r.end());
    }
    const Image ham7 =
        read_iff(form({bmhd(1, 5, 7, 0), camg_ham(), cmap(16), chunk("BODY", body7)}));
    EXPECT_EQ(pixel(ham7, 0, 0), (std::vector<int>{170, 2, 3}));
    EXPECT_EQ(pixel(ham7, 0, 1), BLACK);
    EXPECT_EQ(pixel(ham7, 0, 2), BLACK);
    EXPECT_EQ(pixel(ham7, 0, 3), (std::vector<int>{170, 17, 3}));
    EXPECT_EQ(pixel(ham7, 0, 4), entry(2));
}

TEST(IffReader, ChunksAreWalkedWithTheirPadBytes) {
    // An odd annotation before the header, a CMAP of 9 bytes (pad), one of
    // 10 bytes (its extra byte skipped), an unknown chunk before the BODY.
    Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 99};
    const Bytes body = {0xC0, 0, 0x40, 0};  // pixels 0, 1 of 16 on 2 planes: 1 and 3
    for (bool nine : {true, false}) {
        const Bytes colours = nine ? cmap(3) : chunk("CMAP", ten);
        const Image image = read_iff(form({chunk("ANNO", {'h', 'i', '!'}), bmhd(16, 1, 2, 0),
                                           colours, chunk("XTRA", {7}), chunk("BODY", body)}));
        EXPECT_EQ(pixel(image, 0, 0), nine ? entry(1) : (std::vector<int>{4, 5, 6}));
        EXPECT_EQ(pixel(image, 1, 0), BLACK);  // index 3, past the three entries
        EXPECT_EQ(pixel(image, 2, 0), nine ? entry(0) : (std::vector<int>{1, 2, 3}));
    }
}

TEST(IffReader, OddCasesAreSafe) {
    // A BODY before the header: no pixels at all.
    Image no_header = read_iff(form({chunk("BODY", {1, 2, 3})}));
    EXPECT_EQ(no_header.width, 0);
    EXPECT_TRUE(no_header.red_plane.empty());
    // A BODY before the CMAP: every index is past the (empty) map.
    Image no_map = read_iff(form({bmhd(2, 1, 1, 0), chunk("BODY", {0x80, 0})}));
    EXPECT_EQ(pixel(no_map, 0, 0), BLACK);
    // A mask plane is not read: the planes that BMHD counts are the picture.
    Image masked =
        read_iff(form({bmhd(2, 1, 1, 0, 1), cmap(2), chunk("BODY", {0x80, 0, 0xFF, 0xFF})}));
    EXPECT_EQ(pixel(masked, 0, 0), entry(1));
    EXPECT_EQ(pixel(masked, 1, 0), entry(0));
    // Planes past what an index can hold (24 planes, all ones) give black.
    Image deep = read_iff(form({bmhd(1, 1, 24, 0), cmap(2), chunk("BODY", Bytes(48, 0xFF))}));
    EXPECT_EQ(pixel(deep, 0, 0), BLACK);
}

TEST(IffReader, Refusals) {
    expect_exit([] { read_iff(form({bmhd(256, 256, 1, 0)})); }, "\nBitmap File TOO BIG!!\n");
    EXPECT_NO_THROW(
        read_iff(form({bmhd(255, 257, 1, 1), cmap(2), chunk("BODY", Bytes(257 * 4, 0xF1))})));
    Bytes pbm = form({bmhd(1, 1, 1, 0)});
    std::copy_n("PBM ", 4, pbm.begin() + 8);
    expect_exit([&] { read_iff(pbm); }, INVALID);
    expect_exit([] { read_iff(form({bmhd(1, 1, 1, 0), cmap(2)})); }, INVALID);  // no BODY
    expect_exit([] { read_iff(form({chunk("CMAP", {}), bmhd(1, 1, 1, 0)})); }, INVALID);
    expect_exit([] { read_iff({}); }, INVALID);
    // A chunk claiming more bytes than the file has.
    Bytes huge = form({bmhd(1, 1, 1, 0)});
    const Bytes cmap_head = {'C', 'M', 'A', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    huge.insert(huge.end(), cmap_head.begin(), cmap_head.end());
    expect_exit([&] { read_iff(huge); }, INVALID);
    expect_exit(
        [] {
            Image i;
            read_iff_picture(i, "missing.iff");
        },
        "Cannot open IFF file missing.iff\n");
}

TEST(IffReader, EveryCutInsideTheBodyIsInvalid) {
    for (const char* name : {"pattern.iff", "pattern-nocompress.iff", "pattern-ham.iff"}) {
        const Bytes good = fixture(name);
        const Image whole = read_iff(good);
        // Everything up to the end of the BODY is needed, its pad byte is not.
        const std::string text(good.begin(), good.end());
        const size_t body = text.find("BODY");
        ASSERT_NE(body, std::string::npos);
        const size_t needed = body + 8 + (good[body + 6] << 8 | good[body + 7]);
        for (size_t n = 0; n < good.size(); ++n) {
            const Bytes cut(good.begin(), good.begin() + n);
            if (n < needed)
                expect_exit([&] { read_iff(cut); }, INVALID);
            else
                EXPECT_EQ(read_iff(cut).red_plane, whole.red_plane) << name << " " << n;
        }
    }
}

TEST(IffReader, DamagedFilesAreReadSafely) {
    const std::vector<std::string> messages = {INVALID, "\nBitmap File TOO BIG!!\n"};
    for (const char* name :
         {"pattern.iff", "pattern-nocompress.iff", "pattern-ham.iff", "wide.iff"})
        expect_safe_on_damage(
            fixture(name), [](const Bytes& b) { read_iff(b); }, messages);
}

TEST(IffReader, ReadsFromTheNamedFile) {
    Image image;
    read_iff_picture(image, fixture_path("wide.iff"));
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, 4);
}

}  // namespace
