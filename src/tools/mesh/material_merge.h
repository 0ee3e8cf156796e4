#pragma once
// Fewer materials than a model has, for the scene language's limit on names.

#include <vector>

#include "tools/mesh/mesh_model.h"

struct Merged_Materials {
    std::vector<Mesh_Material> materials;  // the materials kept
    std::vector<int> index;  // for each material of the model: its kept one, -1 unused
};

// Keeps every material some triangle uses, in model order, when there are at
// most `limit` of them. Otherwise joins, one pair at a time, the two whose
// colours (with transparency) lie nearest, until `limit` are left; a joined
// material takes the triangle-weighted mean colour and the name and
// highlight of its most used member.
Merged_Materials merge_materials(const std::vector<Mesh_Material>& materials,
                                 const std::vector<long long>& uses, int limit);
