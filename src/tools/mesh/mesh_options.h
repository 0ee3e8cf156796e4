#pragma once
// The command line of trace-mesh.

#include <string>
#include <vector>

#include "tools/mesh/mesh_model.h"

struct Mesh_Options {
    std::string model;
    std::string output;
    bool scene = false;          // a whole scene: camera and lights too
    bool flat = false;           // TRIANGLE everywhere, normals dropped
    bool composite = false;      // the objects in one bounded COMPOSITE
    bool smooth = false;         // make vertex normals where the model has none
    double smooth_angle = 80.0;  // largest angle between faces smoothed together, degrees
    Mesh_Vector translate{0.0, 0.0, 0.0};
    Mesh_Vector rotate{0.0, 0.0, 0.0};
    Mesh_Vector scale{1.0, 1.0, 1.0};
    int width = 320, height = 240;  // picture the --scene camera is shaped for
    int max_materials = 99;         // two names each: 198 of the language's 199
    bool help = false;
    bool version = false;
};

// Reads the arguments (without the program name). Throws Mesh_Error with a
// message for the usage line on anything it cannot take.
Mesh_Options parse_mesh_options(const std::vector<std::string>& args);

extern const char* const Mesh_Usage;
extern const char* const Mesh_Version;
