/*
 * Loads a regular file into memory up to a byte limit, and sizes a picture's three colour planes,
 * turning a failed allocation there into a Fatal_Error.
 */
#include "picture/picture_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>

#include "core/error.h"
#include "picture/image.h"

std::optional<std::vector<uint8_t>> read_picture_file(const std::string& file_name, size_t most) {
    // Not blocking on a FIFO's open: anything but a regular file is refused.
    const int fd = ::open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat s {};
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    std::array<uint8_t, 4096> chunk;
    while (bytes.size() < most) {
        // Asking for no more than the room left keeps the result within most: with most = 5000, a
        // full first chunk leaves 904 to ask for.
        const ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), most - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    ::close(fd);
    return bytes;
}

void allocate_planes(Image& image, size_t pixels, const std::string& message) {
    try {
        // Replaces whatever the plane held, so pixels a reader never writes are 0.
        image.red_plane.assign(pixels, 0);
        image.green_plane.assign(pixels, 0);
        image.blue_plane.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
        throw Fatal_Error(Fatal_Kind::FAILURE, message);
    }
}
