#pragma once
// Reads a PNG back with libpng's own reader, as RGB rows, for tests of what
// the PNG writer made.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct Read_Png {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // height rows of width RGB triples

    const uint8_t* pixel(int x, int y) const {
        return &rgb[(static_cast<size_t>(y) * width + x) * 3];
    }
    bool row_is_black(int y) const {
        for (int i = 0; i < width * 3; ++i)
            if (rgb[static_cast<size_t>(y) * width * 3 + i] != 0) return false;
        return true;
    }
};

inline Read_Png read_png(const std::string& path) {
    Read_Png result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
    image.format = PNG_FORMAT_RGB;
    result.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return result;
    }
    result.ok = true;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    return result;
}

// The pixels of a Targa file this program wrote (18-byte header, BGR rows from
// the top), as RGB rows: the rows present, nothing for the missing ones.
inline std::vector<uint8_t> targa_rgb(const std::string& bytes) {
    std::vector<uint8_t> rgb;
    for (size_t i = 18; i + 2 < bytes.size(); i += 3) {
        rgb.push_back(static_cast<uint8_t>(bytes[i + 2]));
        rgb.push_back(static_cast<uint8_t>(bytes[i + 1]));
        rgb.push_back(static_cast<uint8_t>(bytes[i]));
    }
    return rgb;
}
