#pragma once
// Second pass: "Token.data" back into the Scene.

#include <cstdio>

struct Scene;
struct Console;

// Fills the scene. Errors end the run with a Fatal_Error.
void parse_scene(FILE* token_file, Scene& scene, Console& console);
