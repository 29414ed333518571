// libFuzzer target: any bytes as JSON text, through the reader and a walk
// of the tree it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/net/json_reader.hpp"

namespace {

// Counts the values, checking that every object names each of its members.
size_t count(const JsonValue& value) {
    if (value.kind == JsonValue::Kind::Object && value.names.size() != value.elements.size()) std::abort();
    size_t n = 1;
    for (const JsonValue& element : value.elements) n += count(element);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<JsonValue> value = json_parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (value && count(*value) == 0) std::abort();
    return 0;
}
