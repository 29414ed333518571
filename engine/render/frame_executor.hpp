// Executes one frame of draw commands on the main thread.
#pragma once

#include "engine/command_buffer.hpp"
#include "engine/render_context.hpp"

// Frame header: word 0 the milliseconds since the first frame was handed
// over, word 1 the format version.
constexpr int32_t kFrameFormatVersion = 1;

// Runs the frame's records against the renderer. In catch-up mode only the
// records that change lasting state run (nothing is drawn). Re-executing a
// kept frame reads it again from the start. False when the frame is
// malformed; that execution then draws nothing more.
bool render_execute_frame(RenderContext* context, CommandBuffer* frame, bool catch_up);

// Clears the canvas to opaque black (before the first frame arrives).
void render_clear_black(RenderContext* context);
