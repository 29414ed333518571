/*
 * Plays one recorded frame of draw commands onto the SDL renderer. render_pass_execute_frame
 * builds a FrameExecution, which reads records in order from a DrawFrameReader and dispatches
 * them. Pass headers pick the target (the window, a named render-target texture or the screenshot
 * canvas) and set the PassView transform that the drawing records use; end-of-pass records draw
 * letterbox bars and return to the window. A per-context RenderPassState, kept in a locked
 * registry, carries the grid origin, output size, background and screenshot canvas between frames;
 * canvas_init loads its cvar settings and computes the scaling. A screenshot frame draws its last
 * pass twice by rewinding the reader: first into the screenshot canvas, then into the window.
 */
#include "engine/render/render_pass.hpp"

#include <SDL.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/config/cvars.hpp"
#include "engine/logging/log.hpp"
#include "engine/render/label_layout.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render/texture_table.hpp"
#include "engine/render/render_context.hpp"

namespace {

// The pass state lives beside the context rather than in it; one entry per
// context for the life of the process (there is one context in a run).
std::mutex registry_lock;
// The map is heap-allocated and never deleted, so it is never destroyed at exit. Callers hold
// registry_lock while they use it.
std::unordered_map<const RenderContext*, std::unique_ptr<RenderPassState>>& registry() {
    static auto* states = new std::unordered_map<const RenderContext*, std::unique_ptr<RenderPassState>>();
    return *states;
}

// Returns the state to a 1280 × 720 output with no grid origin known. hd, allscreen and
// allscreen_max_scale are cleared as well, and only canvas_init reads them back from the cvars.
void reset_state(RenderPassState* state, SDL_Renderer* renderer) {
    state->renderer = renderer;
    state->hd = false;
    state->allscreen = false;
    state->allscreen_max_scale = 100;
    state->output_w = 1280;
    state->output_h = 720;
    state->grid_x = 0;
    state->grid_y = 0;
    state->grid_known = 0;
    state->centred_grid = 0;
    state->pass_x = 0;
    state->pass_y = 0;
    state->window_not_cleared = false;
    state->background[0] = state->background[1] = state->background[2] = 0;
    // A canvas of an earlier renderer went with that renderer.
    state->screenshot_canvas = nullptr;
    state->mouse_grab_log_counter = 0;
}

// Unlike the same-named helpers used when the render context is created, these take a fallback for
// an unregistered cvar.
bool bool_cvar(const char* name, bool fallback) {
    auto info = cvar_find(name);
    return info ? cvar_read_bool(*info->storage) : fallback;
}

int int_cvar(const char* name, int fallback) {
    auto info = cvar_find(name);
    return info ? cvar_read_int(*info->storage) : fallback;
}

// Each channel goes through canvas_clamp_colour before SDL narrows it to 8 bits.
void set_draw_colour(SDL_Renderer* renderer, int32_t r, int32_t g, int32_t b, int32_t a) {
    SDL_SetRenderDrawColor(renderer, canvas_clamp_colour(r), canvas_clamp_colour(g), canvas_clamp_colour(b),
                           canvas_clamp_colour(a));
}

// Executes a single frame. It owns the reader and the per-frame pass bookkeeping (pass count,
// screenshot flag, current target kind and view) and is discarded after run().
class FrameExecution {
public:
    // Looks up the context's pass state once here, so the drawing records never take the registry
    // lock.
    FrameExecution(RenderContext* context, const CommandBuffer* frame, bool catch_up, bool replay)
        : ctx_(context),
          state_(render_pass_state(context)),
          renderer_(context->renderer),
          reader_(frame),
          catch_up_(catch_up),
          replay_(replay) {}

    bool run() {
        // Every frame starts on the window, whatever target an earlier frame left set.
        SDL_SetRenderTarget(renderer_, nullptr);
        bool ok = true;
        for (;;) {
            // Reads records until End. A Failed read stops the frame early and makes run return
            // false; whatever was already drawn stays drawn.
            DrawReadStatus status = reader_.next(&record_);
            if (status == DrawReadStatus::End) break;
            if (status == DrawReadStatus::Failed) {
                ok = false;
                break;
            }
            execute(record_);
        }
        // A frame that broke off inside a pass must not leave a texture as
        // the target.
        if (SDL_GetRenderTarget(renderer_) != nullptr) back_to_window();
        return ok;
    }

private:
    // Where the current pass draws: Window is the default target, RenderTarget is a named texture,
    // and Screenshot is the off-screen canvas that the last pass of a screenshot frame draws into
    // first.
    enum class TargetKind { Window, RenderTarget, Screenshot };

