#include "driver/png_output.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "driver/output_file.h"

namespace {

// libpng reports errors by longjmp; each call into it sits in one of these
// small functions with nothing to unwind between the setjmp and the library.
// A failed write marks the output failed and later rows are dropped; the
// writer of the picture ends the run on it.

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

bool put_chunk(png_structp png, const char* name, const uint8_t* data, size_t size, bool flush) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_chunk(png, reinterpret_cast<png_const_bytep>(name), data, size);
    // (png_write_flush serves the library's own row writer only.)
    if (flush) {
        FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
        if (std::fflush(file) != 0 || std::ferror(file)) return false;
    }
    return true;
}

// Everything deflate makes of the input, appended to out.
bool deflate_all(z_stream& zlib, const std::vector<uint8_t>& input, int flush,
                 std::vector<uint8_t>& out) {
    zlib.next_in = const_cast<Bytef*>(input.data());
    zlib.avail_in = static_cast<uInt>(input.size());
    uint8_t buffer[4096];
    for (;;) {
        zlib.next_out = buffer;
        zlib.avail_out = sizeof buffer;
        const int rc = deflate(&zlib, flush);
        if (rc == Z_STREAM_ERROR) return false;
        out.insert(out.end(), buffer, buffer + (sizeof buffer - zlib.avail_out));
        if (rc == Z_STREAM_END || (zlib.avail_in == 0 && zlib.avail_out != 0)) return true;
    }
}

// Unflushed compressed data is gathered into chunks of about this size.
constexpr size_t IDAT_SIZE = 32768;

}  // namespace

// The image data goes out in IDAT chunks of this writer's own making, so that
// a finished row can reach the file at once (the library's row writer keeps
// its data until a large buffer fills). Rows are stored unfiltered.
struct Png_Output::Impl {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int height = 0;
    bool flush_rows = false;
    int next_row = 0;  // rows 0 .. next_row - 1 are written
    int traced = 0;
    bool failed = false;
    bool finished = false;
    std::vector<uint8_t> row;    // filter byte, then RGB
    std::vector<uint8_t> black;  // a black row, filter byte first
    z_stream zlib{};
    bool zlib_open = false;
    std::vector<uint8_t> pending;  // compressed, not yet in a chunk

    // One row; flush is Z_NO_FLUSH, Z_SYNC_FLUSH (the row goes to the file) or Z_FINISH.
    void put_row(const std::vector<uint8_t>& data, int flush) {
        if (failed) return;
        if (!deflate_all(zlib, data, flush, pending)) {
            failed = true;
            return;
        }
        if (flush == Z_NO_FLUSH && pending.size() < IDAT_SIZE) return;
        if (!pending.empty() &&
            !put_chunk(png, "IDAT", pending.data(), pending.size(), flush != Z_NO_FLUSH))
            failed = true;
        pending.clear();
    }
};

Png_Output::Png_Output(FILE* file, int width, int height, bool flush_rows)
    : impl_(std::make_unique<Impl>()) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("a PNG needs at least one pixel");
    Impl& p = *impl_;
    p.width = width;
    p.height = height;
    p.flush_rows = flush_rows;
    p.row.assign(1 + static_cast<size_t>(width) * 3, 0);
    p.black.assign(1 + static_cast<size_t>(width) * 3, 0);
    p.zlib_open = deflateInit(&p.zlib, Z_DEFAULT_COMPRESSION) == Z_OK;
    p.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
    if (p.png) p.info = png_create_info_struct(p.png);
    if (!p.zlib_open || !p.png || !p.info || !start(p.png, p.info, file, width, height))
        p.failed = true;
}

Png_Output::~Png_Output() {
    if (impl_->zlib_open) deflateEnd(&impl_->zlib);
    if (impl_->png) png_destroy_write_struct(&impl_->png, impl_->info ? &impl_->info : nullptr);
}

void Png_Output::write_row(const Colour* line, int line_number) {
    Impl& p = *impl_;
    if (p.failed || p.finished || line_number < p.next_row || line_number >= p.height) return;
    for (; p.next_row < line_number; ++p.next_row) p.put_row(p.black, Z_NO_FLUSH);
    for (int i = 0; i < p.width; ++i) {
        p.row[1 + 3 * i] = colour_byte(line[i].red);
        p.row[2 + 3 * i] = colour_byte(line[i].green);
        p.row[3 + 3 * i] = colour_byte(line[i].blue);
    }
    p.put_row(p.row, p.flush_rows ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    if (p.failed) return;
    ++p.next_row;
    ++p.traced;
}

void Png_Output::finish() {
    Impl& p = *impl_;
    if (p.finished) return;
    p.finished = true;
    for (; p.next_row < p.height; ++p.next_row) p.put_row(p.black, Z_NO_FLUSH);
    p.put_row({}, Z_FINISH);
    if (!p.failed && !put_chunk(p.png, "IEND", nullptr, 0, true)) p.failed = true;
}

int Png_Output::rows_traced() const { return impl_->traced; }
bool Png_Output::failed() const { return impl_->failed; }
