#pragma once
// Colour of a surface point from a texture and the colour of its own.

#include <cstdint>

#include "core/colour.h"
#include "core/vector.h"
#include "texture/texture.h"

struct Pattern_Context;

// The colour of a texture with a colour pattern (BOZO_PATTERN to IMAGEMAP_PATTERN).
void pattern_colour(Colour& result, const Texture& texture, const Colour& own_colour,
                    int16_t pattern, const Vector& point, const Pattern_Context& ctx);

// The caller clears result first. point is the hit in world coordinates.
// Without a pattern the own colour, on the spot: most hits have none.
inline void surface_colour(Colour& result, const Texture* texture, const Colour& own_colour,
                           const Vector& point, const Pattern_Context& ctx) {
    const int16_t pattern =
        texture != nullptr ? texture->colour_pattern : int16_t{NO_COLOUR_PATTERN};
    if (pattern < BOZO_PATTERN || pattern > IMAGEMAP_PATTERN) {
        result = own_colour;
        return;
    }
    pattern_colour(result, *texture, own_colour, pattern, point, ctx);
}
