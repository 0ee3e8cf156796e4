#pragma once

#include "core/vector.h"

struct Object;
struct Shape;

// One hit of a ray with a leaf shape.
struct Intersection {
    double depth = 0.0;        // along the ray, in units of its direction
    Object* object = nullptr;  // the hit shape's parent
    Vector point;              // origin + depth * direction
    Shape* shape = nullptr;    // the leaf shape hit
};