    void execute(const DrawRecord& r) {
        switch (r.op) {
            case DrawOp::PassHeader:
                begin_pass(r);
                break;
            case DrawOp::EndPass:
                end_pass(r);
                break;
            case DrawOp::Solid:
            case DrawOp::Border:
                // view_.skipped is set by begin_pass for a late frame's window or transient passes
                // and for a named target whose texture could not be obtained.
                if (!view_.skipped) render_pass_draw_rect(ctx_, view_, r.solid, r.op == DrawOp::Border);
                break;
            case DrawOp::Line:
                if (!view_.skipped) render_pass_draw_line(ctx_, view_, r.line);
                break;
            case DrawOp::Sprite:
                if (!view_.skipped) sprite_draw(ctx_, view_, r.sprite);
                break;
            case DrawOp::Triangle:
                if (!view_.skipped) triangle_draw(ctx_, view_, r.triangle);
                break;
            case DrawOp::Label:
                if (!view_.skipped) draw_label(r.label);
                break;
            case DrawOp::PassBlock:
                // begin_pass and end_pass compare pass indices with pass_count_, so these values
                // only affect passes read after this record.
                pass_count_ = r.pass_block.pass_count;
                screenshot_frame_ = r.pass_block.screenshot_frame;
                break;
            case DrawOp::GridOrigin:
                grid_origin(r.grid);
                break;
            case DrawOp::Screenshot:
                // A replay draws the frame again but writes no screenshot file.
                if (!replay_) screenshot(r.screenshot);
                break;
            case DrawOp::PixelArrayUpload:
                // The frame's own pixels: uploading them again on a replay
                // changes nothing, and a texture that was made afresh in the
                // meantime gets them back.
                if (r.upload.name) {
                    texture_upload_argb(ctx_, r.upload.name->data(), r.upload.width, r.upload.height,
                                        r.upload.pixels.data());
                }
                break;
            default:
                if (!replay_) side_effect(r);
                break;
        }
    }

