// The embedded HTTP server and the developer endpoints on the real engine:
// a game starts the server on a free loopback port and the test talks to it
// over raw sockets while it runs. The server stops with the game.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/core/build_info.hpp"
#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A port nobody listens on right now, on both loopback interfaces.
int free_port() {
    for (int attempt = 0; attempt < 20; attempt++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(a);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        close(fd);
        int port = ntohs(a.sin_port);
        int six = socket(AF_INET6, SOCK_STREAM, 0);
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_addr = in6addr_loopback;
        b.sin6_port = htons(static_cast<uint16_t>(port));
        bool free6 = six < 0 || bind(six, reinterpret_cast<sockaddr*>(&b), sizeof(b)) == 0;
        if (six >= 0) close(six);
        if (free6) return port;
    }
    return 0;
}

int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    timeval timeout{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Everything until the server closes.
std::string read_all(int fd) {
    std::string got;
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;) got.append(buffer, static_cast<size_t>(n));
    return got;
}

// One whole exchange on a fresh connection.
std::string round_trip(int port, const std::string& request) {
    int fd = connect_to(port);
    if (fd < 0) return "(no connection)";
    send_all(fd, request);
    std::string got = read_all(fd);
    close(fd);
    return got;
}

std::string http_text(const std::string& method, const std::string& target, const std::string& headers = "",
                    const std::string& body = "") {
    std::string text = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers;
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

int status_of(const std::string& response) {
    return response.size() > 12 ? std::atoi(response.substr(9, 3).c_str()) : 0;
}

std::string body_of(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

// What the kernel holds of ours for the other end of fd to read, as
// /proc/net/tcp{,6} shows the other end's socket; -1 while it is not
// listed. 0 once the server has read everything sent so far.
long unread_by_peer(int fd) {
    sockaddr_in mine{}, peer{};
    socklen_t size = sizeof(mine);
    getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size);
    size = sizeof(peer);
    getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size);
    char local_port[8], remote_port[8];
    std::snprintf(local_port, sizeof(local_port), ":%04X", ntohs(peer.sin_port));
    std::snprintf(remote_port, sizeof(remote_port), ":%04X", ntohs(mine.sin_port));
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            fields >> slot >> local >> remote >> state >> queues;
            if (!local.ends_with(local_port) || !remote.ends_with(remote_port)) continue;
            const size_t colon = queues.find(':');
            if (colon == std::string::npos) continue;
            return std::stol(queues.substr(colon + 1), nullptr, 16);
        }
    }
    return -1;
}

std::string server_line() { return std::string("Server: korvex-httpd/") + kBuildGitHash + "\r\n"; }

