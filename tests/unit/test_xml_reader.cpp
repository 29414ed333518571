// The XML event reader: which events a document gives, the failure texts,
// cancelling, and the hardening against hostile documents.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/net/xml_reader.hpp"

namespace {

// Writes every event as one line; can cancel at a chosen event.
struct Recorder {
    // Every callback's line in arrival order, including the "document N" line that read_xml later
    // drops.
    std::vector<std::string> events;
    // Counted apart from events because on_document_end returns nothing and so cannot cancel;
    // every test expects it once, after success, failure or cancelling alike.
    int document_ends = 0;
    std::string cancel_at;  // an event line prefix that answers 0

    // The installed lambdas capture nothing, so they reach the Recorder through the reader's user
    // pointer that install sets.
    static Recorder* of(XmlReader* r) { return static_cast<Recorder*>(r->user); }
    // Copies exactly text_length bytes from the pointer, so the copy does not depend on a
    // terminator after the text.
    static std::string text(const XmlReader* r) { return std::string(r->text, r->text_length); }
    static std::string name(const XmlReader* r) { return std::string(r->name, r->name_length); }

    int note(std::string line) {
        // An empty prefix never cancels; otherwise rfind(prefix, 0) is 0 only when the line starts
        // with the prefix, so "attribute" stops at "attribute x=1". The line is stored before the
        // answer is given, so the cancelling event itself is recorded.
        bool go_on = cancel_at.empty() || line.rfind(cancel_at, 0) != 0;
        events.push_back(std::move(line));
        return go_on ? 1 : 0;
    }

