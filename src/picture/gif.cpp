// The first picture of a GIF file, decoded through its global colour map.
// Local colour maps and interlacing are not looked at: an interlaced picture's
// lines are stored in the order the file gives them.
#include <array>
#include <new>

#include "core/error.h"
#include "picture/image.h"
#include "picture/picture_input.h"
#include "picture/picture_readers.h"

namespace {

constexpr int MAX_CODES = 4096;  // 12-bit codes at most
constexpr size_t MIN_LINE_BUFFER = 2049;
const char* const PREMATURE_END = "Premature end of file reading GIF image\n";

struct Rgb {
    uint16_t red = 0, green = 0, blue = 0;
};

uint8_t next_byte(Byte_Source& in) {
    uint8_t byte;
    if (!in.get(byte)) throw Fatal_Error(Fatal_Kind::FAILURE, PREMATURE_END);
    return byte;
}

// Lines of colour indices into the Image, the first line of the file at the
// top (row height - 1). Lines past the last row are dropped; indices past the
// colour map give black.
class Line_Store {
  public:
    Line_Store(Image& image, const std::vector<Rgb>& colours, std::vector<uint8_t>& line)
        : image_(image),
          colours_(colours),
          line_(line),
          row_(static_cast<long>(image.height) - 1) {}

    void emit(uint8_t index) {
        if (image_.width == 0) return;
        line_[filled_++] = index;
        if (filled_ == image_.width) flush();
    }

    // Stores what the buffer holds, a whole line or the start of one.
    void flush() {
        if (filled_ == 0) return;
        if (row_ >= 0) {
            const size_t start = static_cast<size_t>(row_) * image_.width;
            for (size_t i = 0; i < filled_; ++i) {
                const uint8_t v = line_[i];
                const Rgb colour = v < colours_.size() ? colours_[v] : Rgb{};
                image_.red_plane[start + i] = static_cast<uint8_t>(colour.red);
                image_.green_plane[start + i] = static_cast<uint8_t>(colour.green);
                image_.blue_plane[start + i] = static_cast<uint8_t>(colour.blue);
            }
            --row_;
        }
        filled_ = 0;
    }

  private:
    Image& image_;
    const std::vector<Rgb>& colours_;
    std::vector<uint8_t>& line_;
    long row_;
    size_t filled_ = 0;
};

// Codes packed least significant bit first into data sub-blocks.
class Code_Reader {
  public:
    explicit Code_Reader(Byte_Source& in) : in_(in) {}

