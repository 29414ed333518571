// libFuzzer target: any bytes as an XML document, through the tree builder
// (stripping or not) and through the bare event reader with a callback that
// cancels after a number of events. The first byte chooses the options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/net/xml_reader.hpp"
#include "engine/net/xml_tree.hpp"

namespace {

struct Countdown {
    int events_left;
    int document_ends = 0;
};

int tick(XmlReader* reader) {
    auto* countdown = static_cast<Countdown*>(reader->user);
    // Every event carries a slice of the input or of the reader's buffer.
    if (reader->text_length && !reader->text) std::abort();
    if (reader->name_length && !reader->name) std::abort();
    return countdown->events_left-- > 0 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t options = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    xml_parse_tree(text, (options & 1) != 0);

    XmlReader reader;
    Countdown countdown{options >> 1};
    reader.user = &countdown;
    reader.on_document_end = [](XmlReader* r) { static_cast<Countdown*>(r->user)->document_ends++; };
    reader.on_element_start = tick;
    reader.on_content = tick;
    reader.on_attribute = tick;
    reader.on_element_end = tick;
    reader.on_processing_instruction = tick;
    int ok = xml_read_buffer(text.data(), text.size(), &reader);
    if (countdown.document_ends != 1) std::abort();
    if (ok != (reader.status == 1) || (ok != 0) == (reader.message != nullptr)) std::abort();
    return 0;
}
