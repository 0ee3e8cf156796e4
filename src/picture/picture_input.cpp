#include "picture/picture_input.h"

#include <array>
#include <cstdio>
#include <new>

#include "core/error.h"
#include "picture/image.h"

std::optional<std::vector<uint8_t>> read_picture_file(const std::string& file_name) {
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::vector<uint8_t> bytes;
    std::array<uint8_t, 4096> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    std::fclose(file);
    return bytes;
}

void allocate_planes(Image& image, size_t pixels, const std::string& message) {
    try {
        image.red_plane.assign(pixels, 0);
        image.green_plane.assign(pixels, 0);
        image.blue_plane.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        throw Fatal_Error(Fatal_Kind::FAILURE, message);
    }
}
