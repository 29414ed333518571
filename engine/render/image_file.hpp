// Decoding an image file from the virtual file system into the pixel layout
// the script layer's pixel arrays use, and the limits every decoded image
// and texture is held to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The most bytes one decoded image or texture may take at 4 bytes a pixel:
// 1 GiB, a 16384 x 16384 image. A file can declare far more in a few bytes
// of header (a 20000 x 20000 PNG of one colour is tiny), and the software
// renderer crashes inside SDL on textures above 2 GiB, so anything beyond
// this is refused before it is decoded or created.
constexpr int64_t kImageByteBudget = int64_t{1} << 30;

// True when w x h pixels at 4 bytes each fit the budget (and both are positive).
bool image_size_within_budget(int64_t w, int64_t h);

// The "can't read" text for an image file that declares w x h pixels,
// beyond the budget.
std::string image_too_large_text(const char* virtual_path, int w, int h);

// The size an image file declares in its header, read without decoding the
// pixels. False when the file is missing or no known image format.
bool image_file_header_size(const char* virtual_path, int* w, int* h);

// Pixels as 0xAARRGGBB, row by row from the top-left, w * h of them. False,
// with the outputs untouched, when the file is missing, cannot be decoded
// (any format stb_image reads: PNG, JPEG, BMP, TGA, GIF's first frame, ...)
// or declares a size beyond the budget; then *refusal, when given, receives
// a "can't read" text for a file that exists but is too large to hold or
// that its header names as an image the decoder cannot finish (saying why
// in words: a PNG cut short, damaged compressed data, ...).
bool load_image_argb(const char* virtual_path, std::vector<uint32_t>* pixels, int* w, int* h,
                     std::string* refusal = nullptr);

// The "can't read" text for a file whose header image_file_header_size
// could not read: why it is no image the engine can decode, or why it
// could not be read at all.
std::string image_file_refusal(const char* virtual_path);

// The same from the file's bytes in memory; name is only for the texts.
bool decode_image_argb(std::string_view bytes, const char* name, std::vector<uint32_t>* pixels, int* w, int* h,
                       std::string* refusal = nullptr);
