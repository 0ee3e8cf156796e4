#pragma once
// Perturbation of a unit surface normal by a texture's normal pattern.

#include <cstdint>

#include "core/vector.h"
#include "texture/texture.h"

struct Pattern_Context;

// The perturbed normal of a texture with a normal pattern (WAVES_PATTERN to DENTS_PATTERN).
void pattern_normal(Vector& result, const Texture& texture, int16_t pattern, const Vector& point,
                    const Vector& normal, const Pattern_Context& ctx);

// result and normal may be the same vector (the shapes pass it so). Without
// a pattern the normal itself, on the spot: most shapes have none.
inline void perturb_normal(Vector& result, const Texture* texture, const Vector& point,
                           const Vector& normal, const Pattern_Context& ctx) {
    const int16_t pattern =
        texture != nullptr ? texture->normal_pattern : int16_t{NO_NORMAL_PATTERN};
    if (pattern < WAVES_PATTERN || pattern > DENTS_PATTERN) {
        result = normal;
        return;
    }
    pattern_normal(result, *texture, pattern, point, normal, ctx);
}
