#include "driver/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "core/error.h"
#include "driver/options.h"

namespace {

void put16(std::vector<uint8_t>& bytes, int16_t value) {
    auto v = static_cast<uint16_t>(value);
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
}

[[noreturn]] void write_failed(Output_File& output, const Options& options) {
    if (output.file) std::fclose(output.file);
    output.file = nullptr;
    cut_to_whole_lines(output, options);
    throw Fatal_Error(Fatal_Kind::CLOSE_DOWN, "Cannot write output file\n");
}

void put(Output_File& output, const Options& options, const std::vector<uint8_t>& bytes) {
    if (!output.file || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), output.file) != bytes.size())
        write_failed(output, options);
}

// The size of the header and of a line of a Targa or dump picture.
long header_bytes(const Options& options) { return options.has(TARGA_FILE) ? 18 : 4; }
long line_bytes(const Options& options, int width) {
    const long w = width > 0 ? width : 0;
    return options.has(TARGA_FILE) ? 3 * w : 2 + 3 * w;
}

// The PNG goes into the open file; a picture without pixels cannot be one.
void start_png(Output_File& output, const Options& options, int16_t width, int16_t height) {
    if (!output.file) return;
    try {
        output.png = std::make_unique<Png_Output>(output.file, width, height,
                                                  options.output_buffer_size == 0);
    } catch (const std::invalid_argument&) {
        std::fclose(output.file);
        output.file = nullptr;
        std::remove(options.output_file_name.c_str());
        throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot open output file\n");
    }
}

}  // namespace

uint8_t colour_byte(double channel) {
    const double scaled = channel * 255.0;
    // Clipped channels give 0..255; anything else must not reach an
    // out-of-range conversion. floor(scaled) lies in the 32-bit range
    // exactly when scaled lies in [-2^31, 2^31).
    if (!(scaled >= -2147483648.0 && scaled < 2147483648.0)) return 0;
    // The floor without a call: the conversion cuts toward zero, which is
    // one too high below zero.
    auto whole = static_cast<int64_t>(scaled);
    if (static_cast<double>(whole) > scaled) --whole;
    return static_cast<uint8_t>(static_cast<uint32_t>(whole) & 0xFFu);
}

void write_header(Output_File& output, const Options& options, int16_t screen_width,
                  int16_t screen_height) {
    output.width = screen_width;
    if (options.has(PNG_FILE)) {
        start_png(output, options, screen_width, screen_height);
        return;
    }
    std::vector<uint8_t> bytes;
    if (options.has(TARGA_FILE)) {
        bytes = {0, 0, 2, 0, 0, 0, 0, 0};
        put16(bytes, 0);
        put16(bytes, options.start_line);
        put16(bytes, screen_width);
        put16(bytes, screen_height);
        bytes.push_back(24);
        bytes.push_back(0x20);
    } else {
        put16(bytes, screen_width);
        put16(bytes, screen_height);
    }
    put(output, options, bytes);
}

void write_line(Output_File& output, const Options& options, const Colour* line,
                int16_t screen_width, int16_t line_number) {
    if (!output.file) return;
    if (options.has(PNG_FILE)) {
        if (output.png) {
            output.png->write_row(line, line_number);
            if (output.png->failed())
                throw Fatal_Error(Fatal_Kind::CLOSE_DOWN, "Cannot write output file\n");
        }
        return;
    }
    const size_t width = screen_width > 0 ? static_cast<size_t>(screen_width) : 0;
    // Sized once, filled in place.
    std::vector<uint8_t> bytes;
    if (options.has(TARGA_FILE)) {
        bytes.resize(width * 3);
        uint8_t* out = bytes.data();
        for (size_t i = 0; i < width; ++i, out += 3) {
            out[0] = colour_byte(line[i].blue);
            out[1] = colour_byte(line[i].green);
            out[2] = colour_byte(line[i].red);
        }
    } else {
        bytes.resize(2 + width * 3);
        const auto number = static_cast<uint16_t>(line_number);
        bytes[0] = static_cast<uint8_t>(number & 0xFF);
        bytes[1] = static_cast<uint8_t>(number >> 8);
        uint8_t* red = bytes.data() + 2;
        uint8_t* green = red + width;
        uint8_t* blue = green + width;
        for (size_t i = 0; i < width; ++i) {
            red[i] = colour_byte(line[i].red);
            green[i] = colour_byte(line[i].green);
            blue[i] = colour_byte(line[i].blue);
        }
    }
    put(output, options, bytes);

    if (options.output_buffer_size == 0) {
        // Every finished line goes to disk before the next is traced.
        // (fclose and fopen rather than freopen, whose failure leaves a dead
        // stream that can never be given back.)
        const bool closed = std::fclose(output.file) == 0;
        output.file = nullptr;
        if (!closed) write_failed(output, options);
        output.file = std::fopen(options.output_file_name.c_str(), "ab");
        // The stream is gone when the reopen fails: rather than trace on into
        // nowhere, end the run as when the file could not be opened.
        if (!output.file) throw Fatal_Error(Fatal_Kind::CLOSE_DOWN, "Cannot open output file\n");
        // The stream only ever takes whole lines, each closed at once: without
        // a buffer of its own a line is one write, and no buffer is set up
        // (nor the file asked for its block size) for every line.
        std::setvbuf(output.file, nullptr, _IONBF, 0);
    }
}

bool close_output(Output_File& output) {
    bool written = true;
    if (output.png) {
        output.png->finish();
        written = !output.png->failed();
    }
    output.png.reset();
    if (output.file) written = std::fclose(output.file) == 0 && written;
    output.file = nullptr;
    return written;
}

void cut_to_whole_lines(const Output_File& output, const Options& options) {
    if (options.has(PNG_FILE) || output.width <= 0) return;
    struct stat s {};
    const char* name = options.output_file_name.c_str();
    if (::stat(name, &s) != 0 || !S_ISREG(s.st_mode)) return;
    const long header = header_bytes(options), line = line_bytes(options, output.width);
    const long size = static_cast<long>(s.st_size);
    const long whole = size < header ? size : header + (size - header) / line * line;
    if (whole != size) (void)::truncate(name, whole);
}

void discard_png_without_rows(Output_File& output, const std::string& file_name) {
    if (!output.png || output.png->rows_traced() > 0) return;
    output.png.reset();
    if (output.file) std::fclose(output.file);
    output.file = nullptr;
    std::remove(file_name.c_str());
}
