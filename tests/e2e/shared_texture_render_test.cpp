// Objects that name a declared texture share the one record until something
// changes it. Nothing else may tell: each scene here renders, byte for byte,
// as the same scene where every object gets a copy of equal values of its
// own (forced by an item that sets a field to the value it already has).
#include <gtest/gtest.h>

#include <string>

#include "support/run_trace.h"

namespace {

// The declared texture and its use, in the two spellings: shared, or a copy.
struct Spelling {
    const char* shared;
    const char* copied;
};

const char* kLight =
    "OBJECT SPHERE <0 0 0> 0.01 END_SPHERE TRANSLATE <-3 6 -8> LIGHT_SOURCE "
    "COLOUR RED 1 GREEN 1 BLUE 1 END_OBJECT\n";

const char* kDeclared =
    "DECLARE Stone = TEXTURE CHECKER COLOUR RED 1 GREEN 0.2 COLOUR BLUE 1 ALPHA 0.3 "
    "SCALE <0.4 0.4 0.4> TRANSLATE <0.1 0.2 0.3> AMBIENT 0.2 PHONG 0.5 REFLECTION 0.3 "
    "END_TEXTURE\n"
    "DECLARE Waves = TEXTURE MARBLE WAVES 0.4 PHASE 0.2 ROTATE <10 20 30> AMBIENT 0.25 "
    "REFRACTION 0.5 IOR 1.3 END_TEXTURE\n";

struct Case {
    const char* name;
    const char* objects;  // %T: the texture use below
    Spelling use;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string spelled(const char* objects, const char* use) {
    std::string out;
    for (const char* p = objects; *p; p++) {
        if (p[0] == '%' && p[1] == 'T') {
            out += use;
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

class SharedTextures : public testing::TestWithParam<Case> {};

TEST_P(SharedTextures, RenderAsOwnCopies) {
    const Case& c = GetParam();
    std::string outputs[2];
    for (int i = 0; i < 2; i++) {
        Sandbox box;
        std::string scene = std::string(kLight) + kDeclared +
                            spelled(c.objects, i == 0 ? c.use.shared : c.use.copied);
        box.write("scene.data", scene);
        Trace_Result r = box.run({"+t", "+w48", "+h36", "+q9", "-iscene.data", "-oout.tga"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::string tga = box.read("out.tga");
        ASSERT_EQ(tga.size(), 18u + 48 * 36 * 3);
        outputs[i] = r.out + r.err + tga;
    }
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

const Spelling kStone{"TEXTURE Stone END_TEXTURE", "TEXTURE Stone AMBIENT 0.2 END_TEXTURE"};
const Spelling kWaves{"TEXTURE Waves END_TEXTURE", "TEXTURE Waves AMBIENT 0.25 END_TEXTURE"};

INSTANTIATE_TEST_SUITE_P(
    E2E, SharedTextures,
    testing::Values(
        // The objects move, turn and grow after naming the texture: the
        // texture space stays where the texture put it, for each of them.
        Case{"SpheresMovedAfterTheTexture",
             "OBJECT SPHERE <0 0 0> 1 END_SPHERE %T TRANSLATE <-1.2 0 3> END_OBJECT\n"
             "OBJECT SPHERE <0 0 0> 1 END_SPHERE %T SCALE <1.5 1.5 1.5> ROTATE <0 40 0> "
             "TRANSLATE <1.3 0.2 4> END_OBJECT\n",
             kStone},
        Case{"TrianglesRotatedAndScaledAfterTheTexture",
             "OBJECT TRIANGLE <-2 -1 0> <2 -1 0> <0 2 0> END_TRIANGLE %T "
             "ROTATE <0 0 25> SCALE <1 1.4 1> TRANSLATE <0 0 5> END_OBJECT\n"
             "OBJECT TRIANGLE <-2 -1 0> <2 -1 0> <0 2 0> END_TRIANGLE %T "
             "ROTATE <20 -30 0> TRANSLATE <0.5 -0.5 6> END_OBJECT\n",
             kStone},
        // Refraction keeps a stack of the objects a ray is in: two objects
        // that share a texture stay two objects.
        Case{"NestedRefractingSpheres",
             "OBJECT SPHERE <0 0 4> 1.5 END_SPHERE %T END_OBJECT\n"
             "OBJECT SPHERE <0 0 4> 0.7 END_SPHERE %T END_OBJECT\n"
             "OBJECT PLANE <0 1 0> -1.6 END_PLANE %T END_OBJECT\n",
             kWaves},
        // Many objects on the declared texture, one of them changing it
        // (that one gets its own copy in both spellings) and one taking it
        // under a further texture item of its own.
        Case{"ManyUsesOneChanged",
             "OBJECT SPHERE <-1.5 0 4> 0.6 END_SPHERE %T END_OBJECT\n"
             "OBJECT SPHERE <0 0 4> 0.6 END_SPHERE TEXTURE Stone DIFFUSE 0.1 END_TEXTURE "
             "END_OBJECT\n"
             "OBJECT SPHERE <1.5 0 4> 0.6 END_SPHERE %T TEXTURE TRANSLATE <0.3 0 0> "
             "END_TEXTURE END_OBJECT\n"
             "OBJECT SPHERE <0 1.4 4> 0.6 END_SPHERE %T TRANSLATE <0 0 1> END_OBJECT\n",
             kStone},
        // A declared object on the texture, copied and moved twice.
        Case{"CopiesOfADeclaredObject",
             "DECLARE Ball = OBJECT SPHERE <0 0 0> 0.8 END_SPHERE %T END_OBJECT\n"
             "OBJECT Ball TRANSLATE <-1 0 4> END_OBJECT\n"
             "OBJECT Ball SCALE <1.2 1.2 1.2> TRANSLATE <1 0.3 5> END_OBJECT\n",
             kWaves}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
