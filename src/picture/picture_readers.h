#pragma once
// Readers of the pictures of image maps. Each fills the Image or ends the run
// (a Fatal_Error of kind FAILURE with the reader's message).

#include <cstdint>
#include <span>
#include <string>

struct Image;

void read_gif_picture(Image& image, const std::string& file_name);
void read_iff_picture(Image& image, const std::string& file_name);
void read_raw_picture(Image& image, const std::string& file_name);

// The same readers over the bytes of a file already in memory; file_name only
// goes into the messages. The fuzz targets and the tests feed these directly.
void read_gif_picture(Image& image, std::span<const uint8_t> bytes, const std::string& file_name);
void read_iff_picture(Image& image, std::span<const uint8_t> bytes, const std::string& file_name);
void read_raw_picture(Image& image, std::span<const uint8_t> bytes, const std::string& file_name);
