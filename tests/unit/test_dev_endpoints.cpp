// The developer endpoints' router on a real interpreter: requests are made
// as the engine makes them and the answers are caught where they would go
// to the server.
#include <string>

#include "engine/net/devserver_token.hpp"
#include "log_capture.hpp"
#include "script_fixture.hpp"

namespace {

// The harness's TOKEN holds this same text, so requests sent with TOKEN pass the check once SetUp
// installs it.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// ask(method, uri, headers, body) routes one request and answers
// [code, content type, body]; writes are caught instead of made.
const char* kHarness = R"RUBY(
class Lumo::Runtime
  def http_respond(req, reqcptr, code, body, headers)
    @http_requests.delete(req)
    return nil if reqcptr.nil?
    $answers << [code, (headers || {})["Content-Type"], body]
    nil
  end

  def write_file(name, text)
    $writes << [name, text]
    true
  end
end

def ask(method, uri, headers = {}, body = "")
  headers = { "Host" => "127.0.0.1:9001" }.merge(headers)
  $answers = []
  req = $lumo.new_http_request("127.0.0.1", method, uri, headers, body, :handle)
  $lumo.args.inputs.http_requests = [req]
  $api.tick($lumo.args)
  $answers.length == 1 ? $answers[0] : $answers
end

TOKEN = { "X-Korvex-Token" => "0123456789abcdef0123456789abcdef" }
JSON_TOKEN = TOKEN.merge("Content-Type" => "application/json")
$writes = []
nil
)RUBY";

// Each test gets a fresh interpreter with the token installed and the Ruby harness loaded, so
// ask() can route requests and the harness catches answers and file writes.
class DevEndpoints : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Installed before any request is routed, because every protected route compares against
        // it.
        devserver_token_set(kToken);
        // The harness ends with nil, so "nil" here confirms it evaluated without raising.
        ASSERT_EQ(eval(kHarness), "nil");
    }
    void TearDown() override {
        // The token lives outside the interpreter, so it is cleared to keep it from reaching later
        // tests in the same process.
        devserver_token_set("");
        ScriptTest::TearDown();
    }
};

TEST_F(DevEndpoints, RequestsAreRoutedByMethodPathAndExtension) {
    struct Case {
        const char* call;
        const char* answer;
    };
    // [0, 2] keeps the status code and content type. A .rb path under /korvex that climbs with ../
    // is still treated as a backup name and gets 404. The not-found report has no content type and
    // escapes the path. Eval refuses a body without the JSON content type with 415. Otherwise it
    // answers with the result's text, or with the message when the code raises.
    const Case cases[] = {
        // No trailing slash: the same route as with one.
        {"ask('GET', '/korvex/log', TOKEN)[0, 2]", R"([200, "text/plain; charset=utf-8"])"},
        // The query string does not keep a static file from its route.
        {"ask('GET', '/docs.html?x=1')[0, 2]", R"([200, "text/html"])"},
        {"ask('GET', '/docs.css')[0, 2]", R"([200, "text/css"])"},
        // Any .rb path is a source backup; with none made, there is none to give.
        {"ask('GET', '/korvex/app/main.rb', TOKEN)", R"([404, "text/plain; charset=utf-8", "No backup of app/main.rb exists.\n"])"},
        {"ask('GET', '/korvex/../../etc/passwd.rb', TOKEN)[0]", "404"},
        {"ask('GET', '/nothing/here', TOKEN)", R"([404, nil, "not found: /nothing/here"])"},
        // The path comes back as text, not as markup.
        {"ask('GET', '/<script>x', TOKEN)[2]", R"("not found: /&lt;script&gt;x")"},
        {"ask('DELETE', '/korvex/log/', TOKEN)[0]", "404"},
        {"ask('GET', '/korvex/eval/', TOKEN)[2].include?('<title>Eval</title>')", "true"},
        {"ask('GET', '/korvex/control_panel/', TOKEN)[2].include?('<title>console</title>')", "true"},
        {"ask('POST', '/korvex/eval/', TOKEN, '{\"code\": \"1 + 2\"}')[0, 2]", R"([415, "text/plain; charset=utf-8"])"},
        {"ask('POST', '/korvex/eval/', JSON_TOKEN, '{\"code\": \"1 + 2\"}')[2]", R"("3")"},
        {"ask('POST', '/korvex/eval/', JSON_TOKEN, '{\"code\": \"raise \\\"broken\\\"\"}')[2]", R"("broken")"},
        {"ask('POST', '/korvex/log/', TOKEN, 'from outside')[2]", R"("ok")"},
    };
    // The streamed call names the failing case.
    for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.answer) << c.call;
}