    // Records whose effect lies outside the picture; never repeated by a replay.
    void side_effect(const DrawRecord& r) {
        switch (r.op) {
            case DrawOp::UnloadTexture:
                // An empty path unloads nothing.
                if (r.unload.path && !r.unload.path->empty()) texture_unload(ctx_, r.unload.path->data());
                break;
            case DrawOp::CursorVisibility:
                SDL_ShowCursor(r.cursor_visibility.shown ? SDL_ENABLE : SDL_DISABLE);
                break;
            case DrawOp::Fullscreen:
                if (ctx_->window) {
                    SDL_SetWindowFullscreen(ctx_->window, r.fullscreen.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                }
                break;
            case DrawOp::OpenUrl:
                if (r.open_url.url) draw_open_url(*r.open_url.url);
                break;
            case DrawOp::CustomCursor:
                cursor_set_custom(ctx_, r.custom_cursor.path ? r.custom_cursor.path->data() : nullptr,
                                  r.custom_cursor.hot_x, r.custom_cursor.hot_y);
                break;
            case DrawOp::SystemCursor:
                if (r.system_cursor.name) cursor_set_system(ctx_, r.system_cursor.name->data());
                break;
            case DrawOp::MouseGrab:
                mouse_grab(r.mouse_grab.mode);
                break;
            default:
                break;
        }
    }

    // Mode 0 releases the mouse, mode 1 confines it to the window without relative motion, and
    // mode 2 turns relative motion on with the window grab off. Mode 1 turns relative mode off
    // before grabbing; mode 2 drops the grab before turning relative mode on.
    void mouse_grab(int32_t mode) {
        SDL_Window* window = ctx_->window;
        switch (mode) {
            case 0:
                SDL_SetRelativeMouseMode(SDL_FALSE);
                if (window) SDL_SetWindowGrab(window, SDL_FALSE);
                break;
            case 1:
                SDL_SetRelativeMouseMode(SDL_FALSE);
                if (window) SDL_SetWindowGrab(window, SDL_TRUE);
                break;
            case 2:
                if (window) SDL_SetWindowGrab(window, SDL_FALSE);
                SDL_SetRelativeMouseMode(SDL_TRUE);
                break;
            default:
                // Any other value changes nothing and is logged through log_throttled, with a
                // counter kept in the pass state across frames.
                log_throttled(&state_->mouse_grab_log_counter, "Engine", LOG_LEVEL_ERROR,
                              "App tried to set an invalid mouse grab value of %d, ignoring", mode);
                break;
        }
    }

    void grid_origin(const DrawGridOrigin& grid) {
        // The origin is truncated to whole canvas units. A y of exactly half the canvas height
        // (360 in landscape, 640 in portrait) marks the grid as centred. That makes origin_y give
        // a 200-high target a pass_y of 100 instead of 200.
        int x = canvas_truncate(grid.x);
        int y = canvas_truncate(grid.y);
        state_->grid_x = x;
        state_->grid_y = y;
        state_->centred_grid = y == (ctx_->landscape ? 360 : 640) ? 1 : 0;
        state_->grid_known = 1;
        // Raises canvas_changed, just as recomputing the scaling does.
        SDL_AtomicSet(&ctx_->canvas_changed, 1);
    }

    // The main output's origin on a target that was switched to.
    int origin_y(int height) const { return state_->centred_grid ? height / 2 : height; }

    void back_to_window() {
        // Restores the window as the target together with its origin: the grid x, and for y either
        // the logical height or its half, depending on centred_grid.
        SDL_SetRenderTarget(renderer_, nullptr);
        state_->pass_x = state_->grid_x;
        state_->pass_y = origin_y(ctx_->logical_h);
    }

    // Created on first use at the logical canvas size and kept in the pass state across frames;
    // reset_state drops the pointer when the renderer changes. A failed creation leaves nullptr,
    // so creation is tried again on the next call.
    SDL_Texture* screenshot_canvas() {
        if (!state_->screenshot_canvas) {
            SDL_Texture* canvas = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET,
                                                    ctx_->logical_w, ctx_->logical_h);
            if (canvas) SDL_SetTextureBlendMode(canvas, SDL_BLENDMODE_BLEND);
            state_->screenshot_canvas = canvas;
        }
        return state_->screenshot_canvas;
    }

