// An event reader for XML on expat: element starts and ends, attributes,
// character data and processing instructions are handed to callbacks one
// event at a time, each with its whole value.
//
// Character data arrives from the parser in pieces; the pieces of one run
// are gathered and delivered once, when the next structural event comes
// (element start or end, processing instruction). A run therefore spans
// comments and CDATA sections. An attribute with an empty value is
// delivered with an empty text; an instruction without content is not
// delivered. A start tag that repeats an attribute (which expat alone
// would refuse) delivers every occurrence, in order, so a user that keeps
// a map ends with the later value. The XML
// declaration, comments and the DOCTYPE
// produce no events. Attributes defaulted by a DOCTYPE are not delivered
// either: only those written in the tag.
//
// Hardening: no external entity, DTD or parameter entity is ever loaded; a
// DOCTYPE that declares entities is refused, as is a reference to an entity
// the parser cannot resolve; expat's amplification limits are set; open
// element names share a fixed budget (kXmlNameStackBytes), which bounds the
// nesting depth.
#pragma once

#include <cstddef>
#include <cstdint>

// Open element names, each with one byte more, plus the attribute name or
// instruction target being delivered, must fit in this many bytes.
constexpr size_t kXmlNameStackBytes = 8192;

struct XmlReader {
    // Set by the reader.
    int32_t status = 0;              // 0 running, 1 complete document, -1 failure
    const char* message = nullptr;   // failure text; none on success
    uint64_t line = 0;               // position of the event being handled, line from 1
    uint64_t column = 0;             // bytes before it on its line
    int64_t offset = 0;              // bytes before it in total
    const char* text = nullptr;      // element name, or a completed value; not NUL-terminated
    size_t text_length = 0;
    const char* name = nullptr;      // attribute name or instruction target of a value
    size_t name_length = 0;

    // Set by the user. Any callback may be left empty; the event callbacks
    // return nonzero to go on and 0 to cancel the parse ("Cancelled").
    void* user = nullptr;
    int (*on_document_start)(XmlReader* reader, size_t input_length) = nullptr;
    // Called exactly once whenever a read stops, success or failure, after
    // status and message are set.
    void (*on_document_end)(XmlReader* reader) = nullptr;
    int (*on_element_start)(XmlReader* reader) = nullptr;              // text = element name
    int (*on_content)(XmlReader* reader) = nullptr;                    // text = character data
    int (*on_attribute)(XmlReader* reader) = nullptr;                  // name = attribute, text = value
    int (*on_element_end)(XmlReader* reader) = nullptr;                // text = element name
    int (*on_processing_instruction)(XmlReader* reader) = nullptr;     // name = target, text = content
};

// Failure texts left in XmlReader::message.
namespace xml_failure {
inline constexpr const char* kCouldNotLoadFile = "Couldn't load file";
inline constexpr const char* kCancelled = "Cancelled";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kIncomplete = "XML document is incomplete or malformed";
inline constexpr const char* kInvalidReference = "Invalid character or entity reference (&whatever;)";
inline constexpr const char* kTagMismatch = "Close tag does not match open tag (<Tag> .. </OtherTag>)";
inline constexpr const char* kStackOverflow =
    "Stack overflow (too deeply nested tags or too long element/attribute name)";
inline constexpr const char* kSyntax = "Syntax error (unexpected byte)";
inline constexpr const char* kUnknown = "Unknown error";
}  // namespace xml_failure

// Runs the reader over a whole document. 1 on success, 0 on failure (and 0
// at once, calling nothing, when reader is null).
int xml_read_buffer(const char* bytes, size_t length, XmlReader* reader);
