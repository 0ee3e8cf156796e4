// Streams of arbitrary tokens: whatever the order, the parse ends normally or
// with a Fatal_Error, never with a crash.

#include <gtest/gtest.h>

#include <cstdint>

#include "driver/fatal_policy.h"
#include "parse/parser_test_support.h"

using namespace parser_test;

// Feeds the parser pseudo-random token lines and checks how each parse ends. A generator with a
// fixed starting state picks a length and then one code after another from a table; each pick
// becomes a line in the tokenizer's form, and parse_raw runs the finished stream on a fresh scene.
// A parse that succeeds needs no further check, while one that ends in a Fatal_Error must carry a
// message and map to exit status 0 or 1. parse_raw catches only Fatal_Error, so another exception
// would fail the test.
TEST(ParserSoup, ArbitraryTokenStreamsEndCleanly) {
    // Codes the grammar knows, weighted towards the ones that open constructs.
    const int codes[] = {DECLARE_TOKEN,
                         121,
                         122,
                         123,
                         EQUALS_TOKEN,
                         OBJECT_TOKEN,
                         END_OBJECT_TOKEN,
                         COMPOSITE_TOKEN,
                         END_COMPOSITE_TOKEN,
                         SPHERE_TOKEN,
                         END_SPHERE_TOKEN,
                         PLANE_TOKEN,
                         TRIANGLE_TOKEN,
                         SMOOTH_TRIANGLE_TOKEN,
                         END_TRIANGLE_TOKEN,
                         QUADRIC_TOKEN,
                         UNION_TOKEN,
                         DIFFERENCE_TOKEN,
                         INTERSECTION_TOKEN,
                         END_UNION_TOKEN,
                         LEFT_ANGLE_TOKEN,
                         RIGHT_ANGLE_TOKEN,
                         FLOAT_TOKEN,
                         FLOAT_TOKEN,
                         FLOAT_TOKEN,
                         DASH_TOKEN,
                         TEXTURE_TOKEN,
                         END_TEXTURE_TOKEN,
                         COLOUR_TOKEN,
                         RED_TOKEN,
                         CHECKER_TOKEN,
                         COLOUR_MAP_TOKEN,
                         LEFT_SQUARE_TOKEN,
                         RIGHT_SQUARE_TOKEN,
                         END_COLOUR_MAP_TOKEN,
                         VIEW_POINT_TOKEN,
                         END_VIEW_POINT_TOKEN,
                         LOOK_AT_TOKEN,
                         TRANSLATE_TOKEN,
                         SCALE_TOKEN,
                         ROTATE_TOKEN,
                         INVERSE_TOKEN,
                         BOUNDED_TOKEN,
                         END_BOUNDED_TOKEN,
                         FOG_TOKEN,
                         END_FOG_TOKEN,
                         LIGHT_SOURCE_TOKEN,
                         AMBIENT_TOKEN,
                         INCLUDE_TOKEN};
    // The state lives outside the loop over runs, so a run continues the sequence instead of
    // repeating the first one. Changing the table or the order of draws changes the streams.
    uint32_t state = 12345;
    auto next = [&] {
        // The unsigned product wraps modulo 2^32. The result is bits 16 to 30, so 0 to 32767; the
        // first draw is 21468, which makes the first run 21468 % 400 + 1 = 269 tokens long.
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (int run = 0; run < 300; run++) {
        std::string s = line(INCLUDE_TOKEN, 1, "soup.data");
        int length = 1 + static_cast<int>(next() % 400);
        for (int i = 0; i < length; i++) {
            int code = codes[next() % (sizeof codes / sizeof codes[0])];
            // A FLOAT takes one more draw for its digits, 0 to 4; other codes share a dummy word.
            std::string text = code == FLOAT_TOKEN ? std::to_string(next() % 5) : "w";
            s += line(code, i, text);
        }
        Parsed p = parse_raw(s);
        if (!p.ok()) {
            EXPECT_TRUE(fatal_policy(p.exit->kind).status == 0 ||
                        fatal_policy(p.exit->kind).status == 1)
                << p.exit->message;
            EXPECT_FALSE(p.exit->message.empty());
        }
    }
}
