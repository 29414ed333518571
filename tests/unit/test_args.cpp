// Args, AttrLumo, the class macros, and what the script layer adds to every
// object and to Kernel: puts, the small helpers and the undefined-method
// explanations.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <mruby.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include "engine/logging/log.hpp"
#include "script_fixture.hpp"
#include "slurp.hpp"

namespace {

namespace fs = std::filesystem;

// One log entry copied out of the queue, so the entries can be freed before any comparison.
struct LoggedLine {
    int32_t level;
    std::string subsystem;
    std::string message;
};

// Drains the whole queue with no level filter, in the order the lines were logged, as the puts
// checks rely on; calling it only to discard is how tests begin with an empty queue.
std::vector<LoggedLine> take_log_lines() {
    std::vector<LoggedLine> lines;
    LogEntry* entries = log_take_all();
    for (LogEntry* entry = entries; entry; entry = entry->next) {
        lines.push_back({entry->level, entry->subsystem, entry->message});
    }
    log_free_entries(entries);
    return lines;
}

// Collaborators that belong to other subsystems, replaced inside this test's
// own interpreter by doubles that record how they were built.
const char* kOutputsDouble =
    "Lumo.send(:remove_const, :Outputs) if Lumo.const_defined?(:Outputs); "
    "module Lumo; class Outputs; attr_reader :opts; def initialize(**opts); @opts = opts; end; end; end; "
    "Lumo.send(:remove_const, :PixelArray) if Lumo.const_defined?(:PixelArray); "
    "module Lumo; class PixelArray; end; end";

using ArgsTest = ScriptTest;

// The second argument comes back unchanged as recording. tick_count starts at -1 on both Args and
// its state, and temp_state is an OpenEntity separate from state.
TEST_F(ArgsTest, ConstructorBuildsEveryMemberItsSubsystemsProvide) {
    EXPECT_EQ(eval("$a = Lumo::Args.new($lumo, :recorder); "
                   "[$a.state.class, $a.state.tick_count, $a.tick_count, $a.temp_state.class, "
                   "$a.temp_state.equal?($a.state), $a.cvars, $a.audio, $a.passes, $a.render_targets, $a.pixel_arrays, "
                   "$a.recording, $a.string, $a.events]"),
              "[Lumo::OpenEntity, -1, -1, Lumo::OpenEntity, false, {}, {}, [], {}, {}, :recorder, String, "
              "{:resize_occurred=>false}]");
    // runtime and lumo are the very object passed in; geometry is the module itself, not an
    // instance.
    EXPECT_EQ(eval("[$a.runtime.equal?($lumo), $a.lumo.equal?($lumo), $a.geometry.equal?(Lumo::Geometry)]"),
              "[true, true, true]");
    // The subsystems built so far give their members; each member is an
    // instance of its subsystem's class, or the subsystem module itself.
    EXPECT_EQ(eval("[$a.outputs.class, $a.grid.class, $a.easing]"), "[Lumo::Outputs, Lumo::Grid, Lumo::Easing]");
    // Each entry pairs a member with a constant name. The check accepts subsystems missing from
    // this interpreter: with the constant absent, the member must be nil; otherwise it must be the
    // module itself or an instance of the class.
    for (const char* pair : {"[$a.outputs, :Outputs]", "[$a.grid, :Grid]", "[$a.fn, :Fn]", "[$a.easing, :Easing]",
                             "[$a.layout, :Layout]"}) {
        EXPECT_EQ(eval(std::string("m, c = ") + pair +
                       "; k = Lumo.const_defined?(c) ? Lumo.const_get(c) : nil; "
                       "k.nil? ? m.nil? : (m.equal?(k) || m.is_a?(k))"),
                  "true")
            << pair;
    }
    EXPECT_EQ(eval("$a.grid.nil? || $a.grid.is_a?(Lumo::Grid)"), "true");
    // The list and its order are fixed.
    EXPECT_EQ(eval("$a.autocomplete_methods"),
              "[:inputs, :outputs, :lumo, :state, :geometry, :audio, :grid, :layout, :fn]");
    // Object ids compare identity, so the six members must be these exact objects in this order,
    // not merely equal ones.
    EXPECT_EQ(eval("$a.destructure.map(&:object_id) == [$a.grid, $a.inputs, $a.state, $a.outputs, $a.runtime, "
                   "$a.passes].map(&:object_id)"),
              "true");
}

// Layout is swapped for a class that records its constructor arguments, so the test sees what Args
// passes: 1280 by 720 with ratio 16:9 for landscape.
TEST_F(ArgsTest, LayoutRatioFollowsTheOrientation) {
    ASSERT_EQ(eval("Lumo.send(:remove_const, :Layout) if Lumo.const_defined?(:Layout); "
                   "module Lumo; class Layout; attr_reader :made; def initialize(*a); @made = a; end; end; end; "
                   "nil"),
              "nil");
    EXPECT_EQ(eval("Lumo::Args.new($lumo, nil).layout.made"), "[1280, 720, 16, 9, :landscape]");
    // Redefining orientation on $lumo alone flips the ratio to 9:16; made[2..4] picks the ratio
    // and the orientation.
    EXPECT_EQ(eval("def $lumo.orientation; :portrait; end; a = Lumo::Args.new($lumo, nil); "
                   "[a.layout.made[2..4]]"),
              "[[9, 16, :portrait]]");
}

// Writing tick_count on Args writes the state's, while Kernel keeps its own: 3 on Kernel and 5 on
// Args give [5, 5, 3].
TEST_F(ArgsTest, TickCountIsTheStatesTickCount) {
    EXPECT_EQ(eval("a = Lumo::Args.new($lumo, nil); Kernel.tick_count = 3; a.tick_count = 5; "
                   "[a.state.tick_count, a.tick_count, Kernel.tick_count]"),
              "[5, 5, 3]");
}

// With the Outputs double, each render target shows the options Args built it with. :scene and
// 'scene' share the string key "scene", the first use adds one pass, and the background override
// is transparent white.
TEST_F(ArgsTest, RenderTargetsAndPixelArraysLiveOneStep) {
    ASSERT_EQ(eval(std::string(kOutputsDouble) + "; nil"), "nil");
    EXPECT_EQ(eval("$a = Lumo::Args.new($lumo, nil); t = $a.render_target(:scene); "
                   "[t.equal?($a.render_target('scene')), $a.passes.size, $a.render_targets.keys, t.opts[:target], "
                   "t.opts[:background_color_override], t.opts[:args].equal?($a)]"),
              "[true, 1, [\"scene\"], :scene, [255, 255, 255, 0], true]");
    // Passes are kept in order of first use.
    EXPECT_EQ(eval("u = $a.render_target(:ui); $a.render_target(:scene); $a.passes.map { |p| p.opts[:target] }"),
              "[:scene, :ui]");
    // Pixel arrays are cached under the string form of their name, like render targets.
    EXPECT_EQ(eval("p1 = $a.pixel_array(:px); [p1.class, p1.equal?($a.pixel_array('px')), $a.pixel_arrays.keys]"),
              "[Lumo::PixelArray, true, [\"px\"]]");
    // Both spellings of each clear are called. Afterwards the maps are empty, and asking for
    // :scene again builds a new object rather than returning the old one.
    EXPECT_EQ(eval("old = $a.render_target(:scene); $a.clear_render_targets; $a.render_targets_clear; "
                   "$a.clear_pixel_arrays; $a.pixel_arrays_clear; "
                   "r = [$a.render_targets.size, $a.pixel_arrays.size]; r << $a.render_target(:scene).equal?(old)"),
              "[0, 0, false]");
}

// player exists on state, so the message suggests args.state.player. The whole text must match,
// and the escapes appear because eval returns the inspect form.
TEST_F(ArgsTest, UndefinedMethodsOnArgsPointAtState) {
    EXPECT_EQ(eval("a = Lumo::Args.new($lumo, nil); a.state.player = 1; "
                   "begin; a.player; rescue NoMethodError => e; e.message; end"),
              "\"* ERROR - :player method missing on ~Lumo::Args~.\\nThe method\\n  :player\\nwith args\\n  "
              "[]\\ndoesn't exist on #<Lumo::Args>.\\n** POSSIBLE SOLUTION - ~args.state.player~ exists.\\nDid you "
              "forget ~.state~ before ~.player~?\\n\"");
    // render_targetz is not on state, so the message takes the general form. Only its start and
    // its list of similar names are checked; rfind(text, 0) == 0 tests "starts with".
    std::string general = eval("a = Lumo::Args.new($lumo, nil); "
                               "begin; a.render_targetz; rescue NoMethodError => e; e.message; end");
    EXPECT_EQ(general.rfind("\"* ERROR - :render_targetz method missing on ~Lumo::Args~.\\nThe method\\n  "
                            ":render_targetz\\ndoesn't exist on\\n  Lumo::Args\\n",
                            0),
              0u)
        << general;
    EXPECT_NE(general.find("** Did you mean?\\nHere's a list of methods that kind of look like :render_targetz.\\n"
                           "*** :render_target, *** :render_targets, *** :render_targets=, "
                           "*** :render_targets_clear"),
              std::string::npos)
        << general;
    // The members korvex and game raise a deprecation that names the member replacing each.
    EXPECT_EQ(eval("begin; Lumo::Args.new($lumo, nil).korvex; rescue => e; e.message; end"),
              "\"* ERROR:\\nArgs#korvex has been deprecated use Args#lumo instead (just rename args.korvex to "
              "args.lumo and you should be good to go).\\n\\n\"");
    EXPECT_EQ(eval("begin; Lumo::Args.new($lumo, nil).game; rescue => e; e.message; end"),
              "\"* ERROR:\\nArgs#game has been deprecated use Args#state instead (just rename args.game to "
              "args.state and you should be good to go).\\n\\n\"");
}

// After args= is set, each listed reader returns the same object as the matching Args member.
TEST_F(ArgsTest, AttrLumoGivesGameClassesTheArgsMembers) {
    EXPECT_EQ(eval("class Game; attr_lumo; end; g = Game.new; a = Lumo::Args.new($lumo, nil); g.args = a; "
                   "[:state, :temp_state, :outputs, :inputs, :grid, :lumo, :passes, :pixel_arrays, :geometry, "
                   ":layout, :easing, :audio, :events].all? { |m| g.send(m).equal?(a.send(m)) }"),
              "true");
    // class Game reopens the class from the previous eval, which already has attr_lumo. new_entity
    // sets entity_type and the keyword attributes, then yields the entity to the block. The strict
    // form's class derives from Lumo::StrictEntity.
    EXPECT_EQ(eval("class Game; end; g = Game.new; g.args = Lumo::Args.new($lumo, nil); "
                   "e = g.new_entity(:enemy, x: 1) { |n| n.y = 2 }; s = g.new_entity_strict(:boss, hp: 3); "
                   "[e.entity_type, e.x, e.y, s.hp, s.class.superclass]"),
              "[:enemy, 1, 2, 3, Lumo::StrictEntity]");
    // The instance form includes the mixin into the object's class once.
    EXPECT_EQ(eval("class Plain; end; p1 = Plain.new; r = [p1.respond_to?(:state)]; p1.attr_lumo; p1.attr_lumo; "
                   "r + [p1.respond_to?(:state), Plain.ancestors.count(AttrLumo)]"),
              "[false, true, 1]");
}

// Names are recorded once each, in order of first declaration, whether given as symbol or string;
// attr here also gives a writer, and a fresh Class starts with an empty list.
TEST_F(ArgsTest, ClassMacrosRecordAttributes) {
    EXPECT_EQ(eval("class Ship; attr_accessor :x, 'y'; attr_accessor :y, :hp; attr :name; end; "
                   "s = Ship.new; s.name = 'n'; s.hp = 3; [Ship.attributes, s.name, s.hp, Class.new.attributes]"),
              "[[:x, :y, :hp], \"n\", 3, []]");
    // The class macro lumo_args raises a deprecation naming attr_lumo.
    std::string deprecated = eval("begin; class Ship; lumo_args; end; rescue => e; e.message; end");
    EXPECT_EQ(deprecated.rfind("\"* ERROR: lumo_args has been deprecated for the better named class macro: "
                               "attr_lumo.\\n",
                               0),
              0u)
        << deprecated;
}

// Each test gets a fresh temporary base directory, so puts writes logs/puts.txt there; the log is
// drained after setup so only the test's own lines are counted.
class PutsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        char pattern[] = "/tmp/korvex-puts-XXXXXX";
        root = mkdtemp(pattern);
        host.base_directory = root.string() + "/";
        take_log_lines();
    }
    // The interpreter closes in the base teardown before its directory is removed.
    void TearDown() override {
        ScriptTest::TearDown();
        fs::remove_all(root);
    }
    fs::path root;
};

