#pragma once
// A model as trace-mesh reads it: triangles with their corners (and, where
// the model has them, vertex normals) and the materials they use.

#include <array>
#include <string>
#include <vector>

struct Mesh_Vector {
    double x = 0.0, y = 0.0, z = 0.0;
};

struct Mesh_Triangle {
    std::array<Mesh_Vector, 3> corners;
    std::array<Mesh_Vector, 3> normals;
    bool has_normals = false;
    int material = 0;  // index into Mesh_Model::materials
};

struct Mesh_Material {
    std::string name;  // as the model spells it (may be empty)
    std::array<double, 3> diffuse{0.7, 0.7, 0.7};
    double specular = 0.0;   // strength of the highlight, 0 for none
    double shininess = 0.0;  // exponent of the highlight, 0 for none
    double opacity = 1.0;    // 1 opaque, 0 fully clear
};

struct Mesh_Model {
    std::vector<Mesh_Material> materials;
    std::vector<Mesh_Triangle> triangles;
    long long non_triangles = 0;  // points and lines the model holds, left out
};

// Errors of the program: the message, without the program's name.
struct Mesh_Error {
    std::string message;
};
