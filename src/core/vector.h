#pragma once
// Vectors, 4x4 matrices and transformations. Points are row vectors multiplied
// on the right; translation lives in row 3. Every operation computes each
// component in the order written, so results are reproducible to the last bit.

#include <cmath>

struct Vector {
    double x = 0.0, y = 0.0, z = 0.0;
};

// A component by its number: 0 x, 1 y, 2 z.
inline double axis_of(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
inline double& axis_of(Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

inline Vector vector_add(const Vector& a, const Vector& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector vector_sub(const Vector& a, const Vector& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector vector_scale(const Vector& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline Vector vector_multiply(const Vector& a, const Vector& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline double vector_dot(const Vector& a, const Vector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector vector_cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double vector_length(const Vector& a) { return std::sqrt(vector_dot(a, a)); }

// Divides each component by the length. A zero vector stays zero instead of
// turning into NaNs that would poison every later computation.
inline Vector vector_normalize(const Vector& a) {
    double len = vector_length(a);
    if (len == 0.0) return a;
    return {a.x / len, a.y / len, a.z / len};
}

struct Matrix {
    double m[4][4] = {};
    double* operator[](int row) { return m[row]; }
    const double* operator[](int row) const { return m[row]; }
};

struct Transformation {
    Matrix matrix;   // untransformed -> transformed space
    Matrix inverse;  // built alongside, never by inverting
};

void zero_matrix(Matrix& m);
void identity_matrix(Matrix& m);
void multiply_matrices(Matrix& result, const Matrix& a, const Matrix& b);
void transpose_matrix(Matrix& result, const Matrix& a);
void transform_point(Vector& result, const Vector& p, const Transformation& t);
void inverse_transform_point(Vector& result, const Vector& p, const Transformation& t);
void make_scaling(Transformation& t, const Vector& s);
void make_translation(Transformation& t, const Vector& v);
void make_rotation(Transformation& t, const Vector& r);
void compose_transformations(Transformation& t, const Transformation& u);
Transformation identity_transformation();

// Degrees to radians, to eleven digits: 0.01745329252049885, not pi/180 (they
// differ in the twelfth digit, and every rotation's bits follow this value).
inline constexpr double DEGREES_TO_RADIANS = 0.01745329252049885;
