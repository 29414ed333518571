// What size of texture the renderer can be asked for. Checked before any
// texture is created and before any image is decoded: a renderer asked for
// more either fails after the pixels were made or, for the software
// renderer, crashes inside SDL.
#pragma once

#include <cstdint>
#include <string>

struct RenderContext;

// Why a texture of w x h pixels cannot be made on this renderer, or "" when
// it can: a side beyond the renderer's reported maximum, or more bytes than
// kImageByteBudget (the only bound where the renderer reports none). The
// text gives the reason only; the caller names the texture and its size.
std::string texture_size_refusal(const RenderContext* context, int64_t w, int64_t h);
