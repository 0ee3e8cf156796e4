// The state file's text: every double comes back to the bit, every counter
// and mark as it was, and any change to the text makes it no state file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "driver/resume.h"

namespace {

Resume_Point odd_point() {
    Resume_Point p;
    p.last_line = -1;
    p.kept_lines = 0;
    p.line = {{0.1, 1.0 / 3.0, 0.99999999, std::numeric_limits<double>::denorm_min()},
              {0.0, 1.0, std::nextafter(1.0, 0.0), -0.0},
              {0.3 * 0.11111111, 0.5, 0.25, 0.125}};
    p.done = {1, 0, 1};
    p.stats.rays = 5000000000;  // past 32 bits
    p.stats.transmitted_rays = 2147483647;
    p.stats.dnoise_calls = 10;
    p.random_state = 4294967295u;
    return p;
}

TEST(ResumeState, RoundTripsToTheBit) {
    Resume resume;
    resume.token_digest = 0xfedcba9876543210ull;
    // The text contains spaces and equals signs and must still come back as one string.
    resume.options_text =
        "flags=0090 quality=9 width=3 height=2 start=0 end=2 threshold=0x1.333p-2";
    const Resume_Point p = odd_point();
    uint64_t digest = 0;
    std::string options;
    Resume_Point back;
    ASSERT_TRUE(parse_state(format_state(resume, p), digest, options, back));
    EXPECT_EQ(digest, resume.token_digest);
    EXPECT_EQ(options, resume.options_text);
    EXPECT_EQ(back.last_line, p.last_line);
    EXPECT_EQ(back.kept_lines, p.kept_lines);
    EXPECT_EQ(back.random_state, p.random_state);
    EXPECT_EQ(back.stats, p.stats);
    EXPECT_EQ(back.done, p.done);
    ASSERT_EQ(back.line.size(), p.line.size());
    for (size_t i = 0; i < p.line.size(); i++) {
        // Compares bytes because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::memcmp(&back.line[i], &p.line[i], sizeof(Colour)), 0) << i;
    }
}

TEST(ResumeState, AnyChangeMakesItNoStateFile) {
    Resume resume;
    resume.options_text = "flags=0080";
    const std::string text = format_state(resume, odd_point());
    uint64_t digest;
    std::string options;
    Resume_Point back;
    // Tries every seventh character, which spreads the changes over the whole text without parsing
    // it once per character.
    for (size_t i = 0; i < text.size(); i += 7) {
        std::string changed = text;
        // An 'a' becomes 'b', so the changed text is never the same as the original.
        changed[i] = changed[i] == 'a' ? 'b' : 'a';
        EXPECT_FALSE(parse_state(changed, digest, options, back)) << i;
    }
    // Losing just the last character must be noticed too, as after a write that was cut short.
    EXPECT_FALSE(parse_state(text.substr(0, text.size() - 1), digest, options, back));
    EXPECT_FALSE(parse_state("", digest, options, back));
}

}  // namespace