// Each argument becomes its own line in the file and its own INFO line under the subsystem "Game".
TEST_F(PutsTest, PutsAppendsToThePutsFileAndLogsEachArgument) {
    EXPECT_EQ(eval("puts 'a', 'b'"), "nil");
    EXPECT_EQ(eval("puts 3"), "nil");
    EXPECT_EQ(slurp(root / "logs" / "puts.txt"), "a\nb\n3\n");
    std::vector<LoggedLine> lines = take_log_lines();
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, LOG_LEVEL_INFO);
        EXPECT_EQ(lines[i].subsystem, "Game");
        EXPECT_EQ(lines[i].message, std::vector<std::string>({"a", "b", "3"})[i]);
    }

    // With the caller switched on, the log line names where puts was called.
    EXPECT_EQ(eval("add_caller_to_puts!; def shout; puts 'c'; end; shout; remove_caller_from_puts!; puts 'd'"), "nil");
    // Only the log line carries the caller in parentheses after the text; the file receives the
    // plain "c", as the later file check shows.
    lines = take_log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message.rfind("c (", 0), 0u) << lines[0].message;
    EXPECT_EQ(lines[0].message.back(), ')');
    EXPECT_EQ(lines[1].message, "d");

    // A production build logs but writes no file.
    EXPECT_EQ(eval("$lumo.instance_variable_set(:@production, true); puts 'e'"), "nil");
    // The file still ends at "d" although "e" was logged once.
    EXPECT_EQ(slurp(root / "logs" / "puts.txt"), "a\nb\n3\nc\nd\n");
    EXPECT_EQ(take_log_lines().size(), 1u);
}

