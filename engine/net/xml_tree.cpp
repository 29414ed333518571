#include "engine/net/xml_tree.hpp"

#include <new>

#include "engine/net/xml_reader.hpp"

namespace {

XmlTreeBuilder* builder_of(XmlReader* reader) { return static_cast<XmlTreeBuilder*>(reader->user); }

std::string_view text_of(const XmlReader* reader) { return {reader->text, reader->text_length}; }
std::string_view name_of(const XmlReader* reader) { return {reader->name, reader->name_length}; }

// The white space String#strip removes.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view stripped(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && is_space(text[begin])) begin++;
    while (end > begin && is_space(text[end - 1])) end--;
    return text.substr(begin, end - begin);
}

// The builder's callbacks run inside the reader, which turns an escaping
// bad_alloc into an "Out of memory" failure.

int start_document(XmlReader* reader, size_t) {
    XmlTreeBuilder* b = builder_of(reader);
    b->document = XmlNode{};
    b->open.assign(1, &b->document);
    b->attribute_index.clear();
    b->failed = false;
    return 1;
}

// Pointers into children stay valid: a vector only grows while its owner
// is the innermost open element, and nothing below it is open then.
int start_element(XmlReader* reader) {
    XmlTreeBuilder* b = builder_of(reader);
    XmlNode& parent = *b->open.back();
    XmlNode element;
    element.kind = XmlNode::Kind::Element;
    element.name = text_of(reader);
    parent.children.push_back(std::move(element));
    b->open.push_back(&parent.children.back());
    b->attribute_index.clear();
    return 1;
}

// Attributes arrive right after their element's start, so the index only
// ever describes the innermost open element.
int attribute(XmlReader* reader) {
    XmlTreeBuilder* b = builder_of(reader);
    XmlNode& element = *b->open.back();
    auto [slot, added] = b->attribute_index.try_emplace(std::string(name_of(reader)), element.attributes.size());
    if (added) {
        element.attributes.emplace_back(slot->first, text_of(reader));
    } else {
        element.attributes[slot->second].second = text_of(reader);
    }
    return 1;
}

int content(XmlReader* reader) {
    XmlTreeBuilder* b = builder_of(reader);
    std::string_view text = b->strip ? stripped(text_of(reader)) : text_of(reader);
    if (text.empty()) return 1;
    XmlNode node;
    node.kind = XmlNode::Kind::Content;
    node.data = text;
    b->open.back()->children.push_back(std::move(node));
    return 1;
}

int end_element(XmlReader* reader) {
    XmlTreeBuilder* b = builder_of(reader);
    // The reader only reports ends of elements it reported starting, so the
    // document itself is never popped.
    if (b->open.size() > 1) b->open.pop_back();
    return 1;
}

int processing_instruction(XmlReader* reader) {
    XmlNode node;
    node.kind = XmlNode::Kind::ProcessingInstruction;
    node.name = name_of(reader);
    node.data = text_of(reader);
    builder_of(reader)->open.back()->children.push_back(std::move(node));
    return 1;
}

void end_document(XmlReader* reader) {
    XmlTreeBuilder* b = builder_of(reader);
    b->open.clear();
    b->attribute_index.clear();
    if (reader->message) {
        b->failed = true;
        b->document = XmlNode{};
    }
}

}  // namespace

void xml_tree_builder_install(XmlReader* reader, XmlTreeBuilder* builder) {
    reader->user = builder;
    reader->on_document_start = start_document;
    reader->on_document_end = end_document;
    reader->on_element_start = start_element;
    reader->on_content = content;
    reader->on_attribute = attribute;
    reader->on_element_end = end_element;
    reader->on_processing_instruction = processing_instruction;
}

std::optional<XmlNode> xml_build_tree(bool strip, const char** failure,
                                      const std::function<int(XmlReader*)>& read) {
    XmlReader reader;
    XmlTreeBuilder builder;
    builder.strip = strip;
    xml_tree_builder_install(&reader, &builder);
    int ok = read(&reader);
    if (failure) *failure = reader.message;
    if (!ok || builder.failed) return std::nullopt;
    return std::move(builder.document);
}

std::optional<XmlNode> xml_parse_tree(std::string_view text, bool strip, const char** failure) {
    return xml_build_tree(strip, failure,
                          [text](XmlReader* reader) { return xml_read_buffer(text.data(), text.size(), reader); });
}