    void begin_pass(const DrawRecord& r) {
        const DrawPassHeader& h = r.pass_header;
        // Each pass starts at the grid origin; switching the target below replaces pass_y with
        // that target's own origin.
        state_->pass_x = state_->grid_x;
        state_->pass_y = state_->grid_y;
        // The header's offset and index are kept so that end_pass can rebuild this header and
        // rewind the reader to it.
        header_offset_ = r.offset;
        pass_index_ = r.pass_index;

        bool skipped = false;
        bool has_target = true;
        SDL_Texture* target = nullptr;
        // Only the last pass of a screenshot frame goes to the screenshot canvas first.
        if (screenshot_frame_ && r.pass_index == pass_count_ - 1) {
            target = screenshot_canvas();
            if (!target) {
                // No canvas: the frame becomes an ordinary one and this pass
                // goes to the window straight away.
                screenshot_frame_ = false;
                // The reader re-reads this header with screenshot_frame_ now false, so begin_pass
                // runs again and takes one of the other branches.
                reader_.rewind_to_pass(r);
                return;
            }
            kind_ = TargetKind::Screenshot;
        } else if (!h.target) {
            kind_ = TargetKind::Window;
        } else {
            kind_ = TargetKind::RenderTarget;
            // A late frame leaves transient targets alone altogether.
            if (!(catch_up_ && h.transient)) {
                target = texture_render_target(ctx_, h.target->data(), static_cast<float>(h.width),
                                               static_cast<float>(h.height));
            }
            // A named target without a texture, including a transient one passed over by a late
            // frame, makes the pass skipped.
            has_target = target != nullptr;
            skipped = !has_target;
        }
        // On a late frame the window and transient targets are skipped, while the screenshot
        // canvas and other named targets are still drawn.
        if (catch_up_ && (kind_ == TargetKind::Window || h.transient)) skipped = true;

        // The target is switched, and pass_y moved to that target's origin, only when the target
        // differs from the current one.
        if (has_target && target != SDL_GetRenderTarget(renderer_)) {
            SDL_SetRenderTarget(renderer_, target);
            state_->pass_y = origin_y(h.height);
        }

        // The screenshot canvas has the logical size whatever the HD scale:
        // the main output is drawn into it at scale 1 without letterboxing,
        // so a screenshot always holds the whole canvas.
        view_.skipped = skipped;
        view_.transform.scale = kind_ == TargetKind::Screenshot ? 1.0f : ctx_->scale;
        view_.transform.pass_x = static_cast<float>(state_->pass_x);
        view_.transform.pass_y = static_cast<float>(state_->pass_y);
        // Letterbox offsets apply only to the window; render targets and the screenshot canvas
        // start at their own 0, 0.
        view_.transform.offset_x = kind_ == TargetKind::Window ? static_cast<float>(ctx_->offset_x) : 0.0f;
        view_.transform.offset_y = kind_ == TargetKind::Window ? static_cast<float>(ctx_->offset_y) : 0.0f;
        view_.transform.grid_known = state_->grid_known != 0;

        // A skipped pass still fills in view_ so the drawing records see the flag, but nothing is
        // cleared.
        if (skipped) return;
        if (kind_ == TargetKind::Window) {
            // A window pass stores its clear colour as the background that the letterbox bars and
            // the end-of-frame clear use, and marks the window as cleared for this frame.
            state_->background[0] = canvas_clamp_colour(h.clear_r);
            state_->background[1] = canvas_clamp_colour(h.clear_g);
            state_->background[2] = canvas_clamp_colour(h.clear_b);
            state_->window_not_cleared = false;
        } else if (!h.clear_before_render) {
            return;
        }
        SDL_SetRenderDrawColor(renderer_, canvas_clamp_colour(h.clear_r), canvas_clamp_colour(h.clear_g),
                               canvas_clamp_colour(h.clear_b), canvas_clamp_colour(h.clear_a));
        SDL_RenderClear(renderer_);
    }

    void end_pass(const DrawRecord& r) {
        // The bars go over the window pass's drawing, unless allscreen is set or the pass was
        // skipped.
        if (kind_ == TargetKind::Window && !view_.skipped && !state_->allscreen) letterbox_bars();
        if (kind_ == TargetKind::Screenshot) {
            // The same pass again, now into the window.
            screenshot_frame_ = false;
            // rewind_to_pass gets a header that holds only the op, offset and index kept from
            // begin_pass.
            DrawRecord header;
            header.op = DrawOp::PassHeader;
            header.offset = header_offset_;
            header.pass_index = pass_index_;
            reader_.rewind_to_pass(header);
            return;
        }
        // After the last pass, a texture target is dropped so the frame ends with the window as
        // the target.
        if (r.pass_index == pass_count_ - 1 && SDL_GetRenderTarget(renderer_) != nullptr) back_to_window();
    }

    // Covers what lies outside the canvas with the window pass's background.
    void letterbox_bars() {
        // The bars are in output pixels. For example, with offset_x 40 on a 1360-wide output, they
        // cover x 0–39 and 1320–1359.
        const int ox = ctx_->offset_x, oy = ctx_->offset_y;
        const int ow = state_->output_w, oh = state_->output_h;
        if (ox <= 0 && oy <= 0) return;
        // With blending off the bars are opaque whatever the alpha. The draw blend mode is left at
        // NONE afterwards, and rects and lines set their own before drawing.
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, state_->background[0], state_->background[1], state_->background[2], 255);
        if (ox > 0) {
            SDL_Rect left{0, 0, ox, oh};
            SDL_Rect right{ow - ox, 0, ox, oh};
            SDL_RenderFillRect(renderer_, &left);
            SDL_RenderFillRect(renderer_, &right);
        }
        if (oy > 0) {
            SDL_Rect top{0, 0, ow, oy};
            SDL_Rect bottom{0, oh - oy, ow, oy};
            SDL_RenderFillRect(renderer_, &top);
            SDL_RenderFillRect(renderer_, &bottom);
        }
    }

