// The acceleration structure is invisible: with it and without it a run
// writes the same picture, the same standard output (the statistics report
// and every intersection-test counter included), the same standard error and
// ends with the same status. Checked over seeded random scenes and over every
// bundled scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_trace.h"

namespace {

// The option words that turn the structure on and off: it is the default,
// and -u turns it off.
const char* const STRUCTURE_ON = "";
const char* const STRUCTURE_OFF = "-u";

// ---- The scene generator ----

// splitmix64: the same numbers on every machine and library.
class Rng {
  public:
    // The seed is mixed first: neighbouring seeds would otherwise give the
    // same numbers one step apart.
    explicit Rng(uint64_t seed) : state_(mix(seed * 0xD1B54A32D192ED03ull)) {}
    uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15ull); }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // A multiple of step from lo to hi: coarse values make exact ties common.
    double grid(double lo, double hi, double step = 0.25) {
        const int steps = static_cast<int>(std::lround((hi - lo) / step));
        return lo + step * below(steps + 1);
    }

  private:
    static uint64_t mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
};

struct Point {
    double x, y, z;
};

// Scene text, built word by word. The operands of << are evaluated left to
// right, so the numbers drawn land in the text in the order written: a seed
// gives the same scene whatever the compiler.
class Text {
  public:
    Text& operator<<(const std::string& word) {
        if (!text_.empty() && text_.back() != '\n' && !word.empty() && word[0] != '\n')
            text_ += ' ';
        text_ += word;
        return *this;
    }
    Text& operator<<(const char* word) { return *this << std::string(word); }
    Text& operator<<(double v) {
        char s[40];
        std::snprintf(s, sizeof s, "%g", v);
        return *this << std::string(s);
    }
    Text& operator<<(const Point& p) {
        Text t;
        t << p.x << p.y << p.z;
        return *this << "<" + t.str() + ">";
    }
    const std::string& str() const { return text_; }

  private:
    std::string text_;
};

class Scene_Maker {
  public:
    explicit Scene_Maker(uint64_t seed) : rng(seed) {}
    std::string scene();

  private:
    // A point among the objects; braces evaluate left to right.
    Point point() { return {rng.grid(-3, 3), rng.grid(-0.5, 3), rng.grid(-1.5, 4)}; }
    std::string colour(bool may_be_clear);
    std::string surface();
    std::string transform();
    std::string shape(int depth);
    std::string csg(int depth);
    std::string bound(const Point& centre);
    std::string item(int depth);
    std::string light();
    std::string crowd();
    std::string twins(int depth);

    Rng rng;
    std::vector<Point> lights;  // where the lights are, for filters in front of them
    std::string last_item;      // for exact duplicates
};

std::string Scene_Maker::colour(bool may_be_clear) {
    Text t;
    t << "COLOUR RED" << rng.grid(0, 1) << "GREEN" << rng.grid(0, 1) << "BLUE" << rng.grid(0, 1);
    if (may_be_clear && rng.chance(25)) t << "ALPHA" << rng.grid(0.25, 1);
    return t.str();
}

// The look of an object: a colour, lighting values, and at times a texture
// with a pattern, a mirror or glass.
std::string Scene_Maker::surface() {
    Text t;
    t << colour(true);
    switch (rng.below(7)) {
        case 0:
            t << "REFLECTION" << rng.grid(0.25, 1);
            break;
        case 1:
            t << "TEXTURE REFRACTION 1 IOR" << rng.grid(1, 2)
              << "REFLECTION 0.25 END_TEXTURE COLOUR RED 0.9 GREEN 0.9 BLUE 0.9 ALPHA 0.75";
            break;
        case 2:
            t << "TEXTURE CHECKER COLOUR RED 1 COLOUR BLUE 1 ALPHA 0.5 SCALE <0.5 0.5 0.5> "
                 "END_TEXTURE";
            break;
        case 3:
            t << "TEXTURE BOZO SCALE <0.5 0.5 0.5> COLOUR_MAP "
                 "[0.0 0.5 COLOUR RED 1 ALPHA 0.5 COLOUR GREEN 1] "
                 "[0.5 1.0 COLOUR BLUE 1 COLOUR RED 1 GREEN 1 ALPHA 0.25] END_COLOUR_MAP "
                 "END_TEXTURE";
            break;
        case 4:
            t << "PHONG 0.75 PHONGSIZE 20 SPECULAR 0.5";
            break;
        default:
            break;
    }
    return t.str();
}

