#pragma once
// What the picture readers share: a cursor over the bytes of a picture file. Every read says whether the
// bytes were there, so a reader can never step past the end.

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

// The whole file, read as raw bytes; nothing when it cannot be opened.
std::optional<std::vector<uint8_t>> read_picture_file(const std::string& file_name);

// Gives the three planes `pixels` bytes each, all 0, or ends the run with the
// message (status 1) when the memory is not there.
void allocate_planes(Image& image, size_t pixels, const std::string& message);
