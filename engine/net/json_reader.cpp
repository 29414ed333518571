#include "engine/net/json_reader.hpp"

#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>
#include <new>

namespace {

struct CjsonDelete {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using CjsonTree = std::unique_ptr<cJSON, CjsonDelete>;

// cJSON refuses nesting beyond its limit while parsing, so this recursion is
// as deep as that limit at most.
bool convert(const cJSON* item, JsonValue* out) {
    switch (item->type & 0xFF) {
        case cJSON_False:
            out->kind = JsonValue::Kind::False;
            return true;
        case cJSON_True:
            out->kind = JsonValue::Kind::True;
            return true;
        case cJSON_NULL:
            out->kind = JsonValue::Kind::Null;
            return true;
        case cJSON_Number:
            if (std::optional<int64_t> integer = json_integral_value(item->valuedouble)) {
                out->kind = JsonValue::Kind::Integer;
                out->integer = *integer;
            } else {
                out->kind = JsonValue::Kind::Float;
                out->real = item->valuedouble;
            }
            return true;
        case cJSON_String:
        case cJSON_Raw:
            // cJSON keeps text NUL-terminated, so a "\u0000" escape ends it.
            out->kind = JsonValue::Kind::String;
            if (item->valuestring) out->text = item->valuestring;
            return true;
        case cJSON_Array:
            out->kind = JsonValue::Kind::Array;
            for (const cJSON* child = item->child; child; child = child->next) {
                JsonValue element;
                if (convert(child, &element)) out->elements.push_back(std::move(element));
            }
            return true;
        case cJSON_Object:
            out->kind = JsonValue::Kind::Object;
            for (const cJSON* child = item->child; child; child = child->next) {
                JsonValue value;
                if (!convert(child, &value)) continue;
                out->elements.push_back(std::move(value));
                out->names.emplace_back(child->string ? child->string : "");
            }
            return true;
        case cJSON_Invalid:
            std::puts("JSON: INVALID TYPE!");
            return false;
        default:
            std::puts("JSON: UNKNOWN TYPE!");
            return false;
    }
}

}  // namespace

std::optional<int64_t> json_integral_value(double number) {
    // Converting a double outside the 64-bit range (or NaN) to an integer is
    // undefined, so the range is checked first; -2^63 and 2^63 are exact
    // doubles, which makes the bounds exact too.
    constexpr double kLowest = -9223372036854775808.0;
    constexpr double kBeyondHighest = 9223372036854775808.0;
    if (!(number >= kLowest && number < kBeyondHighest)) return std::nullopt;
    auto integer = static_cast<int64_t>(number);
    if (static_cast<double>(integer) != number) return std::nullopt;
    return integer;
}

std::optional<JsonValue> json_parse(std::string_view text) {
    // With an explicit length cJSON never reads past the text, whether or
    // not a NUL follows it; text after the first value is not an error.
    CjsonTree tree(cJSON_ParseWithLengthOpts(text.data(), text.size(), nullptr, false));
    if (!tree) return std::nullopt;
    try {
        JsonValue value;
        convert(tree.get(), &value);
        return value;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
