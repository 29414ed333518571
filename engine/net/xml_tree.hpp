// XML text to a plain node tree, built from the event reader's events. The
// tree is the reader's own (no interpreter types), so the script bridge
// converts it and tests can inspect it directly.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct XmlReader;

struct XmlNode {
    enum class Kind { Document, Element, Content, ProcessingInstruction };

    Kind kind = Kind::Document;
    std::string name;  // element name, instruction target
    std::string data;  // content text, instruction text
    // Attributes (empty values too), in the order first seen; a repeated name
    // keeps its place and takes the later value. Empty when the element had
    // none, and then the element gets no attributes entry at all.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XmlNode> children;  // document and elements, in document order
};

// The tree builder as reader callbacks: point reader.user at one of these
// and install it with xml_tree_builder_install.
struct XmlTreeBuilder {
    bool strip = true;                // content stripped of surrounding white space
    XmlNode document;
    std::vector<XmlNode*> open;       // the document and the open elements, innermost last
    // Where each attribute of the newest element sits in its list, so a
    // repeated name is found without a scan per attribute.
    std::unordered_map<std::string, size_t> attribute_index;
    bool failed = false;
};

void xml_tree_builder_install(XmlReader* reader, XmlTreeBuilder* builder);

// Installs a builder on a fresh reader, lets read run it (over a buffer or
// a file) and hands back the document node, or none after any failure.
// *failure, when given, receives the reader's failure text.
std::optional<XmlNode> xml_build_tree(bool strip, const char** failure,
                                      const std::function<int(XmlReader*)>& read);

// The document node of a whole XML text, or none when it cannot be parsed.
// With strip, content is stripped of leading and trailing white space and
// dropped when nothing is left. *failure, when given, receives the reader's
// failure text.
std::optional<XmlNode> xml_parse_tree(std::string_view text, bool strip, const char** failure = nullptr);
