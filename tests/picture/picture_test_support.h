#pragma once
// What the picture reader tests share: the fixtures, outside decoders run as
// judges, and checks of the planes and of the messages that end the run.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "driver/fatal_policy.h"
#include "picture/image.h"
#include "support/run_trace.h"

namespace picture_test {

using Bytes = std::vector<uint8_t>;

inline std::string fixture_path(const std::string& name) {
    return std::string(TRACE_SOURCE_DIR) + "/tests/picture/fixtures/" + name;
}

inline Bytes fixture(const std::string& name) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture as the outside tools see it: lines from the top, r g b per pixel.
struct Rgb_Picture {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

// Reads a binary P6 picture with maxval 255, as netpbm writes it.
inline bool parse_ppm(const std::string& text, Rgb_Picture& picture) {
    std::istringstream in(text);
    std::string magic;
    int maxval = 0;
    in >> magic >> picture.width >> picture.height >> maxval;
    if (magic != "P6" || maxval != 255) return false;
    in.get();
    const size_t size = static_cast<size_t>(picture.width) * picture.height * 3;
    picture.rgb.resize(size);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

inline bool have_tool(const std::string& tool) {
    Sandbox box;
    return run_shell(box, "command -v " + tool + " >/dev/null 2>&1") == 0;
}

// Runs `tool FILE` on the bytes and parses the P6 picture it prints.
inline bool decode_with(const std::string& tool, const Bytes& bytes, Rgb_Picture& picture) {
    Sandbox box;
    box.write("in", std::string(bytes.begin(), bytes.end()));
    std::string out;
    if (run_shell(box, tool + " in 2>/dev/null", &out) != 0) return false;
    return parse_ppm(out, picture);
}

// The colour of the pixel in column c of picture line y (counted from the
// top), which the Image keeps in row height - 1 - y.
inline std::vector<int> pixel(const Image& image, int c, int y) {
    const size_t i = static_cast<size_t>(image.height - 1 - y) * image.width + c;
    return {image.red_plane.at(i), image.green_plane.at(i), image.blue_plane.at(i)};
}

// The Image equals the outside picture, line `line_of[y]` of the Image
// against line y of the picture (identity when line_of is empty).
inline void expect_same_picture(const Image& image, const Rgb_Picture& picture,
                                const std::vector<int>& line_of = {}) {
    ASSERT_EQ(image.width, picture.width);
    ASSERT_EQ(image.height, picture.height);
    EXPECT_EQ(image.width_real, picture.width);
    EXPECT_EQ(image.height_real, picture.height);
    const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
    ASSERT_EQ(image.red_plane.size(), pixels);
    ASSERT_EQ(image.green_plane.size(), pixels);
    ASSERT_EQ(image.blue_plane.size(), pixels);
    int differences = 0;
    for (int y = 0; y < picture.height; ++y) {
        const int line = line_of.empty() ? y : line_of[y];
        for (int c = 0; c < picture.width; ++c) {
            const uint8_t* want = &picture.rgb[(static_cast<size_t>(y) * picture.width + c) * 3];
            const std::vector<int> got = pixel(image, c, line);
            if (got != std::vector<int>{want[0], want[1], want[2]} && ++differences <= 5)
                ADD_FAILURE() << "pixel " << c << " of line " << y << ": got " << got[0] << " "
                              << got[1] << " " << got[2] << ", want " << int{want[0]} << " "
                              << int{want[1]} << " " << int{want[2]};
        }
    }
    EXPECT_EQ(differences, 0);
}

// The call ends the run with status 1 and exactly this message.
inline void expect_exit(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no Fatal_Error, expected " << testing::PrintToString(message);
    } catch (const Fatal_Error& e) {
        EXPECT_EQ(fatal_policy(e.kind).status, 1);
        EXPECT_EQ(e.message, message);
        EXPECT_EQ(fatal_policy(e.kind).stream, Fatal_Policy::STDOUT);
        EXPECT_FALSE(fatal_policy(e.kind).close_down);
    }
}

// Reads every prefix and every byte-flipped copy of a good file: each must
// either read or end with status 1 and one of the reader's own messages.
inline void expect_safe_on_damage(const Bytes& good, const std::function<void(const Bytes&)>& read,
                                  const std::vector<std::string>& messages) {
    auto attempt = [&](const Bytes& bytes, const std::string& what) {
        try {
            read(bytes);
        } catch (const Fatal_Error& e) {
            EXPECT_EQ(fatal_policy(e.kind).status, 1) << what;
            bool known = false;
            for (const std::string& m : messages) known = known || e.message == m;
            EXPECT_TRUE(known) << what << ": " << testing::PrintToString(e.message);
        }
    };
    for (size_t n = 0; n < good.size(); ++n)
        attempt(Bytes(good.begin(), good.begin() + n), "cut at " + std::to_string(n));
    for (size_t i = 0; i < good.size(); ++i) {
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            Bytes damaged = good;
            damaged[i] ^= mask;
            attempt(damaged, "byte " + std::to_string(i) + " ^ " + std::to_string(mask));
        }
    }
}

}  // namespace picture_test
