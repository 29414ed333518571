/*
 * Byte buffers grow by doubling under one process-wide limit, are written at the end, patched in
 * place and read from a cursor. A writer takes a buffer from the pool, fills it and pushes it onto
 * a queue. The reader pops it, or takes the whole chain, and hands it back through
 * buffer_pool_return, which resets it but keeps its allocation. The pool's free list and
 * allocation count share one mutex, and each queue has its own. Pushing a frame with
 * buffer_queue_push_superseding unlinks the queued frames it supersedes and returns them to the
 * pool.
 */
#include "engine/core/command_buffer.hpp"

#include <cstring>

namespace {

// 512 MiB by default. Growth that would pass it fails and marks the buffer overflowed.
size_t g_capacity_limit = size_t(512) * 1024 * 1024;

SDL_mutex* g_pool_lock = nullptr;
CommandBuffer* g_pool_free = nullptr;
size_t g_pool_allocated = 0;
SDL_atomic_t g_largest_returned{};

// Doubles from the current capacity (1 KB for a buffer without one) until needed fits. The limit/2
// test stops doubling before the capacity could pass the limit or wrap. With the 512 MiB limit,
// needing 300 MiB ends at 512 MiB and succeeds. Needing 600 MiB reaches 512 MiB, which is above
// 256 MiB, so it fails. A failed SDL_realloc leaves the old block and its bytes in place.
bool grow(CommandBuffer* buffer, size_t needed) {
    size_t capacity = buffer->capacity ? buffer->capacity : kCommandBufferInitialCapacity;
    while (capacity < needed) {
        if (capacity > g_capacity_limit / 2) {
            capacity = 0;
            break;
        }
        capacity *= 2;
    }
    if (capacity == 0 || capacity > g_capacity_limit) return false;
    void* data = SDL_realloc(buffer->data, capacity);
    if (!data) return false;
    buffer->data = static_cast<uint8_t*>(data);
    buffer->capacity = capacity;
    return true;
}

}  // namespace

// Once overflow is set, every later write fails at once, so a frame that lost bytes stays marked
// instead of gaining later records. The first check rejects a size whose sum with used would wrap.
bool command_buffer_write(CommandBuffer* buffer, const void* bytes, size_t size) {
    if (buffer->overflow) return false;
    if (size > SIZE_MAX - buffer->used) {
        buffer->overflow = true;
        return false;
    }
    size_t needed = buffer->used + size;
    if (needed > buffer->capacity && !grow(buffer, needed)) {
        buffer->overflow = true;
        return false;
    }
    if (size) memcpy(buffer->data + buffer->used, bytes, size);
    buffer->used = needed;
    return true;
}

// The command format is little-endian 32-bit words; this engine only runs on
// little-endian machines, so values are copied as they are.
bool command_buffer_write_i32(CommandBuffer* buffer, int32_t value) {
    return command_buffer_write(buffer, &value, sizeof(value));
}
bool command_buffer_write_i64(CommandBuffer* buffer, int64_t value) {
    return command_buffer_write(buffer, &value, sizeof(value));
}

// Only bytes already written can be patched: with used 16 and offset 12, size 4 succeeds and size
// 8 fails. The checks are ordered so that used - offset cannot wrap.
bool command_buffer_patch(CommandBuffer* buffer, size_t offset, const void* bytes, size_t size) {
    if (offset > buffer->used || size > buffer->used - offset) return false;
    memcpy(buffer->data + offset, bytes, size);
    return true;
}

bool command_buffer_read(CommandBuffer* buffer, void* out, size_t size) {
    if (command_buffer_remaining(buffer) < size) return false;
    memcpy(out, buffer->data + buffer->read_position, size);
    buffer->read_position += size;
    return true;
}

size_t command_buffer_remaining(const CommandBuffer* buffer) {
    return buffer->used > buffer->read_position ? buffer->used - buffer->read_position : 0;
}

// The allocation and capacity stay, so a reused buffer does not grow again for frames of the same
// size.
void command_buffer_reset(CommandBuffer* buffer) {
    buffer->read_position = 0;
    buffer->used = 0;
    buffer->overflow = false;
    buffer->lasting_effects = false;
    buffer->lasting_beyond_targets = false;
    buffer->cleared_target_count = 0;
    buffer->next = nullptr;
}