TEST_F(DevEndpoints, WithoutTheTokenNothingRunsAndNothingIsShown) {
    // A printf format: %s takes each case's headers. $ran shows whether the posted code actually
    // ran.
    const char* run = "$ran = nil; answer = ask('POST', '/korvex/eval/', %s, '{\"code\": \"$ran = true\"}'); "
                      "[answer[0], $ran]";
    struct Case {
        const char* headers;
        const char* answer;
    };
    // The token value must match exactly: changing the case of its last character is refused. The
    // header's name may be in any case.
    const Case cases[] = {
        {"{ 'Content-Type' => 'application/json' }", "[403, nil]"},
        {"{ 'Content-Type' => 'application/json', 'X-Korvex-Token' => 'wrong' }", "[403, nil]"},
        {"{ 'Content-Type' => 'application/json', 'X-Korvex-Token' => '0123456789abcdef0123456789abcdeF' }",
         "[403, nil]"},
        {"JSON_TOKEN", "[200, true]"},
        {"{ 'Content-Type' => 'application/json', 'x-korvex-token' => TOKEN.values[0] }", "[200, true]"},
    };
    for (const Case& c : cases) {
        char code[512];
        // 512 bytes holds the format with the longest headers case.
        snprintf(code, sizeof(code), run, c.headers);
        EXPECT_EQ(eval(code), c.answer) << c.headers;
    }
    // The query parameter serves as well as the header.
    EXPECT_EQ(eval("$ran = nil; ask('POST', '/korvex/eval/?token=' + TOKEN.values[0], "
                   "{ 'Content-Type' => 'application/json' }, '{\"code\": \"$ran = 1\"}'); $ran"),
              "1");
    // Pages carry the token, so they are not given out without it either.
    EXPECT_EQ(eval("a = ask('GET', '/'); [a[0], a[2].include?(TOKEN.values[0])]"), "[403, false]");
    // More than three pieces from the split means the page holds the token at least three times.
    EXPECT_EQ(eval("a = ask('GET', '/?token=' + TOKEN.values[0]); [a[0], a[2].split(TOKEN.values[0]).length > 3]"),
              "[200, true]");
    // With no token made in this run, nothing matches, an empty one neither.
    devserver_token_set("");
    // With the token cleared, an empty query token and an empty header token are both refused, and
    // the code does not run.
    EXPECT_EQ(eval("$ran = nil; [ask('POST', '/korvex/eval/?token=', { 'Content-Type' => 'application/json', "
                   "'X-Korvex-Token' => '' }, '{\"code\": \"$ran = 1\"}')[0], $ran]"),
              "[403, nil]");
}

