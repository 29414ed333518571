/*
 * Wraps PhysicsFS for the rest of the engine: boot calls vfs_boot_mount and then
 * vfs_boot_write_dir to install SDL's allocator, initialise the library and stack the roots, and
 * vfs_shutdown tears it down. Between those, reads go by relative path through the search order.
 * Whole-file reads first size the file with vfs_whole_read_size, which refuses non-regular files
 * and anything above kVfsWholeReadLimit, then allocate and fill the buffer with vfs_read_exact.
 * Most queries return -1, false or empty before initialisation or for a null path instead of
 * calling the library. Deletes are confined to the write directory and reported with stable
 * error-code names.
 */
#include "engine/files/vfs.hpp"

#include <SDL.h>
#include <physfs.h>

#include "engine/config/key_value.hpp"
#include "engine/files/path_rules.hpp"
#include "engine/platform/platform.hpp"

#include <filesystem>
#include <new>
#include <unordered_set>

namespace {

// PhysicsFS allocates through SDL like the rest of the engine.
int allocator_init() { return 1; }
// Neither init nor deinit has work to do: SDL's heap needs no setup, and init's 1 tells the
// library the allocator is ready.
void allocator_deinit() {}
void* allocator_malloc(PHYSFS_uint64 size) { return SDL_malloc(static_cast<size_t>(size)); }
void* allocator_realloc(void* p, PHYSFS_uint64 size) { return SDL_realloc(p, static_cast<size_t>(size)); }
void allocator_free(void* p) { SDL_free(p); }

// Field order follows PHYSFS_Allocator (Init, Deinit, Malloc, Realloc, Free); vfs_boot_mount
// installs it before PHYSFS_init, the only time the library accepts an allocator.
const PHYSFS_Allocator kSdlAllocator = {allocator_init, allocator_deinit, allocator_malloc,
                                        allocator_realloc, allocator_free};

}  // namespace

// Reading the code clears it, so a second call straight after returns "no error"; a code the
// library has no text for gives "unknown error".
const char* vfs_last_error() {
    PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    if (code == PHYSFS_ERR_OK) return "no error";
    const char* text = PHYSFS_getErrorByCode(code);
    return text ? text : "unknown error";
}

// False before initialisation, for a null path, or whenever the library's mkdir fails, for
// instance with no write directory set.
bool vfs_mkdir(const char* path) { return PHYSFS_isInit() && path && PHYSFS_mkdir(path) != 0; }

namespace {

// Reads open only regular files: opening a FIFO blocks until someone writes
// to it, and a device may never end. (Entries inside a package are always
// regular.) The operating system is asked too, for the file the search
// order found, since the library follows links where it is allowed to.
bool vfs_is_regular(const char* path, const PHYSFS_Stat& st) {
    // Directories, symlinks and other entries the library does not call regular are refused at
    // once.
    if (st.filetype != PHYSFS_FILETYPE_REGULAR) return false;
    const char* root = PHYSFS_getRealDir(path);
    std::error_code ec;
    // No root, or a root that is not a directory such as a ZIP package, leaves the library's
    // answer standing; only a root on disk is asked again.
    if (!root || !std::filesystem::is_directory(root, ec)) return true;
    std::string os_path(root);
    // Root "/g" or "/g/" with path "data/a.txt" both give "/g/data/a.txt".
    if (!os_path.empty() && os_path.back() != '/') os_path += '/';
    os_path += path;
    return korvex::platform::is_regular_file(os_path);
}

bool vfs_stat_regular(const char* path, PHYSFS_Stat* st) {
    // The short-circuit order means vfs_is_regular reads st only after PHYSFS_stat has filled it.
    return PHYSFS_isInit() && path && PHYSFS_stat(path, st) && vfs_is_regular(path, *st);
}

}  // namespace

bool vfs_is_regular_file(const char* path) {
    PHYSFS_Stat st;
    return vfs_stat_regular(path, &st);
}

