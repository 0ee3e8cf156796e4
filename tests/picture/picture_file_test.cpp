// The file under an image map: only a regular file is read, and no more of
// it than the reader takes; each reader then says what it makes of the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "picture/picture_input.h"
#include "picture/picture_readers.h"
#include "picture_test_support.h"

using namespace picture_test;

namespace {

TEST(PictureFile, OnlyARegularFileIsRead) {
    Sandbox box;
    ASSERT_EQ(::mkfifo(box.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(box.path("folder").c_str(), 0700), 0);
    for (const std::string& name : {box.path("fifo"), box.path("folder"), std::string("/dev/zero")})
        EXPECT_FALSE(read_picture_file(name, 100).has_value()) << name;
    box.write("file", "abc");
    const auto bytes = read_picture_file(box.path("file"), 100);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "abc");
}

TEST(PictureFile, ReadingStopsAtTheMost) {
    Sandbox box;
    box.write("long", std::string(10000, 'x'));
    const auto bytes = read_picture_file(box.path("long"), 4096 + 5);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 4096u + 5);
}

// Each reader's own message for a device, and for a file past its most.
TEST(PictureFile, ReadersRefuseDevicesAndCutLongFiles) {
    Image image;
    expect_exit([&] { read_gif_picture(image, "/dev/zero"); }, "Cannot open GIF file /dev/zero\n");
    expect_exit([&] { read_iff_picture(image, "/dev/zero"); }, "Cannot open IFF file /dev/zero\n");
    expect_exit([&] { read_raw_picture(image, "/dev/zero"); }, "Cannot open raw file /dev/zero\n");

    // A dump picture of 255 by 257 pixels with more lines than it can hold:
    // the reading stops inside a line past the most a dump picture can be.
    Sandbox box;
    std::string dump = {char(255), 0, char(1), char(1)};
    const std::string record = std::string(2, char(0)) + std::string(3 * 255, 'p');
    while (dump.size() < 2 * RAW_FILE_MOST) dump += record;
    box.write("long.dis", dump);
    ASSERT_NE((RAW_FILE_MOST - 4) % record.size(), 0u);
    expect_exit([&] { read_raw_picture(image, box.path("long.dis")); },
                "Unexpected end of file in raw image: " + box.path("long.dis") + "\n");
}

}  // namespace
