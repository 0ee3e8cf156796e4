/*
 * Cuts a list of materials down to a limit by joining them pairwise. Each used material starts as
 * a cluster weighted by its use count, and the two clusters nearest in colour are joined until few
 * enough live. Dead clusters keep their slots, so the parent links can lead from any used material
 * to its survivor when the index is built. The caller passes one count per material and a limit of
 * at least 1.
 */
#include "tools/mesh/material_merge.h"

#include <array>
#include <limits>
#include <utility>

namespace {

struct Cluster {
    std::array<double, 4> mean{};  // red, green, blue, transparency
    long long weight = 0;
    int leader = -1;  // the most used member: its name and highlight
    long long leader_uses = 0;
    bool alive = true;
};

// Left squared, since the distances are only compared with each other.
double distance2(const Cluster& a, const Cluster& b) {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        double d = a.mean[i] - b.mean[i];
        sum += d * d;
    }
    return sum;
}

}  // namespace

Merged_Materials merge_materials(const std::vector<Mesh_Material>& materials,
                                 const std::vector<long long>& uses, int limit) {
    std::vector<Cluster> clusters;
    std::vector<int> cluster_of(materials.size(), -1);
    for (std::size_t m = 0; m < materials.size(); ++m) {
        if (uses[m] == 0) continue;
        Cluster c;
        const Mesh_Material& mat = materials[m];
        // Transparency weighs as much as a colour channel: an opacity of 0.25 is held as 0.75.
        c.mean = {mat.diffuse[0], mat.diffuse[1], mat.diffuse[2], 1.0 - mat.opacity};
        c.weight = uses[m];
        c.leader = static_cast<int>(m);
        c.leader_uses = uses[m];
        cluster_of[m] = static_cast<int>(clusters.size());
        clusters.push_back(c);
    }
    const int n = static_cast<int>(clusters.size());
    std::vector<int> parent(n);
    for (int i = 0; i < n; ++i) parent[i] = i;

    // Nearest neighbour of every cluster, kept up to date as pairs join.
    std::vector<int> nearest(n, -1);
    std::vector<double> nearest_d(n, std::numeric_limits<double>::infinity());
    // A full scan for one cluster. On a tie the lowest index wins, and -1 stays when no other
    // cluster is alive.
    auto refresh = [&](int i) {
        nearest[i] = -1;
        nearest_d[i] = std::numeric_limits<double>::infinity();
        for (int j = 0; j < n; ++j)
            if (j != i && clusters[j].alive) {
                double d = distance2(clusters[i], clusters[j]);
                if (d < nearest_d[i]) nearest_d[i] = d, nearest[i] = j;
            }
    };
    int alive = n;
    if (alive > limit)
        for (int i = 0; i < n; ++i) refresh(i);
    while (alive > limit) {
        int a = -1;
        for (int i = 0; i < n; ++i)
            if (clusters[i].alive && (a < 0 || nearest_d[i] < nearest_d[a])) a = i;
        int b = nearest[a];
        // The survivor keeps the lower slot, so the result stays in model order.
        if (b < a) std::swap(a, b);  // the earlier one lives on
        Cluster& ca = clusters[a];
        Cluster& cb = clusters[b];
        long long w = ca.weight + cb.weight;
        // Uses the weights from before the join, so it must precede the update of ca.weight. A red
        // of 1.0 with weight 3 and one of 0.0 with weight 1 give 0.75.
        for (int k = 0; k < 4; ++k)
            ca.mean[k] = (ca.mean[k] * static_cast<double>(ca.weight) +
                          cb.mean[k] * static_cast<double>(cb.weight)) /
                         static_cast<double>(w);
        ca.weight = w;
        if (cb.leader_uses > ca.leader_uses) ca.leader = cb.leader, ca.leader_uses = cb.leader_uses;
        cb.alive = false;
        parent[b] = a;
        --alive;
        // Only clusters that pointed at a or b need a new scan, because a has moved and b is gone.
        // For the others it is enough to compare with a's new mean.
        for (int i = 0; i < n; ++i)
            if (clusters[i].alive && (i == a || nearest[i] == a || nearest[i] == b))
                refresh(i);
            else if (clusters[i].alive && i != a) {
                double d = distance2(clusters[i], ca);
                if (d < nearest_d[i]) nearest_d[i] = d, nearest[i] = a;
            }
    }

    Merged_Materials result;
    result.index.assign(materials.size(), -1);
    std::vector<int> kept_index(n, -1);
    for (int i = 0; i < n; ++i) {
        if (!clusters[i].alive) continue;
        Mesh_Material mat = materials[clusters[i].leader];
        // A cluster of one keeps its exact colour and opacity.
        if (clusters[i].weight != clusters[i].leader_uses) {  // more than one member
            mat.diffuse = {clusters[i].mean[0], clusters[i].mean[1], clusters[i].mean[2]};
            mat.opacity = 1.0 - clusters[i].mean[3];
        }
        kept_index[i] = static_cast<int>(result.materials.size());
        result.materials.push_back(mat);
    }
    for (std::size_t m = 0; m < materials.size(); ++m) {
        // Follows the joins to the survivor: if 5 joined 2 and 2 later joined 0, the path is 5, 2,
        // 0.
        int c = cluster_of[m];
        if (c < 0) continue;
        while (parent[c] != c) c = parent[c];
        result.index[m] = kept_index[c];
    }
    return result;
}
