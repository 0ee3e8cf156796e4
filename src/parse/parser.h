#pragma once
// Second pass: "Token.data" back into the Scene.

#include <cstdio>

struct Scene;
struct Console;

// Fills the scene (its screen size already set by the driver; the options'
// antialiasing threshold is copied in). Errors end the run with a Fatal_Error.
void parse_scene(FILE* token_file, Scene& scene, double antialias_threshold, Console& console);
