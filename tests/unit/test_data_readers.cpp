// parse_json, parse_xml and their _file variants as games call them on the
// runtime: the script values they give.
#include <gtest/gtest.h>
#include <physfs.h>

#include <filesystem>
#include <fstream>

#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Uses ScriptTest's interpreter unchanged; DataReaderFiles below extends it with a directory
// mounted for the file variants.
class DataReaders : public ScriptTest {};

// The number rules behind these cases: a number whose value is integral and fits 64 bits becomes
// an Integer even when written as 1.0, -0 or 1e3, so 1e3 gives 1000. Fractions and 1e300 stay
// Float. 1e-400 underflows to 0.0 and 1e400 overflows to Infinity. 9007199254740993 stays exact,
// as the subtraction giving 1 shows, while 9223372036854775808, one past the signed 64-bit
// maximum, becomes a Float.
TEST_F(DataReaders, JsonBecomesScriptValues) {
    struct Case {
        const char* code;
        const char* result;
    } cases[] = {
        {R"($lumo.parse_json('{"a":[1,2.5,true,null]}'))", R"({"a"=>[1, 2.5, true, nil]})"},
        {R"($lumo.parse_json('[1, 1.0, -0, 1e3, 3.0, 1.5, 2.5e0, 1e300, 1e-400]').map(&:class))",
         "[Integer, Integer, Integer, Integer, Integer, Float, Float, Float, Float]"},
        {R"($lumo.parse_json('[1, 1.0, -0, 1e3, 3.0, 1e-400]'))", "[1, 1, 0, 1000, 3, 0.0]"},
        {R"($lumo.parse_json('[-9223372036854775808, 9223372036854775807, 1e400]'))",
         "[-9223372036854775808, 9223372036854775807, Infinity]"},
        {R"($lumo.parse_json('[9007199254740993, 9223372036854775808]').map(&:class))", "[Integer, Float]"},
        {R"($lumo.parse_json('[9007199254740993]')[0] - 9007199254740992)", "1"},
        {R"($lumo.parse_json('{"a":1,"b":2,"a":3}'))", R"({"a"=>3, "b"=>2})"},
        // One value and nothing after it.
        {R"($lumo.parse_json('[1,2] and then some'))", "nil"},
        {R"(['[1] x', '[][]', '-01', '2.', '2.e3', '[1] // c', '{"a":1,}'].map { |t| $lumo.parse_json(t) })",
         "[nil, nil, nil, nil, nil, nil, nil]"},
        // NULs survive in values and in keys.
        {R"($lumo.parse_json('{"k\u0000ey":"a\u0000b"}').to_a.flatten.map(&:bytes))",
         "[[107, 0, 101, 121], [97, 0, 98]]"},
        {R"($lumo.parse_json('{"k":1}').keys[0].frozen?)", "true"},
        {R"($lumo.parse_json('"caf\u00e9"').bytes)", "[99, 97, 102, 195, 169]"},
        {R"($lumo.parse_json('{"k":{"n":[[], {}]}}'))", R"({"k"=>{"n"=>[[], {}]}})"},
        {R"($lumo.parse_json(''))", "nil"},
        {R"($lumo.parse_json('{"a":1'))", "nil"},
        {R"($lumo.parse_json('[' * 10000 + ']' * 10000))", "nil"},
    };
    // The streamed code names the failing case, since the message shows only the two results.
    for (const auto& c : cases) EXPECT_EQ(eval(c.code), c.result) << c.code;
}

TEST_F(DataReaders, XmlBecomesNodeHashes) {
    // A Ruby single-quoted literal, spliced into each call below.
    const std::string doc = R"('<a x="1">hi<b></b>  there  </a>')";
    // The result is a root element with a nil name that holds the top-level nodes. :attributes
    // appears only on elements that have attributes, so b has none. Content is trimmed by default.
    EXPECT_EQ(eval("$lumo.parse_xml(" + doc + ")"),
              R"({:type=>:element, :name=>nil, :children=>[{:type=>:element, :name=>"a", :children=>[)"
              R"({:type=>:content, :data=>"hi"}, {:type=>:element, :name=>"b", :children=>[]}, )"
              R"({:type=>:content, :data=>"there"}], :attributes=>{"x"=>"1"}}]})");
    // With false the content is kept as written. Element nodes have no :data, so b's entry maps to
    // nil.
    EXPECT_EQ(eval("$lumo.parse_xml(" + doc + ", false)[:children][0][:children].map { |n| n[:data] }"),
              R"(["hi", nil, "  there  "])");
    // Any truthy flag strips; only nil and false keep the blanks.
    EXPECT_EQ(eval("[0, 'no', nil, false].map { |f| $lumo.parse_xml('<a> x </a>', f)[:children][0][:children][0][:data] }"),
              R"(["x", "x", " x ", " x "])");
    // Stripping also drops content that is only whitespace, so both newline-and-indent runs vanish
    // and only b is left.
    EXPECT_EQ(eval(R"($lumo.parse_xml("<a>\n  <b/>\n</a>")[:children][0][:children].size)"), "1");
    EXPECT_EQ(eval(R"($lumo.parse_xml("<a>\n  <b/>\n</a>", false)[:children][0][:children].map { |n| n[:type] })"),
              "[:content, :element, :content]");
    // Empty attribute values are kept; a repeated attribute keeps the later value.
    EXPECT_EQ(eval(R"($lumo.parse_xml('<a x="" y=""><b z="" w="2" z="3"/></a>')[:children][0])"),
              R"({:type=>:element, :name=>"a", :children=>[{:type=>:element, :name=>"b", :children=>[], )"
              R"(:attributes=>{"z"=>"3", "w"=>"2"}}], :attributes=>{"x"=>"", "y"=>""}})");
    // The XML declaration yields no node. Any other processing instruction becomes a :pi node with
    // its target as :name and the rest as :data.
    EXPECT_EQ(eval(R"($lumo.parse_xml('<?xml version="1.0"?><?go now?><r/>')[:children])"),
              R"([{:type=>:pi, :name=>"go", :data=>"now"}, {:type=>:element, :name=>"r", :children=>[]}])");
    // Empty text, an unclosed tag, mismatched tags and two root elements all give nil.
    EXPECT_EQ(eval("['', '<a>', '<a></b>', '<a/><b/>'].map { |t| $lumo.parse_xml(t) }"), "[nil, nil, nil, nil]");
}

