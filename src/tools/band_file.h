#pragma once
// One band of a picture rendered apart: its header read and checked, and
// where each of its lines lies in the file; the lines themselves are read
// one at a time when the picture is written.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/input_file.h"

enum class Band_Format { DUMP, TARGA };

const char* format_name(Band_Format f);

inline constexpr size_t TARGA_HEADER = 18;
inline constexpr size_t DUMP_HEADER = 4;

struct Band {
    std::string name;
    Input_File file;
    Band_Format format = Band_Format::DUMP;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> header;  // as the band wrote it
    size_t record = 0;            // bytes of a line: dump with its number, Targa the pixels
    std::map<int, long> lines;    // line number to the record's place in the file
};

// Opens the band and reads its header and its lines' places; throws
// Merge_Error saying which band and why. Only a regular file is a band.
std::unique_ptr<Band> open_band(const std::string& name);

// The same from a stream already open (the fuzz target gives one over
// memory); the band keeps the stream.
std::unique_ptr<Band> read_band(const std::string& name, FILE* file);

// The record at offset into bytes (record bytes); Merge_Error when the read fails.
void read_record(const Band& band, long offset, std::vector<uint8_t>& bytes);
