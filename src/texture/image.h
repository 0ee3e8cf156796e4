#pragma once
// A picture wrapped around space by the IMAGEMAP pattern. Row 0 is the bottom
// line; the pixel in column c and row r is at index r * width + c.

#include <cstdint>
#include <vector>

struct Object;
struct Colour;
struct Trace_Context;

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

// x, y, z in texture space (the inverse texture transformation already applied).
void image_map_colour(double x, double y, double z, Object* object, Colour& result, Trace_Context& ctx);
