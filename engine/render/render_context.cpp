// Window and renderer creation at boot, and their release at shutdown.
#include "engine/render/render_context.hpp"

#include <SDL.h>
#include <stb_image.h>

#include <atomic>
#include <string>

#include "engine/config/cvars.hpp"
#include "engine/logging/log.hpp"
#include "engine/render/font_table.hpp"
#include "engine/render/canvas.hpp"
#include "engine/render/frame_executor.hpp"
#include "engine/render/texture_table.hpp"
#include "engine/files/vfs.hpp"
#include "engine/render/window_size.hpp"

namespace {

// The context that the size queries answer from. It is atomic because the simulation thread reads
// it while creation and destruction set and clear it.
std::atomic<RenderContext*> current_context{nullptr};

// An unregistered cvar reads as an empty string here, as 0 in int_cvar and as false in bool_cvar.
std::string string_cvar(const char* name) {
    auto info = cvar_find(name);
    return info ? cvar_read_string(*info->storage) : std::string();
}

int int_cvar(const char* name) {
    auto info = cvar_find(name);
    return info ? cvar_read_int(*info->storage) : 0;
}

bool bool_cvar(const char* name) {
    auto info = cvar_find(name);
    return info && cvar_read_bool(*info->storage);
}

// A missing or unreadable icon is not worth failing boot over.
void set_window_icon(SDL_Window* window, const std::string& path) {
    // An empty path means the window gets no icon.
    if (path.empty()) return;
    std::string png;
    if (!vfs_read_whole(path.c_str(), &png)) return;
    int w = 0, h = 0, channels = 0;
    // Asks stb for four channels whatever the file holds, so the surface below can describe the
    // pixels as 32-bit RGBA with a row pitch of w * 4.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                            static_cast<int>(png.size()), &w, &h, &channels, 4);
    if (!pixels) return;
    // The surface uses stb's pixel buffer without copying it, so it is freed before
    // stbi_image_free releases the pixels.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
    stbi_image_free(pixels);
}

// Tries an accelerated renderer with vsync (only when vsync is asked for), then accelerated
// without vsync, then SDL's pick with no flags. It returns nullptr only when all attempts fail.
SDL_Renderer* create_renderer(SDL_Window* window, bool vsync) {
    SDL_Renderer* renderer = nullptr;
    if (vsync) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    return renderer;
}

}  // namespace

RenderContextSettings render_context_settings_from_cvars() {
    RenderContextSettings s;
    // Each field comes from one cvar. bool_cvar yields false for an unregistered cvar, so vsync's
    // default of true in RenderContextSettings does not survive a missing cvar.
    s.title = string_cvar("game_metadata.gametitle");
    s.orientation = string_cvar("game_metadata.orientation");
    s.icon_path = string_cvar("game_metadata.icon");
    s.scale_quality = int_cvar("game_metadata.scale_quality");
    s.fullscreen = bool_cvar("renderer.fullscreen");
    s.vsync = bool_cvar("renderer.vsync");
    s.start_headless = bool_cvar("renderer.start_headless");
    s.hd = bool_cvar("game_metadata.hd");
    s.highdpi = bool_cvar("game_metadata.highdpi");
    return s;
}