class DevServer : public EngineTest {
protected:
    // Runs the game in the background until it quits.
    void start(const std::vector<std::string>& args, double timeout = 150) {
        runner = std::thread([this, args, timeout] { result = run({.args = args, .timeout_seconds = timeout}); });
    }
    // Waits until the server accepts connections (false when it never did).
    bool wait_for_server(int port) {
        auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until) {
            int fd = connect_to(port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Waits until some log file below the root says the text.
    std::string wait_for_log(const std::string& text, double seconds = 60) {
        auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (Clock::now() < until) {
            std::string log = all_logs();
            if (log.find(text) != std::string::npos) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "(never logged: " + text + ")";
    }
    std::string all_logs() {
        std::string text;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(root(), ec)) {
            if (entry.path().extension() == ".log") text += read_file(fs::relative(entry.path(), root()).string());
        }
        return text;
    }
    void finish(int port) {
        round_trip(port, http_text("GET", "/quit"));
        runner.join();
    }
    // The game with PORT replaced by the port.
    void write_game(const std::string& source, int port) {
        std::string game = source;
        for (size_t at; (at = game.find("PORT")) != std::string::npos;) game.replace(at, 4, std::to_string(port));
        game_id = "devserver";
        EngineTest::write_game(game);
    }
    void TearDown() override {
        if (runner.joinable()) runner.join();
        EngineTest::TearDown();
    }

    std::thread runner;
    GameRun result;
};

// Answers some requests itself, holds others, and leaves the rest to the
// developer endpoints.
constexpr const char* kServingGame = R"RUBY(

def tick args
  $lumo.start_server!(port: PORT) if args.tick_count == 0
  if $held && $held.answered? && !$held_reported
    $held_reported = true
    say "held answered after #{Kernel.global_tick_count - $held_at} ticks"
  end
  if $late && Kernel.global_tick_count >= $late_at + 30
    $late.respond(200, "x" * 300000)
    $late = nil
    say "late answered"
  end
  $holding ||= []
  args.inputs.http_requests.dup.each do |req|
    # Held requests are listed again every tick; the router must not see them.
    if $holding.include?(req)
      args.inputs.http_requests.delete(req)
      next
    end
    case req.uri
    when '/game'
      req.respond(200, "game says #{req.method}\n",
                  { 'X-Game' => 'yes', 'content-type' => 'text/plain', 'Content-Length' => '999',
                    'Connection' => 'keep-alive', 'X-Bad' => "a\r\nInjected: 1" })
    when '/echo'
      say "echo headers #{req.headers.inspect}"
      req.respond(200, req.raw_body, { 'Content-Type' => 'application/octet-stream' })
    when '/hold', '/hold-until-quit', '/late'
      # Out of the router's sight: only expiry or quit answers these.
      args.inputs.http_requests.delete(req)
      $holding << req
      if req.uri == '/hold'
        $held = req
        $held_at = Kernel.global_tick_count
      elsif req.uri == '/late'
        $late = req
        $late_at = Kernel.global_tick_count
      end
      say "holding #{req.uri}"
    when '/quit'
      req.respond(200, "bye\n")
      $lumo.request_quit
    end
  end
end
)RUBY";

TEST_F(DevServer, RawRequestsGetExactBytesAndBadOnesAreDroppedWithALogLine) {
    int port = free_port();
    ASSERT_NE(port, 0);
    write_game(kServingGame, port);
    // Ten steps per engine call: held requests reach their 1,800 ticks in seconds.
    start({"game", "--speed", "10"});
    ASSERT_TRUE(wait_for_server(port));

    // Nobody routes it: the plain 404 with the server's default type.
    EXPECT_EQ(round_trip(port, http_text("GET", "/nothing")),
              "HTTP/1.0 404 sad face\r\n" + server_line() +
                  "Content-Type: text/html; charset=utf-8\r\nContent-Length: 19\r\nConnection: close\r\n\r\n"
                  "not found: /nothing");

    // Answered by the game: its Content-Type in lower case replaces the
    // default, its framing lines and the line with a line break never go out.
    EXPECT_EQ(round_trip(port, http_text("GET", "/game")),
              "HTTP/1.0 200 happy face\r\n" + server_line() +
                  "Content-Length: 14\r\nConnection: close\r\nX-Game: yes\r\ncontent-type: text/plain\r\n\r\n"
                  "game says GET\n");
    EXPECT_EQ(round_trip(port, http_text("HEAD", "/game")),
              "HTTP/1.0 200 happy face\r\n" + server_line() +
                  "Content-Length: 15\r\nConnection: close\r\nX-Game: yes\r\ncontent-type: text/plain\r\n\r\n");

    // The body is waited for, however it is split.
    {
        int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        send_all(fd, "POST /echo HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Odd:no-blank\r\nContent-Length: 10\r\n\r\n12345");
        // Half the body now, the rest once the server has read the first half.
        EXPECT_TRUE(wait_until([&] { return unread_by_peer(fd) == 0; })) << unread_by_peer(fd);
        send_all(fd, "67890");
        std::string got = read_all(fd);
        close(fd);
        EXPECT_EQ(body_of(got), "1234567890") << got;
    }

    // Malformed requests get no answer at all.
    const std::pair<std::string, std::string> bad[] = {
        {"NOBLANKHERE\r\n\r\n", "127.0.0.1 sent a bogus request line, dropping."},
        {"POST /echo HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
         "127.0.0.1 sent more than one Content-Length header! Dropping."},
        {"POST /echo HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         "127.0.0.1 sent a bogus Content-Length! Dropping."},
        {"POST /echo HTTP/1.0\r\nContent-Length: 524288\r\n\r\n", "127.0.0.1 wants to send too much data! Dropping."},
    };
    for (const auto& [bytes, line] : bad) {
        EXPECT_EQ(round_trip(port, bytes), "") << bytes;
        EXPECT_NE(wait_for_log(line).find(line), std::string::npos) << line;
    }

    // A peer that resets before its answer: the engine logs and serves on.
    {
        int fd = connect_to(port);
        ASSERT_GE(fd, 0);
        send_all(fd, http_text("GET", "/late"));
        wait_for_log("holding /late");
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        close(fd);
        wait_for_log("late answered");
    }

    // Held out of the router's sight: rejected once its time has come...
    std::string held = round_trip(port, http_text("GET", "/hold"));
    EXPECT_EQ(body_of(held), "This request was rejected, sorry.\n") << held;
    EXPECT_EQ(status_of(held), 400);
    // ... and at quit.
    int waiting = connect_to(port);
    ASSERT_GE(waiting, 0);
    send_all(waiting, http_text("GET", "/hold-until-quit"));
    wait_for_log("holding /hold-until-quit");
    finish(port);
    std::string at_quit = read_all(waiting);
    close(waiting);
    EXPECT_EQ(status_of(at_quit), 400) << at_quit;
    EXPECT_EQ(body_of(at_quit), "This request was rejected, sorry.\n");

    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_status, 0);
    std::string log = all_logs();
    EXPECT_TRUE(contains_line_with(log, "held answered after 1800 ticks")) << log;
    EXPECT_TRUE(contains_line_with(log, R"("X-Odd"=>"no-blank")")) << log;
    EXPECT_TRUE(contains_line_with(log, "Refusing a response header line that holds a line break."));
    EXPECT_TRUE(contains_line_with(log, "socket write error")) << log;
    // The unrouted request was printed for the developer.
    EXPECT_TRUE(contains_line_with(result.out, "URI: /nothing")) << result.out;
}

// Checks the developer endpoints end to end; edited into a new version
// that says so.
constexpr const char* kQuietGame = R"RUBY(

def tick args
  $lumo.start_server!(port: PORT) if args.tick_count == 0
  say "tick zero" if args.tick_count == 0
  EDIT
  args.inputs.http_requests.dup.each do |req|
    next unless req.uri == '/quit'
    req.respond(200, "bye\n")
    $lumo.request_quit
  end
end
)RUBY";