TEST_F(DevEndpoints, OnlyRequestsAddressedToThisMachineAreServed) {
    struct Case {
        const char* host;
        int code;
    };
    // Accepted: localhost in any case, any 127.x.y.z address and [::1], with or without a port.
    // Refused: other names, names that only begin with an accepted host, other addresses, an empty
    // Host, and any port outside 1 to 65535, including 0 and 99999.
    const Case cases[] = {
        {"localhost", 200},        {"LOCALHOST:9001", 200},       {"127.0.0.1:9001", 200},
        {"127.1.2.3", 200},        {"[::1]:9001", 200},           {"evil.example", 403},
        {"localhost.evil.example", 403}, {"127.0.0.1.evil.example:9001", 403}, {"10.0.0.5:9001", 403},
        {"[::2]:9001", 403},       {"", 403},
        // Only a whole name and port parse: nothing may trail either.
        {"localhost:abc", 403},    {"127.0.0.1:80:80", 403},      {"127.0.0.1:", 403},
        {"[::1]junk", 403},        {"[::1]:9001x", 403},          {"localhost:99999", 403},
        {"localhost@evil.example", 403}, {"127.0.0.1 evil.example", 403}, {"127.0.0.01.5", 403},
        {"[::1", 403},             {"localhost:0", 403},          {"127.0.0.1.", 403},
    };
    for (const Case& c : cases) {
        // ask() merges the given Host over its default, so each case's host is the only one sent.
        EXPECT_EQ(eval(std::string("ask('GET', '/docs.html', { 'Host' => '") + c.host + "' })[0]"),
                  std::to_string(c.code))
            << c.host;
    }
    // Built without ask(), so the request carries no Host header at all. It is refused and the
    // code does not run.
    EXPECT_EQ(eval("$ran = nil; req = $lumo.new_http_request('127.0.0.1', 'POST', '/korvex/eval/', "
                   "JSON_TOKEN, '{\"code\": \"$ran = 1\"}', :handle); $answers = []; "
                   "$lumo.args.inputs.http_requests = [req]; $api.tick($lumo.args); [$answers[0][0], $ran]"),
              "[403, nil]");
    // Two Host headers (names differing in case only) name no one machine.
    EXPECT_EQ(eval("$ran = nil; [ask('POST', '/korvex/eval/', JSON_TOKEN.merge('host' => 'evil.example'), "
                   "'{\"code\": \"$ran = 1\"}')[0], $ran]"),
              "[403, nil]");
}

TEST_F(DevEndpoints, AProductionBuildServesNoDeveloperRoute) {
    // With @production set, every developer route answers 404, the documentation pages and the
    // root page too, even with a valid token.
    EXPECT_EQ(eval("$lumo.instance_variable_set(:@production, true); $ran = nil; "
                   "a = ask('POST', '/korvex/eval/', JSON_TOKEN, '{\"code\": \"$ran = 1\"}'); "
                   "[a[0], $ran, ask('GET', '/docs.html')[0], ask('GET', '/?token=' + TOKEN.values[0])[0]]"),
              "[404, nil, 404, 404]");
}

TEST_F(DevEndpoints, CodeUpdatesWriteOnlyTheGamesLoadedSourceFiles) {
    // The second key is a dot-dot spelling of the first. It is still refused below, so being in
    // the loaded list is not enough on its own.
    ASSERT_EQ(eval("$lumo.reload_list_history['app/main.rb'] = { current: {}, history: [] }; "
                   "$lumo.reload_list_history['app/../app/main.rb'] = { current: {}, history: [] }; nil"),
              "nil");
    // Traversal, absolute paths, backslashes, a file not loaded, percent-encoded traversal, a NUL
    // followed by a suffix, and an empty name. Each must give 403 and no write.
    const char* refused[] = {"../evil.rb", "/tmp/evil.rb", "app\\\\evil.rb", "app/new.rb", "%2e%2e/evil.rb",
                             "..%2Fevil.rb", "app/../app/main.rb", "app/main.rb%00.txt", ""};
    for (const char* name : refused) {
        // The harness's write_file records into $writes instead of writing, so an empty list
        // proves nothing was written.
        EXPECT_EQ(eval(std::string("$writes = []; [ask('POST', '/korvex/code/update/?file=") + name +
                       "', JSON_TOKEN, '{\"code\": \"x = 1\"}')[0], $writes]"),
                  "[403, []]")
            << name;
    }
    // %2F decodes to a slash, so the name matches the loaded file, and the write gets the decoded
    // name and the posted code.
    EXPECT_EQ(eval("$writes = []; [ask('POST', '/korvex/code/update/?file=app%2Fmain.rb', JSON_TOKEN, "
                   "'{\"code\": \"x = 2\"}')[0], $writes]"),
              R"([200, [["app/main.rb", "x = 2"]]])");
    // Without JSON: refused, and nothing is written.
    EXPECT_EQ(eval("$writes = []; [ask('POST', '/korvex/code/update/?file=app/main.rb', TOKEN, "
                   "'{\"code\": \"x = 3\"}')[0], $writes]"),
              "[415, []]");
    // The edit page refuses traversal too.
    EXPECT_EQ(eval("ask('GET', '/korvex/code/edit/?file=../etc/passwd.rb', TOKEN)[0]"), "403");
    // The list shows the loaded files only, names escaped as text.
    EXPECT_EQ(eval("$lumo.reload_list_history['app/<b>.rb'] = { current: {}, history: [] }; "
                   "page = ask('GET', '/korvex/code/', TOKEN)[2]; "
                   "[page.include?('>app/main.rb</a>'), page.include?('app/&lt;b&gt;.rb'), page.include?('<b>'), "
                   "page.include?('app/../')]"),
              "[true, true, false, false]");
    // The editor escapes the file text, so a closing textarea tag inside it cannot end the
    // textarea.
    EXPECT_EQ(eval("$api.editor_page('a.rb', '</textarea><script>').include?('&lt;/textarea&gt;&lt;script&gt;')"),
              "true");
}

