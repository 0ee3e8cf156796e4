#include "tools/merged_picture.h"

#include <cerrno>
#include <cstring>

#include "driver/png_output.h"
#include "tools/band_merge.h"

// The comparison is case-sensitive, so "a.PNG" is written in the bands' format.
bool png_name(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

Merged_Picture::Merged_Picture(FILE* file, const std::string& name, const Band& first)
    : file_(file), name_(name), format_(first.format), width_(first.width) {
    if (png_name(name)) {
        png_ = std::make_unique<Png_Output>(file, first.width, first.height, false);
        if (png_->failed()) failed();
        colours_.resize(static_cast<size_t>(first.width));
        return;
    }
    // The header of a whole render: a Targa picture starts at line 0.
    std::vector<uint8_t> header = first.header;
    // Bytes 10 and 11 hold the y origin, which in the first band named may be that of a later
    // line.
    if (format_ == Band_Format::TARGA) header[10] = header[11] = 0;
    put(header);
}

Merged_Picture::~Merged_Picture() = default;

void Merged_Picture::put(const std::vector<uint8_t>& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed();
}

void Merged_Picture::failed() const {
    throw Merge_Error("cannot write " + name_ + ": " + std::strerror(errno != 0 ? errno : EIO));
}

void Merged_Picture::write_line(const std::vector<uint8_t>& record) {
    if (!png_) {
        put(record);
        ++next_line_;
        return;
    }
    // A byte b back to a channel whose byte is b again: (b + 0.5) / 255.
    const auto channel = [](uint8_t b) { return (b + 0.5) / 255.0; };
    const size_t w = static_cast<size_t>(width_);
    for (size_t x = 0; x < w; x++) {
        Colour& c = colours_[x];
        // Targa stores blue, green, red for each pixel in turn. A dump record has its number, then
        // a full row per channel: at width 320, the first pixel's bytes are at 2, 322 and 642.
        if (format_ == Band_Format::TARGA) {
            c.blue = channel(record[3 * x]);
            c.green = channel(record[3 * x + 1]);
            c.red = channel(record[3 * x + 2]);
        } else {
            c.red = channel(record[2 + x]);
            c.green = channel(record[2 + w + x]);
            c.blue = channel(record[2 + 2 * w + x]);
        }
    }
    errno = 0;
    png_->write_row(colours_.data(), next_line_++);
    if (png_->failed()) failed();
}

void Merged_Picture::finish() {
    errno = 0;
    if (png_) {
        png_->finish();
        if (png_->failed()) failed();
    }
    // The flush can succeed after an earlier write went wrong; the stream's error flag still
    // tells.
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed();
}
