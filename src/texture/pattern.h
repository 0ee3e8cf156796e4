#pragma once
// Colour of a surface point from the texture of the object hit.

#include <cstdint>

#include "geometry/object.h"
#include "core/vector.h"
#include "core/colour.h"
#include "texture/texture.h"

struct Trace_Context;

// The colour of a texture with a colour pattern (BOZO_PATTERN to IMAGEMAP_PATTERN).
void pattern_colour(Colour& result, Object* object, const Texture& texture, int16_t pattern,
                    const Vector& point, Trace_Context& ctx);

// The caller clears result first. point is the hit in world coordinates.
// Without a pattern the object's own colour, on the spot: most hits have none.
inline void texture_colour(Colour& result, Object* object, const Vector& point, Trace_Context& ctx) {
    const Texture* texture = object->texture;
    const int16_t pattern = texture != nullptr ? texture->colour_pattern : int16_t{NO_COLOUR_PATTERN};
    if (pattern < BOZO_PATTERN || pattern > IMAGEMAP_PATTERN) {
        result = object->colour;
        return;
    }
    pattern_colour(result, object, *texture, pattern, point, ctx);
}