RenderContext* render_context_create(const RenderContextSettings& settings) {
    RenderContext* ctx = new RenderContext();
    // On each failure below, the partly built context goes to render_context_destroy, which checks
    // the renderer, window and semaphore before releasing them, and the function returns nullptr.
    if (!buffer_queue_init(&ctx->frame_queue) || !buffer_queue_init(&ctx->event_queue) ||
        !(ctx->frame_ready = SDL_CreateSemaphore(0))) {
        render_context_destroy(ctx);
        return nullptr;
    }

    // Any value other than exactly "portrait", including an empty one, gives the 1280 × 720
    // landscape canvas.
    if (settings.orientation != "portrait") {
        SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeRight");
        ctx->logical_w = 1280;
        ctx->logical_h = 720;
        ctx->landscape = true;
    } else {
        SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait");
        ctx->logical_w = 720;
        ctx->logical_h = 1280;
        ctx->landscape = false;
    }

    SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_MODE_WARP, "1");
    // scale_quality values 1 and 2 pass through; any other value, negative or larger, becomes "0".
    const char* quality = settings.scale_quality == 1 ? "1" : settings.scale_quality == 2 ? "2" : "0";
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, quality);

    SDL_Rect bounds;
    // choose_window_size is told whether display 0's bounds could be read, so it can pick a size
    // without them.
    bool have_display = SDL_GetDisplayBounds(0, &bounds) == 0;
    WindowSize size = choose_window_size(ctx->logical_w, ctx->logical_h, have_display, bounds.w, bounds.h);

    SDL_SetHint(SDL_HINT_RENDER_LINE_METHOD, "3");

    // The window is created hidden and is shown further down only after a renderer exists, and not
    // at all when start_headless is set.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // Fullscreen takes the desktop's resolution; a windowed game is resizable instead.
    flags |= settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE;
    // A high-DPI drawable is requested only when both hd and highdpi are set.
    if (settings.hd && settings.highdpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    ctx->window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   size.w, size.h, flags);
    if (!ctx->window) {
        render_context_destroy(ctx);
        return nullptr;
    }
    ctx->window_id = SDL_GetWindowID(ctx->window);
    // Stores the size SDL actually gave the window, which can differ from the size requested.
    SDL_GetWindowSize(ctx->window, &ctx->window_w, &ctx->window_h);

    set_window_icon(ctx->window, settings.icon_path);

    // SDL reads the batching hint when the renderer is created, so it has to be set before
    // create_renderer.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    ctx->renderer = create_renderer(ctx->window, settings.vsync);
    if (!ctx->renderer) {
        render_context_destroy(ctx);
        return nullptr;
    }

    if (!settings.start_headless) SDL_ShowWindow(ctx->window);
    // Presents one black frame straight away, before any game frame exists.
    SDL_SetRenderDrawColor(ctx->renderer, 0, 0, 0, 255);
    SDL_RenderClear(ctx->renderer);
    SDL_RenderPresent(ctx->renderer);

    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(ctx->renderer, &info) == 0) {
        ctx->renderer_name = info.name ? info.name : "";
        // A renderer that reports a limit of 0 is capped at 2048 here, while the reported_ fields
        // keep the 0.
        ctx->max_texture_w = info.max_texture_width > 0 ? info.max_texture_width : 2048;
        ctx->max_texture_h = info.max_texture_height > 0 ? info.max_texture_height : 2048;
        ctx->reported_max_texture_w = info.max_texture_width;
        ctx->reported_max_texture_h = info.max_texture_height;
    }
    engine_log_info("Render", "Using SDL renderer backend: %s", ctx->renderer_name.c_str());

    // The fallback texture, the texture table and cursor cache, the font
    // table and the default font: a game cannot start without its font.
    if (!texture_table_create(ctx)) {
        render_context_destroy(ctx);
        return nullptr;
    }
    font_table_create(ctx);
    if (!font_table_load_default(ctx)) {
        render_context_destroy(ctx);
        return nullptr;
    }

    // At this point the logical size is just the window size; canvas_init then sets it from the
    // computed canvas scaling.
    SDL_RenderSetLogicalSize(ctx->renderer, ctx->window_w, ctx->window_h);
    SDL_SetRenderDrawBlendMode(ctx->renderer, SDL_BLENDMODE_BLEND);
    // Both focus flags start at 1, as if the window held keyboard and mouse focus.
    SDL_AtomicSet(&ctx->keyboard_focus, 1);
    SDL_AtomicSet(&ctx->mouse_focus, 1);
    canvas_init(ctx);
    // The context is published last, so the size queries only ever see a context whose textures
    // and default font exist.
    render_context_set_current(ctx);
    return ctx;
}

RenderContext* render_context_current() { return current_context.load(); }

void render_context_set_current(RenderContext* context) { current_context.store(context); }

void render_context_destroy(RenderContext* ctx) {
    if (!ctx) return;
    // Clears the current pointer first, so the size queries stop answering from a context that is
    // being torn down.
    if (render_context_current() == ctx) render_context_set_current(nullptr);
    // Error text from a failed creation must survive the cleanup.
    std::string error = SDL_GetError();
    // The font and texture tables are released before the renderer and window they were made with.
    font_table_destroy(ctx);
    texture_table_destroy(ctx);
    if (ctx->renderer) SDL_DestroyRenderer(ctx->renderer);
    if (ctx->window) SDL_DestroyWindow(ctx->window);
    buffer_queue_destroy(&ctx->frame_queue);
    buffer_queue_destroy(&ctx->event_queue);
    if (ctx->frame_ready) SDL_DestroySemaphore(ctx->frame_ready);
    delete ctx;
    // Passing the text through "%s" keeps any percent sign in the saved error text from being read
    // as a format directive.
    SDL_SetError("%s", error.c_str());
}
