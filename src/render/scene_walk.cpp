/*
 * Follows the objects' chain and then the lights' chain, stopping at the first record that draws
 * randomness, and prepares the objects for the view point's location.
 */
#include "render/scene_walk.h"

#include "geometry/object.h"
#include "scene/scene.h"

bool scene_uses_randomness(const Scene& scene) {
    for (const Scene_Object* o = scene.objects; o != nullptr; o = o->next_object)
        if (record_draws_randomness(o)) return true;
    for (const Object* light = scene.light_sources; light != nullptr;
         light = light->next_light_source)
        if (record_draws_randomness(light)) return true;
    return false;
}

void prepare_scene(Scene& scene) { prepare_objects(scene.objects, scene.view_point.location); }
