// FFI::Misc#parse_json, #parse_json_file, #parse_xml and #parse_xml_file:
// the JSON and XML readers' trees turned into plain script values. Nothing
// here raises for text that cannot be read or parsed: the answer is nil.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

#include <cstring>
#include <optional>
#include <string>

#include "engine/ffi/ffi.hpp"
#include "engine/net/json_reader.hpp"
#include "engine/net/reader_files.hpp"
#include "engine/net/xml_tree.hpp"
#include "engine/host/script_host.hpp"

namespace {

mrb_value bytes_value(mrb_state* mrb, const std::string& bytes) { return mrb_str_new(mrb, bytes.data(), bytes.size()); }

// Each converted element is referenced by its container at once, so the GC
// arena is reset after every one: a large document does not grow it.
mrb_value json_to_value(mrb_state* mrb, const JsonValue& value) {
    switch (value.kind) {
        case JsonValue::Kind::Null:
            return mrb_nil_value();
        case JsonValue::Kind::False:
            return mrb_false_value();
        case JsonValue::Kind::True:
            return mrb_true_value();
        case JsonValue::Kind::Integer:
            return mrb_int_value(mrb, value.integer);
        case JsonValue::Kind::Float:
            return mrb_float_value(mrb, value.real);
        case JsonValue::Kind::String:
            return bytes_value(mrb, value.text);
        case JsonValue::Kind::Array: {
            mrb_value array = mrb_ary_new_capa(mrb, static_cast<mrb_int>(value.elements.size()));
            int arena = mrb_gc_arena_save(mrb);
            for (const JsonValue& element : value.elements) {
                mrb_ary_push(mrb, array, json_to_value(mrb, element));
                mrb_gc_arena_restore(mrb, arena);
            }
            return array;
        }
        case JsonValue::Kind::Object: {
            mrb_value hash = mrb_hash_new_capa(mrb, static_cast<mrb_int>(value.elements.size()));
            int arena = mrb_gc_arena_save(mrb);
            for (size_t i = 0; i < value.elements.size(); i++) {
                mrb_value key = bytes_value(mrb, value.names[i]);
                mrb_hash_set(mrb, hash, key, json_to_value(mrb, value.elements[i]));
                mrb_gc_arena_restore(mrb, arena);
            }
            return hash;
        }
    }
    return mrb_nil_value();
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

mrb_value build_json(mrb_state* mrb, void* value) { return json_to_value(mrb, *static_cast<const JsonValue*>(value)); }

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
    return parse_to_script(
        mrb, [=] { return json_parse(std::string_view(text, static_cast<size_t>(length))); }, build_json);
}

mrb_value misc_parse_json_file(mrb_state* mrb, mrb_value) {
    const char* path = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &path, &length);
    if (!usable_path(path, length)) return mrb_nil_value();
    return parse_to_script(
        mrb, [=] { return json_parse_file(std::string(path, static_cast<size_t>(length)).c_str()); }, build_json);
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
}
