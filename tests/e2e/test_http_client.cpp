// A game makes HTTP requests on the real engine against a server the test
// runs on 127.0.0.1, and logs what its progress Hashes show.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "test_http_server.hpp"

namespace {

// Only names the fixture: writing the game, running the engine and reading its log all come from
// EngineTest.
class HttpClientGame : public EngineTest {};

// The game's line that starts with the prefix, or "(missing)".
std::string line_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind from position 0 compares only at the start of a line, and the first match wins. That
    // is why "get " finds the per-request line and not "get states ...": each request's line is
    // said when it completes, before the summary lines.
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) return line;
    }
    // The fallback names the prefix, so a failed comparison shows which line never appeared.
    return "(missing " + prefix + ")";
}

// Splits at every occurrence of the separator and keeps empty pieces; for example "a | b" with " |
// " gives "a" and "b".
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    // Each piece before a match is taken, and the search resumes just past the separator, so
    // overlapping matches are not found.
    for (size_t next; (next = text.find(separator, at)) != std::string::npos; at = next + separator.size()) {
        parts.push_back(text.substr(at, next - at));
    }
    // The tail after the last separator is always added, so the result is never empty, and text
    // with no separator comes back as one piece.
    parts.push_back(text.substr(at));
    return parts;
}

// On its first tick the game starts every request and records how the get, slow and put progress
// Hashes change from tick to tick. It says one line per request as each completes. Once all nine
// have completed, it says the summaries and quits, with /forever still open. While the slow body
// is stalled the game times its ticks, then fetches /release so the slow response can finish.
constexpr const char* kGame = R"RUBY(
BASE = 'http://127.0.0.1:PORT'

def shown(p)
  "#{p[:complete]} #{p[:http_response_code]} #{p[:request_written]}/#{p[:request_total]} " \
  "#{p[:response_read]}/#{p[:response_total]}"
end

def start
  $reqs = {
    get: $lumo.http_get(BASE + '/hello', ['X-Asked: yes']),
    head: $lumo.http_head(BASE + '/hello'),
    form: $lumo.http_post(BASE + '/form', { name: 'Zoë Q', score: 12 }),
    body: $lumo.http_post_body(BASE + '/form', "bin\0ary"),
    put: $lumo.http_put(BASE + '/put', 'data/upload.bin'),
    slow: $lumo.http_get(BASE + '/slow'),
    cancel: $lumo.http_get(BASE + '/cancel'),
    moved: $lumo.http_get(BASE + '/moved'),
    bad: $lumo.http_get(BASE + '/to-ftp')
  }
  $reqs[:cancel][:cancel] = true
  # Still running when the game quits.
  $forever = $lumo.http_get(BASE + '/forever')
  say "refused #{$lumo.http_get('ftp://127.0.0.1/x').inspect} #{$lumo.http_put(BASE + '/put', 'data/none.bin').inspect}"
  $reported = {}
  $get_states = [shown($reqs[:get])]
  $slow_states = [shown($reqs[:slow])]
  $put_written = [$reqs[:put][:request_written]]
end

def note(list, value)
  list << value unless list.last == value
end

# While the slow response hangs, the time from each tick to the next on the
# engine's own clock (the milliseconds it hands the runtime). After 120
# ticks the game asks the server to let the response go.
def watch_the_hang
  slow = $reqs[:slow]
  return if slow[:complete] || slow[:response_read] == 0
  now = $lumo.sdl_tick
  ($hang_gaps ||= []) << now - $hang_last if $hang_last
  $hang_last = now
  $hang_ticks = ($hang_ticks || 0) + 1
  $lumo.http_get(BASE + '/release') if $hang_ticks == 120
end

def tick args
  $started ||= (start; true)
  note($get_states, shown($reqs[:get]))
  note($slow_states, shown($reqs[:slow]))
  note($put_written, $reqs[:put][:request_written])
  watch_the_hang
  $reqs.each do |name, p|
    next if $reported[name] || !p[:complete]
    $reported[name] = true
    say "#{name} #{shown(p)} #{p[:response_data].inspect} #{p[:response_headers]['X-Game'].inspect} " \
        "#{p[:response_headers].key?('X-Hop')}"
  end
  return if $quitting || $reported.size < $reqs.size
  $quitting = true
  say "get states #{$get_states.join(' | ')}"
  say "slow states #{$slow_states.join(' | ')}"
  say "put written #{$put_written.join(' ')}"
  say "hang ticks #{$hang_ticks} prompt #{$hang_gaps.count { |ms| ms < 50 }} of #{$hang_gaps.length}"
  say "forever #{$forever[:complete]}"
  $lumo.request_quit
