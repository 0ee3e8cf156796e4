#pragma once
// Light at a hit: ambient, every light source with its shadow test, fog.

#include <array>

#include "core/colour.h"
#include "core/ray.h"
#include "core/vector.h"
#include "render/accel/accel.h"

struct Object;
struct Intersection;
struct Trace_Context;

// The shadow test of a point's one light, gathered ahead of its shading (a
// pixel pair's): the way to the light and the test's candidates. Both hang
// on nothing but the light and the point, which must match bit for bit.
struct Known_Shadow {
    const Object* light = nullptr;  // null: none gathered
    Vector point;
    Vector direction;
    double distance = 0.0;
    const Accel::Candidates* candidates = nullptr;
};

void add_ambient(Object* object, const Colour& surface, Colour& colour);
// shadow: the shadow test of the scene's one light gathered ahead, used when
// it was gathered for this point.
void add_light_sources(Object* object, const Vector& point, const Ray& ray, const Vector& normal,
                       const Colour& surface, Colour& colour, Trace_Context& ctx,
                       const Known_Shadow* shadow = nullptr);
// The shadow tests add_light_sources will make at two hits of a scene of one
// light, gathered in one walk of the structure so that the two overlap. Each
// of out is left without a light where nothing was gathered (no hit, no
// light to shade, shadows off); candidates holds what out points to.
void gather_pair_shadows(const std::array<const Intersection*, 2>& hits,
                         std::array<Known_Shadow, 2>& out,
                         std::array<Accel::Candidates, 2>& candidates, Trace_Context& ctx);
// Whether one object stops the light along light_ray up to distance; a
// transparent blocker filters light_colour on the way. queue: empty, and
// left empty.
bool object_shadows(Scene_Object* o, Ray& light_ray, double distance, Colour& light_colour,
                    Prioq& queue, Trace_Context& ctx);
void make_light_ray(Object* light, double& distance, Ray& light_ray, const Vector& point);
void filter_light(Object* blocking, Colour& light_colour, const Intersection& hit,
                  Trace_Context& ctx);
void add_phong(Object* object, const Ray& light_ray, const Ray& ray, const Vector& normal,
               Colour& colour, const Colour& light_colour);
void add_specular(Object* object, const Ray& light_ray, const Vector& reversed_direction,
                  const Vector& normal, Colour& colour, const Colour& light_colour);
void add_diffuse(Object* object, const Ray& light_ray, const Vector& normal, Colour& colour,
                 const Colour& light_colour, const Colour& surface, Trace_Context& ctx);
void add_fog(double depth, const Colour& fog_colour, double fog_distance, Colour& colour);
