#pragma once
// Moving, turning and scaling a model before it is written: scale first,
// then the rotation (degrees about x, then y, then z, with the scene
// language's own matrices), then the translation.

#include "tools/mesh/mesh_model.h"

struct Mesh_Transform {
    Mesh_Vector scale{1.0, 1.0, 1.0};
    Mesh_Vector rotate{0.0, 0.0, 0.0};
    Mesh_Vector translate{0.0, 0.0, 0.0};

    bool identity() const;
};

// Corners go through all three steps; vertex normals are divided by the
// scale factors and turned, keeping their length.
void transform_model(Mesh_Model& model, const Mesh_Transform& t);
