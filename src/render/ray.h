#pragma once
// A ray with the cached products of the quadric test and the stack of
// refracting objects that contain its origin.

#include <array>
#include <cstdint>

#include "geometry/vector.h"

struct Object;

inline constexpr int MAX_CONTAINING_OBJECTS = 5;

struct Ray {
    Vector origin;
    Vector direction;
    std::array<double, 18> quadric_terms{};
    int16_t containing_index = -1;
    std::array<Object*, MAX_CONTAINING_OBJECTS> containing_objects{};
    std::array<double, MAX_CONTAINING_OBJECTS> containing_iors{};
    int16_t quadric_terms_valid = 0;
};

// Fills quadric_terms from origin and direction in the order the quadric test
// reads them, and marks them valid.
void compute_quadric_terms(Ray& ray);
