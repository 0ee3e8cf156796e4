#pragma once
// What every picture fuzz target checks after a read that did not refuse:
// the Image is one the image map can index safely.

#include <cstdlib>

#include "picture/image.h"

inline void check_image(const Image& image) {
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    const bool sizes = image.red_plane.size() == image.green_plane.size() &&
                       image.green_plane.size() == image.blue_plane.size();
    const bool filled = image.red_plane.size() == pixels;
    if (!sizes || !filled || pixels > static_cast<size_t>(IMAGE_MAX_PIXELS) ||
        image.width_real != image.width || image.height_real != image.height)
        std::abort();
}
