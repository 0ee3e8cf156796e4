#pragma once
// Traced lines between ranks: a chunk of consecutive lines, every pixel's
// plain colour and the supersamples made ahead, each with its counts, the
// messages its rays printed and what ended the run there, as bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/statistics.h"
#include "render/colour.h"

// What ended the run at a pixel, carried as data so another rank can throw it.
struct Carried_Error {
    enum Kind : uint8_t { NONE, RUN_EXIT, OUT_OF_MEMORY, OTHER };
    Kind kind = NONE;
    int32_t status = 0;
    std::string message;
    uint8_t stream = 0;
    uint8_t close_all = 0;

    // Takes the exception being handled (call inside a catch block).
    static Carried_Error current();
    [[noreturn]] void rethrow() const;
};

struct Traced_Pixel {
    Colour colour;
    Statistics counts;
    std::string messages;
    Carried_Error error;
};

struct Traced_Line {
    std::vector<Traced_Pixel> pixels;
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
