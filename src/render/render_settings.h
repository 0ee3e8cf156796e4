#pragma once
// What a render needs to know of the run, settled once before it starts.

#include <cstdint>
#include <optional>

// Antialiasing compares every line with the one above, so the loop starts
// one line before the picture's first.
inline int loop_first_line(bool antialias, int start_line) {
    return antialias ? start_line - 1 : start_line;
}

struct Render_Settings {
    int16_t width = 100;   // pixels a line
    int16_t height = 100;  // lines of the whole picture
    int start_line = 0;    // the lines traced into the picture: start_line to end_line - 1
    int end_line = 100;
    bool antialias = false;
    double threshold = 0.3;  // colour distance between neighbours from which both are supersampled
    int16_t quality = 9;
    int threads = 1;                 // render threads (1: the serial loop)
    std::optional<int> resume_line;  // a resumed render goes on from this line

    int loop_first_line() const { return ::loop_first_line(antialias, start_line); }
    // The first line this render traces.
    int first_line() const { return resume_line ? *resume_line : loop_first_line(); }
    // False for the line above the picture that antialiasing traces first.
    bool in_picture(int y) const { return y != start_line - 1; }
};
