#pragma once
// A ray with the cached products of the quadric test and the stack of
// refracting objects that contain its origin.

#include <array>
#include <cstdint>

#include "core/vector.h"

struct Object;

inline constexpr int MAX_CONTAINING_OBJECTS = 5;

// Asks for a ray whose quadric products and stack entries are left unset, for
// the rays of the inner loops that set or copy them before any use (clearing
// 300 bytes a ray was a measurable share of every hit's shading).
struct Unset_Ray {};

struct Ray {
    Vector origin;
    Vector direction;
    std::array<double, 18> quadric_terms;
    int16_t containing_index = -1;
    std::array<Object*, MAX_CONTAINING_OBJECTS> containing_objects;
    std::array<double, MAX_CONTAINING_OBJECTS> containing_iors;
    int16_t quadric_terms_valid = 0;

    Ray() : quadric_terms{}, containing_objects{}, containing_iors{} {}
    // quadric_terms (marked stale) and the stack entries above the empty
    // stack hold whatever was there.
    explicit Ray(Unset_Ray) {}
};

// Fills quadric_terms from origin and direction in the order the quadric test
// reads them, and marks them valid.
void compute_quadric_terms(Ray& ray);