TEST_F(DevEndpoints, AutocompleteAnswersNamesForTheWordBeforeTheCursor) {
    // The text is given with JSON escapes; the cursor goes to its end.
    auto suggest = [&](const std::string& text) {
        size_t index = text.size();
        // Each JSON escape \n is two characters here but one after decoding, so the cursor index
        // drops by one per escape. For example, "def tick args\\n  args." is 22 characters here
        // and 21 decoded, so index is 21.
        for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 2)) index--;
        // The answer body lists one name per line; splitting gives the array whose text is
        // compared.
        return eval("ask('POST', '/korvex/autocomplete/', JSON_TOKEN, '{\"index\": " + std::to_string(index) +
                    ", \"text\": \"" + text + "\"}')[2].split(\"\\n\")");
    };
    // Completions after args.state. list these keys, and after args.state.player. list the hash's
    // own keys.
    EXPECT_EQ(eval("$lumo.args.state.player = { x: 1, y: 2 }; $lumo.args.state.score = 3; nil"), "nil");
    std::string after_args = suggest("def tick args\\n  args.");
    EXPECT_NE(after_args.find("\"state\""), std::string::npos) << after_args;
    EXPECT_NE(after_args.find("\"inputs\""), std::string::npos) << after_args;
    std::string state = suggest("args.state.");
    EXPECT_NE(state.find("\"player\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"score\""), std::string::npos) << state;
    EXPECT_EQ(suggest("args.state.player."), R"(["x", "y"])");
    // After a comment marker nothing is suggested.
    EXPECT_EQ(suggest("  # args."), "[]");
    // args.click. gives this fixed list.
    EXPECT_EQ(suggest("args.click."), R"(["x", "y", "point"])");
    // Without a dot: the words of the text, comments, numbers and the usual names left out.
    EXPECT_EQ(suggest("# note\\nfoo = bar(1) # baz\\nargs.state.qux = true\\nfo"), R"(["foo", "bar", "state", "qux", "fo"])");
}

TEST_F(DevEndpoints, ActionsRunTheirOperationOrSayTheyAreNotAvailable) {
    // Reset answers with the control panel page and sets tick_count to -1.
    EXPECT_EQ(eval("Kernel.tick_count = 50; a = ask('POST', '/korvex/reset/', JSON_TOKEN, '{}'); "
                   "[a[0], a[2].include?('Control Panel'), Kernel.tick_count]"),
              "[200, true, -1]");
    // Not JSON: refused, and no reset.
    EXPECT_EQ(eval("Kernel.tick_count = 50; [ask('POST', '/korvex/reset/', TOKEN, '{}')[0], Kernel.tick_count]"),
              "[415, 50]");
}

// Recording, replay and the console are separate subsystems; the actions
// drive them.
TEST_F(DevEndpoints, RecordReplayAndConsoleActionsReachTheirSubsystems) {
    // Recording must be active right after the action returns.
    EXPECT_EQ(eval("Kernel.tick_count = 5; a = ask('POST', '/korvex/record/', JSON_TOKEN, '{}'); "
                   "[a[0], $recording.is_recording?]"),
              "[200, true]");
    // Stopping writes replay.txt through write_file, which the harness catches in $writes.
    EXPECT_EQ(eval("$writes = []; a = ask('POST', '/korvex/record_stop/', JSON_TOKEN, '{}'); "
                   "[a[0], $recording.is_recording?, $writes.map(&:first).include?('replay.txt')]"),
              "[200, false, true]");
    EXPECT_EQ(eval("ask('POST', '/korvex/replay/', JSON_TOKEN, '{}')[0]"), "200");
    EXPECT_EQ(eval("a = ask('POST', '/korvex/show_console/', JSON_TOKEN, '{}'); [a[0], $lumo.console.visible?]"),
              "[200, true]");
}

