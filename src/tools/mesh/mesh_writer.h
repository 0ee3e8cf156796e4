#pragma once
// The scene text of a model: declarations of its materials, one OBJECT for
// each triangle, and with --scene a camera and lights.

#include <string>

#include "tools/mesh/mesh_model.h"
#include "tools/mesh/mesh_output.h"

struct Write_Settings {
    bool scene = false;
    bool flat = false;
    bool composite = false;
    int width = 320, height = 240;
    int max_materials = 99;
    std::string source;  // the model's file name, for the heading comment
    std::string output;  // the file written, for the heading comment
};

struct Write_Report {
    long long written = 0;     // triangles written
    long long degenerate = 0;  // triangles left out: the parser would refuse them
    int materials_before = 0;  // materials the triangles use
    int materials_after = 0;   // materials declared
};

// Throws Mesh_Error when no triangle is left to write, or on a failed write.
Write_Report write_mesh_scene(const Mesh_Model& model, const Write_Settings& settings,
                              Mesh_Output& out);
