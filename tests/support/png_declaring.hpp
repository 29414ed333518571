// A few hundred bytes of PNG whose header declares any size: a valid 1 x 1
// image with the IHDR width and height rewritten (and its CRC fixed), so
// that a reader trusting the header would try to hold w x h pixels. It is
// 8-bit grey: one byte a pixel passes stb_image's own header check up to
// 2^30 bytes, while decoding to 4 bytes a pixel takes four times that.
#pragma once

#include <lodepng.h>

#include <cstdint>
#include <string>
#include <vector>

inline std::string png_declaring(uint32_t w, uint32_t h) {
    std::vector<unsigned char> png;
    const unsigned char pixel[1] = {200};
    if (lodepng::encode(png, pixel, 1, 1, LCT_GREY, 8) != 0 || png.size() < 33) return std::string();
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4), ...
    auto put_be32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) png[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    };
    put_be32(16, w);
    put_be32(20, h);
    // The CRC covers the chunk type and its 13 data bytes.
    put_be32(29, lodepng_crc32(png.data() + 12, 17));
    return std::string(png.begin(), png.end());
}