// Each case drains the log first, so the count covers that call alone. For example, puts6 writes
// at tick 12 (a multiple of 6) but not at 13; plain putz wrote at tick 7, where putz6 did not.
TEST_F(PutsTest, ThrottledPutsOnlyOnMultiplesOfTheirPeriod) {
    struct Case {
        const char* call;
        int tick;
        bool writes;
    };
    const Case cases[] = {{"puts6", 12, true},   {"puts6", 13, false},   {"puts60", 120, true},
                          {"puts60", 90, false}, {"puts600", 600, true}, {"puts600", 60, false},
                          {"putz60", 60, true},  {"putz6", 7, false},    {"putz", 7, true}};
    for (const Case& c : cases) {
        take_log_lines();
        eval("Kernel.tick_count = " + std::to_string(c.tick) + "; " + c.call + " 'x'");
        EXPECT_EQ(take_log_lines().size(), c.writes ? 1u : 0u) << c.call << " at " << c.tick;
    }
}

// Worked values: fast_rand stays within 0..1 on a grid of hundredths, since x * 100 rounds to
// itself; it varies across 20 draws; on nil and false it still returns a Float. purge_class
// accepts a string, ignores an unknown name and raises for a number.
TEST_F(ArgsTest, SmallHelpersOnEveryObject) {
    struct Case {
        const char* code;
        const char* result;
    };
    const Case cases[] = {
        {"[5.or(3), nil.or(3), false.or(3), nil.and(3), 5.and(3)]", "[5, 3, 3, nil, 3]"},
        {"['x'.numeric_or_default(2), 4.numeric_or_default, nil.numeric_or_default]", "[2, 4, 0]"},
        {"[2.7.i_or_default, 3.f_or_default, 'x'.f_or_default(1.5), :a.i_or_default(9)]", "[2, 3.0, 1.5, 9]"},
        {"[nil.s_or_default('d'), false.s_or_default, :sym.s_or_default]", "[\"d\", \"\", \"sym\"]"},
        {"[7.let { |v| v * 2 }, 1.into([0]), Object.new.hmap(a: 1), 3.id, 3.primitive_marker]",
         "[14, [0, 1], {:a=>1}, nil, nil]"},
        {"o = Object.new; o.ivar!(:hp, 4); o.ivar!('@mp', 5); [o.ivar(:hp), o.ivar('@mp'), o.instance_variables.sort]",
         "[4, 5, [:@hp, :@mp]]"},
        {"o = Object.new; o.metadata_object_id == o.object_id", "true"},
        {"class Purged; end; r = [Object.const_defined?(:Purged)]; purge_class('Purged'); purge_class(:Nothing); "
         "r << Object.const_defined?(:Purged)",
         "[true, false]"},
        {"begin; purge_class(1); rescue => e; e.message; end", "\"* ERROR:\\nPurge class requires a symbol.\\n\\n\""},
        {"v = (1..50).map { 1.fast_rand }; v.all? { |x| x >= 0 && x <= 1 && ((x * 100).round - x * 100).abs < 1e-9 }",
         "true"},
        {"(1..20).map { 1.fast_rand }.uniq.size > 1", "true"},
        {"[nil.fast_rand.class, false.fast_rand.class]", "[Float, Float]"},
        {"[Object.new.xrepl, comment { raise 'never' }, repl { self.class }]", "[nil, nil, Lumo::ReplScope]"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval(c.code), c.result) << c.code;
    // let without a block raises a message that opens with a usage example.
    std::string let = eval("begin; 1.let; rescue => e; e.message; end");
    EXPECT_EQ(let.rfind("\"* ERROR: Object#let needs a block. Here's an example of how to use let:\\n", 0), 0u) << let;
}

// The expected text is set as $expected from C, so it needs no escaping inside the Ruby source.
// The comparison runs in Ruby and yields :same, or else the actual message for the failure output;
// :no means nothing was raised.
TEST_F(ArgsTest, UndefinedMethodExplanations) {
    struct Case {
        const char* call;
        const char* text;  // the whole message
    };
    const Case cases[] = {
        {"5.fooo", "* ERROR - :fooo method missing on ~Integer~.\nThe method\n  :fooo\ndoesn't exist on 5"},
        {"'ab'.sizee(1)",
         "* ERROR - :sizee method missing on ~String~.\nThe method\n  :sizee\nwith args\n  [1]\ndoesn't exist on "
         "\"ab\"\n** Did you mean?\nHere's a list of methods that kind of look like :sizee.\n*** :size"},
        {"[1].mapx",
         "* ERROR - :mapx method missing on ~Array~.\nThe method\n  :mapx\ndoesn't exist on\n  Array\n  "
         "Enumerable\n#+begin_src ~Array#inspect~\n[1]\n#+end_src ~Array#inspect~ for :mapx method missing on "
         "~Array~"},
        {"nil.nope",
         "* ERROR - :nope method missing on ~NilClass~.\nThe method\n  :nope\ndoesn't exist on\n  NilClass\n"
         "#+begin_src ~NilClass#inspect~\nnil\n#+end_src ~NilClass#inspect~ for :nope method missing on ~NilClass~"},
        {"args", "* ERROR:\nUndefined method args for main. Did you forget to pass in args as a parameter?\n\n"},
        {"tick_fast", "* ERROR:\nUndefined method tick_fast for main.\n\n"},
    };
    for (const Case& c : cases) {
        mrb_gv_set(host.mrb, mrb_intern_lit(host.mrb, "$expected"), mrb_str_new_cstr(host.mrb, c.text));
        EXPECT_EQ(eval(std::string("begin; ") + c.call +
                       "; :no; rescue NoMethodError => e; e.message == $expected ? :same : e.message; end"),
                  ":same")
            << c.call;
    }
}

// doc and docs give the same text, and doc_speed on an instance reaches the class method
// docs_speed.
TEST_F(ArgsTest, DocumentationNamesAndSplatMultiplication) {
    // Documentation names are normalised before they count as missing.
    EXPECT_EQ(eval("5.doc == 5.docs && 5.docs.start_with?('* ERROR:')"), "true");
    EXPECT_EQ(eval("class Documented; def self.docs_speed; :class_docs; end; end; Documented.new.doc_speed"),
              ":class_docs");
    // Multiplying a Symbol by an Array raises an explanation rather than the plain NoMethodError
    // text.
    std::string splat = eval("begin; :a * [1, 2]; rescue NoMethodError => e; e.message; end");
    EXPECT_EQ(splat.rfind("\"* ERROR:\\nYou attempted to do multiplication on Symbol. This construct\\n", 0), 0u)
        << splat;
}

// Two instances are stringified, one by to_s and one by interpolation, yet the hint is logged once
// for the class.
TEST_F(ArgsTest, ToSHintIsLoggedOncePerClassAndInspectionKeepsFields) {
    take_log_lines();
    EXPECT_EQ(eval("class Crate; def initialize; @w = 1; @tag = 'x'; end; end; "
                   "a = Crate.new.to_s; b = \"#{Crate.new}\"; "
                   "[a.start_with?('#<Crate:0x'), b.start_with?('#<Crate:0x')]"),
              "[true, true]");
    std::vector<LoggedLine> lines = take_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message.rfind("The .to_s function for type [Crate] probably doesn't look too helpful. Trying "
                                     "calling the .help function or .docs function. #<Crate:0x",
                                     0),
              0u)
        << lines[0].message;
    // The interpreter's inspection, fields and all, also for an object that
    // holds itself.
    EXPECT_EQ(eval("c = Crate.new; c.instance_variable_set(:@me, c); t = c.inspect; "
                   "[t.start_with?(c.to_s[0..-2] + ' @'), t.end_with?('>'), t.include?('@w=1'), "
                   "t.include?('@tag=\"x\"'), t.include?('@me=' + c.to_s), t.count('@')]"),
              "[true, true, true, true, true, 3]");
    // With no instance variables, inspect adds nothing to to_s.
    EXPECT_EQ(eval("class Empty; end; e = Empty.new; e.inspect == e.to_s"), "true");
}

