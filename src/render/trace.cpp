/*
 * Computes the colour seen along a ray: find the nearest hit, take its surface colour, add light,
 * then secondary rays, then fog. Both entry points run the same body, and trace_found can supply a
 * hit and a shadow test worked out earlier. The quality setting cuts the work short at several
 * points. The colour is built up in a local and reaches result only when complete, so beyond the
 * depth limit result stays untouched.
 */
#include "render/trace.h"

#include "core/intersection.h"
#include "geometry/direct_hit.h"
#include "geometry/object.h"
#include "geometry/trace_context.h"
#include "render/accel/accel.h"
#include "render/secondary.h"
#include "render/shading.h"
#include "scene/scene.h"
#include "texture/pattern.h"
#include "texture/texture.h"

namespace {

// The nearest hit among all objects; equal depths keep the earlier object's.
bool nearest_hit(Ray& ray, Intersection& nearest, Trace_Context& ctx) {
    // An empty optional means the accelerator gives no answer for this ray, and the list is then
    // searched as if there were none.
    if (ctx.scene.accel != nullptr)
        if (std::optional<bool> found = ctx.scene.accel->nearest_hit(ray, nearest, ctx))
            return *found;
    bool found = false;
    for (Scene_Object* object = ctx.scene.objects; object != nullptr;
         object = object->next_object) {
        Direct_Hits direct;
        Intersection hit;
        if (direct_hits(object, ray, direct, ctx)) {
            // direct_hits returning true with a count of 0 is a definite miss, so the object's own
            // method is not asked as well.
            if (direct.count == 0) continue;
            hit = direct.hit(0, ray);
        } else {
            if (object->methods == nullptr || object->methods->nearest_intersection == nullptr)
                continue;
            if (!object->methods->nearest_intersection(object, ray, hit, ctx)) continue;
        }
        if (!found || nearest.depth > hit.depth) nearest = hit;
        found = true;
    }
    return found;
}

// trace, with the nearest hit taken from found where it is there.
__attribute__((always_inline)) inline void trace_with(Ray& ray, Colour& result, Trace_Context& ctx,
                                                      const Found_Hit* found) {
    count(ctx.stats.rays);
    const Scene& scene = ctx.scene;
    Colour colour;
    if (scene.fog_distance != 0.0) colour = scene.fog_colour;

    if (ctx.trace_level > MAX_TRACE_LEVEL) return;

    Intersection hit;
    // Three cases: a found value of true uses the stored hit, false is a known miss that skips the
    // search, and empty searches here.
    const bool known = found != nullptr && found->found.has_value();
    if (known) hit = found->hit;
    if (!(known ? *found->found : nearest_hit(ray, hit, ctx))) {
        result = colour;
        return;
    }

    const int16_t quality = ctx.quality;
    Object* object = hit.object;
    // Drops the fog colour set for a miss, which would otherwise be added into the lighting sum.
    colour = Colour{};
    Colour surface;
    if (quality > 5)
        texture_colour(surface, object, hit.point, ctx);
    else
        surface = object->colour;

    if (quality <= 1) {
        result = surface;
        return;
    }

    Vector normal;
    hit.shape->methods->normal(normal, hit.shape, hit.point, ctx);
    // Turns the normal against the ray, so that a surface met from behind is lit on the side being
    // seen.
    if (vector_dot(normal, ray.direction) > 0.0) normal = vector_scale(normal, -1.0);

    add_ambient(object, surface, colour);
    add_light_sources(object, hit.point, ray, normal, surface, colour, ctx,
                      found != nullptr ? found->shadow : nullptr);

    if (quality > 7) {
        // Their own first tests, here: most hits send none of the three.
        const Texture& texture = *object->texture;
        if (surface.alpha != 0.0) add_transmitted(object, hit.point, ray, surface, colour, ctx);
        if (texture.reflection != 0.0) add_reflected(object, hit.point, ray, normal, colour, ctx);
        if (texture.refraction != 0.0) add_refracted(object, hit.point, ray, normal, colour, ctx);
    }

    // Fog comes last, so that it covers the reflected and transmitted light too.
    if (scene.fog_distance != 0.0) add_fog(hit.depth, scene.fog_colour, scene.fog_distance, colour);

    result = colour;
}

}  // namespace

void trace(Ray& ray, Colour& result, Trace_Context& ctx) { trace_with(ray, result, ctx, nullptr); }

void trace_found(Ray& ray, Colour& result, Trace_Context& ctx, const Found_Hit& found) {
    trace_with(ray, result, ctx, &found);
}
