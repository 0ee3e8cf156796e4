/*
 * Applies scale, rotation and translation in place to each triangle of a model. The three angles
 * are folded into one matrix before the loop, and corners and normals then pass through it by the
 * same row-vector product. Normals take the inverse of the scale and no translation.
 */
#include "tools/mesh/mesh_transform.h"

#include <cmath>

namespace {

// Rows of Rx × Ry × Rz for row vectors (a point p becomes p × M): turns about
// x first, then y, then z, by the same formulas as the language's ROTATE.
struct Rotation {
    double m[3][3];
};

// Multiplied out as (Rx × Ry) × Rz, since the order of the turns matters. With 90 degrees about z
// alone, the point (1, 0, 0) goes to (0, -1, 0), up to rounding.
Rotation make_rotation(const Mesh_Vector& degrees) {
    const double k = 0.01745329252049885;
    double ax = degrees.x * k, ay = degrees.y * k, az = degrees.z * k;
    double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
    double cz = std::cos(az), sz = std::sin(az);
    double rx[3][3] = {{1, 0, 0}, {0, cx, 0.0 - sx}, {0, sx, cx}};
    double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {0.0 - sy, 0, cy}};
    double rz[3][3] = {{cz, 0.0 - sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    double xy[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            xy[i][j] = 0.0;
            for (int n = 0; n < 3; ++n) xy[i][j] += rx[i][n] * ry[n][j];
        }
    Rotation r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = 0.0;
            for (int n = 0; n < 3; ++n) r.m[i][j] += xy[i][n] * rz[n][j];
        }
    return r;
}

// The sums run down the columns of m because p is a row vector; running along the rows would turn
// the other way.
Mesh_Vector turn(const Rotation& r, const Mesh_Vector& p) {
    return {p.x * r.m[0][0] + p.y * r.m[1][0] + p.z * r.m[2][0],
            p.x * r.m[0][1] + p.y * r.m[1][1] + p.z * r.m[2][1],
            p.x * r.m[0][2] + p.y * r.m[1][2] + p.z * r.m[2][2]};
}

double length(const Mesh_Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

bool Mesh_Transform::identity() const {
    return scale.x == 1.0 && scale.y == 1.0 && scale.z == 1.0 && rotate.x == 0.0 &&
           rotate.y == 0.0 && rotate.z == 0.0 && translate.x == 0.0 && translate.y == 0.0 &&
           translate.z == 0.0;
}

void transform_model(Mesh_Model& model, const Mesh_Transform& t) {
    // Leaves the coordinates exactly as they were read.
    if (t.identity()) return;
    const Rotation r = make_rotation(t.rotate);
    const bool turning = t.rotate.x != 0.0 || t.rotate.y != 0.0 || t.rotate.z != 0.0;
    for (Mesh_Triangle& tri : model.triangles) {
        for (Mesh_Vector& p : tri.corners) {
            p = {p.x * t.scale.x, p.y * t.scale.y, p.z * t.scale.z};
            if (turning) p = turn(r, p);
            p = {p.x + t.translate.x, p.y + t.translate.y, p.z + t.translate.z};
        }
        if (!tri.has_normals) continue;
        for (Mesh_Vector& n : tri.normals) {
            double before = length(n);
            // Dividing keeps a normal at right angles to the stretched surface, and needs every
            // factor to be nonzero. With scale 2, 1, 1 the normal (0.6, 0.8, 0) becomes (0.3, 0.8,
            // 0), and restoring length 1 gives about (0.351, 0.936, 0).
            n = {n.x / t.scale.x, n.y / t.scale.y, n.z / t.scale.z};
            double after = length(n);
            // A normal of length zero stays zero and is not divided by its length.
            if (after > 0.0) n = {n.x * before / after, n.y * before / after, n.z * before / after};
            if (turning) n = turn(r, n);
        }
    }
}
