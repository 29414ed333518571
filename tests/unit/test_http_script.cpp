// The HTTP client as the script layer sees it: $lumo.http_* return the
// progress Hash, which the pump fills in through Lumo::Runtime::HTTPCallbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/command_buffer.hpp"
#include "engine/net/http_client.hpp"
#include "script_fixture.hpp"
#include "test_http_server.hpp"

namespace {

// Runs the script fixture with a buffer pool, a local server serving "payload" at /data, $url set
// to its base, and $done counting every http_done the engine calls.
class HttpScript : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        setenv("no_proxy", "127.0.0.1", 1);
        ASSERT_TRUE(buffer_pool_init());
        server.route("/data", CannedResponse::text("payload"));
        // The server's base URL goes to Ruby as a global, so every script builds its URLs from it.
        ASSERT_EQ(eval("$url = '" + server.url("") + "'; nil"), "nil");
        // Counts the ends the engine reports to the callbacks.
        ASSERT_EQ(eval(R"(
            $done = 0
            class Lumo::Runtime::HTTPCallbacks
              alias_method :counted_http_done, :http_done
              def http_done
                $done += 1
                counted_http_done
              end
            end
            nil)"),
                  "nil");
    }
    void TearDown() override {
        // The HTTP layer is shut down before the pool its events use.
        http_shutdown();
        buffer_pool_shutdown();
        ScriptTest::TearDown();
    }

    // Pumps as the simulation step does until the Ruby condition holds.
    bool pump_until(const std::string& condition, double seconds = 30) {
        // The deadline is in milliseconds, so the default 30 seconds gives 30000.
        uint64_t deadline = SDL_GetTicks64() + static_cast<uint64_t>(seconds * 1000);
        for (;;) {
            // Each round pumps once and then evaluates the condition, so any callbacks run before
            // it is checked.
            http_pump();
            if (eval(condition) == "true") return true;
            if (SDL_GetTicks64() > deadline) return false;
            SDL_Delay(2);
        }
    }

    TestHttpServer server;
};

TEST_F(HttpScript, TheProgressHashStartsEmptyAndEndsWithTheResponse) {
    // Before any pump the Hash holds only starting values.
    EXPECT_EQ(eval("$p = $lumo.http_get($url + '/data', ['Accept: text/plain']); $p"),
              "{:complete=>false, :http_response_code=>0, :request_written=>0, :request_total=>0, "
              ":response_read=>0, :response_total=>0, :error=>nil, :cancel=>false, :response_headers=>{}, "
              ":response_data=>\"\"}");
    // A request whose Hash nobody keeps still runs: the engine holds it.
    EXPECT_EQ(eval("$lumo.http_get($url + '/data'); GC.start; nil"), "nil");
    // Two ends are awaited: the kept request and the unkept one.
    ASSERT_TRUE(pump_until("$done == 2"));
    EXPECT_EQ(eval("[$p[:complete], $p[:http_response_code], $p[:response_read], $p[:response_total]]"),
              "[true, 200, 7, 7]");
    EXPECT_EQ(eval("$p[:response_data]"), "\"payload\"");
    EXPECT_EQ(eval("$p[:response_headers]['Content-Type']"), "\"text/plain\"");
    ASSERT_TRUE(server.wait_for_requests(2));
    // The two ran side by side, in either order.
    int asked_for_text = 0;
    for (const RecordedRequest& r : server.requests()) {
        asked_for_text += r.header("Accept") == "text/plain" ? 1 : 0;
        // The script side sends its own agent string, not the one the native client test sets.
        EXPECT_EQ(r.header("User-Agent"), "Korvex-korvex-hello-SDL/1.0 (Linux)");
    }
    // Only one of the two requests was given the Accept line.
    EXPECT_EQ(asked_for_text, 1);
}

TEST_F(HttpScript, PostsSendFormsAndBodies) {
    // The form "a=x%20y&b=1%262&n=3" is 15 + 4 = 19 bytes, with the Integer 3 sent as "3".
    EXPECT_EQ(eval("$p = $lumo.http_post($url + '/data', { a: 'x y', 'b' => '1&2', n: 3 }); $p[:request_total]"),
              "19");
    // The body "a\0b" counts its NUL: 3 bytes.
    EXPECT_EQ(eval("$q = $lumo.http_post_body($url + '/data', \"a\\0b\", ['Content-Type: application/x-thing']); "
                   "$q[:request_total]"),
              "3");
    ASSERT_TRUE(pump_until("$done == 2"));
    EXPECT_EQ(eval("[$p[:http_response_code], $q[:http_response_code]]"), "[200, 200]");
    ASSERT_EQ(server.requests().size(), 2u);
    // The two run side by side: told apart by their bodies.
    RecordedRequest form, body;
    for (const RecordedRequest& r : server.requests()) {
        // The lengths 19 and 3 tell the two requests apart whatever order they arrived in.
        if (r.body.size() == 19) form = r;
        if (r.body.size() == 3) body = r;
    }
    EXPECT_EQ(form.body, "a=x%20y&b=1%262&n=3");
    EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(body.body, std::string("a\0b", 3));
    EXPECT_EQ(body.header("Content-Type"), "application/x-thing");
}

