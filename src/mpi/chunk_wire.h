#pragma once
// Traced lines between ranks: a chunk of consecutive lines, every pixel's
// plain colour and the supersamples made ahead, as bytes. A line's plain
// pixels carry their counts as one sum; only the few pixels that printed
// messages or ended the run carry their own counts, messages and error.

#include <cstdint>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/statistics.h"

// What ended the run at a pixel, carried as data so another rank can throw it.
struct Carried_Error {
    enum Kind : uint8_t { NONE, FATAL, OUT_OF_MEMORY, OTHER };
    Kind kind = NONE;
    uint8_t fatal_kind = 0;  // a Fatal_Kind, for FATAL
    std::string message;

    // Takes the exception being handled (call inside a catch block).
    static Carried_Error current();
    [[noreturn]] void rethrow() const;
};

// What a pixel's rays did besides its colour.
struct Pixel_Effects {
    Statistics counts;
    std::string messages;
    Carried_Error error;

    bool plain() const { return messages.empty() && error.kind == Carried_Error::NONE; }
};

struct Traced_Pixel {
    Colour colour;
    Pixel_Effects effects;
};

struct Marked_Pixel {
    int32_t column = 0;
    Pixel_Effects effects;
};

struct Traced_Line {
    // Up to and including the pixel whose error ended the run, if one did.
    std::vector<Colour> colours;
    // Counts of every pixel of `colours` not in `marked`: the loop adds them
    // when it takes the line's last pixel, where nothing has read the counts
    // since the line began.
    Statistics plain_counts;
    std::vector<Marked_Pixel> marked;     // pixels that printed or failed, by column
    std::vector<int32_t> sample_columns;  // supersampled ahead, in the order made
    std::vector<Traced_Pixel> samples;
};

struct Traced_Chunk {
    int32_t index = 0;
    std::vector<Traced_Line> lines;
};

std::vector<char> encode_chunk(const Traced_Chunk& chunk);
// Throws std::runtime_error on bytes that are not a whole chunk.
Traced_Chunk decode_chunk(const std::vector<char>& bytes);
