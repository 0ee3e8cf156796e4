/*
 * Builds 4x4 transformations for scaling, translation and rotation, chains them, and carries
 * points through them or back. Each builder fills a matrix and its inverse side by side, so going
 * back needs no matrix inversion. Chaining keeps the pair matched by multiplying the inverses in
 * the opposite order.
 */
#include "core/vector.h"

void zero_matrix(Matrix& m) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) m[i][j] = 0.0;
}

void identity_matrix(Matrix& m) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) m[i][j] = (i == j) ? 1.0 : 0.0;
}

void multiply_matrices(Matrix& result, const Matrix& a, const Matrix& b) {
    // Built apart from result, which may be a or b: compose_transformations passes t.matrix as
    // both target and left factor.
    Matrix temp;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            temp[i][j] = 0.0;
            for (int k = 0; k < 4; k++) temp[i][j] += a[i][k] * b[k][j];
        }
    result = temp;
}

void transpose_matrix(Matrix& result, const Matrix& a) {
    Matrix temp;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) temp[i][j] = a[j][i];
    result = temp;
}

static void apply_matrix(Vector& result, const Vector& p, const Matrix& m) {
    double r[3];
    // Column 3 is not read and nothing is divided by w, so the matrix must be affine. All three
    // sums are done before result changes, so it may be p itself.
    for (int i = 0; i < 3; i++) r[i] = p.x * m[0][i] + p.y * m[1][i] + p.z * m[2][i] + m[3][i];
    result = {r[0], r[1], r[2]};
}

void transform_point(Vector& result, const Vector& p, const Transformation& t) {
    apply_matrix(result, p, t.matrix);
}

void inverse_transform_point(Vector& result, const Vector& p, const Transformation& t) {
    apply_matrix(result, p, t.inverse);
}

void make_scaling(Transformation& t, const Vector& s) {
    identity_matrix(t.matrix);
    identity_matrix(t.inverse);
    t.matrix[0][0] = s.x;
    t.matrix[1][1] = s.y;
    t.matrix[2][2] = s.z;
    // The factors must be nonzero, or the inverse holds infinities.
    t.inverse[0][0] = 1.0 / s.x;
    t.inverse[1][1] = 1.0 / s.y;
    t.inverse[2][2] = 1.0 / s.z;
}

void make_translation(Transformation& t, const Vector& v) {
    identity_matrix(t.matrix);
    identity_matrix(t.inverse);
    t.matrix[3][0] = v.x;
    t.matrix[3][1] = v.y;
    t.matrix[3][2] = v.z;
    t.inverse[3][0] = 0.0 - v.x;
    t.inverse[3][1] = 0.0 - v.y;
    t.inverse[3][2] = 0.0 - v.z;
}

// Turns about x, then y, then z, in degrees. With r = (0, 0, 90) the point (1, 0, 0) lands on
// about (0, -1, 0).
void make_rotation(Transformation& t, const Vector& r) {
    double rx = r.x * DEGREES_TO_RADIANS;
    double ry = r.y * DEGREES_TO_RADIANS;
    double rz = r.z * DEGREES_TO_RADIANS;
    double cx = std::cos(rx), sx = std::sin(rx);
    double cy = std::cos(ry), sy = std::sin(ry);
    double cz = std::cos(rz), sz = std::sin(rz);

    identity_matrix(t.matrix);
    t.matrix[1][1] = cx;
    t.matrix[2][2] = cx;
    t.matrix[1][2] = 0.0 - sx;
    t.matrix[2][1] = sx;
    // The transpose of a rotation is its inverse.
    transpose_matrix(t.inverse, t.matrix);

    Matrix temp;
    identity_matrix(temp);
    temp[0][0] = cy;
    temp[2][2] = cy;
    temp[0][2] = sy;
    temp[2][0] = 0.0 - sy;
    multiply_matrices(t.matrix, t.matrix, temp);
    transpose_matrix(temp, temp);
    multiply_matrices(t.inverse, temp, t.inverse);

    identity_matrix(temp);
    temp[0][0] = cz;
    temp[1][1] = cz;
    temp[0][1] = 0.0 - sz;
    temp[1][0] = sz;
    multiply_matrices(t.matrix, t.matrix, temp);
    transpose_matrix(temp, temp);
    multiply_matrices(t.inverse, temp, t.inverse);
}

// Points go through t first, then u. With t doubling and u adding 1 to x, x = 3 becomes 7, and the
// inverse gives (7 - 1) / 2 = 3.
void compose_transformations(Transformation& t, const Transformation& u) {
    multiply_matrices(t.matrix, t.matrix, u.matrix);
    multiply_matrices(t.inverse, u.inverse, t.inverse);
}

Transformation identity_transformation() {
    Transformation t;
    identity_matrix(t.matrix);
    identity_matrix(t.inverse);
    return t;
}
