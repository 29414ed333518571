// A game reads its own JSON and XML files on the real engine.
#include "engine_fixture.hpp"

namespace {

// Adds nothing to EngineTest; it only names the group these JSON and XML reader checks belong to.
class DataReaders : public EngineTest {};

TEST_F(DataReaders, GameReadsItsJsonAndXmlFiles) {
    write_file("game/metadata/game_metadata.txt",
               "devid=t\ndevtitle=T\ngameid=readers\ngametitle=Readers\nversion=1\n");
    // The tick stays empty, because all the reading happens in probe.rb, which the run below
    // evaluates.
    write_file("game/app/main.rb", "def tick args; end\n");
    // One of each JSON kind: 12 must stay an integer next to 7.5, and null must come back as nil.
    write_file("game/data/level.json", R"({"name": "cave", "spawn": [12, 7.5], "boss": null, "dark": true})");
    // The row's padded text is expected back trimmed to "a b c", and the map's default children
    // are only that row; passing false keeps three children.
    write_file("game/data/map.xml",
               "<?xml version=\"1.0\"?>\n<map w=\"3\">\n  <row> a b c </row>\n  <!-- no more rows -->\n</map>\n");
    // JSON cut off mid-object: the reader answers nil instead of raising, just as it does for a
    // missing file.
    write_file("game/data/bad.json", "{\"name\": ");
    // The depth limits: 4096 nested XML elements parse while 4097 give nil; 1000 nested JSON
    // arrays parse while 10000 give nil.
    write_file("game/app/probe.rb", std::string(kSay) + R"(
level = $lumo.parse_json_file('data/level.json')
say "json #{level.inspect}"
map = $lumo.parse_xml_file('data/map.xml')[:children][0]
say "xml #{map[:name]} #{map[:attributes].inspect} #{map[:children].map { |r| r[:children] }.inspect}"
say "kept #{$lumo.parse_xml_file('data/map.xml', false)[:children][0][:children].size}"
say "missing #{$lumo.parse_json_file('data/none.json').inspect} #{$lumo.parse_xml_file('data/none.xml').inspect}"
say "bad #{$lumo.parse_json_file('data/bad.json').inspect}"
# The deepest documents each reader takes, converted on the simulation thread.
node = $lumo.parse_xml('<a>' * 4096 + '</a>' * 4096)
depth = 0
depth += 1 while (node = node[:children][0])
say "deep xml #{depth} #{$lumo.parse_xml('<a>' * 4097 + '</a>' * 4097).inspect}"
array = $lumo.parse_json('[' * 1000 + ']' * 1000)
depth = 0
while array
  depth += 1
  array = array[0]
end
say "deep json #{depth} #{$lumo.parse_json('[' * 10000 + ']' * 10000).inspect}"
)");
    GameRun r = run({.args = {"game", "--eval", "app/probe.rb", "--no-tick"}, .timeout_seconds = 30});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    // The log is named after the gameid "readers" in the metadata written above.
    EXPECT_EQ(said(read_file("logs/readers.log")),
              (std::vector<std::string>{
                  R"(json {"name"=>"cave", "spawn"=>[12, 7.5], "boss"=>nil, "dark"=>true})",
                  R"(xml map {"w"=>"3"} [[{:type=>:content, :data=>"a b c"}]])",
                  "kept 3",
                  "missing nil nil",
                  "bad nil",
                  "deep xml 4096 nil",
                  "deep json 1000 nil",
              }))
        << read_file("logs/readers.log");
}

}  // namespace
