// The colour patterns: the surface colour at a point, from the texture of the
// object hit, in the texture's own space.
#include "texture/pattern.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "texture/image_map.h"
#include "texture/noise.h"
#include "texture/pattern_context.h"
#include "texture/texture.h"

namespace {

// The point is in texture space and is held by value, so a pattern that takes this struct by value
// can move its own copy. The texture and context are only referenced and must outlive the call.
struct Pattern_Input {
    double x, y, z;
    const Texture& texture;
    const Pattern_Context& ctx;
};

// Adds the map's colour for value, all four channels.
void add_from_map(Colour& result, const Pattern_Input& in, double value) {
    // The map pointer is followed untested, so each caller checks it for null first. A value
    // outside every entry still gives a defined colour, because colour_at then sets c to the
    // default one.
    Colour c;
    colour_at(*in.texture.colour_map, value, c, in.ctx.messages);
    result = {result.red + c.red, result.green + c.green, result.blue + c.blue,
              result.alpha + c.alpha};
}

// The built-in colours leave alpha alone.
void add_rgb(Colour& result, double red, double green, double blue) {
    result.red = result.red + red;
    result.green = result.green + green;
    result.blue = result.blue + blue;
}

// Moves the point in place along one noise vector, taken before any coordinate changes. Callers
// hold their own copy of the input, so the shift ends with them. Zero turbulence skips the noise
// altogether.
void displace_by_turbulence(Pattern_Input& in) {
    double turbulence = in.texture.turbulence;
    if (turbulence == 0.0) return;
    Vector v;
    vector_turbulence(v, in.x, in.y, in.z, in.ctx.noise, in.ctx.stats);
    in.x = in.x + v.x * turbulence;
    in.y = in.y + v.y * turbulence;
    in.z = in.z + v.z * turbulence;
}

void bozo(Pattern_Input in, Colour& result) {
    displace_by_turbulence(in);
    double n = Noise(in.x, in.y, in.z, in.ctx.noise, in.ctx.stats);
    if (in.texture.colour_map != nullptr) return add_from_map(result, in, n);
    // Each limit belongs to the band above it: 0.39 gives white, 0.4 already green, and 0.8 and up
    // red.
    if (n < 0.4) return add_rgb(result, 1.0, 1.0, 1.0);
    if (n < 0.6) return add_rgb(result, 0.0, 1.0, 0.0);
    if (n < 0.8) return add_rgb(result, 0.0, 0.0, 1.0);
    add_rgb(result, 1.0, 0.0, 0.0);
}

void marble(const Pattern_Input& in, Colour& result) {
    // Only x is disturbed, so without turbulence the bands are planes of constant x.
    double t = triangle_wave(in.x + noise_turbulence(in.x, in.y, in.z, in.ctx.noise, in.ctx.stats) *
                                        in.texture.turbulence);
    if (in.texture.colour_map != nullptr) return add_from_map(result, in, t);
    // At t = 0.5 this adds 0.9, 0.4, 0.4. From 0.9 up nothing is added and the vein keeps what the
    // caller put in result.
    if (t < 0.9) add_rgb(result, 0.9, 0.8 - 0.8 * t, 0.8 - 0.8 * t);
}

void wood(const Pattern_Input& in, Colour& result) {
    const Noise_Tables& noise = in.ctx.noise;
    double turbulence = in.texture.turbulence;
    Vector v;
    vector_turbulence(v, in.x, in.y, in.z, noise, in.ctx.stats);
    // Turbulence scales the argument of the sine, not the size of the shift. At zero turbulence
    // every point is shifted alike, and since the distance below takes in z too, the rings are
    // then spheres about one fixed centre.
    double a = in.x + sine_wave((in.x + v.x) * turbulence, noise);
    double b = in.y + sine_wave((in.y + v.y) * turbulence, noise);
    double c = in.z;
    double t = triangle_wave(std::sqrt(a * a + b * b + c * c));
    if (in.texture.colour_map != nullptr) return add_from_map(result, in, t);
    if (t > 0.6) return add_rgb(result, 0.4, 0.133, 0.066);
    add_rgb(result, 0.666, 0.312, 0.2);
}

// Cell index: floor, except one less at negative whole numbers. Only its low
// 16 bits enter the sum; fmod keeps them exact for any finite size, and a
// non-finite coordinate counts as cell 0.
uint16_t checker_cell(double v) {
    // Below 2^52 in size the cell is a whole number that an int64_t holds and
    // the double sum below gives exactly: truncation is the floor of v >= 0
    // and -floor(-v) below, and the low 16 bits of an integer are its value
    // modulo 65536, what fmod and the casts keep. No library calls.
    constexpr double EXACT = 4503599627370496.0;  // 2^52
    // NaN fails both comparisons and falls through to the general path, where the finite test
    // turns it into cell 0.
    if (v > -EXACT && v < EXACT) {
        const auto whole = static_cast<int64_t>(v);
        // Truncation goes towards zero, so negatives need the extra step down: -0.5 gives 0 - 1 =
        // -1, and both -2.0 and -2.5 give -3. The casts below keep the parity, as -3 becomes
        // 65533, still odd.
        const int64_t cell = v >= 0 ? whole : whole - 1;
        return static_cast<uint16_t>(static_cast<uint64_t>(cell));
    }
    double cell = v >= 0 ? std::floor(v) : -std::floor(-v) - 1;
    if (!std::isfinite(cell)) return 0;
    // The remainder lies strictly between -65536 and 65536, so it fits an int32_t. Casting a huge
    // double directly would be undefined.
    return static_cast<uint16_t>(static_cast<int32_t>(std::fmod(cell, 65536.0)));
}

void checker(const Pattern_Input& in, Colour& result) {
    // Height y does not count, so the squares extend as columns along y. Wrapping at 65536 keeps
    // the parity: x = 1.5 and z = -0.5 give 1 + 65535, which wraps to 0 and picks colour2.
    auto sum = static_cast<uint16_t>(checker_cell(in.x) + checker_cell(in.z));
    // This replaces result, alpha included, where the other patterns here add to it.
    result = (sum & 1u) ? in.texture.colour1 : in.texture.colour2;
}

void spotted(const Pattern_Input& in, Colour& result) {
    double n = Noise(in.x, in.y, in.z, in.ctx.noise, in.ctx.stats);
    if (in.texture.colour_map != nullptr) return add_from_map(result, in, n);
    add_rgb(result, n, n, n);
}

void agate(const Pattern_Input& in, Colour& result) {
    double s =
        sine_wave(noise_turbulence(in.x, in.y, in.z, in.ctx.noise, in.ctx.stats) * 1.3 + in.z * 1.1,
                  in.ctx.noise);
    // Maps a wave between -1 and 1 onto 0 to 1 before the power; a negative base would give NaN.
    // For s = 0, v is about 0.586, which takes the middle colour below.
    double v = std::pow((s + 1) * 0.5, 0.77);
    if (in.texture.colour_map != nullptr) return add_from_map(result, in, v);
    double d = 1.0 - v;
    if (v < 0.5) return add_rgb(result, 1.0 - v / 10, 1.0 - v / 5, d);
    if (v < 0.6) return add_rgb(result, 0.9, 0.7, d);
    add_rgb(result, 0.6 + d, 0.3 + d, d);
}

// Sums six octaves, each at twice the frequency and half the weight of the one before. If the
// noise stays within 0 to 1, the sum is at most 0.5 * (1 + 1/2 + ... + 1/32), about 0.984.
void granite(const Pattern_Input& in, Colour& result) {
    double sum = 0.0, f = 1.0;
    for (int i = 0; i < 6; i++) {
        double n = Noise(4 * in.x * f, 4 * in.y * f, 4 * in.z * f, in.ctx.noise, in.ctx.stats);
        sum = sum + std::fabs(0.5 - n) / f;
        f = f * 2.0;
    }
    if (in.texture.colour_map != nullptr) return add_from_map(result, in, sum);
    add_rgb(result, sum, sum, sum);
}

void gradient(Pattern_Input in, Colour& result) {
    displace_by_turbulence(in);
    if (in.texture.colour_map == nullptr) return;
    const Vector& g = in.texture.gradient;
    double value = 0.0;
    const std::array<std::pair<double, double>, 3> axes{{{g.x, in.x}, {g.y, in.y}, {g.z, in.z}}};
    for (auto [component, coordinate] : axes) {
        // A component only switches its axis on: its size and sign have no effect on the value.
        if (component == 0.0) continue;
        // The ramp is mirrored at zero, so -0.25 and 0.25 both give 0.25, and it restarts at each
        // whole number.
        double a = std::fabs(coordinate);
        value = value + (a - std::floor(a));
    }
    // Several axes can add up past the map's range: 0.75 + 0.5 = 1.25 wraps to 0.25. Exactly 1.0
    // is kept, so it reaches the end of the map.
    if (value > 1.0) value = std::fmod(value, 1.0);
    add_from_map(result, in, value);
}

}  // namespace

// Most patterns add to result, so it must be cleared beforehand. A code without a case leaves it
// untouched; surface_colour filters those out.
void pattern_colour(Colour& result, const Texture& texture, const Colour& own_colour,
                    int16_t pattern, const Vector& point, const Pattern_Context& ctx) {
    Vector p = point;
    if (texture.texture_transformation != nullptr)
        inverse_transform_point(p, point, *texture.texture_transformation);
    Pattern_Input in{p.x, p.y, p.z, texture, ctx};

    switch (pattern) {
        case BOZO_PATTERN:
            return bozo(in, result);
        case MARBLE_PATTERN:
            return marble(in, result);
        case WOOD_PATTERN:
            return wood(in, result);
        case CHECKER_PATTERN:
            return checker(in, result);
        case SPOTTED_PATTERN:
            return spotted(in, result);
        case AGATE_PATTERN:
            return agate(in, result);
        case GRANITE_PATTERN:
            return granite(in, result);
        case GRADIENT_PATTERN:
            return gradient(in, result);
        case IMAGEMAP_PATTERN:
            return image_map_colour(p.x, p.y, p.z, texture, own_colour, result, ctx);
    }
}