TEST_F(HttpScript, RequestsThatCannotStartGiveNil) {
    // Each call gives nil at once: a refused scheme, no URL, a missing upload file, headers as a
    // String rather than an Array, a non-String header, a nil URL, a zero or non-Integer limit,
    // and a download path that leaves its root.
    EXPECT_EQ(eval("$lumo.http_get('ftp://127.0.0.1/x')"), "nil");
    EXPECT_EQ(eval("$lumo.http_head('nothing')"), "nil");
    EXPECT_EQ(eval("$lumo.http_put($url + '/data', 'no/such/file.bin')"), "nil");
    EXPECT_EQ(eval("$lumo.http_get($url + '/data', 'Accept: text/plain')"), "nil");
    EXPECT_EQ(eval("$lumo.http_get($url + '/data', [42])"), "nil");
    EXPECT_EQ(eval("$lumo.http_get(nil)"), "nil");
    EXPECT_EQ(eval("$lumo.http_get($url + '/data', nil, max_body_bytes: 0)"), "nil");
    EXPECT_EQ(eval("$lumo.http_get($url + '/data', nil, max_body_bytes: '5')"), "nil");
    EXPECT_EQ(eval("$lumo.http_get($url + '/data', nil, to_file: '../outside.bin')"), "nil");
    // After a pump, zero ends and zero connections show none of them was queued.
    http_pump();
    EXPECT_EQ(eval("$done"), "0");
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpScript, CancelEndsTheRequestAtTheNextHeaderAndStillReportsTheEnd) {
    CannedResponse held = CannedResponse::text("never finished");
    held.hold_gate = "never";
    // Only the headers come out; the body is held behind a gate that is never opened.
    held.hold_after = 0;
    server.route("/held", held);
    // Setting :cancel in the Hash is enough; the engine reads it at the next header.
    EXPECT_EQ(eval("$p = $lumo.http_get($url + '/held'); $p[:cancel] = true"), "true");
    ASSERT_TRUE(pump_until("$p[:complete]"));
    // The end is still reported once, with -1 and no data.
    EXPECT_EQ(eval("[$p[:http_response_code], $p[:response_data], $done]"), "[-1, \"\", 1]");
}

TEST_F(HttpScript, ARaisingCallbackOrAFrozenHashDoesNotStopTheEngine) {
    EXPECT_EQ(eval(R"(
        class Lumo::Runtime::HTTPCallbacks
          def http_response_data(newdata)
            raise 'the game broke its callback'
          end
        end
        $p = $lumo.http_get($url + '/data')
        $frozen = $lumo.http_get($url + '/data').freeze
        nil)"),
              "nil");
    ASSERT_TRUE(pump_until("$done >= 1 && $p[:complete]"));
    // The raising data callback leaves no data, yet the request still completes with 200.
    EXPECT_EQ(eval("[$p[:http_response_code], $p[:response_data]]"), "[200, \"\"]");
    ASSERT_TRUE(server.wait_for_requests(2));
    // The frozen Hash could not be updated, but the engine went on and the
    // next request works.
    EXPECT_EQ(eval("$frozen[:complete]"), "false");
    // A request started afterwards still completes, showing the engine carried on.
    EXPECT_EQ(eval("$again = $lumo.http_get($url + '/data'); nil"), "nil");
    ASSERT_TRUE(pump_until("$again[:complete]"));
    EXPECT_EQ(eval("$again[:http_response_code]"), "200");
}

// The body limit is the request's own; past it the Hash says why.
TEST_F(HttpScript, ABodyPastTheRequestsLimitEndsItWithTheReason) {
    server.route("/long", CannedResponse::text(std::string(3000, 'x')));
    // The same 3000-byte body against limits of 1000 and 3000: the first is refused from its
    // length with no data, the second, exactly at its limit, passes.
    EXPECT_EQ(eval("$short = $lumo.http_get($url + '/long', nil, max_body_bytes: 1000); "
                   "$long = $lumo.http_get($url + '/long', nil, max_body_bytes: 3000); nil"),
              "nil");
    // Both are awaited together, since they run side by side.
    ASSERT_TRUE(pump_until("$short[:complete] && $long[:complete]"));
    EXPECT_EQ(eval("[$short[:http_response_code], $short[:response_data].size, $short[:error]]"),
              "[-1, 0, \"response body is larger than the limit of 1000 bytes (a request can raise it with "
              "max_body_bytes)\"]");
    EXPECT_EQ(eval("[$long[:http_response_code], $long[:response_data].size, $long[:error]]"), "[200, 3000, nil]");
    // Form fields written without braces are still the form, beside the options.
    EXPECT_EQ(eval("[$lumo.http_post($url + '/data', a: 'x y')[:request_total], "
                   "$lumo.http_post($url + '/data', { a: 'x y' }, nil, max_body_bytes: 10)[:request_total]]"),
              "[7, 7]");
}

}  // namespace
