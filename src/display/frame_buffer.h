#pragma once
// The board's frame memory: 512 pixels of 32 bits a line, held in host memory.
// Writes that fall outside it are dropped, whatever the address.

#include <cstdint>
#include <vector>

inline constexpr int BOARD_LINE_PIXELS = 512;
inline constexpr uint32_t BOARD_LINE_BYTES = BOARD_LINE_PIXELS * 4;

struct Board_Pixel {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Board_Pixel&) const = default;
};

class Frame_Buffer {
  public:
    explicit Frame_Buffer(int lines)
        : lines_(lines > 0 ? lines : 1), bytes_(BOARD_LINE_BYTES * lines_, 0) {}

    int lines() const { return lines_; }

    // A board bit address; the copy starts at the byte that holds that bit.
    void write(uint32_t bit_address, const uint8_t* data, int count) {
        uint64_t at = bit_address / 8u;
        for (int i = 0; i < count; ++i, ++at)
            if (at < bytes_.size()) bytes_[at] = data[i];
    }

    // A pixel as the display writes it: green, red, blue at 4-byte steps.
    Board_Pixel pixel(int x, int y) const {
        if (x < 0 || x >= BOARD_LINE_PIXELS || y < 0 || y >= lines_) return {};
        size_t at = static_cast<size_t>(y) * BOARD_LINE_BYTES + static_cast<size_t>(x) * 4;
        return {bytes_[at + 1], bytes_[at], bytes_[at + 2]};
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    int lines_;
    std::vector<uint8_t> bytes_;
};