TEST_F(DevEndpoints, UnansweredRequestsAreRejectedWhenTheirTimeComesAndAtQuit) {
    // A held request is rejected with 400 once global_tick_count is 1800 ticks past its creation,
    // not at 1799, and it leaves the request list. expire_http_requests is reached with send
    // because it is not public.
    EXPECT_EQ(eval("$answers = []; Kernel.global_tick_count = 100; "
                   "req = $lumo.new_http_request('127.0.0.1', 'GET', '/held', {}, '', :handle); "
                   "Kernel.global_tick_count = 100 + 1799; $lumo.send(:expire_http_requests); first = $answers.dup; "
                   "Kernel.global_tick_count = 100 + 1800; $lumo.send(:expire_http_requests); "
                   "[first, $answers, $lumo.http_requests.length]"),
              R"([[], [[400, "text/plain; charset=utf-8", "This request was rejected, sorry.\n"]], 0])");
    // quit! answers every held request with 400 and empties the list.
    EXPECT_EQ(eval("$answers = []; 2.times { |i| $lumo.new_http_request('127.0.0.1', 'GET', '/held', {}, '', :h) }; "
                   "$lumo.quit!; [$answers.map(&:first), $lumo.http_requests.length]"),
              "[[400, 400], 0]");
    // A second answer to the same request goes nowhere.
    EXPECT_EQ(eval("$answers = []; req = $lumo.new_http_request('127.0.0.1', 'GET', '/x', {}, '', :h); "
                   "req.respond(200, 'a'); req.respond(500, 'b'); [$answers.length, req.answered?]"),
              "[1, true]");
}

TEST_F(DevEndpoints, AFormUploadsBodyIsUnwrapped) {
    // The boundary and disposition lines are removed along with their own line ends, so the blank
    // line's CRLF leads the result. The closing boundary is removed after the last newline of the
    // content.
    EXPECT_EQ(eval("req = $lumo.new_http_request('127.0.0.1', 'POST', '/', {}, "
                   "\"----------------------------abc\\r\\nContent-Disposition: form-data; name=\\\"f\\\"\\r\\n\\r\\n"
                   "line one\\nline two\\n----------------------------abc--\\n\", :h); req.body"),
              R"("\r\nline one\nline two\n")");
}

// Actions take JSON as browsers and tools send it: the header name in any
// case, the type in any case, parameters allowed. Anything else is told why.
TEST_F(DevEndpoints, ActionsTakeJsonWhateverTheHeadersSpellingAndRefuseOtherTypesWith415) {
    struct Case {
        const char* header;
        const char* answer;
    };
    // The header name may be in any case. The type may be in any case and surrounded by spaces,
    // and parameters may follow. A longer type, a suffixed type or the value under another header
    // is refused.
    const Case cases[] = {
        {"'Content-Type' => 'application/json'", "[200, 1]"},
        {"'content-type' => 'application/json; charset=utf-8'", "[200, 1]"},
        {"'CONTENT-TYPE' => ' Application/JSON ;charset=UTF-8'", "[200, 1]"},
        {"'Content-Type' => 'text/plain'", "[415, nil]"},
        {"'Content-Type' => 'application/jsonx'", "[415, nil]"},
        {"'Content-Type' => 'application/json-patch+json'", "[415, nil]"},
        {"'X-Other' => 'application/json'", "[415, nil]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(std::string("$ran = nil; a = ask('POST', '/korvex/eval/', TOKEN.merge(") + c.header +
                       "), '{\"code\": \"$ran = 1\"}'); [a[0], $ran]"),
                  c.answer)
            << c.header;
    }
    // The 415 answer names the type that was received.
    EXPECT_EQ(eval("ask('POST', '/korvex/eval/', TOKEN.merge('Content-Type' => 'text/plain'), '{}')[2]"),
              R"("Unsupported Media Type: this action takes a JSON body, sent with Content-Type: application/json )"
              R"((got \"text/plain\").\n")");
    for (const char* path : {"/korvex/reset/", "/korvex/show_console/", "/korvex/record/", "/korvex/record_stop/",
                             "/korvex/replay/"}) {
        std::string code = eval(std::string("ask('POST', '") + path + "', TOKEN, '{}')[0]");
        // Each action without JSON either refuses with 415 or answers 501 when its operation is
        // not available; either one counts.
        EXPECT_TRUE(code == "415" || code == "501") << path << " " << code;
    }
}