// Any noted target marks the frame lasting. A hash noted twice is stored once. A distinct target
// beyond the tracked slots sets lasting_beyond_targets instead, and such a frame is never
// superseded.
void command_buffer_note_cleared_target(CommandBuffer* buffer, uint64_t name_hash) {
    buffer->lasting_effects = true;
    for (int i = 0; i < buffer->cleared_target_count; i++) {
        if (buffer->cleared_targets[i] == name_hash) return;
    }
    if (buffer->cleared_target_count == kCommandBufferTrackedTargets) {
        buffer->lasting_beyond_targets = true;
        return;
    }
    buffer->cleared_targets[buffer->cleared_target_count++] = name_hash;
}

// Every target the older frame redraws must be among the newer frame's: older {A, B} is superseded
// by newer {B, A, C} but not by newer {A}.
bool command_buffer_supersedes(const CommandBuffer* newer, const CommandBuffer* older) {
    if (!older->lasting_effects) return true;
    // Lasting for no recorded reason counts as lasting beyond targets.
    if (older->lasting_beyond_targets || older->cleared_target_count == 0) return false;
    for (int i = 0; i < older->cleared_target_count; i++) {
        bool redrawn = false;
        for (int j = 0; j < newer->cleared_target_count && !redrawn; j++) {
            redrawn = newer->cleared_targets[j] == older->cleared_targets[i];
        }
        if (!redrawn) return false;
    }
    return true;
}

void command_buffer_set_capacity_limit(size_t bytes) { g_capacity_limit = bytes; }
size_t command_buffer_capacity_limit() { return g_capacity_limit; }

// Must run before any other pool call.
bool buffer_pool_init() {
    g_pool_free = nullptr;
    g_pool_allocated = 0;
    SDL_AtomicSet(&g_largest_returned, 0);
    g_pool_lock = SDL_CreateMutex();
    return g_pool_lock != nullptr;
}

// The free list is popped under the lock, but a new buffer is allocated outside it. Only the count
// update takes the lock again.
CommandBuffer* buffer_pool_take() {
    SDL_LockMutex(g_pool_lock);
    CommandBuffer* buffer = g_pool_free;
    if (buffer) g_pool_free = buffer->next;
    SDL_UnlockMutex(g_pool_lock);
    if (buffer) {
        buffer->next = nullptr;
        return buffer;
    }
    buffer = static_cast<CommandBuffer*>(SDL_calloc(1, sizeof(CommandBuffer)));
    if (!buffer) return nullptr;
    // A buffer made while the pool is empty starts as large as the largest
    // one returned so far: a frame of the size the game draws would
    // otherwise double its way up from 1 KB, copying at every step.
    size_t capacity = SDL_AtomicGet(&g_largest_returned);
    if (capacity < kCommandBufferInitialCapacity) capacity = kCommandBufferInitialCapacity;
    buffer->data = static_cast<uint8_t*>(SDL_malloc(capacity));
    // If the large block cannot be had, falls back to the 1 KB start and lets writes grow it.
    if (!buffer->data && capacity > kCommandBufferInitialCapacity) {
        capacity = kCommandBufferInitialCapacity;
        buffer->data = static_cast<uint8_t*>(SDL_malloc(capacity));
    }
    if (!buffer->data) {
        SDL_free(buffer);
        return nullptr;
    }
    buffer->capacity = capacity;
    SDL_LockMutex(g_pool_lock);
    g_pool_allocated++;
    SDL_UnlockMutex(g_pool_lock);
    return buffer;
}

// Resets before linking, so every buffer on the free list is ready to write. The high-water mark
// is an SDL atomic int, so larger capacities are recorded as INT32_MAX.
void buffer_pool_return(CommandBuffer* buffer) {
    if (!buffer) return;
    command_buffer_reset(buffer);
    int capacity = buffer->capacity > size_t(INT32_MAX) ? INT32_MAX : static_cast<int>(buffer->capacity);
    if (capacity > SDL_AtomicGet(&g_largest_returned)) SDL_AtomicSet(&g_largest_returned, capacity);
    SDL_LockMutex(g_pool_lock);
    buffer->next = g_pool_free;
    g_pool_free = buffer;
    SDL_UnlockMutex(g_pool_lock);
}

