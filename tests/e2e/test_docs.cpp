// The documentation is held to the engine: every Ruby example of docs/ and
// the README runs on the real executable without raising (examples of test
// methods through the test runner, passing), and every call they name from
// a root object (args, assert, $lumo, $geometry, $layout, Kernel, Matrix)
// exists in the running engine.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "input_game.hpp"

namespace {

namespace fs = std::filesystem;

struct DocFile {
    std::string name;
    std::string text;
};

DocFile read_doc(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return {fs::relative(path, KORVEX_SOURCE_DIR).string(), text.str()};
}

// The guide, the reference and the README.
std::vector<DocFile> doc_files() {
    std::vector<DocFile> files{read_doc(fs::path(KORVEX_SOURCE_DIR) / "README.md")};
    for (const auto& entry : fs::directory_iterator(fs::path(KORVEX_SOURCE_DIR) / "docs")) {
        if (entry.path().extension() == ".md") files.push_back(read_doc(entry.path()));
    }
    return files;
}

struct Example {
    std::string where;  // file:line of the opening fence
    std::string code;
};

// The fenced blocks marked ruby.
std::vector<Example> ruby_examples(const DocFile& doc) {
    std::vector<Example> examples;
    std::vector<std::string> lines = text_lines(doc.text);
    for (size_t i = 0; i < lines.size(); i++) {
        if (lines[i] != "```ruby") continue;
        Example example{doc.name + ":" + std::to_string(i + 1), ""};
        for (i++; i < lines.size() && lines[i] != "```"; i++) example.code += lines[i] + "\n";
        examples.push_back(example);
    }
    return examples;
}

// Code spans outside the fenced blocks.
std::vector<std::string> code_spans(const DocFile& doc) {
    std::vector<std::string> spans;
    bool fenced = false;
    for (const std::string& line : text_lines(doc.text)) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        static const std::regex span("`([^`]+)`");
        for (std::sregex_iterator it(line.begin(), line.end(), span), end; it != end; ++it) spans.push_back((*it)[1]);
    }
    return spans;
}

// A plain game tick wraps a fragment; a whole main.rb stays as it is.
std::string example_main_rb(const std::string& code) {
    const bool whole_game = code.find("def tick") != std::string::npos;
    return std::string(kInputGamePrelude) + (whole_game ? code : "def tick args\n" + code + "end\n") +
           "alias docs_example_tick tick\n"
           "def tick args\n"
           "  docs_example_tick args\n"
           "  if Kernel.tick_count == 8\n"
           "    say 'example ran'\n"
           "    $lumo.request_quit\n"
           "  end\n"
           "rescue => e\n"
           "  say \"example raised #{e.class}: #{e.message}\"\n"
           "  $lumo.request_quit\n"
           "end\n";
}

class Docs : public InputGameTest {
protected:
    // An example of test methods runs through --test, on the sample its
    // first line names ("# samples/NAME/...") or else on an empty game.
    void run_test_example(const Example& example) {
        fs::remove_all(root() / "game");
        fs::remove_all(root() / "logs");
        std::smatch sample;
        static const std::regex names_sample(R"(^# samples/([a-z_]+)/)");
        if (std::regex_search(example.code, sample, names_sample)) {
            fs::copy(fs::path(KORVEX_SOURCE_DIR) / "samples" / sample[1].str(), root() / "game",
                     fs::copy_options::recursive);
        } else {
            write_basic_game("game");
        }
        write_file("game/tests/docs_example.rb", example.code);
        GameRun r = run({.args = {"game", "--test", "tests/docs_example.rb"}, .timeout_seconds = 60});
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exit_status, 0) << example.code << r.out;
        static const std::regex all_passed(R"(\] [1-9][0-9]* passed, 0 failed)");
        EXPECT_TRUE(std::regex_search(r.out, all_passed)) << example.code << r.out;
    }
};

