// Linux: arguments already arrive as UTF-8 and there is no debugger channel
// for log lines, so this layer is thin.
#include "engine/platform/platform.hpp"

#include <atomic>

#include <time.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

namespace korvex::platform {

LocalTime local_time_now() {
    time_t now = time(nullptr);
    struct tm tm_local {};
    localtime_r(&now, &tm_local);
    return LocalTime{tm_local.tm_year + 1900, tm_local.tm_mon + 1, tm_local.tm_mday,
                     tm_local.tm_hour, tm_local.tm_min, tm_local.tm_sec};
}

bool stdout_is_console() { return isatty(STDOUT_FILENO) == 1; }

namespace {
volatile sig_atomic_t g_hangup = 0;
void on_hangup(int) { g_hangup = 1; }
}  // namespace

void install_signal_handling() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    struct sigaction hangup {};
    hangup.sa_handler = on_hangup;
    sigemptyset(&hangup.sa_mask);
    hangup.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &hangup, nullptr);
}

bool take_hangup_request() {
    if (!g_hangup) return false;
    g_hangup = 0;
    return true;
}

void debugger_output(const char*) {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 0; i < argc; i++) args.emplace_back(argv[i] ? argv[i] : "");
    return args;
}

}  // namespace korvex::platform

#include <limits.h>

namespace korvex::platform {

std::string executable_path() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return std::string();
    buffer[n] = '\0';
    return std::string(buffer);
}

}  // namespace korvex::platform

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <dirent.h>
#include <sys/stat.h>

#include <mutex>

namespace korvex::platform {

namespace {

// Closes on scope exit; failures of close on directories carry no data.
struct Fd {
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    int release() {
        int value = fd;
        fd = -1;
        return value;
    }
};

// The root is ours to trust (the engine chose it), so it is opened the
// ordinary way, links included, and created when missing: a game's first
// save may come before anything made its directory.
int open_root(const std::string& root, bool create) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || !create || errno != ENOENT) return fd;
    for (size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1)) {
        std::string prefix = root.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    return open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The engine's own installed files, by identity: whatever path a game
// names them by (the game folder may be the installation folder), the
// device and inode are the same.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};
std::mutex g_protected_lock;
std::vector<FileIdentity> g_protected;

bool identity_is_protected(const struct stat& st) {
    std::lock_guard<std::mutex> hold(g_protected_lock);
    for (const FileIdentity& id : g_protected) {
        if (id.device == st.st_dev && id.inode == st.st_ino) return true;
    }
    return false;
}

// True when the entry name in dir exists and is one of the engine's files.
// Both checks below set errno when they refuse, so that callers can say why.
bool entry_is_protected(int dir, const char* name) {
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !identity_is_protected(st)) return false;
    errno = EPERM;
    return true;
}

// True when the entry exists and is something a read or write would block
// on or misuse (a FIFO, a device, a socket, a directory). A missing entry
// or a link is not: links are refused or replaced by the callers.
bool entry_is_special(int dir, const char* name) {
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return false;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return true;
}

// Walks every component but the last below the root, refusing links;
// returns the descriptor of the directory holding the last component.
int open_parent(const std::string& root, const std::vector<std::string>& components, bool create) {
    Fd dir(open_root(root, create));
    if (dir.fd < 0) return -1;
    for (size_t i = 0; i + 1 < components.size(); i++) {
        const char* name = components[i].c_str();
        if (create && mkdirat(dir.fd, name, 0755) != 0 && errno != EEXIST) return -1;
        int next = openat(dir.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        close(dir.fd);
        dir.fd = next;
    }
    return dir.release();
}

}  // namespace

