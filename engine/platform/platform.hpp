// The few operating-system services the engine needs beyond SDL. One
// implementation per platform lives beside this header; the rest of the
// engine stays free of platform conditionals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvex::platform {

// Calendar time in the local time zone, as the log's first line prints it.
struct LocalTime {
    int year;
    int month;   // 1-12
    int day;     // 1-31
    int hour;
    int minute;
    int second;
};

LocalTime local_time_now();

// True when standard output is an interactive console (a character device),
// which decides whether log lines are coloured by default.
bool stdout_is_console();

// Ignores SIGPIPE, so a closed standard output (a pipe into `head`) makes
// writes fail with an error instead of ending the process, and takes
// SIGHUP (the terminal went away) as a quit request, the way SIGTERM is.
void install_signal_handling();

// True when a hangup arrived since the last call.
bool take_hangup_request();

// Hands one log line to an attached debugger, without a line terminator.
// Platforms without such a channel ignore it.
void debugger_output(const char* utf8_line);

// The process arguments as UTF-8 strings, executable path first.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace korvex::platform

namespace korvex::platform {

// Absolute path of the running executable, or "" when it cannot be found.
std::string executable_path();

}  // namespace korvex::platform

#include <string_view>

namespace korvex::platform {

// Writes data to root/components[0]/.../components[n-1], creating missing
// directories (and the root itself when it is missing). No component is
// followed when it is a symbolic link, so a link placed inside the root
// cannot redirect the write outside it. Truncates, or appends when append
// is set. True only when the file was opened, every byte written and the
// file closed without error.
bool write_file_confined(const std::string& root, const std::vector<std::string>& components,
                         std::string_view data, bool append, bool owner_only = false);

// Opens root/components... for writing from its start (created, or
// truncated once known to be a regular file), under the same confinement as
// write_file_confined. The descriptor, or -1.
int open_file_confined_for_writing(const std::string& root, const std::vector<std::string>& components);

// Replaces root/components... with data as one step: the bytes go to a
// temporary file beside it, reach the disk, and are renamed over the old
// file, so a crash or a full disk leaves either the old file or the new
// one, never a part of either. Same confinement as write_file_confined.
// durable also makes the new content and the rename reach the disk before
// returning (a power cut keeps one whole version too); without it the swap
// is still whole against a killed or crashed process. owner_only makes the
// new file readable and writable by its owner alone (for files that may
// hold secrets, such as typed commands); otherwise it keeps the mode of the
// file it replaces.
struct ReplaceOptions {
    bool durable = true;
    bool owner_only = false;
};
bool replace_file_confined(const std::string& root, const std::vector<std::string>& components,
                           std::string_view data, ReplaceOptions options = {});

// The temporary that replace_file_confined writes beside NAME is named
// ".NAME.tmp-PID-N"; a process killed between writing and renaming leaves
// it behind. Removes such files below root (down to max_depth folders, no
// link followed) whose process is gone; returns how many were removed.
int remove_stale_replace_temporaries(const std::string& root, int max_depth);
// Whether a name has that form; *pid receives the PID in it.
bool is_replace_temporary_name(const std::string& name, long* pid);

// Removes root/components... (a file, a link itself, or an empty directory)
// without following symbolic links on the way. True when it was removed.
bool delete_file_confined(const std::string& root, const std::vector<std::string>& components);

// Moves root/from... to root/to... in one step (the destination's missing
// directories are created), replacing nothing: an existing destination
// makes it fail. No symbolic link is followed on either path. True when the
// entry was moved.
bool rename_file_confined(const std::string& root, const std::vector<std::string>& from,
                          const std::vector<std::string>& to);

// The engine's own installed files (executable, default font, images):
// once registered, by identity, no confined write, replace, rename or
// delete touches them, whatever path names them. Registering a path that
// does not exist does nothing.
void protect_installed_file(const std::string& path);
bool is_installed_file(const std::string& path);
void forget_installed_files();

// True when the path (links followed) is a regular file: not a FIFO, a
// device or a directory, which a read could block on or misread.
bool is_regular_file(const std::string& path);

// Every confined write, replace, rename and delete above also refuses a
// FIFO, device, socket or directory where the file should be: opening a
// FIFO for writing blocks until someone reads it.

// What tells one version of a file from the next: its modification time in
// nanoseconds (as precise as the file system keeps it) and its size. False
// when the path has no status.
struct FileStamp {
    int64_t mtime_ns;
    int64_t size;
};
bool file_stamp(const std::string& path, FileStamp* out);

}  // namespace korvex::platform

namespace korvex::platform {

// Native extension libraries. open_library returns null and fills *error
// on failure.
extern const char* const kLibrarySuffix;  // ".so" here
void* open_library(const std::string& path, std::string* error);
void* library_symbol(void* library, const char* name);

}  // namespace korvex::platform

namespace korvex::platform {

// CPU time (user + system) the process has used, and its peak resident
// memory, for benchmark summaries.
double process_cpu_seconds();

// Keeps freed memory in the process for reuse. Frames, glyph pages and the
// renderer's per-frame buffers are allocated and freed every frame; giving
// that memory back to the system each time and faulting it in again costs
// the render thread a large share of its time.
void keep_freed_memory_for_reuse();
uint64_t peak_resident_bytes();

}  // namespace korvex::platform

namespace korvex::platform {

// From now on a quit request from outside (SIGTERM, SIGINT, SIGHUP) ends the
// process at once with this status. For the last moments of a process that
// can no longer answer quit events, such as a startup failure's modal box.
void exit_on_quit_signals(int status);

}  // namespace korvex::platform