// Some input, so examples that react to keys, clicks and a controller take
// those paths too.
const char* const kExampleInput =
    "1 pad_attach 0 Pad\n"
    "3 key_down Space\n"
    "3 mouse_move 400 300\n"
    "3 mouse_down left 400 300\n"
    "4 key_up Space\n"
    "4 mouse_up left 400 300\n"
    "4 key_down Up\n"
    "4 pad_button 0 a 1\n"
    "5 key_up Up\n"
    "5 key_down s\n"
    "5 pad_axis 0 leftx 20000\n"
    "6 key_up s\n"
    "6 pad_button 0 a 0\n";

TEST_F(Docs, EveryRubyExampleRunsOnTheEngine) {
    size_t count = 0;
    for (const DocFile& doc : doc_files()) {
        for (const Example& example : ruby_examples(doc)) {
            SCOPED_TRACE(example.where);
            count++;
            if (example.code.find("def test_") != std::string::npos) {
                run_test_example(example);
                continue;
            }
            fs::remove_all(root() / "logs");
            fs::remove_all(root() / "game");
            GameRun r = run_script(example_main_rb(example.code), kExampleInput);
            const std::string log = this->log();
            ASSERT_TRUE(r.exited) << example.code << r.err;
            EXPECT_EQ(r.exit_status, 0) << example.code << r.err;
            std::vector<std::string> lines = said(log);
            EXPECT_TRUE(std::find(lines.begin(), lines.end(), "example ran") != lines.end()) << example.code << log;
            EXPECT_FALSE(contains_line_with(log, "example raised")) << example.code << log;
            EXPECT_FALSE(contains_line_with(log, "EXCEPTION")) << example.code << log;
        }
    }
    EXPECT_GE(count, 10u) << "the guide's examples were not found";
}

TEST_F(Docs, EveryCallTheDocsNameExists) {
    // A chain of calls from a root object: args.inputs.mouse.click, $lumo.save_state ...
    // The root must start a name: "margs.x" names nothing.
    static const std::regex chain(
        R"((^|[^A-Za-z0-9_.$])((args|assert|\$lumo|\$geometry|\$layout|Kernel|Matrix)(\.[a-z_][A-Za-z0-9_]*[?!]?)+))");
    std::set<std::string> chains;
    for (const DocFile& doc : doc_files()) {
        for (const std::string& span : code_spans(doc)) {
            for (std::sregex_iterator it(span.begin(), span.end(), chain), end; it != end; ++it) {
                chains.insert((*it)[2]);
            }
        }
    }
    ASSERT_GE(chains.size(), 100u) << "the reference's names were not found";

    // Each chain is walked in the running game at tick 2: every name but
    // the last is called, and the object reached must answer the last.
    std::string list;
    for (const std::string& c : chains) list += "  '" + c + "',\n";
    GameRun r = run_script(std::string(kInputGamePrelude) + "CHAINS = [\n" + list +
                               "]\n"
                               "def tick args\n"
                               "  return unless Kernel.tick_count == 2\n"
                               "  roots = { 'args' => args, '$lumo' => $lumo, '$geometry' => $geometry,\n"
                               "            '$layout' => $layout, 'Kernel' => Kernel, 'Matrix' => Matrix,\n"
                               "            'assert' => Lumo::Assert.new }\n"
                               "  CHAINS.each do |chain|\n"
                               "    root, *names = chain.split('.')\n"
                               "    object = roots[root]\n"
                               "    names[0..-2].each { |name| object = object.respond_to?(name) ? object.send(name) : nil }\n"
                               "    say \"missing #{chain}\" unless object && object.respond_to?(names[-1])\n"
                               "  end\n"
                               "  say \"checked #{CHAINS.length}\"\n"
                               "  $lumo.request_quit\n"
                               "end\n",
                           "1 pad_attach 0 Pad\n");
    const std::string log = this->log();
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::vector<std::string> missing;
    bool checked = false;
    for (const std::string& line : said(log)) {
        if (line.rfind("missing ", 0) == 0) missing.push_back(line);
        if (line == "checked " + std::to_string(chains.size())) checked = true;
    }
    EXPECT_TRUE(checked) << log;
    EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