    void install(XmlReader* reader) {
        reader->user = this;
        // This callback alone gets an argument: the input length in bytes, recorded as "document
        // N".
        reader->on_document_start = [](XmlReader* r, size_t length) {
            return of(r)->note("document " + std::to_string(length));
        };
        reader->on_document_end = [](XmlReader* r) { of(r)->document_ends++; };
        // Element start and end carry the tag name in text; attributes and instructions use name
        // for the name or target and text for the value or data.
        reader->on_element_start = [](XmlReader* r) { return of(r)->note("start " + text(r)); };
        reader->on_attribute = [](XmlReader* r) { return of(r)->note("attribute " + name(r) + "=" + text(r)); };
        reader->on_content = [](XmlReader* r) { return of(r)->note("content [" + text(r) + "]"); };
        reader->on_element_end = [](XmlReader* r) { return of(r)->note("end " + text(r)); };
        reader->on_processing_instruction = [](XmlReader* r) {
            return of(r)->note("pi " + name(r) + "=" + text(r));
        };
    }
};

struct Outcome {
    int result = -1;
    int32_t status = 0;
    std::string message;  // "none" when the reader left none
    std::vector<std::string> events;  // without the document line
    int document_ends = 0;
};

// Runs one buffer through a fresh reader and Recorder and gathers the result, status, message and
// events. The leading document line is dropped so the case tables list only the document's own
// events.
Outcome read_xml(const std::string& text, const std::string& cancel_at = "") {
    XmlReader reader;
    Recorder recorder;
    recorder.cancel_at = cancel_at;
    recorder.install(&reader);
    Outcome o;
    o.result = xml_read_buffer(text.data(), text.size(), &reader);
    o.status = reader.status;
    // A null message becomes "none", so a missing message can be compared as a string.
    o.message = reader.message ? reader.message : "none";
    o.events = recorder.events;
    if (!o.events.empty() && o.events[0].rfind("document ", 0) == 0) o.events.erase(o.events.begin());
    o.document_ends = recorder.document_ends;
    return o;
}

struct EventCase {
    const char* label;
    std::string text;
    std::vector<std::string> events;
};

// Text split by a comment or CDATA arrives as one content event. The XML declaration and
// instructions with no data give nothing. White space between elements is content. DOCTYPE
// defaults and repeats inside comments, CDATA, instructions or the DOCTYPE add nothing. The
// hexadecimal character reference arrives as its three UTF-8 bytes.
TEST(XmlReader, EventsOfWellFormedDocuments) {
    const EventCase cases[] = {
        {"elements, attribute, text around a child",
         "<a x=\"1\">hi<b/> there </a>",
         {"start a", "attribute x=1", "content [hi]", "start b", "end b", "content [ there ]", "end a"}},
        {"one run of text across a comment and CDATA",
         "<a>one<!-- two -->three<![CDATA[<four>&]]>five</a>",
         {"start a", "content [onethree<four>&five]", "end a"}},
        {"declaration gives nothing; instructions before and after the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?style href=\"s.css\"?>\n<a/>\n<?after x ?>",
         {"pi style=href=\"s.css\"", "start a", "end a", "pi after=x "}},
        {"instruction without content is not delivered", "<?empty?><a><?blank   ?></a>", {"start a", "end a"}},
        {"empty attribute values are delivered empty",
         "<a x=\"\" y='2' z=''/>",
         {"start a", "attribute x=", "attribute y=2", "attribute z=", "end a"}},
        {"a repeated attribute is delivered each time, in order",
         "<a x=\"1\" y=\"\" x='2' x=\"3\"><b x=\"4\" x=\"\"/></a>",
         {"start a", "attribute x=1", "attribute y=", "attribute x=2", "attribute x=3", "start b", "attribute x=4",
          "attribute x=", "end b", "end a"}},
        {"other attributes of the tag are left as they are",
         "<e x=\"1\" a=\"2\" b=\"3\" x=\"4\" x=\"5\"/>",
         {"start e", "attribute x=1", "attribute a=2", "attribute b=3", "attribute x=4", "attribute x=5", "end e"}},
        {"repeats in comments, CDATA, instructions and the DOCTYPE are left alone",
         "<!DOCTYPE r [<!-- <c x='1' x='2'> --><?t <d y='1' y='2'>?><!ATTLIST r q CDATA \"y='1' y='2'\">]>"
         "<r><!-- <a x=\"1\" x=\"2\"> --><![CDATA[<a x=\"1\" x=\"2\">]]><?p <a x=\"1\" x=\"2\">?></r>",
         {"pi t=<d y='1' y='2'>", "start r", "content [<a x=\"1\" x=\"2\">]", "pi p=<a x=\"1\" x=\"2\">",
          "end r"}},
        {"references resolved in text and attributes",
         "<a t=\"&lt;&#65;&quot;\">&amp;&#x263A;&apos;&gt;</a>",
         {"start a", "attribute t=<A\"", "content [&\xE2\x98\xBA'>]", "end a"}},
        {"white space between elements is content",
         "<a>\n  <b/>\n</a>",
         {"start a", "content [\n  ]", "start b", "end b", "content [\n]", "end a"}},
        {"attributes defaulted by the DOCTYPE are not delivered",
         "<!DOCTYPE a [<!ATTLIST a x CDATA \"default\">]><a y=\"1\"/>",
         {"start a", "attribute y=1", "end a"}},
        {"names keep their prefixes", "<n:a xmlns:n=\"urn:x\"><n:b/></n:a>",
         {"start n:a", "attribute xmlns:n=urn:x", "start n:b", "end n:b", "end n:a"}},
    };
    // Every well-formed case must return 1 with status 1, leave no message and end the document
    // once.
    for (const EventCase& c : cases) {
        Outcome o = read_xml(c.text);
        EXPECT_EQ(o.result, 1) << c.label;
        EXPECT_EQ(o.status, 1) << c.label;
        EXPECT_EQ(o.message, "none") << c.label;
        EXPECT_EQ(o.events, c.events) << c.label;
        EXPECT_EQ(o.document_ends, 1) << c.label;
    }
}

// Two 300000-byte runs split by a comment must come as a single content event, giving exactly
// start, content and end. The lone y at 1234 makes any shifted or repeated piece of the text
// compare unequal.
TEST(XmlReader, LongTextArrivesWhole) {
    std::string text(300000, 'x');
    text[1234] = 'y';
    Outcome o = read_xml("<a>" + text + "<!-- c -->" + text + "</a>");
    ASSERT_EQ(o.events.size(), 3u);
    EXPECT_EQ(o.events[1], "content [" + text + text + "]");
}

struct FailureCase {
    const char* label;
    std::string text;
    std::string message;
};

// Gives depth opening tags, then as many closing ones; nested(2) is "<a><a></a></a>".
std::string nested(int depth, const std::string& name = "a") {
    std::string text;
    for (int i = 0; i < depth; i++) text += "<" + name + ">";
    for (int i = 0; i < depth; i++) text += "</" + name + ">";
    return text;
}

TEST(XmlReader, FailuresAndTheirTexts) {
    const std::string incomplete = "XML document is incomplete or malformed";
    const std::string reference = "Invalid character or entity reference (&whatever;)";
    const std::string syntax = "Syntax error (unexpected byte)";
    const std::string overflow = "Stack overflow (too deeply nested tags or too long element/attribute name)";
    // Input that stops early, even when empty, is incomplete. Control bytes, NUL, non-UTF-8 bytes,
    // a second root, trailing text or a late declaration is a syntax error. Any entity that is
    // neither predefined nor a character reference is a reference error, whether internal,
    // external, parameter or from an unread external DTD.
    const FailureCase cases[] = {
        {"empty text", "", incomplete},
        {"only a declaration", "<?xml version=\"1.0\"?>", incomplete},
        {"element never closed", "<a><b></b>", incomplete},
        {"input ends inside a tag", "<a><b", incomplete},
        {"unclosed CDATA", "<a><![CDATA[x", incomplete},
        {"mismatched close tag", "<a></b>", "Close tag does not match open tag (<Tag> .. </OtherTag>)"},
        {"unknown entity", "<a>&nope;</a>", reference},
        {"character reference to NUL", "<a>&#0;</a>", reference},
        {"control byte in text", "<a>\x01</a>", syntax},
        {"NUL byte in text", std::string("<a>\0</a>", 8), syntax},
        {"bytes that are not UTF-8", "<a>\xFF</a>", syntax},
        {"second root element", "<a/><b/>", syntax},
        {"text after the root", "<a/>tail", syntax},
        {"declaration not at the start", " <?xml version=\"1.0\"?><a/>", syntax},
        // A repeated attribute whose earlier value is itself malformed.
        {"repeated attribute with a stray <", "<a x=\"<\" x=\"2\"/>", syntax},
        {"repeated attribute with an unknown entity", "<a x=\"&nope;\" x=\"2\"/>", reference},
        {"unquoted attribute", "<a x=1/>", syntax},
        {"entity declared in the DOCTYPE", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", reference},
        {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>", reference},
        {"parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><a/>", reference},
        {"entity from an external DTD that is never read", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&e;</a>", reference},
    };
    // A failure returns 0 and status -1 with its message, and the document end still runs once.
    for (const FailureCase& c : cases) {
        Outcome o = read_xml(c.text);
        EXPECT_EQ(o.result, 0) << c.label;
        EXPECT_EQ(o.status, -1) << c.label;
        EXPECT_EQ(o.message, c.message) << c.label;
        EXPECT_EQ(o.document_ends, 1) << c.label;
    }
}

TEST(XmlReader, RenamingRepeatedAttributesMovesNoPosition) {
    // The same failure, at the same place, with and without a repeat before it.
    auto failure_at = [](const std::string& text) {
        XmlReader reader;
        xml_read_buffer(text.data(), text.size(), &reader);
        return std::to_string(reader.line) + ":" + std::to_string(reader.column) + ":" +
               std::to_string(reader.offset) + " " + (reader.message ? reader.message : "none");
    };
    // A repeated attribute must not move where a later failure is reported. The line, column,
    // offset and message must match the same document with distinct names, once for a bad
    // reference in content and once for a mismatched close tag.
    EXPECT_EQ(failure_at("<r x=\"1\" x=\"2\">\n <b>&bad;</b></r>"), failure_at("<r x=\"1\" y=\"2\">\n <b>&bad;</b></r>"));
    EXPECT_EQ(failure_at("<r x=\"1\" x=\"2\"></c>"), failure_at("<r x=\"1\" y=\"2\"></c>"));
    // Fifty-three repeats of a one-letter name leave no free one-letter name:
    // the document is refused as expat refuses it.
    auto repeats = [](int count) {
        std::string tag = "<a";
        for (int i = 0; i < count; i++) tag += " x=\"" + std::to_string(i) + "\"";
        return tag + "/>";
    };
    // Fifty-two repeats give start, 52 attributes and end: 54 events.
    EXPECT_EQ(read_xml(repeats(52)).events.size(), 54u);
    EXPECT_EQ(read_xml(repeats(53)).message, "Syntax error (unexpected byte)");
}

// Each open element name takes its length and one byte more; the attribute
// name or instruction target being delivered needs the same on top.
TEST(XmlReader, NameBudgetBoundsNestingAndNameLength) {
    const std::string overflow = "Stack overflow (too deeply nested tags or too long element/attribute name)";
    // Opens depth a elements around innermost and closes them, so innermost's name counts on top
    // of depth * 2 bytes. In the last check, peak use is 2 for r plus 4000 * 2 = 8002; if closed
    // names were kept it would reach 16002.
    auto open_then = [](int depth, const std::string& innermost) {
        std::string text;
        for (int i = 0; i < depth; i++) text += "<a>";
        text += innermost;
        for (int i = 0; i < depth; i++) text += "</a>";
        return text;
    };
    // The numbers fit a total of 8192 bytes: 4096 names of "a" take 4096 * 2 = 8192 and fit, while
    // 4097 take 8194. One name of 8191 bytes takes 8192 and fits; one of 8192 bytes takes 8193.
    EXPECT_EQ(read_xml(nested(4096)).status, 1);
    EXPECT_EQ(read_xml(nested(4097)).message, overflow);
    EXPECT_EQ(read_xml("<" + std::string(8191, 'n') + "/>").status, 1);
    EXPECT_EQ(read_xml("<" + std::string(8192, 'n') + "/>").message, overflow);
    // 4095 open names take 8190, and b takes 2 more, exactly 8192. An attribute x needs 2 on top,
    // 8194, and a target t under 4096 open names needs 8192 + 2.
    EXPECT_EQ(read_xml(open_then(4095, "<b/>")).status, 1);
    EXPECT_EQ(read_xml(open_then(4095, "<b x=\"1\"/>")).message, overflow);
    EXPECT_EQ(read_xml(open_then(4096, "<?t x?>")).message, overflow);
    // Closed elements give their bytes back.
    EXPECT_EQ(read_xml("<r>" + nested(4000) + nested(4000) + "</r>").status, 1);
}

TEST(XmlReader, BillionLaughsIsRefusedQuickly) {
    // Nine levels each name the one before ten times, so lol9 would expand to 10^9 copies of
    // "lol".
    std::string doctype = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string previous = "lol";
    for (int i = 1; i <= 9; i++) {
        std::string name = "lol" + std::to_string(i);
        doctype += "<!ENTITY " + name + " \"";
        for (int k = 0; k < 10; k++) doctype += "&" + previous + ";";
        doctype += "\">";
        previous = name;
    }
    doctype += "]>";
    auto started = std::chrono::steady_clock::now();
    Outcome o = read_xml(doctype + "<lolz>&" + previous + ";</lolz>");
    // The document must fail within 500 ms with the reference message and no events at all, not
    // even the root's start.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.message, "Invalid character or entity reference (&whatever;)");
    EXPECT_TRUE(o.events.empty());
}

TEST(XmlReader, CancellingStopsAtOnceAndEndsTheDocumentOnce) {
    const char* text = "<a x=\"1\">hi<b/>there</a>";
    struct Case {
        const char* cancel_at;
        std::vector<std::string> events;
    } cases[] = {
        {"start a", {"start a"}},
        {"attribute", {"start a", "attribute x=1"}},
        {"content", {"start a", "attribute x=1", "content [hi]"}},
        {"end b", {"start a", "attribute x=1", "content [hi]", "start b", "end b"}},
    };
    // Cancelling makes the call return 0 with status -1 and "Cancelled". Events end at the one
    // that cancelled, and the document end still runs once.
    for (const Case& c : cases) {
        Outcome o = read_xml(text, c.cancel_at);
        EXPECT_EQ(o.result, 0) << c.cancel_at;
        EXPECT_EQ(o.status, -1) << c.cancel_at;
        EXPECT_EQ(o.message, "Cancelled") << c.cancel_at;
        EXPECT_EQ(o.events, c.events) << c.cancel_at;
        EXPECT_EQ(o.document_ends, 1) << c.cancel_at;
    }

    // Cancelling from the document-start callback stops before any element event, yet the document
    // end still runs.
    XmlReader reader;
    Recorder recorder;
    recorder.cancel_at = "document";
    recorder.install(&reader);
    EXPECT_EQ(xml_read_buffer(text, 25, &reader), 0);
    EXPECT_STREQ(reader.message, "Cancelled");
    EXPECT_EQ(recorder.events, std::vector<std::string>{"document 25"});
    EXPECT_EQ(recorder.document_ends, 1);
}

// With no callbacks installed, the reader still reads to the end and succeeds; a null reader makes
// the call return 0.
TEST(XmlReader, WorksWithoutCallbacksAndRefusesAMissingReader) {
    XmlReader bare;
    const std::string text = "<a b=\"c\">d<?e f?></a>";
    EXPECT_EQ(xml_read_buffer(text.data(), text.size(), &bare), 1);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.message, nullptr);
    EXPECT_EQ(xml_read_buffer("<a/>", 4, nullptr), 0);
}

TEST(XmlReader, ReportsWhereEventsAndFailuresHappen) {
    XmlReader reader;
    std::vector<std::string> positions;
    reader.user = &positions;
    reader.on_element_start = [](XmlReader* r) {
        auto* seen = static_cast<std::vector<std::string>*>(r->user);
        seen->push_back(std::to_string(r->line) + ":" + std::to_string(r->column) + "@" + std::to_string(r->offset));
        return 1;
    };
    const std::string text = "<a>\n  <b/>\n</a>\n<";
    EXPECT_EQ(xml_read_buffer(text.data(), text.size(), &reader), 0);
    EXPECT_EQ(positions, (std::vector<std::string>{"1:0@0", "2:2@6"}));
    EXPECT_EQ(reader.line, 4u);
}

}  // namespace