// Kernel.const_defined? answers false even for String. The hint is logged once despite two calls,
// and not for NoSuch, where Module agrees.
TEST_F(ArgsTest, KernelConstDefinedPointsAtModule) {
    take_log_lines();
    EXPECT_EQ(eval("[Kernel.const_defined?(:String), Kernel.const_defined?(:String), Kernel.const_defined?(:NoSuch)]"),
              "[false, false, false]");
    std::vector<LoggedLine> lines = take_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "* INFO: Did you mean to call ~Module::const_defined?~\n~Kernel::const_defined?~ was invoked with value "
              "~String~ and\nreturned ~false~, but ~Module::const_defined?~ returned ~true~.\n\nDid you mean to call "
              "~Module::const_defined?~ instead of instead of\n~Kernel::const_defined?~.\n");
}

// autocomplete_methods lists only the class's own methods and leaves out names beginning with a
// double underscore. help gives console advice for a plain Object and lists the own methods for
// any other class.
TEST_F(ArgsTest, HelpAndAutocompleteHideTheInterpretersMethods) {
    EXPECT_EQ(eval("class Turret; def aim; end; def fire(n); end; def __internal; end; end; "
                   "Turret.new.autocomplete_methods"),
              "[:aim, :fire]");
    EXPECT_EQ(eval("Object.new.help"), "\"\\nType $lumo.help into the console.\\n\"");
    EXPECT_EQ(eval("Turret.new.help"),
              "\"\\nCustomized help is not available for type [Turret]. But, here are a list of methods that are "
              "available to invoke:\\n\\naim\\nfire\\n\\nIf the methods above don't provide you what you need, you "
              "should contact Korvex about fleshing this out a bit more.\\n\"");
}

}  // namespace
