#pragma once
// What the picture readers share: a cursor over the bytes of a picture file. Every read says
// whether the bytes were there, so a reader can never step past the end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class Byte_Source {
  public:
    explicit Byte_Source(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t remaining() const { return bytes_.size() - position_; }

    bool get(uint8_t& byte) {
        if (position_ >= bytes_.size()) return false;
        byte = bytes_[position_++];
        return true;
    }

    // Copies out.size() bytes, or nothing when fewer are left.
    bool read(std::span<uint8_t> out) {
        if (out.size() > remaining()) return false;
        for (size_t i = 0; i < out.size(); ++i) out[i] = bytes_[position_ + i];
        position_ += out.size();
        return true;
    }

    // Skips n bytes; when fewer are left it goes to the end and says so.
    bool skip(uint64_t n) {
        if (n > remaining()) {
            position_ = bytes_.size();
            return false;
        }
        position_ += static_cast<size_t>(n);
        return true;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
};

struct Image;

// The file's bytes, at most `most` of them (the largest picture the reader
// takes: past it the reader meets its end early and says so); nothing when
// it cannot be opened or is not a regular file (a FIFO, a device, a folder).
std::optional<std::vector<uint8_t>> read_picture_file(const std::string& file_name, size_t most);

// The largest files of each format: a dump picture of IMAGE_MAX_PIXELS pixels
// with every line once and the end mark; a GIF or IFF picture of as many
// pixels with its colour tables and room for the chunks and extensions a
// reader passes over.
inline constexpr size_t RAW_FILE_MOST = 4 + 2 * 65535 + 3 * 65535 + 2;
inline constexpr size_t GIF_FILE_MOST = size_t{16} << 20;
inline constexpr size_t IFF_FILE_MOST = size_t{16} << 20;

// Gives the three planes `pixels` bytes each, all 0, or ends the run with the
// message (status 1) when the memory is not there.
void allocate_planes(Image& image, size_t pixels, const std::string& message);
