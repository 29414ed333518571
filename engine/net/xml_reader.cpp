#include "engine/net/xml_reader.hpp"

// The library is built with DTD support (which is what expands entities);
// its header declares the amplification limits only when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/net/xml_repeated_attributes.hpp"

namespace {

struct ReadSession {
    XmlReader* reader = nullptr;
    XML_Parser parser = nullptr;
    const char* failure = nullptr;  // set once, by the first failure
    std::string value;               // character data gathered since the last structural event
    bool content_pending = false;    // a run has begun and is not delivered yet
    size_t name_stack_used = 0;      // bytes of open element names (see kXmlNameStackBytes)
    const XmlRepeatedAttributes* renames = nullptr;  // when earlier repeats were renamed
};

ReadSession* session_of(void* user_data) { return static_cast<ReadSession*>(user_data); }

// Records the first failure and stops expat; handlers it still calls on
// the way out see the failure and do nothing.
void fail(ReadSession* s, const char* text) {
    if (s->failure) return;
    s->failure = text;
    XML_StopParser(s->parser, XML_FALSE);
}

bool stopped(const ReadSession* s) { return s->failure != nullptr; }

void refresh_position(ReadSession* s) {
    s->reader->line = XML_GetCurrentLineNumber(s->parser);
    s->reader->column = XML_GetCurrentColumnNumber(s->parser);
    s->reader->offset = XML_GetCurrentByteIndex(s->parser);
}

// The user's callbacks are plain function pointers but may be C++ that
// throws; nothing may unwind through expat's C frames.
bool call(ReadSession* s, int (*callback)(XmlReader*)) {
    if (!callback) return true;
    int go_on = 0;
    try {
        go_on = callback(s->reader);
    } catch (const std::bad_alloc&) {
        fail(s, xml_failure::kOutOfMemory);
        return false;
    } catch (...) {
        fail(s, xml_failure::kCancelled);
        return false;
    }
    if (!go_on) fail(s, xml_failure::kCancelled);
    return go_on != 0;
}

void set_text(XmlReader* r, const char* text, size_t length) {
    r->text = text;
    r->text_length = length;
}

void set_name(XmlReader* r, const char* name, size_t length) {
    r->name = name;
    r->name_length = length;
}

// Delivers gathered character data, if any.
bool flush(ReadSession* s) {
    if (!s->content_pending) return true;
    s->content_pending = false;
    set_text(s->reader, s->value.data(), s->value.size());
    bool go_on = call(s, s->reader->on_content);
    set_text(s->reader, nullptr, 0);
    s->value.clear();
    return go_on;
}

// Whether a name of this length still fits on top of the open element names.
bool name_fits(ReadSession* s, size_t length) {
    if (length + 1 <= kXmlNameStackBytes - s->name_stack_used) return true;
    fail(s, xml_failure::kStackOverflow);
    return false;
}

bool deliver_value(ReadSession* s, int (*callback)(XmlReader*), const char* name, const char* value, bool empty_too) {
    size_t value_length = std::strlen(value);
    if (value_length == 0 && !empty_too) return true;
    set_name(s->reader, name, std::strlen(name));
    set_text(s->reader, value, value_length);
    bool go_on = call(s, callback);
    set_name(s->reader, nullptr, 0);
    set_text(s->reader, nullptr, 0);
    return go_on;
}

void XMLCALL on_start(void* user_data, const XML_Char* name, const XML_Char** attributes) {
    ReadSession* s = session_of(user_data);
    if (stopped(s)) return;
    refresh_position(s);
    if (!flush(s)) return;
    size_t name_length = std::strlen(name);
    if (!name_fits(s, name_length)) return;
    s->name_stack_used += name_length + 1;
    set_text(s->reader, name, name_length);
    if (!call(s, s->reader->on_element_start)) return;
    // Only the attributes written in the tag; the rest are DOCTYPE defaults.
    int specified = XML_GetSpecifiedAttributeCount(s->parser);
    const size_t tag_offset = s->renames ? static_cast<size_t>(XML_GetCurrentByteIndex(s->parser)) : 0;
    for (int i = 0; i + 1 < specified; i += 2) {
        // An earlier occurrence of a repeated attribute goes under its own
        // name again; the user's map lets the later value win.
        const char* name = attributes[i];
        if (s->renames) {
            if (const std::string* actual = xml_renamed_attribute(*s->renames, tag_offset, name)) name = actual->c_str();
        }
        if (!name_fits(s, std::strlen(name))) return;
        if (!deliver_value(s, s->reader->on_attribute, name, attributes[i + 1], true)) return;
    }
}

void XMLCALL on_end(void* user_data, const XML_Char* name) {
    ReadSession* s = session_of(user_data);
    if (stopped(s)) return;
    refresh_position(s);
    if (!flush(s)) return;
    size_t name_length = std::strlen(name);
    s->name_stack_used -= name_length + 1;
    set_text(s->reader, name, name_length);
    call(s, s->reader->on_element_end);
    set_text(s->reader, nullptr, 0);
}

void XMLCALL on_character_data(void* user_data, const XML_Char* piece, int length) {
    ReadSession* s = session_of(user_data);
    if (stopped(s)) return;
    try {
        s->value.append(piece, static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        fail(s, xml_failure::kOutOfMemory);
        return;
    }
    s->content_pending = true;
}

void XMLCALL on_processing_instruction(void* user_data, const XML_Char* target, const XML_Char* data) {
    ReadSession* s = session_of(user_data);
    if (stopped(s)) return;
    refresh_position(s);
    if (!flush(s)) return;
    if (!name_fits(s, std::strlen(target))) return;
    // An instruction without content is not delivered.
    deliver_value(s, s->reader->on_processing_instruction, target, data, false);
}

// Entities declared in a DOCTYPE are how documents blow up (nested
// expansion) or reach outside (external entities): they are refused.
void XMLCALL on_entity_declaration(void* user_data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    fail(session_of(user_data), xml_failure::kInvalidReference);
}

// A reference expat could not resolve (it would need an external DTD).
void XMLCALL on_skipped_entity(void* user_data, const XML_Char*, int) {
    fail(session_of(user_data), xml_failure::kInvalidReference);
}

const char* failure_text(XML_Error error) {
    switch (error) {
        case XML_ERROR_NO_MEMORY:
            return xml_failure::kOutOfMemory;
        case XML_ERROR_NO_ELEMENTS:
        case XML_ERROR_UNCLOSED_TOKEN:
        case XML_ERROR_PARTIAL_CHAR:
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            return xml_failure::kIncomplete;
        case XML_ERROR_TAG_MISMATCH:
            return xml_failure::kTagMismatch;
        case XML_ERROR_UNDEFINED_ENTITY:
        case XML_ERROR_RECURSIVE_ENTITY_REF:
        case XML_ERROR_ASYNC_ENTITY:
        case XML_ERROR_BAD_CHAR_REF:
        case XML_ERROR_BINARY_ENTITY_REF:
        case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
        case XML_ERROR_PARAM_ENTITY_REF:
        case XML_ERROR_EXTERNAL_ENTITY_HANDLING:
        case XML_ERROR_ENTITY_DECLARED_IN_PE:
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
            return xml_failure::kInvalidReference;
        case XML_ERROR_SYNTAX:
        case XML_ERROR_INVALID_TOKEN:
        case XML_ERROR_DUPLICATE_ATTRIBUTE:
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
        case XML_ERROR_MISPLACED_XML_PI:
        case XML_ERROR_UNKNOWN_ENCODING:
        case XML_ERROR_INCORRECT_ENCODING:
        case XML_ERROR_XML_DECL:
        case XML_ERROR_TEXT_DECL:
        case XML_ERROR_PUBLICID:
        case XML_ERROR_NOT_STANDALONE:
        case XML_ERROR_INCOMPLETE_PE:
            return xml_failure::kSyntax;
        default:
            return xml_failure::kUnknown;
    }
}

void configure(XML_Parser parser, ReadSession* session) {
    XML_SetUserData(parser, session);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_character_data);
    XML_SetProcessingInstructionHandler(parser, on_processing_instruction);
    XML_SetEntityDeclHandler(parser, on_entity_declaration);
    XML_SetSkippedEntityHandler(parser, on_skipped_entity);
    // No external entity handler is installed, so nothing outside the text
    // is ever read; parameter entities are not even parsed.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // Entity declarations are refused above; these limits stay as a second
    // line should expat ever expand anything.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 100.0f);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1024 * 1024);
}

// Feeds the whole text; expat takes at most INT_MAX bytes a call. True when
// the document was complete and well-formed.
bool feed(XML_Parser parser, const char* bytes, size_t length) {
    constexpr size_t kChunk = size_t{1} << 30;
    do {
        size_t piece = length < kChunk ? length : kChunk;
        bool last = piece == length;
        if (XML_Parse(parser, bytes, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            return false;
        }
        bytes += piece;
        length -= piece;
    } while (length > 0);
    return true;
}

int finish(XmlReader* reader, const char* failure) {
    reader->status = failure ? -1 : 1;
    reader->message = failure;
    if (reader->on_document_end) reader->on_document_end(reader);
    return failure ? 0 : 1;
}

struct ParserFree {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

int xml_read_buffer(const char* bytes, size_t length, XmlReader* reader) {
    if (!reader) return 0;
    reader->status = 0;
    reader->message = nullptr;
    reader->line = reader->column = 0;
    reader->offset = 0;
    set_text(reader, nullptr, 0);
    set_name(reader, nullptr, 0);
    if (reader->on_document_start) {
        int go_on = 0;
        try {
            go_on = reader->on_document_start(reader, length);
        } catch (const std::bad_alloc&) {
            return finish(reader, xml_failure::kOutOfMemory);
        } catch (...) {
        }
        if (!go_on) return finish(reader, xml_failure::kCancelled);
    }

    const char* failure = nullptr;
    {
        std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
        if (!parser) return finish(reader, xml_failure::kOutOfMemory);
        ReadSession session;
        session.reader = reader;
        session.parser = parser.get();
        configure(parser.get(), &session);
        XmlRepeatedAttributes renames;
        bool complete = false;
        try {
            if (xml_rename_repeated_attributes(std::string_view(bytes, length), &renames)) {
                session.renames = &renames;
                bytes = renames.text.data();
            }
        } catch (const std::bad_alloc&) {
            return finish(reader, xml_failure::kOutOfMemory);
        }
        complete = feed(parser.get(), bytes, length);
        if (session.failure || !complete) {
            failure = session.failure ? session.failure : failure_text(XML_GetErrorCode(parser.get()));
            reader->line = XML_GetCurrentLineNumber(parser.get());
            reader->column = XML_GetCurrentColumnNumber(parser.get());
            reader->offset = XML_GetCurrentByteIndex(parser.get());
        }
        // Character data still gathered after the root element is dropped.
        set_text(reader, nullptr, 0);
        set_name(reader, nullptr, 0);
    }
    return finish(reader, failure);
}
