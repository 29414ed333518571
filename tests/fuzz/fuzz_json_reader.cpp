// libFuzzer target: any bytes as JSON text. Whatever the reader accepts is
// written back as JSON and must read back as the same tree (so nothing is
// lost or invented: NULs, numbers, member order); whatever it refuses must
// name a reason and a position inside the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/net/json_reader.hpp"

namespace {

void write(const JsonValue& value, std::string* out) {
    switch (value.kind) {
        case JsonValue::Kind::Null:
            *out += "null";
            return;
        case JsonValue::Kind::False:
            *out += "false";
            return;
        case JsonValue::Kind::True:
            *out += "true";
            return;
        case JsonValue::Kind::Integer:
            *out += std::to_string(value.integer);
            return;
        case JsonValue::Kind::Float: {
            char text[40];
            if (value.real != value.real) std::abort();  // the grammar has no NaN
            if (value.real == __builtin_inf()) {
                *out += "1e999";
            } else if (value.real == -__builtin_inf()) {
                *out += "-1e999";
            } else if (value.real == 0) {
                // A zero is a Float only when it came from an underflow.
                *out += std::signbit(value.real) ? "-1e-999" : "1e-999";
            } else if (json_integral_value(value.real)) {
                // Only -2^63 gets here: an integer written out below it.
                *out += "-9223372036854775809";
            } else {
                // Always with an exponent, so it stays a Float.
                std::snprintf(text, sizeof text, "%.17e", value.real);
                *out += text;
            }
            return;
        }
        case JsonValue::Kind::String: {
            *out += '"';
            for (unsigned char c : value.text) {
                if (c < 0x20 || c == '"' || c == '\\') {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    *out += escape;
                } else {
                    *out += static_cast<char>(c);
                }
            }
            *out += '"';
            return;
        }
        case JsonValue::Kind::Array:
        case JsonValue::Kind::Object: {
            bool object = value.kind == JsonValue::Kind::Object;
            if (object && value.names.size() != value.elements.size()) std::abort();
            *out += object ? '{' : '[';
            for (size_t i = 0; i < value.elements.size(); i++) {
                if (i) *out += ',';
                if (object) {
                    JsonValue name;
                    name.kind = JsonValue::Kind::String;
                    name.text = value.names[i];
                    write(name, out);
                    *out += ':';
                }
                write(value.elements[i], out);
            }
            *out += object ? '}' : ']';
            return;
        }
    }
}

bool same(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.integer != b.integer || a.text != b.text || a.names != b.names) return false;
    if (a.kind == JsonValue::Kind::Float && std::memcmp(&a.real, &b.real, sizeof a.real) != 0) return false;
    if (a.elements.size() != b.elements.size()) return false;
    for (size_t i = 0; i < a.elements.size(); i++) {
        if (!same(a.elements[i], b.elements[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonError error;
    std::optional<JsonValue> value = json_parse(text, &error);
    if (!value) {
        if (!error.reason || error.offset > size || error.line < 1 || error.column < 1) std::abort();
        return 0;
    }
    if (error.reason) std::abort();
    std::string again;
    write(*value, &again);
    std::optional<JsonValue> reread = json_parse(again);
    if (!reread || !same(*value, *reread)) std::abort();
    return 0;
}
