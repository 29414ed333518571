// FFI::Misc#parse_json, #parse_json_file, #parse_xml and #parse_xml_file:
// JSON read straight into script values, XML trees turned into node Hashes;
// and FFI::Misc.read_literal, saved state read straight into script values.
// Nothing here raises for text that cannot be read or parsed: the answer is
// nil (for JSON text, a throttled warning says where the text went wrong).
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/literal_reader.hpp"
#include "engine/ffi/ffi.hpp"
#include "engine/ffi/ffi_value_builder.hpp"
#include "engine/files/vfs.hpp"
#include "engine/logging/log.hpp"
#include "engine/net/json_reader.hpp"
#include "engine/net/reader_files.hpp"
#include "engine/net/xml_tree.hpp"
#include "engine/host/script_host.hpp"

namespace {

mrb_value bytes_value(mrb_state* mrb, const std::string& bytes) { return mrb_str_new(mrb, bytes.data(), bytes.size()); }

// JSON values straight into script values, while the text is read.
class ScriptJsonSink : public JsonSink {
public:
    ScriptJsonSink(mrb_state* mrb, ScriptValueBuilder::Frames* frames) : mrb_(mrb), builder_(mrb, frames) {}
    void null_value() override { builder_.add(mrb_nil_value()); }
    void boolean(bool value) override { builder_.add(mrb_bool_value(value)); }
    void integer(int64_t value) override { builder_.add(mrb_int_value(mrb_, value)); }
    void real(double value) override { builder_.add(mrb_float_value(mrb_, value)); }
    void string(std::string_view bytes) override { builder_.add(mrb_str_new(mrb_, bytes.data(), bytes.size())); }
    void key(std::string_view bytes) override { string(bytes); }
    void begin_array() override { builder_.open_array(); }
    void end_array() override { builder_.close(); }
    void begin_object() override { builder_.open_hash(); }
    void end_object() override { builder_.close(); }
    mrb_value result() const { return builder_.result(); }

private:
    mrb_state* mrb_;
    ScriptValueBuilder builder_;
};

// What the protected reading needs and leaves behind. The reader's storage
// lives here, outside the protected call, so a raise while building (out
// of memory) unwinds past nothing that owns memory.
struct JsonRead {
    std::string_view text;
    JsonReader reader;
    ScriptValueBuilder::Frames frames;
    JsonError error;
    bool read = false;
};

mrb_value read_json(mrb_state* mrb, void* data) {
    auto* job = static_cast<JsonRead*>(data);
    ScriptJsonSink sink(mrb, &job->frames);
    job->read = job->reader.read(job->text, &sink, &job->error);
    return job->read ? sink.result() : mrb_nil_value();
}

// A text that is not JSON gives nil; the log says where it went wrong.
// *raised tells the caller to raise the result once its own native objects
// are gone.
mrb_value json_to_script(mrb_state* mrb, std::string_view text, const char* path, bool* raised) {
    static int logged = 0;
    JsonRead job;
    job.text = text;
    mrb_value result = ffi_build_protected(mrb, read_json, &job, raised);
    if (!*raised && !job.read) {
        if (path) {
            log_throttled(&logged, "JSON", LOG_LEVEL_WARN, "The JSON file %s was not read: %s at line %zu, column %zu (byte %zu).",
                          path, job.error.reason, job.error.line, job.error.column, job.error.offset);
        } else {
            log_throttled(&logged, "JSON", LOG_LEVEL_WARN, "The JSON text was not read: %s at line %zu, column %zu (byte %zu).",
                          job.error.reason, job.error.line, job.error.column, job.error.offset);
        }
    }
    return result;
}

// Saved state: literals straight into script values.
class ScriptLiteralSink : public LiteralSink {
    struct Hash : std::hash<std::string_view> {
        using is_transparent = void;
    };

public:
    using Symbols = std::unordered_map<std::string, mrb_sym, Hash, std::equal_to<>>;
    ScriptLiteralSink(mrb_state* mrb, ScriptValueBuilder::Frames* frames, Symbols* symbols)
        : mrb_(mrb), builder_(mrb, frames), symbols_(*symbols) {}
    void nil_value() override { builder_.add(mrb_nil_value()); }
    void boolean(bool value) override { builder_.add(mrb_bool_value(value)); }
    void integer(int64_t value) override { builder_.add(mrb_int_value(mrb_, value)); }
    void real(double value) override { builder_.add(mrb_float_value(mrb_, value)); }
    void string(std::string_view bytes) override { builder_.add(mrb_str_new(mrb_, bytes.data(), bytes.size())); }
    // Interning walks a chain of the interpreter's symbol table, comparing
    // names; saved state repeats a few names thousands of times, so each is
    // interned once per read.
    void symbol(std::string_view name) override {
        auto found = symbols_.find(name);
        if (found == symbols_.end()) {
            found = symbols_.emplace(std::string(name), mrb_intern(mrb_, name.data(), name.size())).first;
        }
        builder_.add(mrb_symbol_value(found->second));
    }
    void begin_array() override { builder_.open_array(); }
    void end_array() override { builder_.close(); }
    void begin_hash() override { builder_.open_hash(); }
    void end_hash() override { builder_.close(); }
    mrb_value result() const { return builder_.result(); }

private:
    mrb_state* mrb_;
    ScriptValueBuilder builder_;
    Symbols& symbols_;
};

// Everything native the protected reading uses lives here, outside it.
struct LiteralRead {
    std::string_view text;
    LiteralReader reader;
    ScriptValueBuilder::Frames frames;
    ScriptLiteralSink::Symbols symbols;
    LiteralError error;
    bool read = false;
};

mrb_value read_literal(mrb_state* mrb, void* data) {
    auto* job = static_cast<LiteralRead*>(data);
    ScriptLiteralSink sink(mrb, &job->frames, &job->symbols);
    job->read = job->reader.read(job->text, &sink, &job->error);
    return job->read ? sink.result() : mrb_nil_value();
}

// Lumo::LiteralReader::Error when the script layer defines it.
RClass* literal_error_class(mrb_state* mrb) {
    RClass* lumo = mrb_module_get(mrb, "Lumo");
    mrb_value outer = mrb_obj_value(lumo);
    if (!mrb_const_defined_at(mrb, outer, mrb_intern_lit(mrb, "LiteralReader"))) return E_RUNTIME_ERROR;
    RClass* reader = mrb_class_get_under(mrb, lumo, "LiteralReader");
    if (!mrb_const_defined_at(mrb, mrb_obj_value(reader), mrb_intern_lit(mrb, "Error"))) return E_RUNTIME_ERROR;
    return mrb_class_get_under(mrb, reader, "Error");
}

// FFI::Misc.read_literal(text): the value of saved state text; raises
// Lumo::LiteralReader::Error ("<reason> at offset <n>") for anything else.
mrb_value misc_read_literal(mrb_state* mrb, mrb_value) {
    const char* text = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &text, &length);
    bool raised = false;
    mrb_value result = mrb_nil_value();
    mrb_value refusal = mrb_nil_value();
    {
        LiteralRead job;
        job.text = std::string_view(text, static_cast<size_t>(length));
        result = ffi_build_protected(mrb, read_literal, &job, &raised);
        if (!raised && !job.read) {
            std::string message = job.error.message();
            refusal = mrb_exc_new(mrb, literal_error_class(mrb), message.data(), message.size());
        }
    }
    if (raised) mrb_exc_raise(mrb, result);
    if (!mrb_nil_p(refusal)) mrb_exc_raise(mrb, refusal);
    return result;
}