end
)RUBY";

// The routes are set up first because the game text needs the server's port; everything after the
// run reads the game's log and the server's record of what it received.
TEST_F(HttpClientGame, RequestsRunBesideTheTicksAndReportThroughTheirProgressHashes) {
    TestHttpServer server;
    CannedResponse hello = CannedResponse::text("hello from the server");
    // The extra header comes back to the game as X-Game, so the get, head and moved lines end in
    // "yes".
    hello.headers.push_back("X-Game: yes");
    server.route("/hello", hello);
    server.route("/form", CannedResponse::text("form ok"));
    server.route("/put", CannedResponse::text("put ok"));
    // Going by the expected states, the slow route sends its chunked body in two pieces and stops
    // after the first ("first ", 6 bytes) until the release gate opens. Chunked framing states no
    // length, so response_total stays 0.
    CannedResponse slow = CannedResponse::text("");
    slow.framing = CannedResponse::Framing::Chunked;
    slow.pieces = {"first ", "second"};
    slow.hold_gate = "release";
    slow.hold_after = 1;
    server.route("/slow", slow);
    // The expected 0/8 shows the 8-byte length arriving and no body byte; the cancel flag the game
    // sets ends the request with code -1.
    CannedResponse cancel = CannedResponse::text("too late");
    cancel.hold_gate = "release";
    cancel.hold_after = -1;
    server.route("/cancel", cancel);
    // Fetching /release opens the gate the slow and cancel routes wait on; the game asks for it
    // only after 120 ticks of the slow hang.
    CannedResponse release = CannedResponse::text("released");
    release.opens_gate = "release";
    server.route("/release", release);
    // No route opens the "never" gate, so this request is still open when the game quits.
    CannedResponse forever = CannedResponse::text("never");
    forever.hold_gate = "never";
    forever.hold_after = -1;
    server.route("/forever", forever);
    server.route("/moved", CannedResponse::redirect("/hello"));
    // The expected bad line (code -1, nothing read) shows the redirect to an ftp URL is not
    // followed.
    server.route("/to-ftp", CannedResponse::redirect(server.url("/x", "ftp")));

    // 13 is odd, so every 256 consecutive bytes of this pattern cover all byte values, NUL
    // included; the PUT body is later compared with it byte for byte.
    std::string upload(20000, '\0');
    for (size_t i = 0; i < upload.size(); i++) upload[i] = static_cast<char>((i * 13) % 256);
    std::string game = kGame;
    // Only the first "PORT" is replaced; the game text has just one, in BASE.
    game.replace(game.find("PORT"), 4, std::to_string(server.port()));
    game_id = "http";
    game_title = "Http";
    write_game(game);
    // The game names this file 'data/upload.bin', relative to its folder; 'data/none.bin' is never
    // written, which is why that http_put returns nil.
    write_file("game/data/upload.bin", upload);

    // no_proxy keeps any proxy set in the environment from handling the loopback requests.
    GameRun r = run({.args = {"game"}, .timeout_seconds = 90, .env = {{"no_proxy", "127.0.0.1"}}});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    std::string log = read_file("logs/http.log");
    std::vector<std::string> lines = said(log);

    // Both refused calls return nil at once instead of a progress Hash.
    EXPECT_EQ(line_starting(lines, "refused"), "refused nil nil");
    // The fields are complete, code, written/total, read/total, body, the X-Game header and
    // whether an X-Hop header came back; 21 is the length of "hello from the server".
    EXPECT_EQ(line_starting(lines, "get "), R"(get true 200 0/0 21/21 "hello from the server" "yes" false)");
    // HEAD receives the 21-byte length but no body.
    EXPECT_EQ(line_starting(lines, "head "), R"(head true 200 0/0 0/21 "" "yes" false)");
    // 26 is the length of the encoded form body "name=Zo%C3%AB%20Q&score=12".
    EXPECT_EQ(line_starting(lines, "form "), R"(form true 200 0/26 7/7 "form ok" nil false)");
    EXPECT_EQ(line_starting(lines, "body "), R"(body true 200 0/7 7/7 "form ok" nil false)");
    EXPECT_EQ(line_starting(lines, "put "), R"(put true 200 20000/20000 6/6 "put ok" nil false)");
    // 12 bytes of "first second" were read, and the total is 0 because the chunked response gave
    // no length.
    EXPECT_EQ(line_starting(lines, "slow "), R"(slow true 200 0/0 12/0 "first second" nil false)");
    // The cancelled request completes with code -1 and keeps the length its headers gave.
    EXPECT_EQ(line_starting(lines, "cancel "), R"(cancel true -1 0/0 0/8 "" nil false)");
    EXPECT_EQ(line_starting(lines, "moved "), R"(moved true 200 0/0 21/21 "hello from the server" "yes" false)");
    EXPECT_EQ(line_starting(lines, "bad "), R"(bad true -1 0/0 0/0 "" nil false)");
    // The forever request is still incomplete on the game's last tick.
    EXPECT_EQ(line_starting(lines, "forever "), "forever false");

    // The game sees the request from its start to its end, in order.
    std::vector<std::string> get_states = split(line_starting(lines, "get states ").substr(11), " | ");
    // The 11 characters cut off before the split are "get states "; the first state is the one
    // recorded at start, before any progress.
    EXPECT_EQ(get_states.front(), "false 0 0/0 0/0");
    EXPECT_EQ(get_states.back(), "true 200 0/0 21/21");
    // The slow body shows its first part while the rest hangs.
    std::vector<std::string> slow_states = split(line_starting(lines, "slow states ").substr(12), " | ");
    EXPECT_EQ(slow_states.front(), "false 0 0/0 0/0");
    // A state with the first chunk read and the request unfinished shows the game saw the partial
    // body while the rest hung.
    EXPECT_NE(std::find(slow_states.begin(), slow_states.end(), "false 200 0/0 6/0"), slow_states.end())
        << line_starting(lines, "slow states ");
    EXPECT_EQ(slow_states.back(), "true 200 0/0 12/0");
    // substr(12) removes "put written ".
    std::vector<std::string> written = split(line_starting(lines, "put written ").substr(12), " ");
    EXPECT_EQ(written.front(), "0");
    // Only the ends are checked, since how many intermediate steps a tick catches depends on
    // timing.
    EXPECT_EQ(written.back(), "20000");

    // 120 ticks ran while a response hung, and at least three in four came
    // within 50 ms of the one before (60 a second come 17 ms apart): ticks
    // that waited 50 ms or more for the network would make every gap longer,
    // however idle the machine; a busy machine delays a few.
    std::vector<std::string> hang = split(line_starting(lines, "hang ticks "), " ");
    // "hang ticks N prompt P of G" splits into seven words, with N, P and G at indexes 2, 4 and 6.
    ASSERT_EQ(hang.size(), 7u) << line_starting(lines, "hang ticks ");
    // More than 120 can be counted, because ticks go on between the release being requested and
    // the slow body finishing.
    EXPECT_GE(std::stoi(hang[2]), 120);
    const int prompt = std::stoi(hang[4]), gaps = std::stoi(hang[6]);
    // 120 ticks give 119 gaps between them.
    EXPECT_GE(gaps, 119);
    // Multiplying avoids integer division: with 119 gaps, 89 prompt gaps give 356 < 357 and fail,
    // while 90 give 360 and pass.
    EXPECT_GE(prompt * 4, gaps * 3) << line_starting(lines, "hang ticks ");

    // What the server received.
    std::vector<RecordedRequest> sent = server.requests();
    // Returns the first recorded request with that method and target, or a default-constructed
    // one, so an absent request fails the comparison rather than the test run.
    auto find = [&](const std::string& method, const std::string& target) {
        for (const RecordedRequest& q : sent) {
            if (q.method == method && q.target == target) return q;
        }
        return RecordedRequest{};
    };
    // /hello is asked for twice, by the plain GET and at the end of the
    // redirect, in either order; only the first carries the game's header.
    int hello_gets = 0, asked = 0;
    for (const RecordedRequest& q : sent) {
        if (q.method != "GET" || q.target != "/hello") continue;
        hello_gets++;
        // The bool adds 1 only when the header is present with that value.
        asked += q.header("X-Asked") == "yes";
        // The GET reached through the redirect carries the same User-Agent as the direct one.
        EXPECT_EQ(q.header("User-Agent"), "Korvex-t-http/1 (Linux)");
    }
    EXPECT_EQ(hello_gets, 2);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(find("HEAD", "/hello").method, "HEAD");
    bool form_seen = false, body_seen = false;
    for (const RecordedRequest& q : sent) {
        // Arrival order is not fixed, so each body is looked for across all requests; ë is sent as
        // its UTF-8 bytes percent-encoded, and the space as %20.
        form_seen |= q.body == "name=Zo%C3%AB%20Q&score=12";
        // The explicit length 7 keeps the NUL and "ary"; built from the literal alone, the string
        // would end at "bin".
        body_seen |= q.body == std::string("bin\0ary", 7);
    }
    EXPECT_TRUE(form_seen);
    EXPECT_TRUE(body_seen);
    EXPECT_TRUE(find("PUT", "/put").body == upload);

    // The unfinished request was dropped at shutdown, not completed.
    EXPECT_TRUE(contains_line_with(log, "/forever'"));
    EXPECT_TRUE(contains_line_with(log, "Callback abort!"));
    EXPECT_TRUE(contains_line_with(log, "request error:"));
}

