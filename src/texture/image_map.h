#pragma once
// The IMAGEMAP pattern's colour lookup.

#include "picture/image.h"

struct Object;
struct Colour;
struct Trace_Context;

// x, y, z in texture space (the inverse texture transformation already applied).
void image_map_colour(double x, double y, double z, Object* object, Colour& result, Trace_Context& ctx);
