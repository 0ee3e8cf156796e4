/*
 * Loads a model file through Assimp and flattens it into one list of triangles and one of
 * materials. The materials are read first, in the file's order, so that a mesh's material number
 * can serve directly as an index. The node tree is then walked with its transforms multiplied
 * together, and each mesh is added in its final position. A last pass replaces material numbers
 * that lie out of range.
 */
#include "tools/mesh/model_reader.h"

#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Properties the file lacks keep the defaults of Mesh_Material.
Mesh_Material read_material(const aiMaterial* m) {
    Mesh_Material out;
    aiString name;
    if (m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) out.name = name.C_Str();
    aiColor4D colour;
    // The diffuse colour is preferred and the base colour is asked for only when there is none.
    // With neither, the default grey stays.
    if (aiGetMaterialColor(m, AI_MATKEY_COLOR_DIFFUSE, &colour) == AI_SUCCESS ||
        aiGetMaterialColor(m, AI_MATKEY_BASE_COLOR, &colour) == AI_SUCCESS)
        out.diffuse = {colour.r, colour.g, colour.b};
    for (double& c : out.diffuse) c = std::clamp(c, 0.0, 1.0);
    float shininess = 0.0f;
    // Without a positive exponent there is no highlight, so the specular colour is not even read.
    if (m->Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && shininess > 0.0f) {
        aiColor4D specular;
        if (aiGetMaterialColor(m, AI_MATKEY_COLOR_SPECULAR, &specular) == AI_SUCCESS) {
            // A highlight has one strength here, so the strongest channel stands for the colour:
            // (0.2, 0.5, 0.3) with a strength factor of 0.5 gives 0.25. The exponent is stored as
            // the file has it and is limited only when written.
            double strength = std::max({specular.r, specular.g, specular.b});
            float factor = 1.0f;
            if (m->Get(AI_MATKEY_SHININESS_STRENGTH, factor) == AI_SUCCESS) strength *= factor;
            out.specular = std::clamp(strength, 0.0, 1.0);
            out.shininess = shininess;
        }
    }
    float opacity = 1.0f;
    if (m->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS)
        out.opacity = std::clamp(static_cast<double>(opacity), 0.0, 1.0);
    return out;
}

// The matrix acts on column vectors, with the translation in its fourth column. An identity is
// skipped, so the file's coordinates come through unchanged.
Mesh_Vector place(const aiMatrix4x4& t, bool identity, const aiVector3D& v) {
    if (identity) return {v.x, v.y, v.z};
    double x = v.x, y = v.y, z = v.z;
    return {t.a1 * x + t.a2 * y + t.a3 * z + t.a4, t.b1 * x + t.b2 * y + t.b3 * z + t.b4,
            t.c1 * x + t.c2 * y + t.c3 * z + t.c4};
}

// Normals go through the inverse transpose, which keeps them at right angles
// to a stretched surface, and keep the length the file gave them.
Mesh_Vector turn_normal(const aiMatrix3x3& n, bool identity, const aiVector3D& v) {
    if (identity) return {v.x, v.y, v.z};
    double x = v.x, y = v.y, z = v.z;
    Mesh_Vector r{n.a1 * x + n.a2 * y + n.a3 * z, n.b1 * x + n.b2 * y + n.b3 * z,
                  n.c1 * x + n.c2 * y + n.c3 * z};
    double before = std::sqrt(x * x + y * y + z * z),
           after = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (after > 0.0) r = {r.x * before / after, r.y * before / after, r.z * before / after};
    return r;
}

void add_mesh(const aiMesh* mesh, const aiMatrix4x4& t, Mesh_Model& model) {
    const bool identity = t.IsIdentity();
    aiMatrix3x3 normal_matrix(t);
    // The 3x3 part leaves out the translation, which must not move a direction.
    if (!identity) normal_matrix.Inverse().Transpose();
    const bool normals = mesh->HasNormals();
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        // Faces were asked to be triangulated on reading, so what is left here are points and
        // lines.
        if (face.mNumIndices != 3) {
            ++model.non_triangles;
            continue;
        }
        Mesh_Triangle tri;
        tri.material = static_cast<int>(mesh->mMaterialIndex);
        tri.has_normals = normals;
        for (int k = 0; k < 3; ++k) {
            unsigned index = face.mIndices[k];
            if (index >= mesh->mNumVertices) {  // a broken file: a corner that is not there
                // NaN corners let the triangle stay in the list until the writer finds it
                // degenerate and counts it as such. The normals are dropped for the whole
                // triangle, since this corner has none.
                const double nan = std::numeric_limits<double>::quiet_NaN();
                tri.corners[k] = {nan, nan, nan};
                tri.has_normals = false;
                continue;
            }
            tri.corners[k] = place(t, identity, mesh->mVertices[index]);
            if (normals)
                tri.normals[k] = turn_normal(normal_matrix, identity, mesh->mNormals[index]);
        }
        model.triangles.push_back(tri);
    }
}

void add_node(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent,
              Mesh_Model& model) {
    // The node's own transform acts first and its parents' after it, so the order of the product
    // matters.
    const aiMatrix4x4 t = parent * node->mTransformation;
    // A mesh used by several nodes is added once for each, every time under that node's transform.
    for (unsigned i = 0; i < node->mNumMeshes; ++i)
        add_mesh(scene->mMeshes[node->mMeshes[i]], t, model);
    for (unsigned i = 0; i < node->mNumChildren; ++i) add_node(scene, node->mChildren[i], t, model);
}

}  // namespace

Mesh_Model read_model(const std::string& path, const Read_Settings& settings) {
    // Opened only to learn the system's reason when the file is missing or unreadable; Assimp then
    // opens it by itself.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        throw Mesh_Error{"cannot open " + path + ": " + std::strerror(errno)};
    }
    Assimp::Importer importer;
    unsigned flags = aiProcess_Triangulate;
    if (settings.smooth) {
        // Must be set before ReadFile, which runs the smoothing step. That step leaves alone the
        // meshes that already have normals.
        importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE,
                                  static_cast<float>(settings.smooth_angle));
        flags |= aiProcess_GenSmoothNormals;
    }
    // The scene belongs to the importer and goes with it on return, so everything needed is copied
    // into the model.
    const aiScene* scene = importer.ReadFile(path, flags);
    if (!scene) throw Mesh_Error{"cannot read " + path + ": " + importer.GetErrorString()};

    Mesh_Model model;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i)
        model.materials.push_back(read_material(scene->mMaterials[i]));
    if (scene->mRootNode) {
        add_node(scene, scene->mRootNode, aiMatrix4x4(), model);
    } else {
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            add_mesh(scene->mMeshes[i], aiMatrix4x4(), model);
    }
    // A mesh naming no material of the file gets a plain grey one.
    const int count = static_cast<int>(model.materials.size());
    // Made at most once and shared, and only if some triangle needs it. With 3 materials in the
    // file, a triangle naming number 7 is given number 3, the one appended. The test for a
    // negative number covers an unsigned index too large for an int.
    int fallback = -1;
    for (Mesh_Triangle& tri : model.triangles)
        if (tri.material < 0 || tri.material >= count) {
            if (fallback < 0) {
                fallback = count;
                model.materials.push_back(Mesh_Material{});
            }
            tri.material = fallback;
        }
    return model;
}
