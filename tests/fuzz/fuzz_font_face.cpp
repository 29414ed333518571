// libFuzzer target: any bytes as a font file, through everything a label
// does with its font (open, map, measure, kern, rasterise).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/render/font_face.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FontFaceMetrics metrics;
    std::string why;
    FontFacePtr face = font_face_open(data, size, &metrics, &why);
    if (!face) return 0;
    const double scale = 22.0 / (metrics.ascent - metrics.descent);
    uint32_t previous = 0;
    for (uint32_t c : {0x20u, 0x41u, 0x56u, 0x61u, 0x7Au, 0xE9u, 0x20ACu, 0xFFFDu, 0x1F600u}) {
        uint32_t index = font_face_glyph_index(face.get(), c);
        font_face_advance(face.get(), index);
        font_face_kerning(face.get(), previous, index);
        GlyphRaster raster;
        font_face_rasterise(face.get(), index, scale, 1022, 1022, &raster, &why);
        previous = index;
    }
    return 0;
}
