// The XML tree builder: the node tree a document gives, with and without
// stripping, and the builder's own rules when driven event by event.
#include <gtest/gtest.h>

#include <string>

#include "engine/net/xml_reader.hpp"
#include "engine/net/xml_tree.hpp"

namespace {

// A node as compact text: elements as name{attributes}(children), the
// document as #(children), content as "text", instructions as ?target=data.
std::string written(const XmlNode& node) {
    switch (node.kind) {
        case XmlNode::Kind::Content:
            return "\"" + node.data + "\"";
        case XmlNode::Kind::ProcessingInstruction:
            return "?" + node.name + "=" + node.data;
        case XmlNode::Kind::Document:
        case XmlNode::Kind::Element: {
            // The document and elements share one layout; the document writes # where an element
            // writes its name, so a lone root reads #(a()).
            std::string out = node.kind == XmlNode::Kind::Document ? "#" : node.name;
            if (!node.attributes.empty()) {
                out += "{";
                for (size_t i = 0; i < node.attributes.size(); i++) {
                    // Attributes are written in their stored order, which the repeat tests rely
                    // on.
                    out += (i ? "," : "") + node.attributes[i].first + "=" + node.attributes[i].second;
                }
                out += "}";
            }
            out += "(";
            for (size_t i = 0; i < node.children.size(); i++) out += (i ? " " : "") + written(node.children[i]);
            return out + ")";
        }
    }
    // Returned only for a kind the switch does not name.
    return "?";
}

std::string tree(const std::string& text, bool strip) {
    // An empty optional, written nil, is what a failed read gives: incomplete, empty or mismatched
    // input.
    std::optional<XmlNode> document = xml_parse_tree(text, strip);
    return document ? written(*document) : "nil";
}

// Stripping trims white space at both ends of each content node and drops content that is only
// white space. Keeping leaves it, except that \r\n is expected back as \n. Text on both sides of a
// comment joins into one node.
TEST(XmlTree, ShapesWithAndWithoutStripping) {
    struct Case {
        const char* text;
        const char* stripped;
        const char* kept;
    } cases[] = {
        {"<a x=\"1\">hi<b></b> there </a>", "#(a{x=1}(\"hi\" b() \"there\"))", "#(a{x=1}(\"hi\" b() \" there \"))"},
        {"<a>\n <b/>\n</a>", "#(a(b()))", "#(a(\"\n \" b() \"\n\"))"},
        {"<a> one <!-- c --> two </a>", "#(a(\"one  two\"))", "#(a(\" one  two \"))"},
        // Empty values are values.
        {"<a x=\"\" y=\"\"/>", "#(a{x=,y=}())", "#(a{x=,y=}())"},
        // A repeated attribute keeps its first place and takes the later value.
        {"<a x=\"1\" y=\"2\" x=\"3\"/>", "#(a{x=3,y=2}())", "#(a{x=3,y=2}())"},
        {"<?xml version=\"1.0\"?><?pre p?><a><?in i?></a><?post q?>", "#(?pre=p a(?in=i) ?post=q)",
         "#(?pre=p a(?in=i) ?post=q)"},
        {"<a> \t\r\n </a>", "#(a())", "#(a(\" \t\n \"))"},
        {"<a><b>x</b>", "nil", "nil"},
        {"", "nil", "nil"},
        {"<a></b>", "nil", "nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tree(c.text, true), c.stripped) << c.text;
        EXPECT_EQ(tree(c.text, false), c.kept) << c.text;
    }
}

TEST(XmlTree, FailureTextIsHandedBack) {
    // The failure pointer receives the reader's message on failure and is set back to null on
    // success, so text from an earlier call does not linger.
    const char* failure = nullptr;
    EXPECT_FALSE(xml_parse_tree("<a>", true, &failure));
    EXPECT_STREQ(failure, "XML document is incomplete or malformed");
    EXPECT_TRUE(xml_parse_tree("<a/>", true, &failure));
    EXPECT_EQ(failure, nullptr);
}

// Drives the builder's callbacks the way a reader would.
struct Driver {
    XmlReader reader;
    XmlTreeBuilder builder;
    Driver() {
        // Install sets the reader's callbacks to the builder's; document start is called by hand
        // because no reader runs here.
        xml_tree_builder_install(&reader, &builder);
        reader.on_document_start(&reader, 0);
    }
    void element(const std::string& name) {
        // Element names go in text, as the reader delivers them, while attributes use name and
        // text.
        reader.text = name.data();
        reader.text_length = name.size();
        reader.on_element_start(&reader);
    }
    void attribute(const std::string& name, const std::string& value) {
        reader.name = name.data();
        reader.name_length = name.size();
        reader.text = value.data();
        reader.text_length = value.size();
        reader.on_attribute(&reader);
    }
    void end() { reader.on_element_end(&reader); }
    std::string finish(const char* message = nullptr) {
        // A message left at document end marks the read as failed.
        reader.message = message;
        reader.on_document_end(&reader);
        return written(builder.document);
    }
};

TEST(XmlTree, ARepeatedAttributeKeepsItsPlaceAndTakesTheLaterValue) {
    Driver d;
    d.element("a");
    d.attribute("x", "1");
    d.attribute("y", "2");
    d.attribute("x", "3");
    d.element("b");
    d.attribute("x", "4");
    d.end();
    d.end();
    // The later x value replaces the first in place, and b's own x stays separate from a's.
    EXPECT_EQ(d.finish(), "#(a{x=3,y=2}(b{x=4}()))");
}

TEST(XmlTree, AFailureReportedAtTheEndDropsTheTree) {
    Driver d;
    d.element("a");
    d.end();
    // The document node stays but loses its children, and failed is set.
    EXPECT_EQ(d.finish("Cancelled"), "#()");
    EXPECT_TRUE(d.builder.failed);
}

}  // namespace
