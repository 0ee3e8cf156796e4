#pragma once
// The joined picture as it goes out, a line at a time: in the bands' own
// format, or as a PNG when the target's name ends in ".png" (the pixels of
// the Targa or dump picture it would otherwise be).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "tools/band_file.h"

class Png_Output;

class Merged_Picture {
  public:
    // Writes the header of a whole picture of first's format and size.
    Merged_Picture(FILE* file, const std::string& name, const Band& first);
    ~Merged_Picture();
    Merged_Picture(const Merged_Picture&) = delete;
    Merged_Picture& operator=(const Merged_Picture&) = delete;

    // The next line, as a band's record holds it.
    void write_line(const std::vector<uint8_t>& record);
    // The end of the picture; Merge_Error when any write failed.
    void finish();

  private:
    void put(const std::vector<uint8_t>& bytes);
    [[noreturn]] void failed() const;

    FILE* file_;
    std::string name_;
    Band_Format format_;
    int width_;
    int next_line_ = 0;
    std::unique_ptr<Png_Output> png_;
    std::vector<Colour> colours_;
};

// Whether a picture of this name is written as a PNG.
bool png_name(const std::string& name);
