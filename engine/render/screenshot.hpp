// Screenshots: a rectangle of the screenshot canvas read back, colour keyed,
// encoded as PNG and written below the write directory.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct RenderContext;

struct ScreenshotKey {
    double r = 0, g = 0, b = 0;  // clamped to 0-255
    double a = 255;              // at most 255; below 1 it is 0
    double tolerance = -1;       // negative: no pixel is keyed
};

// Gives every pixel whose red, green and blue each lie within +-tolerance of
// the key's the key's alpha (pixels as R, G, B, A bytes).
void screenshot_apply_color_key(uint8_t* rgba, size_t pixel_count, const ScreenshotKey& key);

// Encodes w x h RGBA pixels as an 8-bit RGBA PNG and writes it to
// root/relative_path, creating the missing directories below root and
// replacing an existing file. A path that is absolute, has a ".." segment or
// names no file is refused with a log line and touches nothing.
bool screenshot_save_png(const std::string& root, const char* relative_path, const uint8_t* rgba, int w, int h);

// Reads rect (pixels, already transformed) of the canvas back, applies the
// key and saves the PNG below the file system's write directory. The
// renderer's target is restored afterwards. Failures other than a refused
// path are silent (no file). Render thread only.
bool screenshot_capture(RenderContext* context, SDL_Texture* canvas, const SDL_Rect& rect, const ScreenshotKey& key,
                        const char* path);
