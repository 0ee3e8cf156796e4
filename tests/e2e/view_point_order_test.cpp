// What the shapes keep for rays from the view point is worked out once the
// scene is read: a camera declared after the objects, or moved after a first
// declaration, gives the same bytes as one declared before them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_trace.h"

namespace {

const char* const CAMERA = R"(
VIEW_POINT
    LOCATION <0.5 0.8 -9.0>
    DIRECTION <0.0 0.0 2.0>
    UP <0.0 1.0 0.0>
    RIGHT <1.333 0.0 0.0>
END_VIEW_POINT
)";

// A camera elsewhere, replaced by the one above.
const char* const FIRST_CAMERA = R"(
VIEW_POINT
    LOCATION <3.0 -2.0 -4.0>
    DIRECTION <0.0 0.0 1.0>
END_VIEW_POINT
)";

// Every leaf kind the primary rays test, plain, bounded and in CSG, with the
// camera inside one bounding sphere.
const char* const OBJECTS = R"(
OBJECT SPHERE <-1.0 1.0 0.0> 0.7 END_SPHERE COLOUR RED 1.0 END_OBJECT
OBJECT PLANE <0.0 1.0 0.0> -1.5 END_PLANE COLOUR GREEN 0.8 END_OBJECT
OBJECT QUADRIC <1.0 1.0 1.0> <0.0 0.0 0.0> <0.0 0.0 0.0> -0.3 END_QUADRIC TRANSLATE <1.2 0.8 0.0>
    BOUNDED_BY SPHERE <0.0 0.0 -5.0> 8.0 END_SPHERE END_BOUND COLOUR BLUE 1.0 END_OBJECT
OBJECT TRIANGLE <-2.0 -1.0 0.5> <-0.5 -1.2 0.0> <-1.2 0.2 -0.2> END_TRIANGLE COLOUR RED 1.0 GREEN 1.0 END_OBJECT
OBJECT
    INTERSECTION
        SPHERE <1.0 -0.6 0.0> 0.8 END_SPHERE
        PLANE <0.3 1.0 -0.2> -0.5 END_PLANE
    END_INTERSECTION
    COLOUR RED 0.4 GREEN 0.4 BLUE 1.0
END_OBJECT
OBJECT SPHERE <0.0 0.0 0.0> 0.1 END_SPHERE TRANSLATE <-5.0 5.0 -8.0> COLOUR RED 1.0 GREEN 1.0 BLUE 1.0
    LIGHT_SOURCE END_OBJECT
)";

TEST(ViewPointOrder, TheCameraCountsWhereverTheSceneDeclaresIt) {
    const std::vector<std::string> scenes = {std::string(CAMERA) + OBJECTS,
                                             std::string(OBJECTS) + CAMERA,
                                             std::string(FIRST_CAMERA) + OBJECTS + CAMERA};
    for (const char* accel : {"-u", "+u"}) {
        for (const char* threads : {"+j1", "+j4"}) {
            std::vector<std::string> pictures;
            for (const std::string& text : scenes) {
                Sandbox box;
                box.write("scene.data", text);
                const Trace_Result result =
                    box.run({"-w48", "-h36", "+t", "-iscene.data", "-opicture", accel, threads});
                ASSERT_EQ(result.status, 0) << result.out << result.err;
                pictures.push_back(box.read("picture"));
            }
            ASSERT_FALSE(pictures[0].empty());
            EXPECT_TRUE(pictures[1] == pictures[0]) << accel << " " << threads;
            EXPECT_TRUE(pictures[2] == pictures[0]) << accel << " " << threads;
        }
    }
}

}  // namespace
