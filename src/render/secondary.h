#pragma once
// Transmitted, reflected and refracted rays, and the stack of refracting
// objects that contain a ray's origin.

#include "core/colour.h"
#include "core/ray.h"
#include "core/vector.h"

struct Object;
struct Trace_Context;

inline void empty_containing_stack(Ray& ray) { ray.containing_index = -1; }
// The three stack errors end the run with status 0 after close_all.
void copy_containing_stack(Ray& destination, const Ray& source);
void push_containing(Ray& ray, Object* object);
void pop_containing(Ray& ray);

void add_transmitted(Object* object, const Vector& point, const Ray& ray, const Colour& surface,
                     Colour& colour, Trace_Context& ctx);
void add_reflected(Object* object, const Vector& point, const Ray& ray, const Vector& normal,
                   Colour& colour, Trace_Context& ctx);
void add_refracted(Object* object, const Vector& point, const Ray& ray, const Vector& normal,
                   Colour& colour, Trace_Context& ctx);
