// FFI::File: the script layer's window onto the virtual file system and the
// game's own file writes.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/files/direct_write.hpp"
#include "engine/ffi/ffi.hpp"
#include "engine/render/image_file.hpp"
#include "engine/logging/log.hpp"
#include "engine/files/path_rules.hpp"
#include "engine/host/script_host.hpp"
#include "engine/files/vfs.hpp"

namespace {

mrb_value file_mtime(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    return mrb_int_value(mrb, vfs_mtime(path));
}

// [modification time in nanoseconds, size], or nil when the path has no
// status. Hot reload compares two of them to see that a file was saved.
mrb_value file_change_stamp(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    VfsChangeStamp stamp;
    if (!vfs_change_stamp(path, &stamp)) return mrb_nil_value();
    mrb_value pair[2] = {mrb_int_value(mrb, stamp.mtime_ns), mrb_int_value(mrb, stamp.size)};
    return mrb_ary_new_from_values(mrb, 2, pair);
}

mrb_value file_path_exists(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    return mrb_bool_value(vfs_exists(path));
}

// The interpreter string is made at the file's size first and the file read
// straight into it: no native buffer is alive when making it raises.
mrb_value file_read(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    int64_t size = -1;
    {
        std::string refusal;
        size = vfs_whole_read_size(path, &refusal);
        if (!refusal.empty()) engine_log_warn("Engine", "%s", refusal.c_str());
    }
    if (size < 0) return mrb_nil_value();
    mrb_value data = mrb_str_new(mrb, nullptr, static_cast<size_t>(size));
    if (!vfs_read_exact(path, RSTRING_PTR(data), static_cast<size_t>(size))) return mrb_nil_value();
    return data;
}

mrb_value file_get_base_dir(mrb_state* mrb, mrb_value) {
    ScriptHost* host = script_host_of(mrb);
    return host ? ffi_string(mrb, host->base_directory) : mrb_nil_value();
}

mrb_value file_get_game_dir(mrb_state* mrb, mrb_value) {
    ScriptHost* host = script_host_of(mrb);
    return host ? ffi_string(mrb, host->game_directory) : mrb_nil_value();
}

enum class WriteRoot { Game, Base };

// Why the last direct write, replace or delete of this bridge failed, for
// the runtime's error lines; the interpreter (and so every caller) lives on
// one thread.
std::string g_last_error;

// Called right after a failed call, while errno still holds its reason.
void remember_failure(std::string_view relative) {
    const int error = errno;
    if (!relative_path_is_confined(relative)) {
        g_last_error = "the path is not allowed (it must stay inside the game's folder)";
    } else if (error != 0) {
        g_last_error = std::strerror(error);
    } else {
        g_last_error = "refused (the path names no regular file, or one of the engine's own files)";
    }
}

// The file system library's name for the reason a delete failed.
const char* delete_error_name(int error) {
    switch (error) {
        case ENOENT: return "PHYSFS_ERR_NOT_FOUND";
        case EACCES:
        case EPERM: return "PHYSFS_ERR_PERMISSION";
        case EROFS: return "PHYSFS_ERR_READ_ONLY";
        case EBUSY: return "PHYSFS_ERR_BUSY";
        case ENOTEMPTY:
        case EEXIST: return "PHYSFS_ERR_DIR_NOT_EMPTY";
        case ENOSPC: return "PHYSFS_ERR_NO_SPACE";
        case EIO: return "PHYSFS_ERR_IO";
        case ENAMETOOLONG:
        case ENOTDIR: return "PHYSFS_ERR_BAD_FILENAME";
        default: return "PHYSFS_ERR_OS_ERROR";
    }
}

// What a write method is given: a path below one of the directory texts
// and the bytes to put there.
struct WriteArguments {
    const std::string* directory = nullptr;
    std::string_view relative;
    std::string_view bytes;
};

// Reads (path, data) for a write below the game or base directory text;
// false when no host is attached.
bool read_write_arguments(mrb_state* mrb, WriteRoot root, WriteArguments* out) {
    const char* path = nullptr;
    mrb_int path_length = 0;
    const char* data = nullptr;
    mrb_int data_length = 0;
    mrb_get_args(mrb, "ss", &path, &path_length, &data, &data_length);
    ScriptHost* host = script_host_of(mrb);
    if (!host) return false;
    out->directory = root == WriteRoot::Game ? &host->game_directory : &host->base_directory;
    out->relative = std::string_view(path, static_cast<size_t>(path_length));
    out->bytes = std::string_view(data, static_cast<size_t>(data_length));
    return true;
}

// Writes below the game or base directory text; false on any failure.
mrb_value write_below(mrb_state* mrb, WriteRoot root, bool append) {
    WriteArguments a;
    if (!read_write_arguments(mrb, root, &a)) return mrb_false_value();
    // A whole-file write swaps in a complete new file, so a process killed
    // half way leaves the old content, never a part of the new. Without
    // waiting for the disk: games write often, and a crash of the process
    // is what this guards against (saves use replace, which also waits).
    errno = 0;
    bool ok = append ? write_file_below(*a.directory, a.relative, a.bytes, true)
                     : replace_file_below(*a.directory, a.relative, a.bytes, {.durable = false});
    if (!ok) remember_failure(a.relative);
    return mrb_bool_value(ok);
}

mrb_value file_write(mrb_state* mrb, mrb_value) { return write_below(mrb, WriteRoot::Game, false); }

// Replaces a file below the game or base directory in one step; false on
// any failure.
mrb_value replace_below(mrb_state* mrb, WriteRoot root, korvex::platform::ReplaceOptions options) {
    WriteArguments a;
    if (!read_write_arguments(mrb, root, &a)) return mrb_false_value();
    errno = 0;
    bool ok = replace_file_below(*a.directory, a.relative, a.bytes, options);
    if (!ok) remember_failure(a.relative);
    return mrb_bool_value(ok);
}

// Saves: waits for the disk as well.
mrb_value file_replace(mrb_state* mrb, mrb_value) { return replace_below(mrb, WriteRoot::Game, {}); }
mrb_value file_append(mrb_state* mrb, mrb_value) { return write_below(mrb, WriteRoot::Game, true); }

// Readable by its owner only: for what a developer typed (the console
// history).
mrb_value file_replace_root_private(mrb_state* mrb, mrb_value) {
    return replace_below(mrb, WriteRoot::Base, {.owner_only = true});
}
mrb_value file_write_root(mrb_state* mrb, mrb_value) { return write_below(mrb, WriteRoot::Base, false); }
mrb_value file_append_root(mrb_state* mrb, mrb_value) { return write_below(mrb, WriteRoot::Base, true); }

// Moves a file below the game directory text in one step; false when the
// source is missing or the destination exists.
mrb_value file_rename(mrb_state* mrb, mrb_value) {
    const char* from = nullptr;
    mrb_int from_length = 0;
    const char* to = nullptr;
    mrb_int to_length = 0;
    mrb_get_args(mrb, "ss", &from, &from_length, &to, &to_length);
    ScriptHost* host = script_host_of(mrb);
    if (!host) return mrb_false_value();
    return mrb_bool_value(rename_file_below(host->game_directory,
                                            std::string_view(from, static_cast<size_t>(from_length)),
                                            std::string_view(to, static_cast<size_t>(to_length))));
}

// Every element slot of an array made with that capacity, set without any
// interpreter call: the pixel values are all small integers.
void fill_pixels(mrb_value list, const std::vector<uint32_t>& pixels) {
    RArray* array = mrb_ary_ptr(list);
    mrb_value* slots = ARY_PTR(array);
    for (size_t i = 0; i < pixels.size(); i++) slots[i] = mrb_fixnum_value(static_cast<mrb_int>(pixels[i]));
    ARY_SET_LEN(array, static_cast<mrb_int>(pixels.size()));
}

// [pixels, width, height] with 0xAARRGGBB pixels from the top-left, or nil.
// The arrays are made at the size the header declares before anything is
// decoded, so the decoded pixels are never alive across a call that raises.
mrb_value file_load_image(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    int w = 0, h = 0;
    if (!image_file_header_size(path, &w, &h)) {
        // A missing file is simply nil; one that is there says why not.
        if (vfs_is_regular_file(path)) {
            std::string refusal = image_file_refusal(path);
            engine_log_warn("Engine", "%s", refusal.c_str());
        }
        return mrb_nil_value();
    }
    if (!image_size_within_budget(w, h)) {
        {
            std::string refusal = image_too_large_text(path, w, h);
            engine_log_warn("Engine", "%s", refusal.c_str());
        }
        return mrb_nil_value();
    }
    mrb_value list = mrb_ary_new_capa(mrb, static_cast<mrb_int>(w) * h);
    mrb_value result = mrb_ary_new_capa(mrb, 3);
    mrb_ary_push(mrb, result, list);
    mrb_ary_push(mrb, result, mrb_int_value(mrb, w));
    mrb_ary_push(mrb, result, mrb_int_value(mrb, h));
    bool filled = false;
    {
        std::vector<uint32_t> pixels;
        std::string refusal;
        int decoded_w = 0, decoded_h = 0;
        if (load_image_argb(path, &pixels, &decoded_w, &decoded_h, &refusal) && decoded_w == w && decoded_h == h) {
            fill_pixels(list, pixels);
            filled = true;
        } else if (!refusal.empty()) {
            engine_log_warn("Engine", "%s", refusal.c_str());
        }
    }
    return filled ? result : mrb_nil_value();
}

mrb_value build_name_list(mrb_state* mrb, void* data) {
    const auto& names = *static_cast<const std::vector<std::string>*>(data);
    mrb_value result = mrb_ary_new_capa(mrb, static_cast<mrb_int>(names.size()));
    for (const std::string& name : names) mrb_ary_push(mrb, result, ffi_string(mrb, name));
    return result;
}

// The names are built into interpreter strings under protection, so that
// running out of memory half way frees the native list before raising.
mrb_value file_list(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    bool raised = false;
    mrb_value result;
    {
        std::vector<std::string> names = vfs_list(path);
        result = ffi_build_protected(mrb, build_name_list, &names, &raised);
    }
    if (raised) mrb_exc_raise(mrb, result);
    return result;
}

// Deletes relative to the write directory; raises with the file system's
// reason on failure.
mrb_value file_delete(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &path, &length);
    std::string error;
    if (vfs_delete(std::string_view(path, static_cast<size_t>(length)), &error)) return mrb_nil_value();
    ffi_raise_runtime_error(mrb, std::move(error));
}

