#pragma once
// The IMAGEMAP pattern's colour lookup.

#include "picture/image.h"

struct Texture;
struct Colour;
struct Pattern_Context;

// x, y, z in texture space (the inverse texture transformation already
// applied); own_colour is the object's colour, which a picture shown once
// leaves outside it.
void image_map_colour(double x, double y, double z, const Texture& texture,
                      const Colour& own_colour, Colour& result, const Pattern_Context& ctx);