TEST_F(DataReaders, JsonThatIsRefusedIsLoggedWithWhereItWentWrong) {
    ensure_logging();
    // Drains whatever was logged before, so only this call's lines are counted.
    take_log();
    EXPECT_EQ(eval("$lumo.parse_json(\"[1,\\n 2,\\n ]\")"), "nil");
    // Only warnings and above are taken, and exactly one line must explain the refusal.
    std::vector<LoggedLine> lines = take_log(LOG_LEVEL_WARN);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].subsystem, "JSON");
    EXPECT_EQ(lines[0].message, "The JSON text was not read: unexpected character at line 3, column 2 (byte 9).");
}

TEST_F(DataReaders, LargeDocumentsAreReadWhole) {
    // A quarter of a million elements, objects and strings: every one arrives.
    EXPECT_EQ(eval("a = $lumo.parse_json('[' + (['1'] * 250_000).join(',') + ']'); [a.size, a.sum]"),
              "[250000, 250000]");
    // The sum 7 × 100000 = 700000 proves every object kept its id, and the last element shows both
    // keys survive at the end of the array.
    EXPECT_EQ(eval("o = $lumo.parse_json('[' + (['{\"id\":7,\"name\":\"x\"}'] * 100_000).join(',') + ']'); "
                   "[o.size, o.last, o.map { |h| h['id'] }.sum]"),
              R"([100000, {"id"=>7, "name"=>"x"}, 700000])");
}

// Arguments that are not strings raise TypeError, while bad text gives nil.
TEST_F(DataReaders, ArgumentsThatAreNotStringsRaise) {
    EXPECT_EQ(eval("begin; $lumo.parse_json(nil); rescue TypeError => e; e.class; end"), "TypeError");
    EXPECT_EQ(eval("begin; $lumo.parse_xml(5); rescue TypeError => e; e.class; end"), "TypeError");
}

// Gives each test a fresh temporary directory mounted as the PhysFS root, so the _file variants
// read what write() puts there.
class DataReaderFiles : public DataReaders {
protected:
    void SetUp() override {
        DataReaders::SetUp();
        // mkdtemp fills in the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/korvex-readers-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "data");
        // PhysFS starts after the base fixture. The directory is mounted at the virtual root, so
        // 'data/level.json' resolves inside it.
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_NE(PHYSFS_mount(root.c_str(), nullptr, 0), 0);
    }
    void TearDown() override {
        // PhysFS shuts down before the directory it mounted is removed.
        PHYSFS_deinit();
        DataReaders::TearDown();
        fs::remove_all(root);
    }
    void write(const std::string& relative, const std::string& content) {
        // Binary mode keeps the content byte for byte. The temporary stream flushes and closes at
        // the end of the statement, before any read.
        std::ofstream(root / relative, std::ios::binary) << content;
    }
    fs::path root;
};

TEST_F(DataReaderFiles, FilesAreReadThroughTheVirtualFileSystem) {
    write("data/level.json", R"({"name":"one","size":[3,4]})");
    write("data/level.xml", "<level name=\"one\"><row> 1 2 </row></level>");
    write("data/broken.json", "[1,");
    write("data/broken.xml", "<level>");
    EXPECT_EQ(eval("$lumo.parse_json_file('data/level.json')"), R"({"name"=>"one", "size"=>[3, 4]})");
    EXPECT_EQ(eval("$lumo.parse_xml_file('data/level.xml')[:children][0][:children][0][:children]"),
              R"([{:type=>:content, :data=>"1 2"}])");
    EXPECT_EQ(eval("$lumo.parse_xml_file('data/level.xml', false)[:children][0][:children][0][:children]"),
              R"([{:type=>:content, :data=>" 1 2 "}])");
    // Each call gives nil rather than raising: a missing file, unreadable content, a directory,
    // and a name with an embedded NUL. That name is not cut at the NUL to the file that exists.
    for (const char* code : {"$lumo.parse_json_file('data/missing.json')", "$lumo.parse_xml_file('data/missing.xml')",
                             "$lumo.parse_json_file('data/broken.json')", "$lumo.parse_xml_file('data/broken.xml')",
                             "$lumo.parse_json_file('data')", "$lumo.parse_json_file(\"data/level.json\\0x\")",
                             "$lumo.parse_xml_file(\"data/level.xml\\0x\")"}) {
        EXPECT_EQ(eval(code), "nil") << code;
    }
}

}  // namespace