// The backup route serves the latest backup of a source file by the file's
// own path, or a backup by its archive name; 404 when there is none.
TEST_F(DevEndpoints, TheBackupRouteServesTheBackupThatExists) {
    // Replaces read on ffi_file's singleton with a fixed table of backup paths, and keeps the real
    // method as read_unfaked so the test can restore it.
    ASSERT_EQ(eval(R"(
        class << $lumo.ffi_file
          alias_method :read_unfaked, :read
          def read(path)
            { 'tmp/src_backup/src_backup_app_main.rb' => "def tick args; end\n",
              'tmp/src_backup/archived/src_backup_app_main_1700000000.rb' => "old\n" }[path]
          end
        end
        nil)"),
              "nil");
    struct Case {
        const char* path;
        const char* answer;
    };
    // A backup is found by the source path, with or without /korvex, by its backup file name, or
    // by its archived name. A path starting with /../ is not a backup route at all.
    const Case cases[] = {
        {"/app/main.rb", R"([200, "def tick args; end\n"])"},
        {"/korvex/app/main.rb", R"([200, "def tick args; end\n"])"},
        {"/src_backup_app_main.rb", R"([200, "def tick args; end\n"])"},
        {"/archived/src_backup_app_main_1700000000.rb", R"([200, "old\n"])"},
        {"/app/other.rb", R"([404, "No backup of app/other.rb exists.\n"])"},
        {"/../app/main.rb", R"([404, "not found: /../app/main.rb"])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval(std::string("a = ask('GET', '") + c.path + "', TOKEN); [a[0], a[2]]"), c.answer) << c.path;
    }
    // Restores the real read so later tests in this interpreter see files again.
    eval("class << $lumo.ffi_file; alias_method :read, :read_unfaked; end");
}

// Whatever shows a request (its text, inspect, the not-found report that
// goes to the log) shows the token as "[redacted]".
TEST_F(DevEndpoints, ShownRequestsNeverHoldTheToken) {
    const std::string token = kToken;
    // Replaces Kernel#puts to collect its arguments, so the not-found report that would be printed
    // is captured instead.
    EXPECT_EQ(eval("$printed = []; module Kernel; alias_method :puts_unseen, :puts; def puts(*a); $printed.concat(a); "
                   "end; end; ask('GET', '/nothing?token=' + TOKEN.values[0] + '&x=1', "
                   "TOKEN.merge('X-Other' => 'kept'))[0]"),
              "404");
    std::string printed = eval("$printed.join(\"\\n\")");
    // puts is restored before the checks, so a failing check leaves printing as it was.
    eval("module Kernel; alias_method :puts, :puts_unseen; end");
    EXPECT_EQ(printed.find(token), std::string::npos) << printed;
    // The token header is shown redacted while other headers keep their values.
    EXPECT_NE(printed.find("X-Korvex-Token: [redacted]"), std::string::npos) << printed;
    EXPECT_NE(printed.find("X-Other: kept"), std::string::npos) << printed;
    // The text form, inspect and serialize are all checked, each with the query token and the
    // header token present.
    std::string shown = eval("$req = $lumo.new_http_request('127.0.0.1', 'GET', '/a?x=1&token=' + TOKEN.values[0], "
                             "{ 'x-korvex-token' => TOKEN.values[0] }, '', :h); [$req.to_s, $req.inspect, $req.serialize]");
    EXPECT_EQ(shown.find(token), std::string::npos) << shown;
    // The query token's value is replaced in place and the rest of the query is kept.
    EXPECT_NE(shown.find("/a?x=1&token=[redacted]"), std::string::npos) << shown;
    // The request itself still holds what came, for the checks that need it.
    EXPECT_EQ(eval("$req.header('X-Korvex-Token') == TOKEN.values[0]"), "true");
}

}  // namespace