// An endless response to http_get ends in failure once the default limit
// has come in, and the engine's memory stops growing there; a download the
// game sends to a file lands whole in the game's folder.
TEST_F(HttpClientGame, AnEndlessDownloadFailsAtItsLimitAndMemoryStaysFlat) {
    TestHttpServer server;
    // The endless route sends 1 MiB pieces with no length, framed by the connection closing; the
    // file route sends 600000 bytes in two pieces.
    CannedResponse endless = CannedResponse::text("");
    endless.framing = CannedResponse::Framing::UntilClose;
    endless.pieces = {std::string(1 << 20, 'e')};
    endless.endless = true;
    server.route("/endless", endless);
    CannedResponse file = CannedResponse::text("");
    file.pieces = {std::string(300000, 'f'), std::string(300000, 'g')};
    server.route("/file", file);
    // The game logs through the engine's own log call and measures its resident memory in MB from
    // VmRSS, which /proc reports in kB. It starts both downloads on tick 0 and quits 60 ticks
    // after the endless one completes.
    std::string game = R"RUBY(
def say(text); $lumo.ffi_misc.log('Game', 2, text.to_s); end
def rss_mb
  line = File.read('/proc/self/status').split("\n").find { |l| l.start_with?('VmRSS:') }
  line.split(' ')[1].to_i / 1024
end
def tick args
  if args.tick_count == 0
    $start_rss = rss_mb
    $endless = $lumo.http_get('http://127.0.0.1:PORT/endless')
    $file = $lumo.http_get('http://127.0.0.1:PORT/file', nil, to_file: 'downloads/file.bin')
  end
  if $file && $file[:complete] && !$file_said
    $file_said = true
    say "file #{$file[:http_response_code]} #{$file[:response_read]} #{$file[:response_data].size}"
  end
  if $endless[:complete] && !$ended_at
    $ended_at = args.tick_count
    $end_rss = rss_mb
    say "endless #{$endless[:http_response_code]} #{$endless[:error]}"
  end
  if $ended_at && args.tick_count == $ended_at + 60
    say "rss grew #{$end_rss - $start_rss} then #{rss_mb - $end_rss}"
    $lumo.request_quit
  end
end
)RUBY";
    // This game text holds "PORT" twice, so every occurrence is replaced.
    for (size_t at; (at = game.find("PORT")) != std::string::npos;) game.replace(at, 4, std::to_string(server.port()));
    // The metadata is written by hand here; gameid=http is what gives the log its name,
    // logs/http.log.
    write_file("game/metadata/game_metadata.txt", "devid=t\ndevtitle=T\ngameid=http\ngametitle=Http\nversion=1\n");
    write_file("game/app/main.rb", game);
    GameRun r = run({.args = {"game"}, .timeout_seconds = 120, .env = {{"no_proxy", "127.0.0.1"}}});
    ASSERT_TRUE(r.exited) << r.err;
    std::vector<std::string> lines = said(read_file("logs/http.log"));
    // 67108864 is 64 × 1024 × 1024.
    EXPECT_EQ(line_starting(lines, "endless "),
              "endless -1 response body is larger than the limit of 67108864 bytes (a request can raise it with "
              "max_body_bytes)");
    // All 600000 bytes count as read, yet response_data stays empty because to_file sent them to
    // disk.
    EXPECT_EQ(line_starting(lines, "file "), "file 200 600000 0");
    EXPECT_EQ(read_file("game/downloads/file.bin"), file.body());
    std::cout << line_starting(lines, "rss grew ") << " (MB, over the download, then in the second after)"
              << std::endl;
    // "rss grew A then B" splits into five words, with A and B at indexes 2 and 4.
    std::vector<std::string> rss = split(line_starting(lines, "rss grew "), " ");
    ASSERT_EQ(rss.size(), 5u) << read_file("logs/http.log");
    // The 64 MB taken into the game's String, and no more; then nothing.
    EXPECT_LT(std::stoi(rss[2]), 200) << lines.back();
    EXPECT_LT(std::stoi(rss[4]), 16) << lines.back();
}

}  // namespace