int64_t vfs_whole_read_size(const char* path, std::string* refusal) {
    PHYSFS_Stat st;
    // A negative filesize, meaning the library does not know the size, fails without any refusal
    // text.
    if (!PHYSFS_isInit() || !path || !PHYSFS_stat(path, &st) || st.filesize < 0) return -1;
    if (!vfs_is_regular(path, st)) {
        // A directory fails with *refusal left as it was; a FIFO, device or other non-regular
        // entry gets the "not a regular file" text.
        if (refusal && st.filetype != PHYSFS_FILETYPE_DIRECTORY) {
            char text[512];
            SDL_snprintf(text, sizeof(text), "can't read '%s': it is not a regular file", path);
            *refusal = text;
        }
        return -1;
    }
    // Strictly greater: a file of exactly 268435456 bytes is still read, one of 268435457 is
    // refused with both numbers in the text.
    if (st.filesize > kVfsWholeReadLimit) {
        if (refusal) {
            char text[512];
            SDL_snprintf(text, sizeof(text), "can't read '%s': it is %lld bytes, more than the %lld a whole-file read takes",
                         path, static_cast<long long>(st.filesize), static_cast<long long>(kVfsWholeReadLimit));
            *refusal = text;
        }
        return -1;
    }
    return st.filesize;
}

std::string vfs_out_of_memory_text(const char* path, int64_t size) {
    char text[512];
    // A null path prints as "(null)" so the format never receives a null string.
    SDL_snprintf(text, sizeof(text), "can't read '%s': out of memory for its %lld bytes", path ? path : "(null)",
                 static_cast<long long>(size));
    return text;
}

bool vfs_read_exact(const char* path, char* dst, size_t size) {
    PHYSFS_Stat st;
    // The file is checked again rather than trusting an earlier size call, so an entry replaced by
    // a FIFO since then is refused before the open could block.
    if (!vfs_stat_regular(path, &st)) return false;
    PHYSFS_File* file = PHYSFS_openRead(path);
    if (!file) return false;
    // A zero-byte read is skipped, so an empty file succeeds with got 0; a file that shrank since
    // sizing returns fewer bytes and fails the comparison, while one that grew is read only up to
    // size.
    PHYSFS_sint64 got = size == 0 ? 0 : PHYSFS_readBytes(file, dst, size);
    PHYSFS_close(file);
    return got >= 0 && static_cast<size_t>(got) == size;
}

bool vfs_read_whole(const char* path, std::string* out, std::string* refusal) {
    int64_t size = vfs_whole_read_size(path, refusal);
    if (size < 0) return false;
    std::string data;
    try {
        // The resize may throw std::bad_alloc even below the limit; it becomes the refusal text
        // instead of escaping to the caller.
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        if (refusal) *refusal = vfs_out_of_memory_text(path, size);
        return false;
    }
    // A short or failed read returns false with no refusal text; *out is assigned only after
    // success, so it keeps its old content on every failure.
    if (!vfs_read_exact(path, data.data(), data.size())) return false;
    *out = std::move(data);
    return true;
}

bool vfs_read_lines(const char* path, std::vector<std::string>* out, std::string* refusal) {
    std::string text;
    if (!vfs_read_whole(path, &text, refusal)) return false;
    try {
        *out = split_lines(text);
    } catch (const std::bad_alloc&) {
        // split_lines builds a second copy as separate strings, so memory can run out even after
        // the whole read fitted; the text then names the file's byte size.
        if (refusal) *refusal = vfs_out_of_memory_text(path, static_cast<int64_t>(text.size()));
        return false;
    }
    return true;
}

int64_t vfs_file_size(const char* path) {
    PHYSFS_Stat st;
    // No regularity check here: a directory or FIFO gets whatever size the library reports.
    if (!PHYSFS_isInit() || !path || !PHYSFS_stat(path, &st)) return -1;
    return st.filesize;
}

int64_t vfs_mtime(const char* path) {
    PHYSFS_Stat st;
    if (!PHYSFS_isInit() || !path || !PHYSFS_stat(path, &st)) return -1;
    return st.modtime;
}

