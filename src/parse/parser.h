#pragma once
// Second pass: "Token.data" back into the Scene.

#include <cstdio>

struct Scene;
struct Console;
class Block_Source;

// Fills the scene. Errors end the run with a Fatal_Error.
void parse_scene(FILE* token_file, Scene& scene, Console& console);
// The same, from token lines in blocks.
void parse_scene(Block_Source& token_lines, Scene& scene, Console& console);
