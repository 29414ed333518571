/*
 * Turns a rectangle of the screenshot canvas into a PNG file: screenshot_capture reads the pixels
 * back, screenshot_apply_color_key rewrites the alpha of pixels near the key colour, and
 * screenshot_save_png encodes them and writes the file below a root directory. Both entry points
 * check the path first, so a refused path is logged even when the rest of the request would fail
 * too.
 */
#include "engine/render/screenshot.hpp"

#include <lodepng.h>
#include <physfs.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/files/direct_write.hpp"
#include "engine/logging/log.hpp"
#include "engine/files/path_rules.hpp"
#include "engine/render/render_context.hpp"

namespace {

// Far beyond any canvas; keeps a bad record from asking for gigabytes.
constexpr int kMaxScreenshotSide = 16384;

// A null path is refused as well and logged as an empty string.
bool path_allowed(const char* path) {
    if (path && !confined_path_components(path).empty()) return true;
    engine_log_warn("Render",
                    "Screenshot path '%s' refused: it must be a relative file path that stays inside the write "
                    "directory.",
                    path ? path : "");
    return false;
}

}  // namespace

void screenshot_apply_color_key(uint8_t* rgba, size_t pixel_count, const ScreenshotKey& key) {
    // NaN and infinities compare as 0; a key red of 300 compares as 255.
    auto channel = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 255.0) : 0.0; };
    double kr = channel(key.r), kg = channel(key.g), kb = channel(key.b);
    uint8_t alpha = 0;
    // Alpha is truncated: 0.5 and NaN give 0, 128.9 gives 128.
    if (std::isnan(key.a) || key.a < 1) alpha = 0;
    else if (key.a >= 255) alpha = 255;
    else alpha = static_cast<uint8_t>(key.a);
    double tolerance = key.tolerance;
    // The negated comparison makes a NaN tolerance key no pixel, like a negative one.
    if (!(tolerance >= 0)) return;
    for (size_t i = 0; i < pixel_count; i++) {
        uint8_t* p = rgba + i * 4;
        // Channels are compared separately: with key 10,10,10 and tolerance 5, pixel 15,5,12 is
        // keyed but 16,10,10 is not.
        if (std::fabs(p[0] - kr) <= tolerance && std::fabs(p[1] - kg) <= tolerance &&
            std::fabs(p[2] - kb) <= tolerance) {
            p[3] = alpha;
        }
    }
}

bool screenshot_save_png(const std::string& root, const char* relative_path, const uint8_t* rgba, int w, int h) {
    if (!path_allowed(relative_path)) return false;
    if (root.empty() || w <= 0 || h <= 0) return false;
    // Always RGBA at 8 bits, whatever the pixels would let the encoder shrink to.
    lodepng::State state;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    std::vector<unsigned char> png;
    unsigned error = lodepng::encode(png, rgba, static_cast<unsigned>(w), static_cast<unsigned>(h), state);
    if (error) return false;
    return write_file_below(root, relative_path,
                            std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), false);
}

bool screenshot_capture(RenderContext* context, SDL_Texture* canvas, const SDL_Rect& rect, const ScreenshotKey& key,
                        const char* path) {
    if (!canvas || !path_allowed(path)) return false;
    if (rect.w <= 0 || rect.h <= 0 || rect.w > kMaxScreenshotSide || rect.h > kMaxScreenshotSide) return false;
    // A root set on the context wins; otherwise PhysicsFS's write directory, which is null when
    // none is set, so no file is written.
    const char* write_dir = !context->screenshot_root.empty() ? context->screenshot_root.c_str()
                            : PHYSFS_isInit()                  ? PHYSFS_getWriteDir()
                                                               : nullptr;
    if (!write_dir) return false;

    // Zeroed: a rectangle reaching past the canvas leaves transparent pixels.
    std::vector<uint8_t> pixels(static_cast<size_t>(rect.w) * static_cast<size_t>(rect.h) * 4, 0);
    SDL_Renderer* renderer = context->renderer;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    bool read = SDL_SetRenderTarget(renderer, canvas) == 0 &&
                SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_RGBA32, pixels.data(), rect.w * 4) == 0;
    // The previous target comes back even after a failed set or read, so later draws land where
    // they did before.
    SDL_SetRenderTarget(renderer, previous);
    if (!read) return false;

    screenshot_apply_color_key(pixels.data(), static_cast<size_t>(rect.w) * static_cast<size_t>(rect.h), key);
    return screenshot_save_png(write_dir, path, pixels.data(), rect.w, rect.h);
}
