// Decoding an image file from the virtual file system into the pixel layout
// the script layer's pixel arrays use.
#pragma once

#include <cstdint>
#include <vector>

// Pixels as 0xAARRGGBB, row by row from the top-left, w * h of them. False,
// with the outputs untouched, when the file is missing or cannot be decoded
// (any format stb_image reads: PNG, JPEG, BMP, TGA, GIF's first frame, ...).
bool load_image_argb(const char* virtual_path, std::vector<uint32_t>* pixels, int* w, int* h);
