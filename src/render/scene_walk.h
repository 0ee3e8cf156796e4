#pragma once
// What the render checks and prepares in the scene before it starts: whether
// any texture draws random numbers, and what the shapes keep for rays from
// the view point, stored once so that rendering only reads the scene.

struct Scene;

// True when some object's texture has a randomness other than 0: its diffuse
// light draws from the one random sequence in pixel order.
bool scene_uses_randomness(const Scene& scene);

// Stores, in every shape reachable from the scene's objects (shapes, bounding
// shapes, composites' members, CSG members at any depth), what its ray test
// keeps for rays from the view point. Run once after parsing, before the
// acceleration structure and the render; running it again changes nothing.
void prepare_scene(Scene& scene);
