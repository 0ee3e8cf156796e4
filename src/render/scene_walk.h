#pragma once
// What the threaded render checks and prepares in the scene before threads
// start: whether any texture draws random numbers, and the shapes' caches
// for the primary ray, filled once so that threads only read them.

#include "core/vector.h"

struct Scene;

// True when some object's texture has a randomness other than 0: its diffuse
// light draws from the one random sequence in pixel order.
bool scene_uses_randomness(const Scene& scene);

// Fills the primary-ray cache of every sphere, plane, quadric and triangle
// reachable from the scene's objects (shapes, bounding shapes, composites,
// CSG members at any depth) with the value its first test from origin would
// store. No counter changes.
void fill_primary_ray_caches(Scene& scene, const Vector& origin);