// Deletes a file below the game directory text, for games kept outside the
// write directory. Same failure texts as delete.
mrb_value file_delete_game_file(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &path, &length);
    ScriptHost* host = script_host_of(mrb);
    std::string_view relative(path, static_cast<size_t>(length));
    errno = 0;
    if (host && delete_file_below(host->game_directory, relative)) return mrb_nil_value();
    // The system's reason: a file in a folder that cannot be written is
    // there, and saying it is not found sends the developer the wrong way.
    const int error = errno;
    const char* name = !relative_path_is_confined(relative) ? "PHYSFS_ERR_BAD_FILENAME"
                       : error == 0                         ? "PHYSFS_ERR_PERMISSION"
                                                            : delete_error_name(error);
    // A plain buffer: raising unwinds without running destructors.
    char text[96];
    std::snprintf(text, sizeof text, "Error occurred in delete_file: %s", name);
    mrb_raise(mrb, E_RUNTIME_ERROR, text);
}

// Why the last failed write, replace or delete below a directory failed.
mrb_value file_last_error(mrb_state* mrb, mrb_value) { return mrb_str_new(mrb, g_last_error.data(), g_last_error.size()); }

mrb_value symbol(mrb_state* mrb, const char* name) { return mrb_symbol_value(mrb_intern_cstr(mrb, name)); }

