// The embedded HTTP server and the developer endpoints on the real engine:
// a game starts the server on a free loopback port and the test talks to it
// over raw sockets while it runs. The server stops with the game.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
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

    // Recording, replay and the console.
    auto ask_game = [&](const std::string& code) {
        return body_of(round_trip(port, http_text("POST", "/korvex/eval/", with_token, "{\"code\": \"" + code + "\"}")));
    };
    auto act = [&](const char* path) { return round_trip(port, http_text("POST", path, with_token, "{}")); };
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
    EXPECT_EQ(status_of(act("/korvex/show_console/")), 200);
    EXPECT_EQ(ask_game("$lumo.console.visible?"), "true");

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

// The engine's own simulation rate, as the game sees it, under attack: the
// game says the rate twice a second and marks each phase when told.
constexpr const char* kRateGame = R"RUBY(
def say(text); $lumo.ffi_misc.log('Game', 2, text.to_s); end
def tick args
  $lumo.start_server!(port: PORT) if args.tick_count == 0
  say "rate #{$lumo.current_framerate_calc}" if Kernel.global_tick_count % 30 == 0
  args.inputs.http_requests.dup.each do |req|
    if req.uri == '/ping'
      req.respond(200, "pong\n")
    elsif req.uri.start_with?('/mark/')
      say "mark #{req.uri[6..-1]}"
      req.respond(200, "marked\n")
    elsif req.uri == '/quit'
      req.respond(200, "bye\n")
      $lumo.request_quit
    end
  end
end
)RUBY";

// The simulation rates said between "mark <from>" and the next mark.
std::vector<int> rates_between(const std::string& log, const std::string& from) {
    std::vector<int> rates;
    bool inside = false;
    for (const std::string& line : said(log)) {
        if (line.rfind("mark ", 0) == 0) inside = line == "mark " + from;
        else if (inside && line.rfind("rate ", 0) == 0) rates.push_back(std::atoi(line.c_str() + 5));
    }
    return rates;
}

double average(const std::vector<int>& values) {
    double sum = 0;
    for (int v : values) sum += v;
    return values.empty() ? 0 : sum / values.size();
}

std::string listed(const std::vector<int>& values) {
    std::string text;
    for (int v : values) text += std::to_string(v) + " ";
    return text;
}