    // Builds a LabelDraw from the recorded label. The anchor goes through the pass transform here,
    // and the pass scale is passed along with it. A missing text becomes an empty string, and a
    // missing font leaves font null, which selects the default.
    void draw_label(const DrawLabel& l) {
        LabelDraw label;
        label.text = l.text ? l.text->data() : "";
        label.length = l.text ? l.text->size() : 0;
        label.font = l.font ? l.font->data() : nullptr;
        SDL_FPoint anchor = canvas_point(view_.transform, l.x, l.y);
        label.x = anchor.x;
        label.y = anchor.y;
        label.canvas_scale = view_.transform.scale;
        label.size_enum = l.size_enum;
        label.alignment = l.alignment;
        label.vertical_alignment = l.vertical_alignment;
        label.r = l.r;
        label.g = l.g;
        label.b = l.b;
        label.a = l.a;
        label.blend = canvas_blend_mode(l.blend);
        label_draw(ctx_, label);
    }

    // The rectangle is read back from the screenshot canvas in the units it
    // was drawn in: scale 1, no letterbox.
    void screenshot(const DrawScreenshot& s) {
        // Uses the canvas made by an earlier screenshot pass; without that canvas, or without a
        // path, nothing is written.
        SDL_Texture* canvas = state_->screenshot_canvas;
        if (!canvas || !s.path) return;
        CanvasTransform t;
        t.pass_x = static_cast<float>(state_->pass_x);
        t.pass_y = static_cast<float>(state_->pass_y);
        t.grid_known = state_->grid_known != 0;
        SDL_FRect area = canvas_rect(t, s.x, s.y, s.w, s.h);
        // The rectangle is truncated to whole pixels before capture.
        SDL_Rect rect{canvas_truncate(area.x), canvas_truncate(area.y), canvas_truncate(area.w),
                      canvas_truncate(area.h)};
        // The key colour and tolerance are passed to screenshot_capture as recorded.
        ScreenshotKey key;
        key.r = s.key_r;
        key.g = s.key_g;
        key.b = s.key_b;
        key.a = s.key_a;
        key.tolerance = s.tolerance;
        screenshot_capture(ctx_, canvas, rect, key, s.path->data());
    }

    RenderContext* ctx_;
    RenderPassState* state_;
    SDL_Renderer* renderer_;
    DrawFrameReader reader_;
    bool catch_up_;
    bool replay_;
    DrawRecord record_;

    // pass_count_ and screenshot_frame_ come from the PassBlock record, while header_offset_ and
    // pass_index_ remember the current header for the screenshot rewind.
    int32_t pass_count_ = 0;
    bool screenshot_frame_ = false;
    size_t header_offset_ = 0;
    int32_t pass_index_ = -1;
    TargetKind kind_ = TargetKind::Window;
    PassView view_;
};

}  // namespace

// Creates the state on first use and resets it whenever the context's renderer pointer changes, so
// a new renderer never gets the old screenshot canvas. Nothing here erases entries, so the
// returned pointer stays usable after the lock is released; its fields are not guarded by
// registry_lock.
RenderPassState* render_pass_state(RenderContext* context) {
    std::lock_guard<std::mutex> guard(registry_lock);
    std::unique_ptr<RenderPassState>& slot = registry()[context];
    if (!slot) {
        slot = std::make_unique<RenderPassState>();
        reset_state(slot.get(), context->renderer);
    } else if (slot->renderer != context->renderer) {
        reset_state(slot.get(), context->renderer);
    }
    return slot.get();
}

// Resets the state even when it already exists, then loads hd, allscreen and allscreen_max_scale
// from the cvars (false, false and 100 when unregistered) and computes the scaling.
void canvas_init(RenderContext* context) {
    RenderPassState* state = render_pass_state(context);
    reset_state(state, context->renderer);
    state->hd = bool_cvar("game_metadata.hd", false);
    state->allscreen = bool_cvar("game_metadata.allscreen", false);
    state->allscreen_max_scale = int_cvar("game_metadata.allscreen_max_scale", 100);
    canvas_compute_scaling(context);
}

