#pragma once
// Joins the bands a farm of machines rendered (each with +s and +e) into the
// whole picture: dump files by the line number of every record, Targa files
// by the y origin their header gives the band's first line.

#include <stdexcept>
#include <string>
#include <vector>

// Why the bands cannot be joined; what() is the whole message, one line.
struct Merge_Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads every band, checks that they share one format and one size, that no
// line is in two bands and that together they cover every line of the
// picture, then writes the picture to out_name, one line at a time (a PNG
// when the name ends in ".png", else the bands' format). Throws Merge_Error
// (and leaves nothing under out_name) when they do not, or when a band
// cannot be read or the picture cannot be written.
void merge_bands(const std::string& out_name, const std::vector<std::string>& band_names);
