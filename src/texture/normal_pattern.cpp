// STUB: replaced by the normal patterns' implementation.
#include "texture/normal_pattern.h"

#include "render/trace_context.h"

void perturb_normal(Vector& result, Object*, const Vector&, const Vector& normal, Trace_Context&) {
    result = normal;
}
