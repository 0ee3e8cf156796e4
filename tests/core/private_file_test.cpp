// A file written under a name of its own and renamed into place: nothing
// under the final name until it is whole, nothing left when it is not placed,
// a planted symlink replaced and never written through, and names that are
// not a file's refused.
#include "core/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run_trace.h"

namespace {

size_t entries(const Sandbox& box) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(box.dir())) n++;
    return n;
}

TEST(PrivateFile, AppearsWholeUnderItsNameAndReadsBack) {
    Sandbox box;
    box.write("Token.data", "old\n");
    Private_File file;
    ASSERT_TRUE(file.create(box.path("Token.data")));
    std::fputs("new lines\n", file.stream());
    std::fflush(file.stream());
    EXPECT_EQ(box.read("Token.data"), "old\n");  // the old file until the new one is whole
    EXPECT_EQ(entries(box), 2u);
    ASSERT_TRUE(file.place());
    EXPECT_EQ(box.read("Token.data"), "new lines\n");
    EXPECT_EQ(entries(box), 1u);
    char back[32] = {};
    ASSERT_NE(std::fgets(back, sizeof back, file.stream()), nullptr);
    EXPECT_STREQ(back, "new lines\n");
}

TEST(PrivateFile, NotPlacedLeavesNothing) {
    Sandbox box;
    {
        Private_File file;
        ASSERT_TRUE(file.create(box.path("state")));
        std::fputs("half", file.stream());
    }
    EXPECT_EQ(entries(box), 0u);
}

TEST(PrivateFile, APlantedSymlinkIsReplacedNotFollowed) {
    Sandbox box;
    box.write("victim", "keep\n");
    ASSERT_EQ(::symlink(box.path("victim").c_str(), box.path("name").c_str()), 0);
    Private_File file;
    ASSERT_TRUE(file.create(box.path("name")));
    std::fputs("mine\n", file.stream());
    ASSERT_TRUE(file.place_and_close());
    EXPECT_EQ(box.read("victim"), "keep\n");
    struct stat s {};
    ASSERT_EQ(::lstat(box.path("name").c_str(), &s), 0);
    EXPECT_TRUE(S_ISREG(s.st_mode));
    EXPECT_EQ(box.read("name"), "mine\n");
}

// The old file goes as a rename over it would take it: another link to it
// keeps the old lines, and a folder made under the name meanwhile stays.
TEST(PrivateFile, WhatIsUnderTheNameAtPlacingGoesAsARenameWouldTakeIt) {
    Sandbox box;
    box.write("Token.data", "old\n");
    ASSERT_EQ(::link(box.path("Token.data").c_str(), box.path("other").c_str()), 0);
    Private_File file;
    ASSERT_TRUE(file.create(box.path("Token.data")));
    std::fputs("new\n", file.stream());
    ASSERT_TRUE(file.place_and_close());
    EXPECT_EQ(box.read("Token.data"), "new\n");
    EXPECT_EQ(box.read("other"), "old\n");
    EXPECT_EQ(entries(box), 2u);

    Private_File late;
    ASSERT_TRUE(late.create(box.path("late")));
    ASSERT_EQ(::mkdir(box.path("late").c_str(), 0700), 0);
    std::fputs("lost\n", late.stream());
    EXPECT_FALSE(late.place());
    struct stat s {};
    ASSERT_EQ(::lstat(box.path("late").c_str(), &s), 0);
    EXPECT_TRUE(S_ISDIR(s.st_mode));
    EXPECT_EQ(entries(box), 3u);
}

TEST(PrivateFile, FoldersDevicesAndFifosAreRefused) {
    Sandbox box;
    ASSERT_EQ(::mkdir(box.path("folder").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(box.path("fifo").c_str(), 0600), 0);
    for (const std::string& name :
         {box.path("folder"), box.path("fifo"), box.path("missing/name")}) {
        Private_File file;
        EXPECT_FALSE(file.create(name)) << name;
    }
    EXPECT_EQ(entries(box), 2u);
    // (A device is refused by the same test of the name; /dev/null stays one.)
    Private_File device;
    EXPECT_FALSE(device.create("/dev/null"));
    struct stat s {};
    ASSERT_EQ(::stat("/dev/null", &s), 0);
    EXPECT_TRUE(S_ISCHR(s.st_mode));
}

}  // namespace