// Mostly nothing; else one move, turn or stretch.
std::string Scene_Maker::transform() {
    Text t;
    switch (rng.below(8)) {
        case 0:
            t << "TRANSLATE" << Point{rng.grid(-1, 1), rng.grid(-1, 1), rng.grid(-1, 1)};
            break;
        case 1:
            t << "ROTATE" << Point{rng.grid(-90, 90, 15), rng.grid(-90, 90, 15), 0};
            break;
        case 2: {  // even: a sphere takes no other scale
            const double f = rng.grid(0.5, 1.5);
            t << "SCALE" << Point{f, f, f};
            break;
        }
        default:
            break;
    }
    return t.str();
}

// One simple shape or (above the third level) a CSG shape; at times inverted.
std::string Scene_Maker::shape(int depth) {
    static const char* const kNormals[] = {"<0 1 0>", "<1 0 0>",  "<0 0 1>",
                                           "<1 1 0>", "<0 -1 0>", "<-1 0 1>"};
    static const char* const kQuadrics[] = {
        "<1 1 1> <0 0 0> <0 0 0> -0.5",     // ball
        "<1 0.5 2> <0 0 0> <0 0 0> -0.75",  // egg
        "<1 0 1> <0 0 0> <0 0 0> -0.25",    // endless cylinder
        "<1 -1 1> <0 0 0> <0 0 0> -0.1",    // hyperboloid
        "<1 1 0> <0.5 0 0> <0 0 -1> 0",     // paraboloid with a mixed term
    };
    const Point c = point();
    Text t;
    std::string end;
    switch (rng.below(depth < 3 ? 9 : 7)) {
        case 0:
        case 1:
            t << "SPHERE" << c << rng.grid(0.25, 1.5);
            end = "END_SPHERE";
            break;
        case 2:
            t << "PLANE" << kNormals[rng.below(6)] << rng.grid(-2, 4);
            end = "END_PLANE";
            break;
        case 3:
        case 4: {
            // Corners c, c + a, c + b with a and b never parallel.
            const double a = rng.grid(0.5, 2), b = rng.grid(0.5, 2), d = rng.grid(-1, 1);
            const Point p2{c.x + a, c.y, c.z + d}, p3{c.x + d, c.y + b, c.z - d};
            if (rng.chance(50))
                t << "TRIANGLE" << c << p2 << p3;
            else
                t << "SMOOTH_TRIANGLE" << c << "<0 0 -1>" << p2 << "<0.5 0.25 -1>" << p3
                  << "<-0.25 0.5 -1>";
            end = "END_TRIANGLE";
            break;
        }
        case 5:
        case 6:
            t << "QUADRIC" << kQuadrics[rng.below(5)] << "TRANSLATE" << c;
            end = "END_QUADRIC";
            break;
        default:
            return csg(depth + 1);
    }
    t << transform();
    if (rng.chance(10)) t << "INVERSE";
    t << end;
    return t.str();
}

std::string Scene_Maker::csg(int depth) {
    static const char* const kKinds[] = {"UNION", "INTERSECTION", "DIFFERENCE"};
    const std::string kind = kKinds[rng.below(3)];
    Text t;
    t << kind;
    const int n = 2 + rng.below(3);
    for (int i = 0; i < n; ++i) t << shape(depth);
    if (rng.chance(20)) t << "TRANSLATE" << Point{rng.grid(-1, 1), 0, rng.grid(-1, 1)};
    if (rng.chance(10)) t << "INVERSE";
    t << "END_" + kind;
    return t.str();
}

// Bounding spheres about a point: one that holds the shape, one that cuts it
// short, or one so large that the eye is inside it.
std::string Scene_Maker::bound(const Point& c) {
    Text t;
    t << "BOUNDED_BY";
    const int n = 1 + rng.below(2);
    for (int i = 0; i < n; ++i) {
        const double r = rng.chance(15) ? 20.0 : rng.grid(0.5, 2.5);
        t << "SPHERE" << c << r << "END_SPHERE";
    }
    t << "END_BOUND";
    return t.str();
}

