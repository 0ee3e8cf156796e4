/*
 * Builds the rays that go on from a hit and adds what they bring back to the hit's colour,
 * weighted by the texture or surface. Each add function copies the incoming ray's containing stack
 * into a new ray, sets its direction, traces it one level deeper and scales the result. Only
 * refraction changes the stack, and only in the new ray, so the incoming ray can serve the other
 * add functions afterwards.
 */
#include "render/secondary.h"

#include <cmath>

#include "core/error.h"
#include "geometry/object.h"
#include "geometry/trace_context.h"
#include "render/trace.h"
#include "scene/scene.h"
#include "texture/texture.h"

namespace {

[[noreturn]] void stack_error(const char* message) {
    throw Fatal_Error(Fatal_Kind::TRACE, message);
}

// A secondary ray from the hit point, inside the same objects as the incoming one.
Ray secondary_ray(const Vector& point, const Ray& incoming) {
    // The ray starts unset and its direction stays so: the caller must fill it in before tracing.
    Ray ray{Unset_Ray{}};
    ray.origin = point;
    copy_containing_stack(ray, incoming);
    // The quadric products belong to one origin and direction, so they are marked stale.
    ray.quadric_terms_valid = 0;
    return ray;
}

// Traces a secondary ray one level deeper; its colour starts black.
Colour trace_deeper(Ray& ray, Trace_Context& ctx) {
    Colour c;
    ctx.trace_level = static_cast<int16_t>(ctx.trace_level + 1);
    trace(ray, c, ctx);
    // Put back so that the next ray from the same hit starts from the same level.
    ctx.trace_level = static_cast<int16_t>(ctx.trace_level - 1);
    return c;
}

// N turned to face the incoming direction D, with d = |D . N|.
Vector facing_normal(const Vector& d_direction, const Vector& normal, double& d) {
    d = vector_dot(d_direction, normal);
    // Either way d ends up non-negative and the returned normal has a dot product of -d with D:
    // for D . N = 0.5 it is -N with d = 0.5, for -0.5 it is N with d = 0.5.
    if (d >= 0.0) return vector_scale(normal, -1.0);
    d = d * -1.0;
    return normal;
}

}  // namespace

// Only the entries in use: those above the top are never read before a push
// writes them.
void copy_containing_stack(Ray& destination, const Ray& source) {
    destination.containing_index = source.containing_index;
    // Checked before the loop, which would otherwise run past the arrays. An index of -1 is the
    // empty stack and copies nothing.
    if (destination.containing_index >= MAX_CONTAINING_OBJECTS)
        stack_error("ERROR - Containing Index too high\n");
    for (int i = 0; i <= destination.containing_index; i++) {
        destination.containing_objects[i] = source.containing_objects[i];
        destination.containing_iors[i] = source.containing_iors[i];
    }
}

void push_containing(Ray& ray, Object* object) {
    ray.containing_index = static_cast<int16_t>(ray.containing_index + 1);
    // The index is raised first, so it is the new top's slot that must fit.
    if (ray.containing_index >= MAX_CONTAINING_OBJECTS)
        stack_error("Too many nested refracting objects\n");
    ray.containing_objects[ray.containing_index] = object;
    ray.containing_iors[ray.containing_index] = object->texture->ior;
}

void pop_containing(Ray& ray) {
    ray.containing_index = static_cast<int16_t>(ray.containing_index - 1);
    // Popping the last entry gives -1, which is valid; only a pop from an empty stack fails.
    if (ray.containing_index < -1) stack_error("Too many exits from refractions\n");
}

// The ray keeps its direction and its containing stack, so the object itself is not needed. The
// surface colour tints what lies behind: 0.5 red through a surface of red 0.8 and alpha 0.5 adds
// 0.2.
void add_transmitted(Object*, const Vector& point, const Ray& ray, const Colour& surface,
                     Colour& colour, Trace_Context& ctx) {
    if (surface.alpha == 0.0) return;
    Ray transmitted = secondary_ray(point, ray);
    transmitted.direction = ray.direction;
    count(ctx.stats.transmitted_rays);
    const Colour c = trace_deeper(transmitted, ctx);
    colour.red = colour.red + c.red * surface.red * surface.alpha;
    colour.green = colour.green + c.green * surface.green * surface.alpha;
    colour.blue = colour.blue + c.blue * surface.blue * surface.alpha;
}

void add_reflected(Object* object, const Vector& point, const Ray& ray, const Vector& normal,
                   Colour& colour, Trace_Context& ctx) {
    const double reflection = object->texture->reflection;
    if (reflection == 0.0) return;
    count(ctx.stats.reflected_rays);
    const Vector& dir = ray.direction;
    double d = 0.0;
    const Vector n = facing_normal(dir, normal, d);
    Ray reflected = secondary_ray(point, ray);
    // Adding 2d times the facing normal turns round the part of D along it: D = (0.6, -0.8, 0) on
    // N = (0, 1, 0) has d = 0.8 and leaves as (0.6, 0.8, 0).
    reflected.direction = {dir.x + n.x * d * 2.0, dir.y + n.y * d * 2.0, dir.z + n.z * d * 2.0};
    const Colour c = trace_deeper(reflected, ctx);
    colour.red = colour.red + c.red * reflection;
    colour.green = colour.green + c.green * reflection;
    colour.blue = colour.blue + c.blue * reflection;
}

void add_refracted(Object* object, const Vector& point, const Ray& ray, const Vector& normal,
                   Colour& colour, Trace_Context& ctx) {
    const Texture& texture = *object->texture;
    if (texture.refraction == 0.0) return;
    count(ctx.stats.refracted_rays);
    const Vector& dir = ray.direction;
    double d = 0.0;
    const Vector n = facing_normal(dir, normal, d);
    // The part of D along the surface: D = (0.6, -0.8, 0) with n = (0, 1, 0) and d = 0.8 gives
    // (0.6, 0, 0).
    Vector t{n.x * d + dir.x, n.y * d + dir.y, n.z * d + dir.z};

    Ray refracted = secondary_ray(point, ray);
    double ratio;
    // An empty stack means the ray comes from the atmosphere into the object. From atmosphere 1
    // into ior 1.5 the ratio is 1 / 1.5, about 0.67; on the way out it is 1.5.
    if (ray.containing_index == -1) {
        push_containing(refracted, object);
        ratio = ctx.scene.atmosphere_ior / texture.ior;
    } else if (refracted.containing_objects[refracted.containing_index] == object) {
        // The object on top is being left. It is popped first, so that the new top, or the
        // atmosphere when none remains, gives the index outside.
        pop_containing(refracted);
        const double outer = refracted.containing_index == -1
                                 ? ctx.scene.atmosphere_ior
                                 : refracted.containing_iors[refracted.containing_index];
        ratio = texture.ior / outer;
    } else {
        // Read before the push, which makes the entered object the top.
        const double outer = refracted.containing_iors[refracted.containing_index];
        push_containing(refracted, object);
        ratio = outer / texture.ior;
    }
    // An index of 0 on either side gives no ratio: the ray goes on unbent.
    if (!std::isfinite(ratio)) ratio = 1.0;
    t = vector_scale(t, ratio);

    // n faces the incoming ray, so -n leads through the surface while t carries the scaled
    // sideways part.
    refracted.direction = vector_normalize({-n.x + t.x, -n.y + t.y, -n.z + t.z});
    const Colour c = trace_deeper(refracted, ctx);
    colour.red = colour.red + c.red * texture.refraction;
    colour.green = colour.green + c.green * texture.refraction;
    colour.blue = colour.blue + c.blue * texture.refraction;
}
