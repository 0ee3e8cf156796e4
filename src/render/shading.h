#pragma once
// Light at a hit: ambient, every light source with its shadow test, fog.

#include "geometry/vector.h"
#include "render/colour.h"
#include "render/ray.h"

struct Object;
struct Intersection;
struct Trace_Context;

void add_ambient(Object* object, const Colour& surface, Colour& colour);
void add_light_sources(Object* object, const Vector& point, const Ray& ray, const Vector& normal,
                       const Colour& surface, Colour& colour, Trace_Context& ctx);
void make_light_ray(Object* light, double& distance, Ray& light_ray, const Vector& point);
void filter_light(Object* blocking, Colour& light_colour, const Intersection& hit, Trace_Context& ctx);
void add_phong(Object* object, const Ray& light_ray, const Ray& ray, const Vector& normal, Colour& colour,
               const Colour& light_colour);
void add_specular(Object* object, const Ray& light_ray, const Vector& reversed_direction,
                  const Vector& normal, Colour& colour, const Colour& light_colour);
void add_diffuse(Object* object, const Ray& light_ray, const Vector& normal, Colour& colour,
                 const Colour& light_colour, const Colour& surface, Trace_Context& ctx);
void add_fog(double depth, const Colour& fog_colour, double fog_distance, Colour& colour);
