#pragma once
// Second pass: "Token.data" back into the Scene.

#include <cstdio>

struct Scene;
struct Console;

// Fills the scene. Errors end the run through Run_Exit.
void parse_scene(FILE* token_file, Scene& scene, Console& console);
