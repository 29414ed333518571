// The HTTP client's texts and its event records, without a network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/command_buffer.hpp"
#include "engine/net/http_events.hpp"
#include "engine/net/http_text.hpp"

namespace {

// The form body takes names and values in alternating order, percent-encodes each one, joins every
// pair with '=' and separates the pairs with '&'. A trailing name with no value is written bare
// ("last"), while an empty value still gets its '=' ("only="). An empty list gives an empty body.
TEST(HttpText, FormFieldsArePercentEncodedAndJoined) {
    EXPECT_EQ(http_form_body({"a", "x y", "b", "1&2"}), "a=x%20y&b=1%262");
    // Only A-Z, a-z, 0-9 and "-._~" pass unchanged. Every other byte becomes %XX in upper-case
    // hex, so a multi-byte UTF-8 character is encoded byte by byte: "é" becomes C3 then A9.
    EXPECT_EQ(http_percent_encode("AZaz09-._~"), "AZaz09-._~");
    // The explicit length of 6 keeps the NUL and the 0xFF byte inside the string. The plain const
    // char* constructor would stop at the NUL.
    EXPECT_EQ(http_percent_encode(std::string("=+/\n\0\xff", 6)), "%3D%2B%2F%0A%00%FF");
    EXPECT_EQ(http_percent_encode("é"), "%C3%A9");
    EXPECT_EQ(http_form_body({}), "");
    EXPECT_EQ(http_form_body({"only", ""}), "only=");
    EXPECT_EQ(http_form_body({"a", "1", "last"}), "a=1&last");
}

TEST(HttpText, UserAgentNamesTheGameAndPlatform) {
    // The user agent is built as "Korvex-" + first + "-" + second + "/" + third + " (" + fourth +
    // ")".
    EXPECT_EQ(http_user_agent("dev", "game", "1.2", "Linux"), "Korvex-dev-game/1.2 (Linux)");
}

TEST(HttpText, RequestHeaderLines) {
    // The Content-Type test matches the header name without regard to case, and only as the whole
    // name before the colon. A longer name ("Content-Typed") or a prefixed one ("X-Content-Type")
    // does not count. No space is needed after the colon.
    EXPECT_TRUE(http_is_content_type_line("Content-Type: text/plain"));
    EXPECT_TRUE(http_is_content_type_line("content-TYPE:x"));
    EXPECT_FALSE(http_is_content_type_line("Content-Typed: x"));
    EXPECT_FALSE(http_is_content_type_line("X-Content-Type: x"));
    EXPECT_TRUE(http_header_line_acceptable("Accept: */*"));
    // A request header line holding CR, LF or NUL is refused, since any of them could turn one
    // line into two headers.
    EXPECT_FALSE(http_header_line_acceptable("A: 1\r\nB: 2"));
    EXPECT_FALSE(http_header_line_acceptable("A: 1\nB: 2"));
    // The length of 9 keeps the NUL inside the string. A plain literal would end at "A: 1", and
    // that line would be acceptable.
    EXPECT_FALSE(http_header_line_acceptable(std::string("A: 1\0B: 2", 9)));
}

TEST(HttpText, ResponseHeaderLinesSplitAtTheFirstColon) {
    struct Case {
        std::string line;
        bool splits;
        std::string name, value;
    };
    // The name loses its leading whitespace but keeps a trailing space ("X-Spaced "). The value
    // loses surrounding spaces, tabs and the CRLF, and keeps any later colons ("a: b"). An empty
    // value still splits, but an empty name, a missing colon or a bare CRLF give no field.
    for (const Case& c : std::vector<Case>{
             {"Content-Type: text/html\r\n", true, "Content-Type", "text/html"},
             {"  X-Spaced :\t  a: b  \t\r\n", true, "X-Spaced ", "a: b"},
             {"X-Empty:\r\n", true, "X-Empty", ""},
             {": no name\r\n", false, "", ""},
             {"no colon\r\n", false, "", ""},
             {"\r\n", false, "", ""},
         }) {
        SCOPED_TRACE(c.line);
        auto field = http_split_header_line(c.line);
        // ASSERT ends the whole test at the first mismatch, so the lines below never dereference
        // an empty optional.
        ASSERT_EQ(field.has_value(), c.splits);
        if (!field) continue;
        EXPECT_EQ(field->name, c.name);
        EXPECT_EQ(field->value, c.value);
    }
}

// A status is read only from a line that starts with "HTTP/", has a version, then exactly three
// digits. "20x", "2000" and "HTTP/" appearing later in the line all give -1. A version without a
// minor number ("HTTP/2") is accepted.
TEST(HttpText, StatusLines) {
    EXPECT_EQ(http_status_from_line("HTTP/1.1 200 OK\r\n"), 200);
    EXPECT_EQ(http_status_from_line("HTTP/2 404\r\n"), 404);
    EXPECT_EQ(http_status_from_line("HTTP/1.0 302\r\n"), 302);
    EXPECT_EQ(http_status_from_line("HTTP/1.1 20x OK\r\n"), -1);
    EXPECT_EQ(http_status_from_line("HTTP/1.1 2000 OK\r\n"), -1);
    EXPECT_EQ(http_status_from_line("Content-Type: HTTP/1.1 200\r\n"), -1);
}

TEST(HttpText, LoggedUrlsLoseCredentialsQueriesAndFragments) {
    struct Case {
        std::string url, logged;
    };
    // Userinfo is cut at the last '@' of the authority, so "a:b@c@" goes entirely. An '@' in the
    // path stays, and a URL without a scheme is handled the same way. Query and fragment are
    // dropped. CR and LF each become '?', so a logged URL cannot begin a new log line.
    for (const Case& c : std::vector<Case>{
             {"https://user:pw@example.com:8443/a/b?token=1#top", "https://example.com:8443/a/b"},
             {"http://example.com/path@thing", "http://example.com/path@thing"},
             {"http://a:b@c@example.com", "http://example.com"},
             {"http://example.com?x=1", "http://example.com"},
             {"user:pw@example.com/x", "example.com/x"},
             {"http://example.com/a\r\nE 000001 [Engine] forged", "http://example.com/a??E 000001 [Engine] forged"},
         }) {
        EXPECT_EQ(http_url_for_log(c.url), c.logged) << c.url;
    }
}

TEST(HttpText, SecretHeadersAreRedactedInTheLog) {
    // For Authorization, Cookie and Proxy-Authorization, in any case, the line is rebuilt as name
    // + ": [redacted]". That is why "cookie:a=b" gains a space. Other headers pass unchanged. The
    // value-only form below does the same for a response header such as set-cookie.
    EXPECT_EQ(http_header_line_for_log("Authorization: Basic dXNlcjpw"), "Authorization: [redacted]");
    EXPECT_EQ(http_header_line_for_log("cookie:a=b"), "cookie: [redacted]");
    EXPECT_EQ(http_header_line_for_log("Proxy-Authorization: x"), "Proxy-Authorization: [redacted]");
    EXPECT_EQ(http_header_line_for_log("Accept: */*"), "Accept: */*");
    EXPECT_EQ(http_header_value_for_log("set-cookie", "sid=1"), "[redacted]");
    EXPECT_EQ(http_header_value_for_log("Server", "test"), "test");
}

// Each test gets a new CommandBuffer. TearDown frees its record storage in data with SDL_free
// before deleting the struct.
class HttpEvents : public ::testing::Test {
protected:
    void SetUp() override { buffer = new CommandBuffer; }
    void TearDown() override {
        SDL_free(buffer->data);
        delete buffer;
    }
    CommandBuffer* buffer = nullptr;
};

TEST_F(HttpEvents, RecordsReadBackAlignedToFourBytes) {
    // The request pointer is only compared on read-back. An address with bits above 32 checks that
    // the full pointer survives the record.
    auto* request = reinterpret_cast<HttpRequest*>(uintptr_t{0x1234567890});
    // The NUL in the middle shows that the given length, not a terminator, sets the payload size.
    const std::string chunk("bo\0dy", 5);
    ASSERT_TRUE(http_event_write_number(buffer, request, HTTP_EVENT_STATUS, 404));
    // 5 << 32 is 21474836480, which does not fit in 32 bits, so the number field must round-trip
    // as 64-bit.
    ASSERT_TRUE(http_event_write_number(buffer, request, HTTP_EVENT_LENGTH, int64_t{5} << 32));
    // An empty value given as "" reads back as an empty string, while a null value (the next
    // write) reads back as null. The two stay distinct.
    ASSERT_TRUE(http_event_write_header(buffer, request, "Name", 4, "", 0));
    ASSERT_TRUE(http_event_write_header(buffer, request, "Abc", 3, nullptr, 0));
    ASSERT_TRUE(http_event_write_data(buffer, request, chunk.data(), chunk.size()));
    ASSERT_TRUE(http_event_write_number(buffer, request, HTTP_EVENT_WRITTEN, 8192));
    ASSERT_TRUE(http_event_write_done(buffer, request));
    // Records are padded so that used stays a multiple of 4. The loop below also checks that each
    // payload starts on a 4-byte boundary.
    EXPECT_EQ(buffer->used % 4, 0u);

    std::vector<HttpEvent> events;
    HttpEvent event;
    // The read returns false once no complete record remains, which ends the loop after the
    // seventh event.
    while (http_event_read(buffer, &event)) {
        EXPECT_EQ(event.request, request);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(event.bytes) % 4, 0u);
        events.push_back(event);
    }
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].type, HTTP_EVENT_STATUS);
    EXPECT_EQ(events[0].number, 404);
    EXPECT_EQ(events[1].number, int64_t{5} << 32);
    EXPECT_EQ(std::string(events[2].name, events[2].name_length), "Name");
    EXPECT_EQ(std::string(events[2].bytes, events[2].bytes_length), "");
    EXPECT_EQ(events[3].bytes, nullptr);
    EXPECT_EQ(events[4].type, HTTP_EVENT_DATA);
    EXPECT_EQ(std::string(events[4].bytes, events[4].bytes_length), chunk);
    // A NUL follows the data payload inside the record, so the chunk can also be read as a C
    // string.
    EXPECT_EQ(events[4].bytes[5], '\0');
    EXPECT_EQ(events[5].type, HTTP_EVENT_WRITTEN);
    EXPECT_EQ(events[5].number, 8192);
    EXPECT_EQ(events[6].type, HTTP_EVENT_DONE);
}

// Every cut length below the whole record, zero included, must read as nothing rather than as a
// partial record. Restoring used makes the same bytes readable again, so the failures come from
// the length alone.
TEST_F(HttpEvents, ACutShortRecordIsNotRead) {
    auto* request = reinterpret_cast<HttpRequest*>(uintptr_t{8});
    ASSERT_TRUE(http_event_write_data(buffer, request, "abcdefgh", 8));
    size_t whole = buffer->used;
    for (size_t cut = 0; cut < whole; cut++) {
        buffer->used = cut;
        // Resetting read_position makes each attempt start at the record's first byte.
        buffer->read_position = 0;
        HttpEvent event;
        EXPECT_FALSE(http_event_read(buffer, &event)) << cut;
    }
    buffer->used = whole;
    buffer->read_position = 0;
    HttpEvent event;
    EXPECT_TRUE(http_event_read(buffer, &event));
}

}  // namespace
