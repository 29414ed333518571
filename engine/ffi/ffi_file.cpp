// FFI::File: the script layer's window onto the virtual file system and the
// game's own file writes.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include "engine/ffi/ffi.hpp"
#include "engine/script_host.hpp"
#include "engine/vfs.hpp"

namespace {

mrb_value file_mtime(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    return mrb_int_value(mrb, vfs_mtime(path));
}

mrb_value file_path_exists(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    return mrb_bool_value(vfs_exists(path));
}

mrb_value file_read(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_get_args(mrb, "z", &path);
    std::string data;
    if (!vfs_read_whole(path, &data)) return mrb_nil_value();
    return ffi_string(mrb, data);
}

mrb_value file_get_base_dir(mrb_state* mrb, mrb_value) {
    ScriptHost* host = script_host_of(mrb);
    return host ? ffi_string(mrb, host->base_directory) : mrb_nil_value();
}

mrb_value file_get_game_dir(mrb_state* mrb, mrb_value) {
    ScriptHost* host = script_host_of(mrb);
    return host ? ffi_string(mrb, host->game_directory) : mrb_nil_value();
}

}  // namespace

void ffi_define_file(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_file;
    mrb_define_method(mrb, c, "mtime", file_mtime, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "path_exists", file_path_exists, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "read", file_read, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "get_base_dir", file_get_base_dir, MRB_ARGS_NONE());
    mrb_define_method(mrb, c, "get_game_dir", file_get_game_dir, MRB_ARGS_NONE());
}