// The keys and kinds of the node Hashes, interned once per conversion.
struct XmlSymbols {
    mrb_value type, name, children, attributes, data;
    mrb_value element, content, pi;

    explicit XmlSymbols(mrb_state* mrb)
        : type(mrb_symbol_value(mrb_intern_lit(mrb, "type"))),
          name(mrb_symbol_value(mrb_intern_lit(mrb, "name"))),
          children(mrb_symbol_value(mrb_intern_lit(mrb, "children"))),
          attributes(mrb_symbol_value(mrb_intern_lit(mrb, "attributes"))),
          data(mrb_symbol_value(mrb_intern_lit(mrb, "data"))),
          element(mrb_symbol_value(mrb_intern_lit(mrb, "element"))),
          content(mrb_symbol_value(mrb_intern_lit(mrb, "content"))),
          pi(mrb_symbol_value(mrb_intern_lit(mrb, "pi"))) {}
};

mrb_value xml_to_value(mrb_state* mrb, const XmlSymbols& sym, const XmlNode& node) {
    mrb_value hash = mrb_hash_new_capa(mrb, 4);
    int arena = mrb_gc_arena_save(mrb);
    switch (node.kind) {
        case XmlNode::Kind::Content:
            mrb_hash_set(mrb, hash, sym.type, sym.content);
            mrb_hash_set(mrb, hash, sym.data, bytes_value(mrb, node.data));
            break;
        case XmlNode::Kind::ProcessingInstruction:
            mrb_hash_set(mrb, hash, sym.type, sym.pi);
            mrb_hash_set(mrb, hash, sym.name, bytes_value(mrb, node.name));
            mrb_hash_set(mrb, hash, sym.data, bytes_value(mrb, node.data));
            break;
        case XmlNode::Kind::Document:
        case XmlNode::Kind::Element: {
            mrb_hash_set(mrb, hash, sym.type, sym.element);
            mrb_value name = node.kind == XmlNode::Kind::Document ? mrb_nil_value() : bytes_value(mrb, node.name);
            mrb_hash_set(mrb, hash, sym.name, name);
            mrb_gc_arena_restore(mrb, arena);
            mrb_value children = mrb_ary_new_capa(mrb, static_cast<mrb_int>(node.children.size()));
            mrb_hash_set(mrb, hash, sym.children, children);
            mrb_gc_arena_restore(mrb, arena);
            for (const XmlNode& child : node.children) {
                mrb_ary_push(mrb, children, xml_to_value(mrb, sym, child));
                mrb_gc_arena_restore(mrb, arena);
            }
            if (!node.attributes.empty()) {
                mrb_value attributes = mrb_hash_new_capa(mrb, static_cast<mrb_int>(node.attributes.size()));
                mrb_hash_set(mrb, hash, sym.attributes, attributes);
                mrb_gc_arena_restore(mrb, arena);
                for (const auto& [attribute, value] : node.attributes) {
                    mrb_hash_set(mrb, attributes, bytes_value(mrb, attribute), bytes_value(mrb, value));
                    mrb_gc_arena_restore(mrb, arena);
                }
            }
            break;
        }
    }
    mrb_gc_arena_restore(mrb, arena);
    return hash;
}

