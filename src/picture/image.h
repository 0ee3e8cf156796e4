#pragma once
// A picture read from a file, as the IMAGEMAP pattern wraps it around space.
// Row 0 is the bottom line; the pixel in column c and row r is at index
// r * width + c.

#include <cstdint>
#include <vector>

inline constexpr long IMAGE_MAX_PIXELS = 65535;

struct Image {
    double width_real = 0.0;
    double height_real = 0.0;
    uint16_t width = 0;  // pictures never exceed 65535 pixels
    uint16_t height = 0;
    std::vector<uint8_t> red_plane;
    std::vector<uint8_t> green_plane;
    std::vector<uint8_t> blue_plane;
};