void canvas_compute_scaling(RenderContext* context) {
    RenderPassState* state = render_pass_state(context);
    CanvasInput in;
    in.logical_w = context->logical_w;
    in.logical_h = context->logical_h;
    in.hd = state->hd;
    in.allscreen = state->allscreen;
    in.allscreen_max_scale = state->allscreen_max_scale;
    // Only the HD path reads the real output and window sizes; without hd, those sizes stay as
    // CanvasInput leaves them.
    if (in.hd) {
        if (SDL_GetRendererOutputSize(context->renderer, &in.output_w, &in.output_h) != 0 || in.output_w <= 0 ||
            in.output_h <= 0) {
            // An unreadable or non-positive output size keeps the previous scaling instead of
            // computing from bad sizes.
            return;
        }
        in.window_w = context->window_w;
        in.window_h = context->window_h;
        // The live window size is used in preference to the one stored at creation; if both are
        // unusable, the output size is used instead.
        if (context->window) SDL_GetWindowSize(context->window, &in.window_w, &in.window_h);
        if (in.window_w <= 0 || in.window_h <= 0) {
            in.window_w = in.output_w;
            in.window_h = in.output_h;
        }
    }
    CanvasScaling out = canvas_compute(in);
    // The renderer's logical size becomes the computed output size, and the same size is stored
    // for letterbox_bars.
    SDL_RenderSetLogicalSize(context->renderer, out.output_w, out.output_h);
    state->output_w = out.output_w;
    state->output_h = out.output_h;
    context->scale = out.scale;
    context->scale_percent = out.scale_percent;
    context->offset_x = out.offset_x;
    context->offset_y = out.offset_y;
    SDL_AtomicSet(&context->canvas_changed, 1);
}

bool render_pass_execute_frame(RenderContext* context, const CommandBuffer* frame, bool catch_up, bool replay) {
    RenderPassState* state = render_pass_state(context);
    // The flag is set before the frame, and a window pass's header clears it. If no pass cleared
    // the window, it is cleared afterwards with the last background colour. A late frame neither
    // sets nor checks the flag.
    if (!catch_up) state->window_not_cleared = true;
    bool ok = FrameExecution(context, frame, catch_up, replay).run();
    if (!catch_up && state->window_not_cleared) {
        SDL_SetRenderDrawColor(context->renderer, state->background[0], state->background[1], state->background[2],
                               255);
        SDL_RenderClear(context->renderer);
    }
    return ok;
}

void render_pass_draw_rect(RenderContext* context, const PassView& view, const DrawSolid& solid, bool border) {
    SDL_Renderer* renderer = context->renderer;
    SDL_FRect rect = canvas_rect(view.transform, solid.x, solid.y, solid.w, solid.h);
    // An outline of no size would still plot its corner.
    if (!(rect.w > 0 && rect.h > 0)) return;
    set_draw_colour(renderer, solid.r, solid.g, solid.b, solid.a);
    SDL_SetRenderDrawBlendMode(renderer, canvas_blend_mode(solid.blend));
    if (border) {
        SDL_RenderDrawRectF(renderer, &rect);
    } else {
        SDL_RenderFillRectF(renderer, &rect);
    }
}

void render_pass_draw_line(RenderContext* context, const PassView& view, const DrawLine& line) {
    SDL_Renderer* renderer = context->renderer;
    SDL_FPoint a = canvas_point(view.transform, line.x, line.y);
    SDL_FPoint b = canvas_point(view.transform, line.x2, line.y2);
    set_draw_colour(renderer, line.r, line.g, line.b, line.a);
    SDL_SetRenderDrawBlendMode(renderer, canvas_blend_mode(line.blend));
    // Line endpoints are truncated to whole pixels, whereas rects are drawn with float
    // coordinates.
    SDL_RenderDrawLine(renderer, canvas_truncate(a.x), canvas_truncate(a.y), canvas_truncate(b.x),
                       canvas_truncate(b.y));
}