    // The next code of `width` bits, or -1 when a sub-block of length 0
    // ends the data before the end code.
    int read(int width) {
        while (held_bits_ < width) {
            if (block_used_ == block_length_) {
                block_length_ = next_byte(in_);
                block_used_ = 0;
                if (block_length_ == 0) return -1;
                for (size_t i = 0; i < block_length_; ++i) block_[i] = next_byte(in_);
            }
            bits_ |= static_cast<uint32_t>(block_[block_used_++]) << held_bits_;
            held_bits_ += 8;
        }
        const int code = static_cast<int>(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        held_bits_ -= width;
        return code;
    }

  private:
    Byte_Source& in_;
    std::array<uint8_t, 255> block_{};
    size_t block_length_ = 0;
    size_t block_used_ = 0;
    uint32_t bits_ = 0;
    int held_bits_ = 0;
};

void decode_picture(Byte_Source& in, Line_Store& out) {
    const int size = next_byte(in);
    if (size < 2 || size > 9) return;

    const int clear = 1 << size;
    const int end = clear + 1;
    const int first_free = clear + 2;
    int next_free = first_free;
    int code_width = size + 1;
    int code_limit = 1 << code_width;
    int previous_code = 0;
    int previous_first = 0;
    std::array<uint16_t, MAX_CODES> prefix{};
    std::array<uint8_t, MAX_CODES> suffix{};
    std::array<uint8_t, MAX_CODES> stack{};
    size_t stack_size = 0;
    // A corrupt table can chain its prefixes into a loop; a full stack ends the string.
    auto push = [&](int index) {
        if (stack_size < stack.size()) stack[stack_size++] = static_cast<uint8_t>(index);
    };

    Code_Reader codes(in);
    for (;;) {
        const int c = codes.read(code_width);
        if (c < 0 || c == end) break;
        if (c == clear) {
            code_width = size + 1;
            next_free = first_free;
            code_limit = 1 << code_width;
            int first;
            do first = codes.read(code_width);
            while (first == clear);
            if (first < 0 || first == end) break;
            if (first >= next_free) first = 0;
            previous_code = previous_first = first;
            out.emit(static_cast<uint8_t>(first));
            continue;
        }
        int code = c;
        if (code >= next_free) {
            push(previous_first);
            code = previous_code;
        }
        while (code >= first_free && stack_size < stack.size()) {
            push(suffix[code]);
            code = prefix[code];
        }
        push(code);
        if (next_free < code_limit) {
            suffix[next_free] = static_cast<uint8_t>(code);
            previous_first = code;
            prefix[next_free] = static_cast<uint16_t>(previous_code);
            ++next_free;
            previous_code = c;
        }
        if (next_free >= code_limit && code_width < 12) {
            code_limit *= 2;
            ++code_width;
        }
        while (stack_size > 0) out.emit(stack[--stack_size]);
    }
    out.flush();
}

void skip_extension(Byte_Source& in) {
    next_byte(in);  // label
    for (;;) {
        const uint8_t count = next_byte(in);
        if (count == 0) return;
        if (!in.skip(count)) throw Fatal_Error(Fatal_Kind::FAILURE, PREMATURE_END);
    }
}

uint16_t word_at(const std::array<uint8_t, 9>& bytes, size_t i) {
    return static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
}

void read_image(Byte_Source& in, Image& image, const std::vector<Rgb>& colours,
                std::vector<uint8_t>& line) {
    std::array<uint8_t, 9> descriptor;
    if (!in.read(descriptor)) throw Fatal_Error(Fatal_Kind::FAILURE, PREMATURE_END);
    image.width = word_at(descriptor, 4);
    image.height = word_at(descriptor, 6);
    image.width_real = image.width;
    image.height_real = image.height;
    const size_t pixels = static_cast<size_t>(image.width) * image.height;
    if (pixels > static_cast<size_t>(IMAGE_MAX_PIXELS))
        throw Fatal_Error(Fatal_Kind::FAILURE, "\nBitmap File TOO BIG!!\n");
    allocate_planes(image, pixels, "Cannot allocate memory for picture\n");

    // The buffer holds one whole line, however wide the picture.
    if (line.size() < image.width) {
        try {
            line.assign(image.width, 0);
        } catch (const std::bad_alloc&) {
            throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot allocate space for gif decoder line\n");
        }
    }
    Line_Store store(image, colours, line);
    decode_picture(in, store);
}

}  // namespace

void read_gif_picture(Image& image, std::span<const uint8_t> bytes, const std::string& file_name) {
    Byte_Source in(bytes);
    std::vector<uint8_t> line(MIN_LINE_BUFFER, 0);

    std::array<uint8_t, 13> head;
    if (!in.read(head)) throw Fatal_Error(Fatal_Kind::FAILURE, PREMATURE_END);
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (head[0] != 'G' || head[1] != 'I' || head[2] != 'F' || !digit(head[3]) || !digit(head[4]) ||
        head[5] < 65 || head[5] > 122)
        throw Fatal_Error(Fatal_Kind::FAILURE,
                          format_message("Invalid GIF file format: %s\n", file_name.c_str()));

    const uint8_t flags = head[10];
    std::vector<Rgb> colours(size_t{1} << ((flags & 7) + 1));
    if ((flags & 0x80) == 0)
        throw Fatal_Error(Fatal_Kind::FAILURE,
                          format_message("Invalid GIF file format: %s\n", file_name.c_str()));
    for (Rgb& colour : colours) {
        colour.red = next_byte(in);
        colour.green = next_byte(in);
        colour.blue = next_byte(in);
    }

    // Blocks up to the first image; the end byte, or a byte that starts no
    // block, ends the file quietly (and leaves the Image without pixels).
    for (;;) {
        const uint8_t kind = next_byte(in);
        if (kind == 0x21) {
            skip_extension(in);
        } else if (kind == 0x2C) {
            read_image(in, image, colours, line);
            return;
        } else {
            return;
        }
    }
}

void read_gif_picture(Image& image, const std::string& file_name) {
    std::optional<std::vector<uint8_t>> bytes = read_picture_file(file_name, GIF_FILE_MOST);
    if (!bytes)
        throw Fatal_Error(Fatal_Kind::FAILURE,
                          format_message("Cannot open GIF file %s\n", file_name.c_str()));
    read_gif_picture(image, *bytes, file_name);
}
