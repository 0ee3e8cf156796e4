#pragma once
// The options of a run: switch bits and settings.

#include <cstdint>
#include <string>

enum Option_Flag : uint16_t {
    DISPLAY = 0x0001,
    VERBOSE = 0x0002,
    DUMP_FILE = 0x0004,
    PROMPT_EXIT = 0x0008,
    ANTIALIAS = 0x0010,
    Z_FLAG = 0x0020,
    TARGA_FILE = 0x0080,
    EXIT_ENABLE = 0x0100,
    PNG_FILE = 0x0200,  // n: write the picture as a PNG file; wins over TARGA_FILE and DUMP_FILE
};

struct Options {
    uint16_t flags = 0;
    int16_t quality = 9;
    int16_t start_line = 0;
    int16_t end_line = -1;  // replaced by screen_height after the command line
    int16_t screen_width = 100;
    int16_t screen_height = 100;
    double antialias_threshold = 0.3;
    int16_t output_buffer_size = 0;  // bytes; 0 = no buffer of its own
    std::string input_file_name = "object.data";
    std::string output_file_name = "data.dis";
    int16_t threads = 0;             // j: render threads; 0 (or below) = every hardware thread
    bool output_name_given = false;  // o met after the defaults file (decides the PNG default name)
    bool resume = false;  // r: go on from where an interrupted render of this picture stopped
    // u: the bounding volume hierarchy over the objects (on unless -u); the
    // picture, messages and counters are the same either way.
    bool accelerate = true;

    bool has(uint16_t flag) const { return (flags & flag) != 0; }
};