namespace {

// The regular file below the root, opened for writing (appending, or
// truncated once it is known to be a regular file); -1 when refused.
int open_regular_for_writing(const std::string& root, const std::vector<std::string>& components, bool append,
                             bool owner_only) {
    if (components.empty()) return -1;
    Fd parent(open_parent(root, components, true));
    if (parent.fd < 0) return -1;
    const char* name = components.back().c_str();
    if (entry_is_protected(parent.fd, name)) return -1;
    // Opened without blocking (a FIFO with no reader would hold the game
    // forever) and without truncating, so that nothing but a regular file
    // is touched; truncation waits until the file is known to be one.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
    int fd = openat(parent.fd, name, flags, owner_only ? 0600 : 0644);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || identity_is_protected(st) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || (!append && ftruncate(fd, 0) != 0) ||
        // A file made looser by an earlier version (or by hand) is closed again.
        (owner_only && (st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int open_file_confined_for_writing(const std::string& root, const std::vector<std::string>& components) {
    return open_regular_for_writing(root, components, false, false);
}

bool write_file_confined(const std::string& root, const std::vector<std::string>& components,
                         std::string_view data, bool append, bool owner_only) {
    int fd = open_regular_for_writing(root, components, append, owner_only);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    return ok;
}

namespace {

bool write_all(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Writes data to a nameless file in dir and links it in as temporary.
// *named tells whether temporary now exists (to be renamed or removed).
// keep_mode, when given, is the mode of the file being replaced; a new
// file gets the default mode under the process's umask.
bool write_unnamed_then_link(int dir, const std::string& temporary, std::string_view data, const mode_t* keep_mode,
                             bool durable, bool* named) {
    *named = false;
    int fd = openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_all(fd, data) && (!keep_mode || fchmod(fd, *keep_mode) == 0) && (!durable || fsync(fd) == 0);
    if (ok) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        ok = linkat(AT_FDCWD, self.c_str(), dir, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
        *named = ok;
    }
    if (close(fd) != 0) ok = false;
    return ok;
}

bool replace_file_confined(const std::string& root, const std::vector<std::string>& components,
                           std::string_view data, ReplaceOptions options) {
    const bool durable = options.durable;
    if (components.empty()) return false;
    Fd parent(open_parent(root, components, true));
    if (parent.fd < 0) return false;
    const char* name = components.back().c_str();
    if (entry_is_protected(parent.fd, name) || entry_is_special(parent.fd, name)) return false;
    // The new file keeps the permissions of the one it replaces.
    struct stat old_st {};
    const bool had_file = fstatat(parent.fd, name, &old_st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old_st.st_mode);
    // One temporary name per process and call: two saves racing each other
    // never share a half-written file.
    static std::atomic<unsigned> counter{0};
    const std::string temporary = "." + components.back() + ".tmp-" + std::to_string(getpid()) + "-" +
                                  std::to_string(counter.fetch_add(1));
    // Where the file system allows, the data goes to a file without a name
    // that is linked in only once complete: a process killed while writing
    // (the long part) leaves nothing behind. Elsewhere (or without /proc to
    // link it by) a named temporary.
    const mode_t old_mode = options.owner_only ? 0600 : old_st.st_mode & 07777;
    const mode_t* keep_mode = had_file || options.owner_only ? &old_mode : nullptr;
    bool named = false;
    bool ok = write_unnamed_then_link(parent.fd, temporary, data, keep_mode, durable, &named);
    if (!ok && !named) {
        int fd = openat(parent.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    options.owner_only ? 0600 : 0644);
        if (fd < 0) return false;
        named = true;
        ok = write_all(fd, data) && (!keep_mode || fchmod(fd, *keep_mode) == 0) && (!durable || fsync(fd) == 0);
        if (close(fd) != 0) ok = false;
    }
    if (ok) ok = renameat(parent.fd, temporary.c_str(), parent.fd, components.back().c_str()) == 0;
    if (!ok) {
        if (named) unlinkat(parent.fd, temporary.c_str(), 0);
        return false;
    }
    // The rename itself is made durable with the directory.
    if (durable) fsync(parent.fd);
    return true;
}

bool is_replace_temporary_name(const std::string& name, long* pid) {
    if (name.size() < 2 || name[0] != '.') return false;
    const size_t marker = name.rfind(".tmp-");
    if (marker == std::string::npos || marker < 2) return false;
    size_t i = marker + 5;
    const size_t pid_start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') i++;
    if (i == pid_start || i - pid_start > 9 || i >= name.size() || name[i] != '-') return false;
    const size_t count_start = ++i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') i++;
    if (i == count_start || i != name.size()) return false;
    if (pid) *pid = std::stol(name.substr(pid_start, count_start - 1 - pid_start));
    return true;
}

namespace {

int remove_stale_below(int dir_fd, int depth_left) {
    int fd = dup(dir_fd);
    if (fd < 0) return 0;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    int removed = 0;
    std::vector<std::string> folders;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        long pid = 0;
        if (S_ISREG(st.st_mode) && is_replace_temporary_name(name, &pid)) {
            // A save of another running engine may be in progress there.
            const bool gone = pid != static_cast<long>(getpid()) &&
                              (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH));
            if (gone && !identity_is_protected(st) && unlinkat(dir_fd, name.c_str(), 0) == 0) removed++;
        } else if (S_ISDIR(st.st_mode) && depth_left > 0) {
            folders.push_back(name);
        }
    }
    closedir(dir);
    for (const std::string& name : folders) {
        Fd sub(openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.fd >= 0) removed += remove_stale_below(sub.fd, depth_left - 1);
    }
    return removed;
}

}  // namespace

int remove_stale_replace_temporaries(const std::string& root, int max_depth) {
    Fd dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return 0;
    return remove_stale_below(dir.fd, max_depth);
}

bool delete_file_confined(const std::string& root, const std::vector<std::string>& components) {
    if (components.empty()) return false;
    Fd parent(open_parent(root, components, false));
    if (parent.fd < 0) return false;
    const char* name = components.back().c_str();
    if (entry_is_protected(parent.fd, name)) return false;
    if (unlinkat(parent.fd, name, 0) == 0) return true;
    return errno == EISDIR && unlinkat(parent.fd, name, AT_REMOVEDIR) == 0;
}

bool rename_file_confined(const std::string& root, const std::vector<std::string>& from,
                          const std::vector<std::string>& to) {
    if (from.empty() || to.empty()) return false;
    Fd from_parent(open_parent(root, from, false));
    if (from_parent.fd < 0) return false;
    Fd to_parent(open_parent(root, to, true));
    if (to_parent.fd < 0) return false;
    // One atomic step that refuses an existing destination: a writer that
    // recreates the source meanwhile makes a new file, never touches the
    // moved one. File systems without the no-replace flag get a checked
    // plain rename.
    const char* source = from.back().c_str();
    const char* target = to.back().c_str();
    struct stat st {};
    if (fstatat(from_parent.fd, source, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        identity_is_protected(st)) {
        return false;
    }
    if (renameat2(from_parent.fd, source, to_parent.fd, target, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (fstatat(to_parent.fd, target, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    return renameat(from_parent.fd, source, to_parent.fd, target) == 0;
}

void protect_installed_file(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return;
    std::lock_guard<std::mutex> hold(g_protected_lock);
    g_protected.push_back(FileIdentity{st.st_dev, st.st_ino});
}

bool is_installed_file(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && identity_is_protected(st);
}

void forget_installed_files() {
    std::lock_guard<std::mutex> hold(g_protected_lock);
    g_protected.clear();
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool file_stamp(const std::string& path, FileStamp* out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    out->mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    out->size = int64_t(st.st_size);
    return true;
}

}  // namespace korvex::platform

#include <dlfcn.h>

namespace korvex::platform {

const char* const kLibrarySuffix = ".so";

void* open_library(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char* text = dlerror();
        *error = text ? text : "unknown error";
    }
    return library;
}

void* library_symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

}  // namespace korvex::platform

#include <sys/resource.h>

namespace korvex::platform {

double process_cpu_seconds() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

uint64_t peak_resident_bytes() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;  // kilobytes on Linux
}

void keep_freed_memory_for_reuse() {
    // Large blocks come from the heap instead of fresh mappings, and the top
    // of the heap is not trimmed: both made every frame fault its pages in
    // again. Peak memory is unchanged; it is only not returned early.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

}  // namespace korvex::platform

#include <signal.h>

namespace korvex::platform {

namespace {
volatile sig_atomic_t g_quit_signal_status = 1;
void exit_with_quit_status(int) { _exit(g_quit_signal_status); }
}  // namespace

void exit_on_quit_signals(int status) {
    g_quit_signal_status = status;
    struct sigaction action {};
    action.sa_handler = exit_with_quit_status;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

}  // namespace korvex::platform