size_t buffer_pool_allocated() {
    SDL_LockMutex(g_pool_lock);
    size_t n = g_pool_allocated;
    SDL_UnlockMutex(g_pool_lock);
    return n;
}

// Frees only the buffers on the free list and destroys the lock that taking and returning use, so
// buffer_queue_destroy, which returns buffers here, must come first.
void buffer_pool_shutdown() {
    while (g_pool_free) {
        CommandBuffer* next = g_pool_free->next;
        SDL_free(g_pool_free->data);
        SDL_free(g_pool_free);
        g_pool_free = next;
    }
    if (g_pool_lock) SDL_DestroyMutex(g_pool_lock);
    g_pool_lock = nullptr;
    g_pool_allocated = 0;
}

bool buffer_queue_init(BufferQueue* queue) {
    queue->head = queue->tail = nullptr;
    SDL_AtomicSet(&queue->count, 0);
    queue->lock = SDL_CreateMutex();
    return queue->lock != nullptr;
}

void buffer_queue_push(BufferQueue* queue, CommandBuffer* buffer) {
    buffer->next = nullptr;
    SDL_LockMutex(queue->lock);
    if (queue->tail) {
        queue->tail->next = buffer;
    } else {
        queue->head = buffer;
    }
    queue->tail = buffer;
    SDL_AtomicAdd(&queue->count, 1);
    SDL_UnlockMutex(queue->lock);
}

CommandBuffer* buffer_queue_pop(BufferQueue* queue) {
    SDL_LockMutex(queue->lock);
    CommandBuffer* buffer = queue->head;
    if (buffer) {
        queue->head = buffer->next;
        if (!queue->head) queue->tail = nullptr;
        SDL_AtomicAdd(&queue->count, -1);
        buffer->next = nullptr;
    }
    SDL_UnlockMutex(queue->lock);
    return buffer;
}

CommandBuffer* buffer_queue_take_all(BufferQueue* queue) {
    SDL_LockMutex(queue->lock);
    CommandBuffer* chain = queue->head;
    queue->head = nullptr;
    queue->tail = nullptr;
    SDL_AtomicSet(&queue->count, 0);
    SDL_UnlockMutex(queue->lock);
    return chain;
}

// Under the queue's lock, kept frames are relinked in their original order and superseded ones go
// onto a private list. The new frame always becomes the tail, and the count is rewritten from what
// was kept.
int buffer_queue_push_superseding(BufferQueue* queue, CommandBuffer* frame) {
    frame->next = nullptr;
    CommandBuffer* dropped = nullptr;
    SDL_LockMutex(queue->lock);
    CommandBuffer* kept_head = nullptr;
    CommandBuffer* kept_tail = nullptr;
    int kept = 0;
    for (CommandBuffer* b = queue->head; b;) {
        CommandBuffer* next = b->next;
        if (!command_buffer_supersedes(frame, b)) {
            b->next = nullptr;
            if (kept_tail) kept_tail->next = b; else kept_head = b;
            kept_tail = b;
            kept++;
        } else {
            b->next = dropped;
            dropped = b;
        }
        b = next;
    }
    if (kept_tail) kept_tail->next = frame; else kept_head = frame;
    queue->head = kept_head;
    queue->tail = frame;
    SDL_AtomicSet(&queue->count, kept + 1);
    SDL_UnlockMutex(queue->lock);
    // Outside the queue's lock: the pool has its own, and no thread holds two.
    while (dropped) {
        CommandBuffer* next = dropped->next;
        buffer_pool_return(dropped);
        dropped = next;
    }
    return kept + 1;
}

int buffer_queue_count(BufferQueue* queue) { return SDL_AtomicGet(&queue->count); }

// Does nothing when lock is null, that is after a failed init or a second destroy.
void buffer_queue_destroy(BufferQueue* queue) {
    if (!queue->lock) return;
    while (CommandBuffer* buffer = buffer_queue_pop(queue)) buffer_pool_return(buffer);
    SDL_DestroyMutex(queue->lock);
    queue->lock = nullptr;
}
