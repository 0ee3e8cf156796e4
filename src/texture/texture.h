#pragma once
// The texture record, colour maps and their lookup.

#include <array>
#include <cstdint>
#include <cstdio>

#include "core/colour.h"
#include "core/vector.h"

class Record_Store;
struct Image;

inline constexpr int COLOUR_MAP_ENTRIES = 20;

struct Colour_Map_Entry {
    double start = 0.0;
    double end = 0.0;
    Colour start_colour;
    Colour end_colour;
};

struct Colour_Map {
    int16_t count = 0;
    std::array<Colour_Map_Entry, COLOUR_MAP_ENTRIES> entries{};
};

// Colour pattern codes.
enum Colour_Pattern : int16_t {
    NO_COLOUR_PATTERN = 0,
    BOZO_PATTERN = 1,
    MARBLE_PATTERN = 2,
    WOOD_PATTERN = 3,
    CHECKER_PATTERN = 4,
    SPOTTED_PATTERN = 5,
    AGATE_PATTERN = 6,
    GRANITE_PATTERN = 7,
    GRADIENT_PATTERN = 8,
    IMAGEMAP_PATTERN = 9,
};

// Normal pattern codes.
enum Normal_Pattern : int16_t {
    NO_NORMAL_PATTERN = 0,
    WAVES_PATTERN = 1,
    RIPPLES_PATTERN = 2,
    WRINKLES_PATTERN = 3,
    BUMPS_PATTERN = 4,
    DENTS_PATTERN = 5,
};

struct Texture {
    double reflection = 0.0;
    double ambient = 0.3;
    double diffuse = 0.7;
    double brilliance = 1.0;
    double ior = 1.0;
    double refraction = 0.0;
    double specular = 0.0;
    double roughness = 0.05;
    double phong = 0.0;
    double phong_size = 40.0;
    double bump_amount = 0.0;
    double randomness = 0.0;
    double frequency = 1.0;
    double phase = 0.0;
    int16_t colour_pattern = NO_COLOUR_PATTERN;
    int16_t normal_pattern = NO_NORMAL_PATTERN;
    Transformation* texture_transformation = nullptr;  // owned (one per texture)
    Colour colour1;
    Colour colour2;
    double turbulence = 0.0;
    Vector gradient;
    Colour_Map* colour_map = nullptr;  // shared with copies
    Image* image = nullptr;            // shared with copies
    int16_t once = 0;
};

Texture* new_texture(Record_Store& arena);
// Field-by-field copy with its own transformation; colour map and image shared.
Texture* copy_texture(const Texture* texture, Record_Store& arena);
Colour_Map* new_colour_map(Record_Store& arena);
// First entry whose [start, end] holds the value; black and a message when none.
void colour_at(const Colour_Map& map, double value, Colour& result, FILE* messages);
