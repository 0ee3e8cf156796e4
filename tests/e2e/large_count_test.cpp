// A count past 2^31 prints its true value: 307,200 pixels, each looking at
// 7,002 objects for its shadow (the hierarchy counts them without a test of
// each), is 2,151,007,398 (one corner pixel sees the floor only once).

#include <gtest/gtest.h>

#include <string>

#include "support/run_trace.h"

namespace {

TEST(Large_Count, PrintsItsTrueValue) {
    // A floor seen from above, its light high over it, and 7,000 balls
    // under the floor where neither the view nor a shadow ray meets them.
    std::string scene =
        "VIEW_POINT LOCATION <0.0 10.0 0.0> DIRECTION <0.0 -1.0 0.0> UP <0.0 0.0 1.0> RIGHT <1.333 "
        "0.0 0.0>\n"
        "END_VIEW_POINT\n"
        "OBJECT PLANE <0.0 1.0 0.0> 0.0 END_PLANE COLOUR RED 0.5 GREEN 0.5 BLUE 0.5 END_OBJECT\n"
        "OBJECT SPHERE <0.0 20.0 0.0> 1.0 END_SPHERE COLOUR RED 1.0 GREEN 1.0 BLUE 1.0\n"
        "    AMBIENT 1.0 DIFFUSE 0.0 LIGHT_SOURCE END_OBJECT\n";
    for (int i = 0; i < 7000; ++i)
        scene += "OBJECT SPHERE <" + std::to_string(i % 100 * 3) + " -5 " +
                 std::to_string(i / 100 * 3) + "> 1 END_SPHERE COLOUR RED 1.0 END_OBJECT\n";
    Sandbox box;
    box.write("object.data", scene);
    Trace_Result r = box.run({"+u", "+w640", "+h480"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("# Rays:      307200    # Pixels:      307200"), std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("  Shadow Ray Tests: 2151007398     Blocking Objects Found:           0\n"),
        std::string::npos)
        << r.out;
}

}  // namespace
