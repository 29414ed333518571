// A read-only SDL stream over a virtual file, so SDL's own loaders (sound
// files, controller mappings) read game files through the search order.
#include <SDL.h>
#include <physfs.h>

#include "engine/files/vfs.hpp"

namespace {

// vfs_open_rwops stores the PhysicsFS handle in data1, and every callback reads it back from
// there.
PHYSFS_File* file_of(SDL_RWops* rw) { return static_cast<PHYSFS_File*>(rw->hidden.unknown.data1); }

const char* physfs_error_text() {
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "unknown error";
}

Sint64 SDLCALL rw_size(SDL_RWops* rw) {
    PHYSFS_sint64 length = PHYSFS_fileLength(file_of(rw));
    // SDL_SetError returns -1, which SDL reads as a failed size.
    if (length < 0) return SDL_SetError("Can't find the length of the file");
    return length;
}

// Each whence is resolved to an absolute base first, then the offset is added: RW_SEEK_END with
// offset -4 on a 100-byte file targets 96.
Sint64 SDLCALL rw_seek(SDL_RWops* rw, Sint64 offset, int whence) {
    PHYSFS_File* file = file_of(rw);
    Sint64 base = 0;
    switch (whence) {
        case RW_SEEK_SET: base = 0; break;
        case RW_SEEK_CUR: {
            PHYSFS_sint64 here = PHYSFS_tell(file);
            if (here < 0) return SDL_SetError("Can't find the position in the file: %s", physfs_error_text());
            base = here;
            break;
        }
        case RW_SEEK_END: {
            PHYSFS_sint64 length = PHYSFS_fileLength(file);
            if (length < 0) return SDL_SetError("Can't find the length of the file");
            base = length;
            break;
        }
        default: return SDL_SetError("Unknown value for 'whence'");
    }
    Sint64 target = base + offset;
    // Refused before PhysicsFS sees it, because the target is converted to an unsigned offset.
    if (target < 0) return SDL_SetError("Attempt to seek before the start of the file");
    if (!PHYSFS_seek(file, static_cast<PHYSFS_uint64>(target))) {
        return SDL_SetError("Seek failed: %s", physfs_error_text());
    }
    return target;
}

// Counts whole objects like SDL's own streams, and leaves the position after
// the last whole object so a short tail can still be read with a smaller size.
size_t SDLCALL rw_read(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum) {
    if (size == 0 || maxnum == 0) return 0;
    // Otherwise size * maxnum would wrap around and ask for far fewer bytes than the objects
    // requested.
    if (maxnum > SIZE_MAX / size) {
        SDL_SetError("Read request too large");
        return 0;
    }
    PHYSFS_File* file = file_of(rw);
    PHYSFS_sint64 got = PHYSFS_readBytes(file, ptr, static_cast<PHYSFS_uint64>(size * maxnum));
    if (got < 0) {
        SDL_SetError("Read failed: %s", physfs_error_text());
        return 0;
    }
    // With size 4, maxnum 10 and 10 bytes left, whole is 2 and tail 2; the seek below steps back 2
    // bytes so the position sits at 8, after the last whole object.
    size_t whole = static_cast<size_t>(got) / size;
    size_t tail = static_cast<size_t>(got) % size;
    if (tail != 0) {
        PHYSFS_sint64 here = PHYSFS_tell(file);
        if (here >= 0) PHYSFS_seek(file, static_cast<PHYSFS_uint64>(here) - tail);
    }
    return whole;
}

// Every write fails and reports 0 objects written, as the stream is read-only.
size_t SDLCALL rw_write(SDL_RWops*, const void*, size_t, size_t) {
    SDL_SetError("Game files are read-only through this stream");
    return 0;
}

int SDLCALL rw_close(SDL_RWops* rw) {
    PHYSFS_File* file = file_of(rw);
    int result = 0;
    // A null handle skips the library close; a failing close sets the error and returns -1.
    if (file && !PHYSFS_close(file)) result = SDL_SetError("Close failed: %s", physfs_error_text());
    // The RWops is freed even when the close failed, so the caller must not use it after closing.
    SDL_FreeRW(rw);
    return result;
}

}  // namespace

SDL_RWops* vfs_open_rwops(const char* path) {
    if (!PHYSFS_isInit() || !path) return nullptr;
    // Only an existing non-regular entry is refused here; a missing path falls through so the open
    // reports the library's own error text.
    if (PHYSFS_exists(path) && !vfs_is_regular_file(path)) {
        SDL_SetError("Couldn't open '%s': not a regular file", path);
        return nullptr;
    }
    PHYSFS_File* file = PHYSFS_openRead(path);
    if (!file) {
        SDL_SetError("Couldn't open '%s': %s", path, physfs_error_text());
        return nullptr;
    }
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        // The file is closed when the RWops cannot be allocated, so nothing stays open on this
        // failure.
        PHYSFS_close(file);
        return nullptr;
    }
    rw->size = rw_size;
    rw->seek = rw_seek;
    rw->read = rw_read;
    rw->write = rw_write;
    rw->close = rw_close;
    // SDL_RWOPS_UNKNOWN marks a stream whose state lives only in hidden.unknown; data2 is unused.
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = file;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}
