#pragma once
// The output picture: Targa or dump, written one line at a time.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "driver/png_output.h"

struct Options;

struct Output_File {
    FILE* file = nullptr;
    std::vector<char> buffer;         // own stream buffer when output_buffer_size != 0
    std::unique_ptr<Png_Output> png;  // with PNG_FILE: the PNG written into file
    int width = 0;                    // pixels of a line
};

// The byte written for a clipped channel: low 8 bits of floor(channel * 255.0).
uint8_t colour_byte(double channel);

// The header and every line end the run with "Cannot write output file"
// (status 1) when a write fails, the file cut back to its whole lines.
void write_header(Output_File& output, const Options& options, int16_t screen_width,
                  int16_t screen_height);
// line holds at least screen_width colours.
void write_line(Output_File& output, const Options& options, const Colour* line,
                int16_t screen_width, int16_t line_number);
// Closes the file when it is open (the own buffer stays until the record goes);
// a PNG is finished first, its rows not traced black. False when a write
// or the close failed.
bool close_output(Output_File& output);
// A Targa or dump picture whose write failed part-way is cut back to its
// header and whole lines.
void cut_to_whole_lines(const Output_File& output, const Options& options);
// A PNG that has no traced row yet (a run stopped before its first row) is
// closed and removed rather than finished.
void discard_png_without_rows(Output_File& output, const std::string& file_name);
