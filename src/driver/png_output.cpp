#include "driver/png_output.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>
#include <vector>

#include "driver/output_file.h"

struct Png_Output::Impl {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int height = 0;
    bool flush_rows = false;
    int next_row = 0;  // rows 0 .. next_row - 1 are in the file
    int traced = 0;
    bool failed = false;
    bool finished = false;
    std::vector<uint8_t> row;    // the row being written, RGB
    std::vector<uint8_t> black;  // a row of black
};

namespace {

// libpng reports errors by longjmp; each call into it sits in one of these
// small functions with nothing to unwind between the setjmp and the library.
// A failed write marks the output failed and later rows are dropped, as
// write errors of the other formats go unnoticed.

void quiet_warning(png_structp, png_const_charp) {}

bool start(png_structp png, png_infop info, FILE* file, int width, int height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool put_row(png_structp png, const uint8_t* row, bool flush) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    if (flush) png_write_flush(png);
    return true;
}

bool end(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

Png_Output::Png_Output(FILE* file, int width, int height, bool flush_rows) : impl_(std::make_unique<Impl>()) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("a PNG needs at least one pixel");
    Impl& p = *impl_;
    p.width = width;
    p.height = height;
    p.flush_rows = flush_rows;
    p.row.assign(static_cast<size_t>(width) * 3, 0);
    p.black.assign(static_cast<size_t>(width) * 3, 0);
    p.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
    if (p.png) p.info = png_create_info_struct(p.png);
    if (!p.png || !p.info || !start(p.png, p.info, file, width, height)) p.failed = true;
}

Png_Output::~Png_Output() {
    if (impl_->png) png_destroy_write_struct(&impl_->png, impl_->info ? &impl_->info : nullptr);
}

void Png_Output::write_row(const Colour* line, int line_number) {
    Impl& p = *impl_;
    if (p.failed || p.finished || line_number < p.next_row || line_number >= p.height) return;
    while (p.next_row < line_number) {
        if (!put_row(p.png, p.black.data(), false)) {
            p.failed = true;
            return;
        }
        ++p.next_row;
    }
    for (int i = 0; i < p.width; ++i) {
        p.row[3 * i] = colour_byte(line[i].red);
        p.row[3 * i + 1] = colour_byte(line[i].green);
        p.row[3 * i + 2] = colour_byte(line[i].blue);
    }
    if (!put_row(p.png, p.row.data(), p.flush_rows)) {
        p.failed = true;
        return;
    }
    ++p.next_row;
    ++p.traced;
}

void Png_Output::finish() {
    Impl& p = *impl_;
    if (p.finished) return;
    p.finished = true;
    if (p.failed) return;
    for (; p.next_row < p.height; ++p.next_row) {
        if (!put_row(p.png, p.black.data(), false)) {
            p.failed = true;
            return;
        }
    }
    if (!end(p.png, p.info)) p.failed = true;
}

int Png_Output::rows_traced() const { return impl_->traced; }
bool Png_Output::failed() const { return impl_->failed; }
