// Executes one frame of draw commands on the main thread.
#pragma once

#include "engine/core/command_buffer.hpp"
#include "engine/render/render_context.hpp"

// Frame header: word 0 the milliseconds since the first frame was handed
// over, word 1 the format version.
constexpr int32_t kFrameFormatVersion = 1;

// Runs the frame's records against the renderer, from the first record.
//
// catch_up: the frame is late and a newer one follows. Its lasting effects
// happen (grid origin, cursors, window, unloads, uploads, non-transient
// render targets, screenshots) but nothing of it reaches the window.
//
// A frame is executed again when no newer one arrived. Such a replay is told
// by the frame's read position, which an execution leaves at the end of the
// frame (a frame fresh from the pool starts at 0): a replay redraws the
// picture and repeats nothing with an effect outside it (cursor, window,
// URL, unload and screenshot records).
//
// A normal execution or replay that never clears the window (no window pass)
// clears it with the last background colour.
//
// False when a record could not be read; what was drawn before it stays.
// The failure belongs to this execution only: the buffer is not marked, so
// executing it again draws the same again.
bool render_execute_frame(RenderContext* context, CommandBuffer* frame, bool catch_up);

// Clears the canvas to opaque black (before the first frame arrives).
void render_clear_black(RenderContext* context);