std::string quiet_game(const std::string& edit) {
    std::string game = kQuietGame;
    game.replace(game.find("EDIT"), 4, edit);
    return game;
}

TEST_F(DevServer, EndpointsNeedTheTokenAndRunTheirActions) {
    int port = free_port();
    ASSERT_NE(port, 0);
    write_game(quiet_game(""), port);
    start({"game"});
    ASSERT_TRUE(wait_for_server(port));
    auto started = Clock::now();

    // The token: in the log and in an owner-only file.
    std::string token = read_file("logs/devserver-token");
    ASSERT_EQ(token.size(), 33u) << token;
    token.pop_back();
    struct stat info {};
    ASSERT_EQ(stat((root() / "logs/devserver-token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_NE(wait_for_log("Developer server token: " + token).find(token), std::string::npos);
    const std::string json = "Content-Type: application/json\r\n";
    const std::string with_token = json + "X-Korvex-Token: " + token + "\r\n";

    // Without the token nothing runs; with it the code runs.
    std::string eval_body = R"({"code": "$lumo.write_file('ran.txt', 'x'); 6 * 7"})";
    std::string refused = round_trip(port, http_text("POST", "/korvex/eval/", json, eval_body));
    EXPECT_EQ(status_of(refused), 403) << refused;
    EXPECT_EQ(status_of(round_trip(port, http_text("POST", "/korvex/eval/", json + "X-Korvex-Token: 0000\r\n",
                                                 eval_body))),
              403);
    std::string rebound = "POST /korvex/eval/ HTTP/1.0\r\nHost: attacker.example:" + std::to_string(port) +
                          "\r\n" + with_token + "Content-Length: " + std::to_string(eval_body.size()) + "\r\n\r\n" +
                          eval_body;
    EXPECT_EQ(status_of(round_trip(port, rebound)), 403);
    EXPECT_FALSE(file_exists("game/ran.txt"));
    EXPECT_EQ(body_of(round_trip(port, http_text("POST", "/korvex/eval/", with_token, eval_body))), "42");
    EXPECT_TRUE(file_exists("game/ran.txt"));
    EXPECT_EQ(body_of(round_trip(port, http_text("POST", "/korvex/eval/?token=" + token, json, R"({"code": "1 + 1"})"))),
              "2");

    // Pages: given out with the token only, and then carrying it on.
    std::string index = round_trip(port, http_text("GET", "/"));
    EXPECT_EQ(status_of(index), 403);
    EXPECT_EQ(index.find(token), std::string::npos);
    std::string code_list = round_trip(port, http_text("GET", "/korvex/code?token=" + token));
    EXPECT_NE(code_list.find(">app/main.rb</a>"), std::string::npos) << code_list;
    EXPECT_NE(code_list.find("/korvex/code/edit/?file=app/main.rb&amp;token=" + token), std::string::npos);
    std::string log_page = round_trip(port, http_text("GET", "/korvex/log?token=" + token));
    EXPECT_NE(body_of(log_page).find("Listening on port " + std::to_string(port)), std::string::npos) << log_page;
    std::string suggestions =
        body_of(round_trip(port, http_text("POST", "/korvex/autocomplete/", with_token, R"({"index": 5, "text": "args."})")));
    EXPECT_TRUE(contains_line_with(suggestions, "state")) << suggestions;

    // Reset: the game starts again from tick 0.
    EXPECT_EQ(status_of(round_trip(port, http_text("POST", "/korvex/reset/", with_token, "{}"))), 200);
    auto until = Clock::now() + std::chrono::seconds(30);
    while (count_of(all_logs(), "tick zero") < 2 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(count_of(all_logs(), "tick zero"), 2u);

    // Recording, replay and the console: driven where this build has them,
    // a plain "not available" where not.
    auto ask_game = [&](const std::string& code) {
        return body_of(round_trip(port, http_text("POST", "/korvex/eval/", with_token, "{\"code\": \"" + code + "\"}")));
    };
    auto act = [&](const char* path) { return round_trip(port, http_text("POST", path, with_token, "{}")); };
    if (ask_game("$recording.nil?") == "true") {
        for (const char* path : {"/korvex/record/", "/korvex/record_stop/", "/korvex/replay/"}) {
            std::string answer = act(path);
            EXPECT_EQ(status_of(answer), 501) << path << answer;
            EXPECT_EQ(body_of(answer).rfind("not available: ", 0), 0u) << path << answer;
        }
    } else {
        EXPECT_EQ(status_of(act("/korvex/record/")), 200);
        EXPECT_EQ(ask_game("$recording.is_recording?"), "true");
        EXPECT_EQ(status_of(act("/korvex/record_stop/")), 200);
        EXPECT_EQ(ask_game("$recording.is_recording?"), "false");
        EXPECT_TRUE(file_exists("game/replay.txt"));
        EXPECT_EQ(status_of(act("/korvex/replay/")), 200);
        // The replay is as short as the recording; when it ends it resets
        // the game, which closes the console, so it must be over first.
        auto replay_until = Clock::now() + std::chrono::seconds(30);
        while (ask_game("$recording.is_replaying?") == "true" && Clock::now() < replay_until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(ask_game("$recording.is_replaying?"), "false");
        EXPECT_TRUE(contains_line_with(all_logs(), "Replay completed [replay.txt]."));
    }
    if (ask_game("$lumo.console.nil?") == "true") {
        std::string answer = act("/korvex/show_console/");
        EXPECT_EQ(status_of(answer), 501) << answer;
        EXPECT_EQ(body_of(answer), "not available: The in-game console is not part of this build.\n");
    } else {
        EXPECT_EQ(status_of(act("/korvex/show_console/")), 200);
        EXPECT_EQ(ask_game("$lumo.console.visible?"), "true");
    }

    // Traversal and new files: refused, nothing created anywhere.
    const std::string evil = (root() / "evil.rb").string();
    for (const std::string& name : {std::string("../evil.rb"), std::string("..%2Fevil.rb"), evil,
                                    std::string("app%5Cevil.rb"), std::string("app/new.rb"),
                                    std::string("app/../../evil.rb")}) {
        std::string answer = round_trip(port, http_text("POST", "/korvex/code/update/?file=" + name, with_token,
                                                    R"({"code": "say 'evil'"})"));
        EXPECT_EQ(status_of(answer), 403) << name << answer;
    }
    EXPECT_FALSE(file_exists("evil.rb"));
    EXPECT_FALSE(file_exists("game/app/new.rb"));
    EXPECT_FALSE(file_exists("game/app\\evil.rb"));

    // An edit of the game's own file is hot reloaded. Modification times are
    // whole seconds: the edit must come in a later second than the load.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(1100));
    std::string edited = quiet_game("$said_edit ||= (say 'edited version'; true)");
    std::string escaped;
    for (char c : edited) {
        if (c == '\n') escaped += "\\n";
        else if (c == '"' || c == '\\') escaped += std::string("\\") + c;
        else escaped += c;
    }
    for (size_t at; (at = escaped.find("PORT")) != std::string::npos;) escaped.replace(at, 4, std::to_string(port));
    std::string saved = round_trip(port, http_text("POST", "/korvex/code/update/?file=app/main.rb", with_token,
                                               "{\"code\": \"" + escaped + "\"}"));
    EXPECT_EQ(status_of(saved), 200) << saved;
    EXPECT_NE(saved.find("edited version"), std::string::npos);
    EXPECT_NE(wait_for_log("edited version").find("app/main.rb= reloaded"), std::string::npos);

    finish(port);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_status, 0);
}

TEST_F(DevServer, AProductionBuildStartsNoServerOfItsOwnAndServesNoDeveloperRoute) {
    int port = free_port();
    ASSERT_NE(port, 0);
    write_game(R"RUBY(
def tick args
  if args.tick_count == 0
    say "default start #{$lumo.start_server!(port: PORT).inspect} #{$lumo.server_started?}"
  end
  $lumo.start_server!(port: PORT, enable_in_prod: true) if args.tick_count == 30
  args.inputs.http_requests.dup.each do |req|
    req.respond(200, "game here\n") if req.uri == '/game'
    next unless req.uri == '/quit'
    req.respond(200, "bye\n")
    $lumo.request_quit
  end
end
)RUBY",
               port);
    start({"game", "--production"});
    ASSERT_TRUE(wait_for_server(port));
    EXPECT_EQ(body_of(round_trip(port, http_text("GET", "/game"))), "game here\n");
    std::string eval = round_trip(port, http_text("POST", "/korvex/eval/?token=x", "Content-Type: application/json\r\n",
                                              R"J({"code": "$lumo.write_file('ran.txt', 'x')"})J"));
    EXPECT_EQ(status_of(eval), 404) << eval;
    finish(port);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_status, 0);
    std::string log = all_logs();
    EXPECT_TRUE(contains_line_with(log, "default start nil false")) << log;
    EXPECT_FALSE(contains_line_with(log, "Listening on port 9001")) << log;
    EXPECT_TRUE(contains_line_with(log, "Listening on port " + std::to_string(port))) << log;
    EXPECT_FALSE(contains_line_with(log, "Developer server token"));
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root(), ec)) {
        EXPECT_NE(entry.path().filename(), "devserver-token") << entry.path();
        EXPECT_NE(entry.path().filename(), "ran.txt") << entry.path();
    }
}

}  // namespace