// Seventy clients that trickle their headers a byte a second, then a few
// that send half a megabyte of header and keep adding to it: real requests
// are answered throughout, and the game keeps its rate. Then a burst like
// `ab -c 50`: fifty clients asking at once, over and over.
TEST_F(DevServer, SlowClientsAndHalfSentHeadersNeitherLockOutRequestsNorSlowTheGame) {
    int port = free_port();
    ASSERT_NE(port, 0);
    write_game(kRateGame, port);
    start({"game"}, 240);
    ASSERT_TRUE(wait_for_server(port));
    auto mark = [&](const std::string& phase) {
        EXPECT_EQ(body_of(round_trip(port, http_text("GET", "/mark/" + phase))), "marked\n") << phase;
    };
    // Real requests, one after another, for the given time: how many were
    // answered, and the slowest answer.
    auto ask_meanwhile = [&](double seconds, int* answered, int* asked, double* slowest) {
        auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (Clock::now() < until) {
            auto sent = Clock::now();
            std::string got = round_trip(port, http_text("GET", "/ping"));
            double took = std::chrono::duration<double>(Clock::now() - sent).count();
            (*asked)++;
            if (body_of(got) == "pong\n") (*answered)++;
            else std::cout << "unanswered after " << std::chrono::duration<double>(Clock::now() - sent).count()
                           << " s: '" << got << "'" << std::endl;
            if (took > *slowest) *slowest = took;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    wait_for_log("rate ");
    mark("quiet");
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // Slow clients: each reconnects when dropped.
    mark("slow");
    std::atomic<bool> stop{false};
    std::vector<std::thread> attackers;
    for (int i = 0; i < 70; i++) {
        attackers.emplace_back([&, port] {
            int fd = -1;
            while (!stop) {
                if (fd < 0) {
                    fd = connect_to(port);
                    if (fd >= 0 && !send_all(fd, "GET /slow HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Pad: ")) {
                        close(fd);
                        fd = -1;
                    }
                }
                for (int t = 0; t < 10 && !stop; t++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (fd >= 0 && !send_all(fd, "x")) {
                    close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0) close(fd);
        });
    }
    int slow_answered = 0, slow_asked = 0;
    double slow_slowest = 0;
    ask_meanwhile(6, &slow_answered, &slow_asked, &slow_slowest);
    stop = true;
    for (std::thread& t : attackers) t.join();
    attackers.clear();

    // Half-sent large headers, growing a little all the time.
    mark("header");
    stop = false;
    for (int i = 0; i < 16; i++) {
        attackers.emplace_back([&, port] {
            int fd = -1;
            while (!stop) {
                if (fd < 0) {
                    fd = connect_to(port);
                    std::string bulk = "GET /big HTTP/1.0\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(500000, 'h');
                    if (fd >= 0 && !send_all(fd, bulk)) {
                        close(fd);
                        fd = -1;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (fd >= 0 && !send_all(fd, "h")) {
                    close(fd);
                    fd = -1;
                }
            }
            if (fd >= 0) close(fd);
        });
    }
    int header_answered = 0, header_asked = 0;
    double header_slowest = 0;
    ask_meanwhile(6, &header_answered, &header_asked, &header_slowest);
    stop = true;
    for (std::thread& t : attackers) t.join();
    attackers.clear();

    // Fifty clients at once, each asking again as soon as it is answered.
    mark("burst");
    const int kClients = 50, kEach = 40;
    std::atomic<int> burst_answered{0};
    for (int i = 0; i < kClients; i++) {
        attackers.emplace_back([&, port] {
            for (int n = 0; n < kEach; n++) {
                if (body_of(round_trip(port, http_text("GET", "/ping"))) == "pong\n") burst_answered++;
            }
        });
    }
    for (std::thread& t : attackers) t.join();
    mark("end");
    finish(port);
    ASSERT_TRUE(result.exited) << result.err;

    std::string log = all_logs();
    std::vector<int> quiet = rates_between(log, "quiet"), slow = rates_between(log, "slow"),
                     header = rates_between(log, "header"), burst = rates_between(log, "burst");
    std::cout << "simulation rate quiet: " << listed(quiet) << "\nslow clients: " << listed(slow)
              << "\nhalf-sent headers: " << listed(header) << "\nburst: " << listed(burst) << "\nanswered "
              << slow_answered << "/" << slow_asked << " (slowest " << slow_slowest << " s), " << header_answered
              << "/" << header_asked << " (slowest " << header_slowest << " s), burst " << burst_answered << "/"
              << kClients * kEach << std::endl;
    EXPECT_EQ(slow_answered, slow_asked);
    EXPECT_GE(slow_asked, 10);
    EXPECT_EQ(header_answered, header_asked);
    EXPECT_GE(header_asked, 10);
    EXPECT_EQ(burst_answered, kClients * kEach);
    EXPECT_LT(slow_slowest, 2.0);
    EXPECT_LT(header_slowest, 2.0);
    // Measured by the engine's own tick counter. A loaded machine may not
    // give the game its 60 Hz even when quiet: under attack it keeps what
    // it had.
    ASSERT_FALSE(quiet.empty());
    ASSERT_FALSE(slow.empty());
    ASSERT_FALSE(header.empty());
    EXPECT_GE(average(slow), average(quiet) - 3) << listed(slow);
    EXPECT_GE(average(header), average(quiet) - 3) << listed(header);
}

// The token stays out of every log a request reaches, and every log file is
// its owner's alone; the backup route serves the backups the game made;
// actions take JSON in whatever spelling a client sends it.
TEST_F(DevServer, TheTokenStaysOutOfLogsWhichAreOwnerOnlyAndBackupsAreServed) {
    int port = free_port();
    ASSERT_NE(port, 0);
    write_game(quiet_game("puts 'printed by the game' if args.tick_count == 1"), port);
    // An old log file anyone could read, as earlier versions left them.
    write_file("logs/puts.txt", "old\n");
    chmod((root() / "logs/puts.txt").c_str(), 0644);
    start({"game"});
    ASSERT_TRUE(wait_for_server(port));
    std::string token = read_file("logs/devserver-token");
    ASSERT_EQ(token.size(), 33u);
    token.pop_back();

    // Unrouted: printed for the developer, token and all headers shown redacted.
    std::string missing = round_trip(port, http_text("GET", "/nothing?token=" + token, "X-Korvex-Token: " + token + "\r\n"));
    EXPECT_EQ(status_of(missing), 404);
    // The eval action, with the JSON type as a browser sends it.
    std::string eval = round_trip(port, http_text("POST", "/korvex/eval/", "content-type: application/json; charset=utf-8\r\n"
                                                  "X-Korvex-Token: " + token + "\r\n", R"({"code": "6 * 7"})"));
    EXPECT_EQ(body_of(eval), "42") << eval;
    std::string plain = round_trip(port, http_text("POST", "/korvex/eval/", "Content-Type: text/plain\r\n"
                                                   "X-Korvex-Token: " + token + "\r\n", R"({"code": "6 * 7"})"));
    EXPECT_EQ(status_of(plain), 415) << plain;
    // Two Host headers: refused before the game sees it.
    std::string two_hosts = round_trip(port, "GET /korvex/log/?token=" + token +
                                                 " HTTP/1.0\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\n\r\n");
    EXPECT_EQ(status_of(two_hosts), 400) << two_hosts;
    // The backup of the game's own main.rb, by its path and by its backup name.
    std::string backup = round_trip(port, http_text("GET", "/app/main.rb?token=" + token));
    EXPECT_EQ(status_of(backup), 200);
    EXPECT_NE(body_of(backup).find("printed by the game"), std::string::npos) << backup;
    EXPECT_EQ(body_of(round_trip(port, http_text("GET", "/src_backup_app_main.rb?token=" + token))), body_of(backup));
    EXPECT_EQ(status_of(round_trip(port, http_text("GET", "/app/none.rb?token=" + token))), 404);
    wait_for_log("URI: /nothing");
    finish(port);
    ASSERT_TRUE(result.exited) << result.err;

    std::error_code ec;
    int logs_seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root() / "logs", ec)) {
        if (!entry.is_regular_file()) continue;
        struct stat info {};
        ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << entry.path();
        logs_seen++;
        std::string text = read_file(fs::relative(entry.path(), root()).string());
        // Only its own file and the line that tells the developer the URL.
        if (entry.path().filename() == "devserver-token") continue;
        size_t mentions = 0;
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) mentions++;
        bool developer_line = text.find("Developer server token: " + token) != std::string::npos;
        EXPECT_EQ(mentions, developer_line ? 2u : 0u) << entry.path() << "\n" << text;
    }
    EXPECT_GE(logs_seen, 3);
    EXPECT_NE(read_file("logs/puts.txt").find("X-Korvex-Token: [redacted]"), std::string::npos);
    // Standard output: only the line that tells the developer (token and URL).
    size_t printed = 0;
    for (size_t at = result.out.find(token); at != std::string::npos; at = result.out.find(token, at + 1)) printed++;
    EXPECT_EQ(printed, 2u) << result.out;
}

}  // namespace