// One member of the scene or of a composite, drawn from a table of kinds by
// weight; composites nest three deep.
std::string Scene_Maker::item(int depth) {
    using M = Scene_Maker;
    struct Kind {
        int weight;
        bool nests;  // holds members one level deeper: not at the third level
        std::string (*make)(M& m, int depth);
    };
    static const Kind kKinds[] = {
        // an object of one simple or CSG shape
        {4, false,
         [](M& m, int d) {
             Text t;
             t << "OBJECT" << m.shape(d) << m.surface() << m.transform() << "END_OBJECT";
             return t.str();
         }},
        // a CSG shape at any level
        {1, false,
         [](M& m, int d) {
             Text t;
             t << "OBJECT" << m.csg(d) << m.surface() << "END_OBJECT";
             return t.str();
         }},
        // an object with bounding shapes
        {1, false,
         [](M& m, int d) {
             const Point c = m.point();
             Text t;
             t << "OBJECT";
             if (m.rng.chance(50))
                 t << m.shape(d);
             else
                 t << "SPHERE" << c << m.rng.grid(0.5, 1.5) << "END_SPHERE";
             t << m.surface() << m.bound(c) << "END_OBJECT";
             return t.str();
         }},
        // something clear between a light and the scene
        {1, false,
         [](M& m, int) {
             const Point& l = m.lights[m.rng.below(static_cast<int>(m.lights.size()))];
             Text t;
             t << "OBJECT SPHERE" << Point{l.x * 0.5, l.y * 0.5 + 0.5, l.z * 0.5}
               << m.rng.grid(0.25, 1) << "END_SPHERE" << m.colour(false) << "ALPHA"
               << m.rng.grid(0.25, 1) << "END_OBJECT";
             return t.str();
         }},
        // the last member made, again: equal depths everywhere
        {1, false, [](M& m, int d) { return m.last_item.empty() ? m.twins(d) : m.last_item; }},
        // one shape twice, in two looks: coincident faces
        {1, false, [](M& m, int d) { return m.twins(d); }},
        // a big inverted ball around everything
        {1, false,
         [](M& m, int) {
             Text t;
             t << "OBJECT SPHERE <0 1 0>" << m.rng.grid(12, 30, 1) << "END_SPHERE INVERSE"
               << m.colour(false) << "END_OBJECT";
             return t.str();
         }},
        // many small pieces in one object or one composite
        {1, false, [](M& m, int) { return m.crowd(); }},
        // a composite one level deeper, at times with a light of its own
        {2, true,
         [](M& m, int d) {
             Text t;
             t << "COMPOSITE\n";
             const int n = 1 + m.rng.below(4);
             for (int i = 0; i < n; ++i) t << m.item(d + 1) << "\n";
             if (m.rng.chance(20)) t << m.light() << "\n";
             if (m.rng.chance(40)) t << m.bound(m.point()) << "\n";
             if (m.rng.chance(30)) t << m.transform() << "\n";
             t << "END_COMPOSITE";
             return t.str();
         }},
    };
    int total = 0;
    for (const Kind& k : kKinds)
        if (depth < 3 || !k.nests) total += k.weight;
    int draw = rng.below(total);
    for (const Kind& k : kKinds) {
        if (depth >= 3 && k.nests) continue;
        if (draw < k.weight) {
            last_item = k.make(*this, depth);
            return last_item;
        }
        draw -= k.weight;
    }
    return "";
}

// One shape as two objects of their own looks.
std::string Scene_Maker::twins(int depth) {
    const std::string sh = shape(depth);
    Text t;
    t << "OBJECT" << sh << surface() << "END_OBJECT\n";
    t << "OBJECT" << sh << surface() << "END_OBJECT";
    return t.str();
}

// A bumpy patch of triangles with balls on its corners, every piece in one
// CSG UNION or each its own member of a COMPOSITE.
std::string Scene_Maker::crowd() {
    const bool one_union = rng.chance(50);
    const Point c = point();
    const int n = 2 + rng.below(3);
    std::vector<std::string> pieces;
    auto at = [&](int i, int j) {
        return Point{c.x + 0.5 * i, c.y + 0.25 * ((i * 7 + j * 3) % 3), c.z + 0.5 * j};
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Text a, b, ball;
            a << "TRIANGLE" << at(i, j) << at(i + 1, j) << at(i + 1, j + 1) << "END_TRIANGLE";
            b << "TRIANGLE" << at(i, j) << at(i + 1, j + 1) << at(i, j + 1) << "END_TRIANGLE";
            ball << "SPHERE" << at(i, j) << 0.125 << "END_SPHERE";
            pieces.insert(pieces.end(), {a.str(), b.str(), ball.str()});
        }
    Text t;
    if (one_union) {
        t << "OBJECT UNION";
        for (const std::string& p : pieces) t << p;
        t << "END_UNION" << surface();
    } else {
        t << "COMPOSITE\n";
        for (const std::string& p : pieces) t << "OBJECT" << p << surface() << "END_OBJECT\n";
    }
    if (rng.chance(30)) t << bound(at(n / 2, n / 2));
    t << (one_union ? "END_OBJECT" : "END_COMPOSITE");
    return t.str();
}

// A light high above the objects.
std::string Scene_Maker::light() {
    lights.push_back({rng.grid(-6, 6), rng.grid(5, 10), rng.grid(-8, 2)});
    Text t;
    t << "OBJECT SPHERE" << lights.back()
      << "0.125 END_SPHERE COLOUR RED 1 GREEN 1 BLUE 1 LIGHT_SOURCE END_OBJECT";
    return t.str();
}

