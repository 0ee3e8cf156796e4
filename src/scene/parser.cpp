// STUB: replaced by the parser's implementation.
#include "scene/parser.h"

#include "driver/console.h"
#include "scene/scene.h"

void parse_scene(FILE*, Scene& scene, double antialias_threshold, Console&) {
    scene.antialias_threshold = antialias_threshold;
}
