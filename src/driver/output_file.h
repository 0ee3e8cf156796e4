#pragma once
// The output picture: Targa or dump, written one line at a time.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/png_output.h"

#include "core/colour.h"

struct Options;

struct Output_File {
    FILE* file = nullptr;
    std::vector<char> buffer;  // own stream buffer when output_buffer_size != 0
    std::unique_ptr<Png_Output> png;  // with PNG_FILE: the PNG written into file
};

// The byte written for a clipped channel: low 8 bits of floor(channel * 255.0).
uint8_t colour_byte(double channel);

void write_header(Output_File& output, const Options& options, int16_t screen_width, int16_t screen_height);
// line holds at least screen_width colours.
void write_line(Output_File& output, const Options& options, const Colour* line, int16_t screen_width,
                int16_t line_number);
// Closes the file when it is open (the own buffer stays until the record goes);
// a PNG is finished first, its rows not traced black.
void close_output(Output_File& output);
// A PNG that has no traced row yet (a run stopped before its first row) is
// closed and removed rather than finished.
void discard_png_without_rows(Output_File& output, const std::string& file_name);