bool vfs_change_stamp(const char* path, VfsChangeStamp* out) {
    PHYSFS_Stat st;
    if (!PHYSFS_isInit() || !path || !PHYSFS_stat(path, &st)) return false;
    // Start from the library's whole seconds, e.g. modtime 12 becomes 12000000000 ns; this stays
    // the answer for a file inside a package or when the operating system cannot be asked.
    out->mtime_ns = int64_t{st.modtime} * 1000000000;
    out->size = st.filesize;
    // The root that holds the path: a directory means the file is a plain
    // file below it, whose finer time the operating system knows.
    const char* root = PHYSFS_getRealDir(path);
    std::error_code ec;
    if (root && std::filesystem::is_directory(root, ec)) {
        korvex::platform::FileStamp os_stamp;
        std::string os_path = std::string(root);
        if (!os_path.empty() && os_path.back() != '/') os_path += '/';
        os_path += path;
        // Both fields are replaced together, so time and size always come from the same source.
        if (korvex::platform::file_stamp(os_path, &os_stamp)) {
            out->mtime_ns = os_stamp.mtime_ns;
            out->size = os_stamp.size;
        }
    }
    return true;
}

bool vfs_exists(const char* path) { return PHYSFS_isInit() && path && PHYSFS_exists(path) != 0; }

bool vfs_stat(const char* path, VfsStat* out) {
    PHYSFS_Stat st;
    // *out is written only after the status succeeds; on false it keeps its old content.
    if (!PHYSFS_isInit() || !path || !PHYSFS_stat(path, &st)) return false;
    out->file_size = st.filesize;
    out->mod_time = st.modtime;
    out->create_time = st.createtime;
    out->access_time = st.accesstime;
    out->readonly = st.readonly != 0;
    switch (st.filetype) {
        case PHYSFS_FILETYPE_REGULAR: out->type = VfsStat::Type::Regular; break;
        case PHYSFS_FILETYPE_DIRECTORY: out->type = VfsStat::Type::Directory; break;
        case PHYSFS_FILETYPE_SYMLINK: out->type = VfsStat::Type::Symlink; break;
        default: out->type = VfsStat::Type::Other; break;
    }
    return true;
}

std::vector<std::string> vfs_list(const char* dir) {
    std::vector<std::string> names;
    if (!PHYSFS_isInit() || !dir) return names;
    // A null list, for a missing directory, a file or a library error, gives an empty vector.
    char** list = PHYSFS_enumerateFiles(dir);
    if (!list) return names;
    // PhysicsFS 3.0 already merges the roots without repeats; the set keeps
    // that promise should another version of the library not.
    std::unordered_set<std::string> seen;
    for (char** entry = list; *entry; entry++) {
        // insert's second is true only for the first occurrence of a name, so the order in which
        // names were first seen is kept.
        if (seen.insert(*entry).second) names.emplace_back(*entry);
    }
    // The names were copied into std::string, so the library's list can be released here.
    PHYSFS_freeList(list);
    return names;
}

