// STUB: replaced by the shading implementation.
#include "render/shading.h"

#include "render/trace_context.h"

void add_ambient(Object*, const Colour&, Colour&) {}
void add_light_sources(Object*, const Vector&, const Ray&, const Vector&, const Colour&, Colour&, Trace_Context&) {}
void make_light_ray(Object*, double& distance, Ray&, const Vector&) { distance = 0.0; }
void filter_light(Object*, Colour&, const Intersection&, Trace_Context&) {}
void add_phong(Object*, const Ray&, const Ray&, const Vector&, Colour&, const Colour&) {}
void add_specular(Object*, const Ray&, const Vector&, const Vector&, Colour&, const Colour&) {}
void add_diffuse(Object*, const Ray&, const Vector&, Colour&, const Colour&, const Colour&, Trace_Context&) {}
void add_fog(double, const Colour&, double, Colour&) {}
