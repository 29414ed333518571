// Executing a frame of draw records on the render (main) thread: the
// frame-level records, the pass blocks with their targets (the window, a
// named render target, the screenshot canvas), the primitives drawn here
// (solids, borders, lines, letterbox bars) and the canvas state they share.
// Sprites and triangles are drawn by sprite_draw.cpp, labels by
// label_layout.cpp, both through the PassView of the pass they belong to.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

#include "engine/core/command_buffer.hpp"
#include "engine/render/canvas.hpp"
#include "engine/render/draw_commands.hpp"
#include "engine/render/frame_executor.hpp"

struct RenderContext;

// Canvas and pass state of one render context that the context itself does
// not carry. The render thread owns it; the fields marked atomic are also
// read by the simulation thread.
struct RenderPassState {
    SDL_Renderer* renderer = nullptr;  // the renderer the state was made for

    // HD settings, read from the game's metadata when the context is set up.
    bool hd = false;
    bool allscreen = false;
    int allscreen_max_scale = 100;

    // The renderer's logical size (the logical canvas without HD, the output
    // in pixels with HD).
    std::atomic<int> output_w{1280};
    std::atomic<int> output_h{720};

    // The last grid origin record: where the script layer's origin lies on
    // the canvas (truncated); grid_known stays 0 until the first one.
    std::atomic<int> grid_x{0};
    std::atomic<int> grid_y{0};
    std::atomic<int> grid_known{0};
    std::atomic<int> centred_grid{0};

    // The current pass's origin in canvas units (y down).
    int pass_x = 0;
    int pass_y = 0;

    // Set before the newest frame runs; cleared when a window pass clears.
    bool window_not_cleared = false;
    uint8_t background[3] = {0, 0, 0};

    // Made at the first screenshot frame at the logical size; never resized.
    SDL_Texture* screenshot_canvas = nullptr;

    int mouse_grab_log_counter = 0;
};

// The state of a context, made on first use. A state made for another
// renderer (a context created where an old one was freed) starts afresh.
// Any thread; the pointer stays valid for the rest of the process.
RenderPassState* render_pass_state(RenderContext* context);

// How one pass draws: its transform and whether it is skipped.
struct PassView {
    CanvasTransform transform;
    bool skipped = false;
};

// Executes one frame from its first record. catch_up: the frame is late and
// a newer one follows, so nothing of it reaches the window and transient
// render targets are not drawn. replay: the frame was executed before, so
// every record with an effect outside the picture is left out. False when a
// record could not be read; what was drawn up to it stays, and the frame's
// buffer is left untouched.
bool render_pass_execute_frame(RenderContext* context, const CommandBuffer* frame, bool catch_up, bool replay);

// The primitives drawn directly by the pass (render thread, inside a pass).
void render_pass_draw_rect(RenderContext* context, const PassView& view, const DrawSolid& solid, bool border);
void render_pass_draw_line(RenderContext* context, const PassView& view, const DrawLine& line);

// Sprites and triangles (sprite_draw.cpp).
void sprite_draw(RenderContext* context, const PassView& view, const DrawSprite& sprite);
void triangle_draw(RenderContext* context, const PassView& view, const DrawTriangle& triangle);

