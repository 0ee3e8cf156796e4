// STUB: replaced by the tracer's implementation.
#include "render/trace.h"

#include "render/trace_context.h"

void trace(Ray&, Colour& result, Trace_Context&) { result = {}; }