std::string Scene_Maker::scene() {
    Text t;
    t << "VIEW_POINT LOCATION" << Point{rng.grid(-2, 2), rng.grid(2, 5), -9}
      << "DIRECTION <0 0 1> UP <0 1 0> RIGHT <1.333 0 0> LOOK_AT <0 1 1> END_VIEW_POINT\n";
    if (rng.chance(30))
        t << "FOG COLOUR RED 0.25 GREEN 0.25 BLUE 0.5" << rng.grid(10, 60, 5) << "END_FOG\n";
    const int light_count = 1 + rng.below(3);
    for (int i = 0; i < light_count; ++i) t << light() << "\n";
    if (rng.chance(70)) t << "OBJECT PLANE <0 1 0> -0.5 END_PLANE" << surface() << "END_OBJECT\n";
    const int items = 5 + rng.below(10);
    for (int i = 0; i < items; ++i) t << item(0) << "\n";
    return t.str();
}

std::string random_scene(uint64_t seed) { return Scene_Maker(seed).scene(); }

// ---- Runs with the structure and without ----

struct Run {
    Trace_Result result;
    std::string picture;
};

Run render(const Sandbox& box, const std::string& scene, const std::vector<std::string>& options,
           const char* structure) {
    std::filesystem::remove(box.path("picture.tga"));
    std::vector<std::string> args{"+t", "-i" + scene, "-opicture.tga"};
    args.insert(args.end(), options.begin(), options.end());
    if (*structure != '\0') args.push_back(structure);
    Run r{box.run(args), ""};
    r.picture = box.read("picture.tga");
    return r;
}

// The first line where two texts part, for a readable failure.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream in_a(a), in_b(b);
    std::string line_a, line_b;
    for (int n = 1;; ++n) {
        const bool more_a = static_cast<bool>(std::getline(in_a, line_a));
        const bool more_b = static_cast<bool>(std::getline(in_b, line_b));
        if (!more_a && !more_b) return "";
        if (!more_a || !more_b || line_a != line_b)
            return "line " + std::to_string(n) + ": \"" + (more_a ? line_a : "<end>") +
                   "\" without, \"" + (more_b ? line_b : "<end>") + "\" with the structure";
    }
}

void expect_same_bytes(const Sandbox& box, const std::string& scene,
                       const std::vector<std::string>& options) {
    const Run off = render(box, scene, options, STRUCTURE_OFF);
    const Run on = render(box, scene, options, STRUCTURE_ON);
    ASSERT_EQ(off.result.status, 0) << off.result.out << off.result.err;
    ASSERT_FALSE(off.picture.empty());
    EXPECT_EQ(on.result.status, off.result.status);
    EXPECT_TRUE(on.picture == off.picture) << "the pictures differ";
    EXPECT_EQ(first_difference(off.result.out, on.result.out), "");
    EXPECT_EQ(on.result.err, off.result.err);
}

// Plain, antialiased, and on four threads with antialiasing.
const std::vector<std::vector<std::string>> kOptionSets = {
    {"-w40", "-h30"},
    {"-w40", "-h30", "+a0.3"},
    {"-w40", "-h30", "+a0.3", "+j4"},
};

class StructureRandomScenes : public testing::TestWithParam<int> {};

TEST_P(StructureRandomScenes, SameBytesWithAndWithout) {
    const std::string text = random_scene(static_cast<uint64_t>(GetParam()));
    Sandbox box;
    box.write("scene.data", text);
    for (const auto& options : kOptionSets) {
        SCOPED_TRACE(testing::PrintToString(options));
        expect_same_bytes(box, "scene.data", options);
    }
    if (HasFailure()) ADD_FAILURE() << "the scene:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(E2E, StructureRandomScenes, testing::Range(1, 61));

// ---- The bundled scenes ----

class StructureBundledScenes : public testing::TestWithParam<std::string> {};

TEST_P(StructureBundledScenes, SameBytesWithAndWithout) {
    Sandbox box;
    // The whole folder: scenes include files from lib/ and read tile.gif.
    std::filesystem::copy(std::string(TRACE_SOURCE_DIR) + "/scenes", box.dir(),
                          std::filesystem::copy_options::recursive);
    for (const auto& options : kOptionSets) {
        SCOPED_TRACE(testing::PrintToString(options));
        expect_same_bytes(box, GetParam(), options);
    }
}

std::vector<std::string> bundled_scenes() {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TRACE_SOURCE_DIR) + "/scenes"))
        if (entry.path().extension() == ".data") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(E2E, StructureBundledScenes, testing::ValuesIn(bundled_scenes()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.substr(0, info.param.find('.'));
                         });

}  // namespace
