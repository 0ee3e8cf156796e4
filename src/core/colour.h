#pragma once
// Colour with four channels; alpha is transparency (0 = opaque).

#include <cmath>

struct Colour {
    double red = 0.0, green = 0.0, blue = 0.0, alpha = 0.0;
};

inline void add_colour(Colour& result, const Colour& a, const Colour& b) {
    result = {a.red + b.red, a.green + b.green, a.blue + b.blue, a.alpha + b.alpha};
}

inline void scale_colour(Colour& result, const Colour& a, double factor) {
    result = {a.red * factor, a.green * factor, a.blue * factor, a.alpha * factor};
}

// A channel that is not a number clips to 0.0, so no NaN reaches a picture byte.
inline double clip_channel(double c) { return c > 1.0 ? 1.0 : (c >= 0.0 ? c : 0.0); }

inline void clip_colour(Colour& result, const Colour& a) {
    result = {clip_channel(a.red), clip_channel(a.green), clip_channel(a.blue),
              clip_channel(a.alpha)};
}

inline double colour_distance(const Colour& a, const Colour& b) {
    return std::fabs(a.red - b.red) + std::fabs(a.green - b.green) + std::fabs(a.blue - b.blue);
}