namespace {

// Indexed by PHYSFS_ErrorCode; the texts the script layer shows are the
// enumerator names, which stay stable where the library's messages may not.
const char* const kPhysfsErrorNames[] = {
    "PHYSFS_ERR_OK",
    "PHYSFS_ERR_OTHER_ERROR",
    "PHYSFS_ERR_OUT_OF_MEMORY",
    "PHYSFS_ERR_NOT_INITIALIZED",
    "PHYSFS_ERR_IS_INITIALIZED",
    "PHYSFS_ERR_ARGV0_IS_NULL",
    "PHYSFS_ERR_UNSUPPORTED",
    "PHYSFS_ERR_PAST_EOF",
    "PHYSFS_ERR_FILES_STILL_OPEN",
    "PHYSFS_ERR_INVALID_ARGUMENT",
    "PHYSFS_ERR_NOT_MOUNTED",
    "PHYSFS_ERR_NOT_FOUND",
    "PHYSFS_ERR_SYMLINK_FORBIDDEN",
    "PHYSFS_ERR_NO_WRITE_DIR",
    "PHYSFS_ERR_OPEN_FOR_READING",
    "PHYSFS_ERR_OPEN_FOR_WRITING",
    "PHYSFS_ERR_NOT_A_FILE",
    "PHYSFS_ERR_READ_ONLY",
    "PHYSFS_ERR_CORRUPT",
    "PHYSFS_ERR_SYMLINK_LOOP",
    "PHYSFS_ERR_IO",
    "PHYSFS_ERR_PERMISSION",
    "PHYSFS_ERR_NO_SPACE",
    "PHYSFS_ERR_BAD_FILENAME",
    "PHYSFS_ERR_BUSY",
    "PHYSFS_ERR_DIR_NOT_EMPTY",
    "PHYSFS_ERR_OS_ERROR",
    "PHYSFS_ERR_DUPLICATE",
    "PHYSFS_ERR_BAD_PASSWORD",
    "PHYSFS_ERR_APP_CALLBACK",
};
// Ties the table's 30 entries to codes 0 through 29, so a change in the library's enumeration
// stops the build instead of shifting the names.
static_assert(PHYSFS_ERR_APP_CALLBACK == 29 && sizeof(kPhysfsErrorNames) / sizeof(kPhysfsErrorNames[0]) == 30,
              "the error name table must follow PHYSFS_ErrorCode");

std::string delete_error_text(int code) {
    // Code 0, meaning nothing was recorded, and codes outside the table get the generic text;
    // PHYSFS_ERR_NOT_FOUND (11) gives "Error occurred in delete_file: PHYSFS_ERR_NOT_FOUND".
    if (code >= PHYSFS_ERR_OTHER_ERROR && code <= PHYSFS_ERR_APP_CALLBACK) {
        return std::string("Error occurred in delete_file: ") + kPhysfsErrorNames[code];
    }
    return "Unknown error occurred in delete_file. Please report this on the Korvex Lumo issue tracker.";
}

}  // namespace

bool vfs_delete(std::string_view path, std::string* error_message) {
    if (!relative_path_is_confined(path)) {
        *error_message = delete_error_text(PHYSFS_ERR_BAD_FILENAME);
        return false;
    }
    // The copy gives the NUL-terminated form the C interface needs; the check above rules out a
    // NUL inside it.
    std::string terminated(path);
    // The engine's own files may sit in the write directory (a development
    // build writes beside the executable); a game never removes them.
    if (const char* write_dir = PHYSFS_getWriteDir()) {
        std::string os_path(write_dir);
        if (!os_path.empty() && os_path.back() != '/') os_path += '/';
        // The OS path is built as PHYSFS_delete resolves it under the write directory: write
        // directory "/g" and path "a/b" give "/g/a/b".
        if (korvex::platform::is_installed_file(os_path + terminated)) {
            *error_message = delete_error_text(PHYSFS_ERR_PERMISSION);
            return false;
        }
    }
    // Reading the code clears it, so a stale error from an earlier call on
    // this thread cannot be reported for this one.
    PHYSFS_getLastErrorCode();
    // A file only present in a read-only root cannot be deleted here, since PHYSFS_delete acts on
    // the write directory alone.
    if (PHYSFS_delete(terminated.c_str())) return true;
    *error_message = delete_error_text(PHYSFS_getLastErrorCode());
    return false;
}

