#pragma once
// Readers of the pictures of image maps. Each fills the Image or ends the run
// (Run_Exit with the reader's message and status 1).

#include <string>

struct Image;

void read_gif_picture(Image& image, const std::string& file_name);
void read_iff_picture(Image& image, const std::string& file_name);
void read_raw_picture(Image& image, const std::string& file_name);
