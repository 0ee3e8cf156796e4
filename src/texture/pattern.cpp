// STUB: replaced by the colour patterns' implementation.
#include "texture/pattern.h"

#include "geometry/object.h"
#include "render/trace_context.h"

void texture_colour(Colour& result, Object* object, const Vector&, Trace_Context&) { result = object->colour; }
