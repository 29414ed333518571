// The virtual file system: game files are read by relative path from several
// roots mounted on top of each other (write directory, game directory,
// installation directory, the package appended to the executable).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SDL_RWops;

// The most a whole-file read takes in at once. Files are read into one
// buffer (and the script layer copies that again), so a file beyond this is
// refused rather than left to exhaust memory: 256 MiB is far above any game
// asset or save while staying clear of what a 32-bit-sized stream or a
// player's machine can hold twice over.
constexpr int64_t kVfsWholeReadLimit = int64_t{256} << 20;

// Whole file; false when the status, open or read fails or the read is short.
// When the file exists but cannot be held (beyond kVfsWholeReadLimit, or the
// allocation fails) *refusal, when given, receives a "can't read" text that
// names the path and the reason; it stays empty for every other failure.
bool vfs_read_whole(const char* path, std::string* out, std::string* refusal = nullptr);
// The size a whole-file read of the path would take in: -1 when the path
// has no status, also -1 with *refusal set when it is beyond the limit.
int64_t vfs_whole_read_size(const char* path, std::string* refusal);
// Reads exactly size bytes from the start of the file into dst (no mruby or
// other allocation on the way); false when the open or read fails or is short.
bool vfs_read_exact(const char* path, char* dst, size_t size);
// The "can't read" text for a file of size bytes that could not be allocated.
std::string vfs_out_of_memory_text(const char* path, int64_t size);
// Whole file split into lines at "\n", "\r\n" or "\r"; refusal as above.
bool vfs_read_lines(const char* path, std::vector<std::string>* out, std::string* refusal = nullptr);
// Size in bytes, or -1.
int64_t vfs_file_size(const char* path);
// Modification time in seconds since 1970, or -1 when the path has no status.
int64_t vfs_mtime(const char* path);
bool vfs_exists(const char* path);
// True when the path is a regular file. Every read refuses anything else
// (a FIFO blocks its reader until someone writes to it).
bool vfs_is_regular_file(const char* path);
// What changes whenever the file is saved again: the modification time in
// nanoseconds and the size. A file in a plain directory is asked of the
// operating system, which keeps the time finer than the file system
// library's whole seconds; one inside a package has whole seconds only.
// False when the path has no status.
struct VfsChangeStamp {
    int64_t mtime_ns;
    int64_t size;
};
bool vfs_change_stamp(const char* path, VfsChangeStamp* out);
// Creates a directory (and its parents) in the write directory.
bool vfs_mkdir(const char* path);
// The file system's last error text for this thread ("no error" when none).
const char* vfs_last_error();

// An entry's status as the file system reports it. Times are seconds since
// 1970, -1 where the file system keeps none; readonly is true when the entry
// cannot be written through the virtual file system (anything inside a ZIP).
struct VfsStat {
    int64_t file_size;
    int64_t mod_time;
    int64_t create_time;
    int64_t access_time;
    bool readonly;
    enum class Type { Regular, Directory, Symlink, Other } type;
};

// False when no root has the path.
bool vfs_stat(const char* path, VfsStat* out);

// Names (not paths) of the entries of a directory, merged over all roots,
// each name once. Empty for a missing directory or a file.
std::vector<std::string> vfs_list(const char* dir);

// Deletes a file or empty directory relative to the write directory. On
// failure *error_message holds the text the script layer raises. A path that
// could leave the write directory (absolute, "..", NUL byte) is refused as a
// bad file name before the file system sees it; the path is a string_view so
// that an embedded NUL is seen rather than silently cutting the path short.
bool vfs_delete(std::string_view path, std::string* error_message);

// A read-only SDL stream over a virtual file, or nullptr when it cannot be
// opened. Closing the stream closes the file.
SDL_RWops* vfs_open_rwops(const char* path);

// ---- Boot-time setup -------------------------------------------------------

// Installs SDL's allocator, initialises the file system and mounts, each in
// front of the last: the executable itself as a ZIP package (silently
// skipped when it carries none), the installation directory, and the game
// directory (the argument, or "mygame" beside the executable when no
// argument was given and no "app" is visible yet). On failure returns false
// with the startup-failure text in *error. *mounted_game_dir receives the
// mounted game directory, or stays empty when none was mounted.
bool vfs_boot_mount(const char* argv0, const char* game_dir_argument,
                    std::string* installation_dir, std::string* mounted_game_dir,
                    std::string* error);

// Chooses and sets the write directory: the installation directory, or in a
// production build the per-user directory for (developer title, game title),
// which is then also mounted in front of everything else.
bool vfs_boot_write_dir(bool production, const std::string& developer_title,
                        const std::string& game_title, const std::string& installation_dir,
                        std::string* write_dir, std::string* error);

// Reduces a title to one safe path component (no separators, no leading
// dot, no control characters) for the per-user directory names.
std::string vfs_safe_path_component(const std::string& title);

void vfs_shutdown();
