// The single render state record, created at boot. The main thread renders
// from it; the simulation thread fills the frames it reads.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "engine/core/command_buffer.hpp"
#include "engine/core/rate_counter.hpp"

struct TextureTable;  // engine/render/texture_table.hpp
struct CursorCache;   // engine/render/texture_table.hpp
struct FontTable;     // engine/render/font_table.hpp

struct RenderContext {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    uint32_t window_id = 0;

    int logical_w = 1280;
    int logical_h = 720;
    bool landscape = true;
    int window_w = 0;
    int window_h = 0;

    // Canvas scaling into the window: scale factor, letterbox offsets and the
    // scale percent used to pick image variants.
    float scale = 1.0f;
    int scale_percent = 100;
    int offset_x = 0;
    int offset_y = 0;

    // 1 or 0; written by the simulation thread from window events, read by
    // the main loop's background sleep.
    SDL_atomic_t keyboard_focus{1};
    SDL_atomic_t mouse_focus{1};

    int max_texture_w = 2048;
    int max_texture_h = 2048;
    // The maximum as the renderer reported it; 0 where it reports none (the
    // software renderer), which the texture limits treat as unknown rather
    // than as the 2048 above.
    int reported_max_texture_w = 0;
    int reported_max_texture_h = 0;

    std::string renderer_name;

    // What an image that cannot be loaded draws as.
    SDL_Texture* fallback_texture = nullptr;

    // Textures, cursors and fonts by name. The texture and font tables carry
    // their own locks: the simulation thread asks them for sizes.
    TextureTable* textures = nullptr;
    CursorCache* cursors = nullptr;
    FontTable* fonts = nullptr;

    // Frames of draw commands (simulation -> main) and batches of events
    // (main -> simulation). frame_ready is posted for every queued frame so
    // the main thread can wait for one instead of spinning.
    BufferQueue frame_queue;
    BufferQueue event_queue;
    SDL_sem* frame_ready = nullptr;

    // Screenshots are written below the game directory text; empty means
    // the file system's write directory (tests without a game).
    std::string screenshot_root;

    // Labels skipped for a size no glyph could be drawn at (render thread).
    int label_size_log_counter = 0;

    // Counts the frames the main thread presents; the simulation thread
    // reads the rate at its own clock.
    SharedRateCounter render_rate;
    SDL_atomic_t canvas_changed{};  // set when the canvas scaling is recomputed
};

// Settings the window and renderer are made from, read from cvars at boot.
struct RenderContextSettings {
    std::string title;
    std::string orientation;  // exactly "portrait" selects the portrait canvas
    std::string icon_path;    // empty for none
    int scale_quality = 0;
    bool fullscreen = false;
    bool vsync = true;
    bool start_headless = false;
    bool hd = false;
    bool highdpi = false;
};

RenderContextSettings render_context_settings_from_cvars();

// Creates window and renderer; on failure releases what it made and returns
// nullptr with SDL's error text set.
RenderContext* render_context_create(const RenderContextSettings& settings);
void render_context_destroy(RenderContext* context);

// The context the simulation thread's size queries (calcspritebox,
// calcstringbox) answer from: set by render_context_create, cleared by
// render_context_destroy; tests may set their own.
RenderContext* render_context_current();
void render_context_set_current(RenderContext* context);
