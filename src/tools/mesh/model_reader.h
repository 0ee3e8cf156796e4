#pragma once
// Reads a model of any format the Open Asset Import Library knows.

#include <string>

#include "tools/mesh/mesh_model.h"

struct Read_Settings {
    bool smooth = false;         // make vertex normals where a mesh has none
    double smooth_angle = 80.0;  // degrees
};

// Every triangle of every mesh placed by the model's node transforms,
// polygons cut into triangles, the file's own corners and normals kept.
// Throws Mesh_Error when the file cannot be opened or read.
Mesh_Model read_model(const std::string& path, const Read_Settings& settings);
