// The renderer's own dump format read back as an image map: a 16-bit width and
// height, then line records (line number, red run, green run, blue run) in any
// order, up to the end of the file.
#include <array>

#include "core/error.h"
#include "picture/image.h"
#include "picture/picture_input.h"
#include "picture/picture_readers.h"

namespace {

// A little-endian 16-bit number; 65535 when the file ends inside it, which
// is also what the bytes FF FF read as, so both mean "no more".
uint16_t read_word(Byte_Source& in) {
    uint8_t low = 0, high = 0;
    if (!in.get(low) || !in.get(high)) return 65535;
    return static_cast<uint16_t>(low | (high << 8));
}

}  // namespace

void read_raw_picture(Image& image, std::span<const uint8_t> bytes, const std::string& file_name) {
    Byte_Source in(bytes);

    uint16_t width = read_word(in);
    if (width == 65535) throw Fatal_Error(Fatal_Kind::FAILURE, "Cannot read size in dump file\n");
    image.width = width;
    image.width_real = width;
    uint16_t height = read_word(in);
    if (height == 65535)
        throw Fatal_Error(Fatal_Kind::FAILURE,
                          format_message("Cannot read size in dump file: %s\n", file_name.c_str()));
    image.height = height;
    image.height_real = height;

    // The Image cannot hold more; the other readers refuse such files alike.
    const size_t pixels = static_cast<size_t>(width) * height;
    if (pixels > static_cast<size_t>(IMAGE_MAX_PIXELS))
        throw Fatal_Error(Fatal_Kind::FAILURE, "\nBitmap File TOO BIG!!\n");
    allocate_planes(image, pixels,
                    format_message("Cannot allocate memory for picture: %s\n", file_name.c_str()));

    const std::array<std::vector<uint8_t>*, 3> planes{&image.red_plane, &image.green_plane,
                                                      &image.blue_plane};
    for (;;) {
        uint16_t line = read_word(in);
        if (line == 65535) break;
        // A line outside the picture is read past, not stored.
        const bool inside = line < height;
        const size_t start = inside ? static_cast<size_t>(height - 1 - line) * width : 0;
        for (std::vector<uint8_t>* plane : planes) {
            for (size_t i = 0; i < width; ++i) {
                uint8_t value;
                if (!in.get(value))
                    throw Fatal_Error(Fatal_Kind::FAILURE,
                                      format_message("Unexpected end of file in raw image: %s\n",
                                                     file_name.c_str()));
                if (inside) (*plane)[start + i] = value;
            }
        }
    }
}

void read_raw_picture(Image& image, const std::string& file_name) {
    std::optional<std::vector<uint8_t>> bytes = read_picture_file(file_name, RAW_FILE_MOST);
    if (!bytes)
        throw Fatal_Error(Fatal_Kind::FAILURE,
                          format_message("Cannot open raw file %s\n", file_name.c_str()));
    read_raw_picture(image, *bytes, file_name);
}
