// IMAGEMAP: a picture wrapped around texture space, x picking the column and
// y the row with the default gradient.
#include "texture/image_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/colour.h"
#include "texture/noise.h"
#include "texture/pattern_context.h"
#include "texture/texture.h"

namespace {

// fmod(c * size, size) truncated toward zero. false when it has no integer
// value (a non-finite coordinate or size, or a size of 0).
bool wrapped_index(double c, double size, int32_t& index) {
    double v = std::fmod(c * size, size);
    if (!(v > -2147483648.0 && v < 2147483648.0)) return false;
    index = static_cast<int32_t>(v);
    return true;
}

}  // namespace

void image_map_colour(double x, double y, double z, const Texture& texture,
                      const Colour& own_colour, Colour& result, const Pattern_Context& ctx) {
    double turbulence = texture.turbulence;
    if (turbulence != 0.0) {
        Vector v;
        vector_turbulence(v, x, y, z, ctx.noise, ctx.stats);
        x = x + v.x * turbulence;
        y = y + v.y * turbulence;
        z = z + v.z * turbulence;
    }

    // A texture without a picture behaves as a picture of no pixels.
    const Image* image = texture.image;
    double width_real = image != nullptr ? image->width_real : 0.0;
    double height_real = image != nullptr ? image->height_real : 0.0;
    int32_t width = image != nullptr ? image->width : 0;
    int32_t height = image != nullptr ? image->height : 0;

    int32_t column = 0, row = 0;
    bool valid = true;
    const double components[3] = {texture.gradient.x, texture.gradient.y, texture.gradient.z};
    const double coordinates[3] = {x, y, z};
    for (int axis = 0; axis < 3; axis++) {
        double component = components[axis], c = coordinates[axis];
        if (component == 0.0) continue;
        if (texture.once && (c < 0.0 || c > 1.0)) {
            result = own_colour;
            return;
        }
        if (component > 0.0)
            valid = wrapped_index(c, width_real, column) && valid;
        else
            valid = wrapped_index(c, height_real, row) && valid;
    }
    if (column < 0) column += width;
    if (row < 0) row += height;

    // Past this point only a broken picture or a non-finite coordinate is
    // left: report it and show black rather than read outside the planes.
    int64_t index = static_cast<int64_t>(row) * width + column;
    size_t pixels = image != nullptr ? std::min({image->red_plane.size(), image->green_plane.size(),
                                                 image->blue_plane.size()})
                                     : 0;
    if (!valid || column >= width || row >= height || column < 0 || row < 0 ||
        static_cast<size_t>(index) >= pixels) {
        std::fputs("Out of range\n", ctx.messages);
        result = {};
        return;
    }
    result = {image->red_plane[index] / 255.0, image->green_plane[index] / 255.0,
              image->blue_plane[index] / 255.0, 0.0};
}