bool vfs_boot_mount(const char* argv0, const char* game_dir_argument, std::string* installation_dir,
                    std::string* mounted_game_dir, std::string* error) {
    char buffer[512];
    // The allocator must be set first, while the library is not yet initialised.
    if (!PHYSFS_setAllocator(&kSdlAllocator)) {
        SDL_snprintf(buffer, sizeof(buffer), "PHYSFS_setAllocator failed: %s", vfs_last_error());
        *error = buffer;
        return false;
    }
    if (!PHYSFS_init(argv0)) {
        SDL_snprintf(buffer, sizeof(buffer), "PHYSFS_init failed: %s", vfs_last_error());
        *error = buffer;
        return false;
    }

    // A development build has no package appended: that mount may fail.
    char* base = SDL_GetBasePath();
    if (!base) {
        SDL_snprintf(buffer, sizeof(buffer), "Couldn't find installation directory: %s", SDL_GetError());
        *error = buffer;
        return false;
    }
    *installation_dir = base;
    // SDL's string is copied into *installation_dir and then released with SDL_free, as SDL
    // requires.
    SDL_free(base);

    std::string self = korvex::platform::executable_path();
    if (!self.empty()) PHYSFS_mount(self.c_str(), nullptr, 0);

    // A mount with 0 as its last argument goes in front of earlier ones, so the installation
    // directory shadows the package and the game directory then shadows both.
    if (!PHYSFS_mount(installation_dir->c_str(), nullptr, 0)) {
        SDL_snprintf(buffer, sizeof(buffer), "Couldn't mount installation directory: %s", vfs_last_error());
        *error = buffer;
        return false;
    }

    std::string game_dir;
    if (game_dir_argument) {
        game_dir = game_dir_argument;
    } else if (!PHYSFS_exists("app")) {
        // SDL's base path ends in a separator, so plain concatenation gives e.g. "/k/mygame".
        std::string fallback = *installation_dir + "mygame";
        std::error_code ec;
        if (std::filesystem::is_directory(fallback, ec)) game_dir = fallback;
    }
    if (!game_dir.empty()) {
        if (!PHYSFS_mount(game_dir.c_str(), nullptr, 0)) {
            SDL_snprintf(buffer, sizeof(buffer), "Couldn't mount '%s' directory: %s", game_dir.c_str(),
                         vfs_last_error());
            *error = buffer;
            return false;
        }
        *mounted_game_dir = game_dir;
    }
    return true;
}

std::string vfs_safe_path_component(const std::string& title) {
    std::string out;
    out.reserve(title.size());
    for (unsigned char c : title) {
        // Control characters, DEL and the usual path separators each become one "_", keeping the
        // length: "a/b:c" gives "a_b_c"; bytes from 0x80 up, such as UTF-8, pass through
        // unchanged.
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') {
            out.push_back('_');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    // A leading dot would hide the directory or, as "..", climb out of it.
    size_t first = out.find_first_not_of('.');
    // An all-dot or empty title gives "_", and leading dots become underscores: "..x" gives "__x".
    if (first == std::string::npos) return std::string("_");
    if (first > 0) out = std::string(first, '_') + out.substr(first);
    return out;
}

bool vfs_boot_write_dir(bool production, const std::string& developer_title, const std::string& game_title,
                        const std::string& installation_dir, std::string* write_dir, std::string* error) {
    char buffer[512];
    std::string dir = installation_dir;
    bool have_dir = true;
    // Both titles are reduced to single path components before the library builds the per-user
    // directory from them.
    if (production) {
        const char* pref = PHYSFS_getPrefDir(vfs_safe_path_component(developer_title).c_str(),
                                             vfs_safe_path_component(game_title).c_str());
        if (pref) {
            dir = pref;
        } else {
            // Without a per-user directory setWriteDir is skipped and the branch below reports the
            // failure as a mount error with the library's last error.
            have_dir = false;
        }
    }
    if (have_dir && !PHYSFS_setWriteDir(dir.c_str())) {
        SDL_snprintf(buffer, sizeof(buffer), "Couldn't set write directory: %s", vfs_last_error());
        *error = buffer;
        return false;
    }
    // In development the write directory is the installation directory that vfs_boot_mount already
    // mounted, so it is not mounted twice; any other directory goes in front of every root.
    if (!have_dir || dir != installation_dir) {
        if (!have_dir || !PHYSFS_mount(dir.c_str(), nullptr, 0)) {
            SDL_snprintf(buffer, sizeof(buffer), "Couldn't mount write directory: %s", vfs_last_error());
            *error = buffer;
            return false;
        }
    }
    *write_dir = dir;
    return true;
}

// Guarded so a call before initialisation or after a failed boot does nothing.
void vfs_shutdown() {
    if (PHYSFS_isInit()) PHYSFS_deinit();
}
