// STUB: replaced by the image map's implementation.
#include "texture/image.h"

#include "render/colour.h"
#include "render/trace_context.h"

void image_map_colour(double, double, double, Object*, Colour& result, Trace_Context&) { result = {}; }
