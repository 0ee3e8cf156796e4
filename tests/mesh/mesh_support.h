#pragma once
// For the tests of trace-mesh: running the built program in a sandbox,
// models written by hand in several formats, and the triangles read back
// out of what it wrote.

#include <array>
#include <string>
#include <vector>

#include "support/run_trace.h"

using Program_Result = Trace_Result;

using Point = std::array<double, 3>;

struct Model_Triangle {
    std::array<Point, 3> corners;
    std::array<Point, 3> normals{};  // all zero: the model has none
    bool smooth = false;
};

// The objects of a trace-mesh output: each TRIANGLE or SMOOTH_TRIANGLE with
// its corners and normals as the parser reads the numbers, and the two
// names after TEXTURE and COLOUR.
struct Written_Triangle {
    Model_Triangle triangle;
    std::string texture;
    std::string colour;
};
std::vector<Written_Triangle> written_triangles(const std::string& scene_text);

// Each DECLARE of the output: name and the text of its value up to the line end.
std::vector<std::pair<std::string, std::string>> declarations(const std::string& scene_text);

// Whether a written triangle is the model's, corner for corner and normal
// for normal, to single precision: the same float, or within `ulps` floats
// of it (a reader of decimal text may miss the nearest float by one).
bool same_triangle(const Model_Triangle& model, const Model_Triangle& written, int ulps = 0);

// Model files of a few formats, holding the given triangles.
std::string obj_text(const std::vector<Model_Triangle>& triangles, const std::string& mtllib,
                     const std::vector<std::string>& materials_per_triangle);
std::string binary_ply(const std::vector<Model_Triangle>& triangles, bool normals);
std::string ascii_stl(const std::vector<Model_Triangle>& triangles);
std::string binary_stl(const std::vector<Model_Triangle>& triangles);
// The glTF model's one node may carry a transform ("translation":[...] and
// the like, written into the node as given).
std::string gltf_text(const std::vector<Model_Triangle>& triangles,
                      const std::string& material_json, const std::string& node_transform = {});
