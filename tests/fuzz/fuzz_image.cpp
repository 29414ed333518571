// libFuzzer target: any bytes as an image file, through the engine's
// decoding (header and size budget first, then the pixels) and the words
// chosen for a refusal. The decoder's implementation is compiled into the
// target, so the sanitizers see inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <stb_image.h>

#include "engine/render/image_failure.hpp"
#include "engine/render/image_file.hpp"

namespace {

// The engine accepts images up to its byte budget (16384 x 16384), and a
// few bytes of header can declare that much; decoding such a declaration
// needs gigabytes, which says nothing about the decoder's safety and would
// only stop the fuzzer. Those inputs are checked up to the size refusal.
constexpr long long kFuzzPixelLimit = 1 << 22;

bool declares_huge_image(const uint8_t* data, size_t size) {
    int w = 0, h = 0, channels = 0;
    if (size > 0x7FFFFFFF || !stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &channels)) return false;
    return static_cast<long long>(w) * h > kFuzzPixelLimit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    std::string refusal;
    if (image_decode_failure_text(bytes, "IEN").empty()) std::abort();
    if (declares_huge_image(data, size)) return 0;
    if (decode_image_argb(bytes, "fuzz.png", &pixels, &w, &h, &refusal)) {
        // A decoded image has exactly the pixels its size says.
        if (w <= 0 || h <= 0 || pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) std::abort();
    }
    return 0;
}