mrb_value build_xml(mrb_state* mrb, void* node) {
    XmlSymbols symbols(mrb);
    return xml_to_value(mrb, symbols, *static_cast<const XmlNode*>(node));
}

// Parses and converts under protection. Every native object (the text
// copy, the tree) lives inside the inner scope, so it is released before an
// exception raised by the conversion goes on.
template <typename Parse>
mrb_value parse_to_script(mrb_state* mrb, Parse parse, mrb_value (*build)(mrb_state*, void*)) {
    bool raised = false;
    mrb_value result = mrb_nil_value();
    {
        auto tree = parse();
        if (!tree) return mrb_nil_value();
        result = ffi_build_protected(mrb, build, &*tree, &raised);
    }
    if (raised) mrb_exc_raise(mrb, result);
    return result;
}

// A path with a NUL byte names no file.
bool usable_path(const char* path, mrb_int length) {
    return std::memchr(path, '\0', static_cast<size_t>(length)) == nullptr;
}

mrb_value misc_parse_json(mrb_state* mrb, mrb_value) {
    const char* text = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &text, &length);
    bool raised = false;
    mrb_value result = json_to_script(mrb, std::string_view(text, static_cast<size_t>(length)), nullptr, &raised);
    if (raised) mrb_exc_raise(mrb, result);
    return result;
}

mrb_value misc_parse_json_file(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &path, &length);
    if (!usable_path(path, length)) return mrb_nil_value();
    bool raised = false;
    mrb_value result = mrb_nil_value();
    {
        std::string name(path, static_cast<size_t>(length));
        std::string text;
        if (!vfs_read_whole(name.c_str(), &text)) return mrb_nil_value();
        result = json_to_script(mrb, text, name.c_str(), &raised);
    }
    if (raised) mrb_exc_raise(mrb, result);
    return result;
}

mrb_value misc_parse_xml(mrb_state* mrb, mrb_value) {
    const char* text = nullptr;
    mrb_int length = 0;
    mrb_bool strip = TRUE;
    mrb_get_args(mrb, "s|b", &text, &length, &strip);
    return parse_to_script(
        mrb, [=] { return xml_parse_tree(std::string_view(text, static_cast<size_t>(length)), strip); }, build_xml);
}

mrb_value misc_parse_xml_file(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_int length = 0;
    mrb_bool strip = TRUE;
    mrb_get_args(mrb, "s|b", &path, &length, &strip);
    if (!usable_path(path, length)) return mrb_nil_value();
    return parse_to_script(
        mrb,
        [=] { return xml_parse_tree_file(std::string(path, static_cast<size_t>(length)).c_str(), strip); },
        build_xml);
}

}  // namespace

void ffi_define_data_readers(ScriptHost* host) {
    mrb_state* mrb = host->mrb;
    RClass* c = host->class_ffi_misc;
    mrb_define_method(mrb, c, "parse_json", misc_parse_json, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "parse_json_file", misc_parse_json_file, MRB_ARGS_REQ(1));
    mrb_define_method(mrb, c, "parse_xml", misc_parse_xml, MRB_ARGS_ARG(1, 1));
    mrb_define_method(mrb, c, "parse_xml_file", misc_parse_xml_file, MRB_ARGS_ARG(1, 1));
    mrb_define_class_method(mrb, c, "read_literal", misc_read_literal, MRB_ARGS_REQ(1));
}