mrb_value file_stat(mrb_state* mrb, mrb_value) {
    mrb_value path_value;
    mrb_get_args(mrb, "S", &path_value);
    VfsStat st;
    if (!vfs_stat(mrb_str_to_cstr(mrb, path_value), &st)) return mrb_nil_value();
    const char* type = "other";
    switch (st.type) {
        case VfsStat::Type::Regular: type = "regular"; break;
        case VfsStat::Type::Directory: type = "directory"; break;
        case VfsStat::Type::Symlink: type = "symlink"; break;
        case VfsStat::Type::Other: type = "other"; break;
    }
    mrb_value hash = mrb_hash_new_capa(mrb, 7);
    mrb_hash_set(mrb, hash, symbol(mrb, "path"), path_value);
    mrb_hash_set(mrb, hash, symbol(mrb, "file_size"), mrb_int_value(mrb, st.file_size));
    mrb_hash_set(mrb, hash, symbol(mrb, "mod_time"), mrb_int_value(mrb, st.mod_time));
    mrb_hash_set(mrb, hash, symbol(mrb, "create_time"), mrb_int_value(mrb, st.create_time));
    mrb_hash_set(mrb, hash, symbol(mrb, "access_time"), mrb_int_value(mrb, st.access_time));
    mrb_hash_set(mrb, hash, symbol(mrb, "readonly"), mrb_bool_value(st.readonly));
    mrb_hash_set(mrb, hash, symbol(mrb, "file_type"), symbol(mrb, type));
    return hash;
}

}  // namespace

void ffi_define_file(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_file;
    mrb_define_method(mrb, c, "mtime", file_mtime, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "change_stamp", file_change_stamp, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "rename", file_rename, MRB_ARGS_REQ(2));
    mrb_define_method(mrb, c, "path_exists", file_path_exists, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "read", file_read, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "get_base_dir", file_get_base_dir, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "get_game_dir", file_get_game_dir, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "write", file_write, MRB_ARGS_REQ(2));
    mrb_define_method(mrb, c, "append", file_append, MRB_ARGS_REQ(2));
    mrb_define_method(mrb, c, "replace", file_replace, MRB_ARGS_REQ(2));
    mrb_define_method(mrb, c, "replace_root_private", file_replace_root_private, MRB_ARGS_REQ(2));
    mrb_define_method(mrb, c, "write_root", file_write_root, MRB_ARGS_REQ(2));
    mrb_define_method(mrb, c, "append_root", file_append_root, MRB_ARGS_REQ(2));
    mrb_define_method(mrb, c, "load_image", file_load_image, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "list", file_list, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "delete", file_delete, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "last_error", file_last_error, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "delete_game_file", file_delete_game_file, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "stat", file_stat, MRB_ARGS_REQ(1));
}
