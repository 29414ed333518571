// Growable byte buffers that carry frames of draw commands (simulation to
// main thread) and batches of events (main to simulation thread), the pool
// they come from and the locked queues that hand them over. A buffer belongs
// to one side at a time; buffers are reused, never freed before shutdown.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

// How many redrawn render targets a frame keeps track of; a frame that
// redraws more counts as having other lasting effects.
constexpr int kCommandBufferTrackedTargets = 8;

struct CommandBuffer {
    uint8_t* data = nullptr;
    size_t read_position = 0;
    size_t used = 0;
    size_t capacity = 0;
    bool overflow = false;  // growing failed: later writes are ignored, the buffer is not queued
    // A frame whose records matter even when it is never shown (render
    // targets that last, uploads, cursor and window requests...). A frame
    // without them can be dropped unread once a newer one is queued.
    bool lasting_effects = false;
    // Lasting effects other than render targets cleared before drawing.
    bool lasting_beyond_targets = false;
    // The render targets the frame redraws from a cleared texture (hashes of
    // their names): a newer frame that redraws all of them supersedes it.
    uint8_t cleared_target_count = 0;
    uint64_t cleared_targets[kCommandBufferTrackedTargets] = {};
    CommandBuffer* next = nullptr;
};

constexpr size_t kCommandBufferInitialCapacity = 1024;

// Appends bytes, doubling the capacity as needed. False (and overflow set)
// when the buffer cannot grow.
bool command_buffer_write(CommandBuffer* buffer, const void* bytes, size_t size);
bool command_buffer_write_i32(CommandBuffer* buffer, int32_t value);
bool command_buffer_write_i64(CommandBuffer* buffer, int64_t value);
// Overwrites bytes already written (headers filled in last).
bool command_buffer_patch(CommandBuffer* buffer, size_t offset, const void* bytes, size_t size);

// Reads from the read position; false when fewer bytes remain.
bool command_buffer_read(CommandBuffer* buffer, void* out, size_t size);
size_t command_buffer_remaining(const CommandBuffer* buffer);

// Records that the frame redraws a render target from a cleared texture.
void command_buffer_note_cleared_target(CommandBuffer* buffer, uint64_t name_hash);
// Whether `newer` makes everything `older` would do in catch-up pointless.
bool command_buffer_supersedes(const CommandBuffer* newer, const CommandBuffer* older);

// Clears read position, used size and overflow; keeps the allocation.
void command_buffer_reset(CommandBuffer* buffer);

// Growth beyond this many bytes fails (a frame that large is a runaway).
void command_buffer_set_capacity_limit(size_t bytes);
size_t command_buffer_capacity_limit();

// ---- Pool -------------------------------------------------------------------

bool buffer_pool_init();
// A cleared buffer from the free list, or a new one; nullptr without memory.
CommandBuffer* buffer_pool_take();
void buffer_pool_return(CommandBuffer* buffer);
// How many buffers the pool has ever allocated (steady state: constant).
size_t buffer_pool_allocated();
void buffer_pool_shutdown();

// ---- Queue ------------------------------------------------------------------

struct BufferQueue {
    SDL_mutex* lock = nullptr;
    CommandBuffer* head = nullptr;
    CommandBuffer* tail = nullptr;
    SDL_atomic_t count{};
};

bool buffer_queue_init(BufferQueue* queue);
void buffer_queue_push(BufferQueue* queue, CommandBuffer* buffer);
CommandBuffer* buffer_queue_pop(BufferQueue* queue);
// Takes every queued buffer at once, oldest first, linked through next.
CommandBuffer* buffer_queue_take_all(BufferQueue* queue);
// Appends a frame after unlinking the queued frames it supersedes: those
// without lasting effects, and those whose only lasting effects are render
// targets the new frame redraws from clear. They go back to the pool.
// Returns how many frames stay queued, the new one included.
int buffer_queue_push_superseding(BufferQueue* queue, CommandBuffer* frame);
int buffer_queue_count(BufferQueue* queue);
// Returns every queued buffer to the pool and destroys the lock.
void buffer_queue_destroy(BufferQueue* queue);
