#pragma once
// The picture as a PNG file: rows go out as the render loop finishes them,
// and finishing fills every row not traced with black, so the file always
// holds the full picture size.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/colour.h"

class Png_Output {
  public:
    // Writes the PNG header into file (which stays the caller's to close).
    // flush_rows: every row reaches the file before the next is traced.
    // Throws std::invalid_argument for a picture without pixels.
    Png_Output(FILE* file, int width, int height, bool flush_rows);
    ~Png_Output();
    Png_Output(const Png_Output&) = delete;
    Png_Output& operator=(const Png_Output&) = delete;

    // Row line_number of the picture; rows above it not yet written become
    // black. Rows outside the picture, or at or above one already written,
    // are ignored.
    void write_row(const Colour* line, int line_number);
    // Black for the rest of the rows, then the end of the file.
    void finish();

    int rows_traced() const;  // rows given to write_row and written
    bool failed() const;      // a write failed; nothing more is written

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
