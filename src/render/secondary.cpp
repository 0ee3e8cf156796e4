// STUB: replaced by the secondary rays' implementation.
#include "render/secondary.h"

#include "render/trace_context.h"

void empty_containing_stack(Ray& ray) { ray.containing_index = -1; }
void copy_containing_stack(Ray&, const Ray&) {}
void push_containing(Ray&, Object*) {}
void pop_containing(Ray&) {}
void add_transmitted(Object*, const Vector&, const Ray&, const Colour&, Colour&, Trace_Context&) {}
void add_reflected(Object*, const Vector&, const Ray&, const Vector&, Colour&, Trace_Context&) {}
void add_refracted(Object*, const Vector&, const Ray&, const Vector&, Colour&, Trace_Context&) {}
