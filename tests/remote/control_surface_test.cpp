// The control surface on the real server over loopback: status and playlist read-back, the
// commands' answers (200 with the new status, 400, 401, 403, 404, 405, 409, 503), the token on
// the legacy paths, the WebSocket's pushes and its hostile clients, and a fault on the server
// thread. The console is a scripted door whose "GUI thread" is a plain worker thread
// that a test can hold busy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/http_control_server.h"
#include "tests/remote/raw_http_client.h"
#include "tests/remote/recording_door.h"
#include "tests/support/test_support.h"

namespace vexto::remote {
namespace {

using test::Exchange;
using test::RecordingDoor;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A thread standing in for the GUI thread: runs posted functions in order; Hold() keeps it
// busy until Release().
class FakeGuiThread {
 public:
  FakeGuiThread() : thread_([this] { Loop(); }) {}
  ~FakeGuiThread() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      held_ = false;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  std::size_t Queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    cv_.notify_all();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || (!held_ && !queue_.empty()); });
      if (stop_) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool held_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// The console's door: a playlist of three items; commands change the status as the buttons
// would, and the board is published before each command's answer, as the console does. The
// legacy paths run the program switch on the server thread (kept in `switches`); the API's
// commands run on the fake GUI thread (counted in `commands`).
class ScriptedConsole : public IConsoleDoor {
 public:
  ScriptedConsole(ControlStatusBoard& board, std::thread::id gui) : board_(board), gui_(gui) {}

  ControlStatus Status() {
    std::lock_guard lock(mutex_);
    ControlStatus s;
    s.program = camera ? "camera" : "playlist";
    if (on_air >= 0) {
      ControlItemStatus item;
      item.index = on_air;
      item.name = "clip" + std::to_string(on_air) + ".mp4";
      item.status = playing ? "Reproduzindo" : "Preparado";
      item.duration = 10;
      item.remaining = 10;
      s.item = item;
    }
    return s;
  }
  std::vector<ControlPlaylistItem> Playlist() {
    std::vector<ControlPlaylistItem> items(3);
    for (int i = 0; i < 3; ++i) {
      items[static_cast<std::size_t>(i)].index = i;
      items[static_cast<std::size_t>(i)].name = "clip" + std::to_string(i) + ".mp4";
    }
    return items;
  }
  ConsoleResult Run(const ConsoleRequest& request, ConsoleResultFn done = {}) override {
    if (std::this_thread::get_id() == gui_) ++commands;
    ConsoleResult result = Script(request);
    board_.Publish(Status(), Playlist());
    if (done) done(result);
    return result;
  }

  std::atomic<bool> camera{true};
  std::atomic<int> commands{0};
  test::RecordingDoor switches;
  int on_air = -1;  // guarded by mutex_
  bool playing = false;

 private:
  ConsoleResult Script(const ConsoleRequest& request) {
    switch (request.command) {
      case eConsoleCommand::kProgramCamera:
        camera = true;
        return switches.Run(request);
      case eConsoleCommand::kProgramPlaylist:
        camera = false;
        return switches.Run(request);
      default:
        break;
    }
    std::lock_guard lock(mutex_);
    switch (request.command) {
      case eConsoleCommand::kCue:
        if (request.row >= 3) {
          return {ConsoleResult::Outcome::kBadRequest, eRefusal::kBadRow, kRefusedBadRow, {}, {}};
        }
        on_air = request.row;
        playing = false;
        break;
      case eConsoleCommand::kPlay:
        if (on_air < 0)
          return ConsoleResult::Refused(eRefusal::kNothingOnAir, "Nenhuma midia preparada");
        playing = true;
        break;
      case eConsoleCommand::kStreamStart:
        return ConsoleResult::Refused(eRefusal::kNoServer, kRefusedNoServer);
      case eConsoleCommand::kStop:
        if (playing && !request.force) {
          ConsoleResult r = ConsoleResult::Refused(eRefusal::kWouldInterrupt, kRefusedItemOnAir);
          r.confirm = kConfirmInterruptItem;
          return r;
        }
        playing = false;
        break;
      default:
        break;
    }
    return ConsoleResult::Done();
  }

  ControlStatusBoard& board_;
  const std::thread::id gui_;
  std::mutex mutex_;
};

struct Answer {
  int code = 0;
  std::string head;
  std::string body;
};

Answer Parse(const test::ReadResult& r) {
  Answer a;
  const auto end = r.data.find("\r\n\r\n");
  a.head = r.data.substr(0, end);
  if (end != std::string::npos) a.body = r.data.substr(end + 4);
  if (r.data.size() > 12) a.code = std::atoi(r.data.substr(9, 3).c_str());
  return a;
}

class ControlSurfaceTest : public ::testing::Test {
 protected:
  void StartWith(const std::string& token, bool token_legado, HttpServerOptions options = {}) {
    board_.Publish(console_.Status(), console_.Playlist());
    ControlEndpoint endpoint;
    endpoint.board = &board_;
    endpoint.post_to_gui = [this](std::function<void()> fn) { gui_.Post(std::move(fn)); };
    endpoint.page_html = "<!doctype html><title>Vexto</title>";
    endpoint.token = token;
    endpoint.token_legado = token_legado;
    server_.SetControlEndpoint(endpoint);
    options.port = static_cast<uint16_t>(test::FreeLoopbackPort());
    ASSERT_TRUE(server_.StartServer(options));
    port_ = options.port;
  }

  Answer Request(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::string& headers = "") {
    std::string request = method + " " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
                          headers;
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    return Parse(Exchange(port_, request));
  }

  FakeGuiThread gui_;  // before the server: the server is stopped first
  ControlStatusBoard board_{"1.3"};
  ScriptedConsole console_{board_, gui_.id()};
  std::vector<std::string> logged_;
  std::mutex log_mutex_;
  HttpControlServer server_{console_, [this](const std::string& line) {
                              std::lock_guard lock(log_mutex_);
                              logged_.push_back(line);
                            }};
  uint16_t port_ = 0;
};

TEST_F(ControlSurfaceTest, ReadBackAndCommandsAnswerWithTheNewStatus) {
  StartWith("", false);
  Answer status = Request("GET", "/api/v1/status");
  EXPECT_EQ(status.code, 200);
  EXPECT_THAT(status.head, ::testing::HasSubstr("Content-Type: application/json; charset=utf-8"));
  EXPECT_EQ(status.body, R"({"program":"camera","item":null,)"
                         R"("stream":{"enabled":false,"state":"off","text":"","destinations":[]},)"
                         R"("version":"1.3","recording":{"on":false,"file":"","text":""},)"
                         R"("alarms":{"silence":false,"black":false},)"
                         R"("audio":{"peak":[],"rms":[],"momentary":null,"shortTerm":null,)"
                         R"("integrated":null},"run":{"remaining":null,"endsAt":null}})");
  EXPECT_THAT(Request("GET", "/api/v1/playlist").body,
              ::testing::HasSubstr(R"("index":2,"name":"clip2.mp4")"));

  Answer cued = Request("POST", "/api/v1/cue", R"({"index": 1})");
  EXPECT_EQ(cued.code, 200);
  EXPECT_THAT(cued.body, ::testing::HasSubstr(R"("index":1,"name":"clip1.mp4")"));
  EXPECT_THAT(cued.body, ::testing::HasSubstr(R"("status":"Preparado")"));
  EXPECT_THAT(Request("POST", "/api/v1/play").body,
              ::testing::HasSubstr(R"("status":"Reproduzindo")"));
  EXPECT_THAT(Request("POST", "/api/v1/program/playlist/").body,
              ::testing::HasSubstr(R"("program":"playlist")"));
  // The board was published by the command: a plain GET sees it at once.
  EXPECT_THAT(Request("GET", "/api/v1/status").body,
              ::testing::HasSubstr(R"("program":"playlist")"));
  EXPECT_EQ(Request("GET", "/").code, 200);
}

TEST_F(ControlSurfaceTest, RefusalsFromATableChangeNothing) {
  StartWith("", false);
  struct Case {
    const char* what;
    const char* method;
    const char* target;
    std::string body;
    std::string headers;
    int code;
    const char* reason;  // part of the "error" text
  };
  const std::vector<Case> cases = {
      {"cue without body", "POST", "/api/v1/cue", "", "", 400, "JSON"},
      {"cue bad JSON", "POST", "/api/v1/cue", "{index:1}", "", 400, "JSON"},
      {"cue without index", "POST", "/api/v1/cue", R"({"i":1})", "", 400, "index"},
      {"cue negative", "POST", "/api/v1/cue", R"({"index":-1})", "", 400, "fora"},
      {"cue past the end", "POST", "/api/v1/cue", R"({"index":3})", "", 400, "fora"},
      {"play with nothing cued", "POST", "/api/v1/play", "", "", 409, "Nenhuma midia preparada"},
      {"a raised error", "POST", "/api/v1/stream/start", "", "", 409, "Nenhum servidor"},
      {"unknown api path", "GET", "/api/v1/nothing", "", "", 404, "desconhecido"},
      {"another version", "POST", "/api/v2/play", "", "", 404, "desconhecido"},
      {"command by GET", "GET", "/api/v1/play", "", "", 405, "método"},
      {"status by POST", "POST", "/api/v1/status", "", "", 405, "método"},
      {"foreign origin", "POST", "/api/v1/program/playlist", "", "Origin: http://evil.example\r\n",
       403, "origem"},
      {"events without upgrade", "GET", "/api/v1/events", "", "", 400, "WebSocket"},
  };
  for (const auto& c : cases) {
    const std::string before = board_.Read().status_json;
    const int commands_before = console_.commands.load();
    const Answer a = Request(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(a.code, c.code) << c.what;
    EXPECT_THAT(a.body, ::testing::HasSubstr(R"({"error":")")) << c.what;
    EXPECT_THAT(a.body, ::testing::HasSubstr(c.reason)) << c.what;
    EXPECT_EQ(board_.Read().status_json, before) << c.what;
    if (c.code != 409 && std::string(c.what) != "cue past the end") {
      EXPECT_EQ(console_.commands.load(), commands_before) << c.what << ": reached the console";
    }
  }
  EXPECT_EQ(console_.switches.calls(), 0);
  // The same origin as the Host passes.
  EXPECT_EQ(Request("POST", "/api/v1/program/playlist", "",
                    "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n")
                .code,
            200);
}

// A refusal the caller may override carries the question to ask; the same command with
// "force" goes through. A body that is not a JSON object is refused before the console sees it.
TEST_F(ControlSurfaceTest, ARefusalWithAQuestionNamesItAndForceGoesThrough) {
  StartWith("", false);
  ASSERT_EQ(Request("POST", "/api/v1/cue", R"({"index":0})").code, 200);
  ASSERT_EQ(Request("POST", "/api/v1/play").code, 200);
  const Answer refused = Request("POST", "/api/v1/stop");
  EXPECT_EQ(refused.code, 409);
  EXPECT_EQ(refused.body, ConfirmJson(kRefusedItemOnAir, "Interromper o item no ar?"));
  const int commands = console_.commands.load();
  EXPECT_EQ(Request("POST", "/api/v1/stop", R"({"force":"sim"})").code, 400);
  EXPECT_EQ(console_.commands.load(), commands) << "a bad body reached the console";
  const Answer forced = Request("POST", "/api/v1/stop", R"({"force":true})");
  EXPECT_EQ(forced.code, 200);
  EXPECT_THAT(forced.body, ::testing::HasSubstr(R"("status":"Preparado")"));
}

TEST_F(ControlSurfaceTest, TokenGuardsThePageTheApiAndOnRequestTheLegacyPaths) {
  StartWith("s3cret", true);
  const std::string bearer = "Authorization: Bearer s3cret\r\n";
  struct Case {
    const char* method;
    const char* target;
    std::string headers;
    int code;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/v1/status", "", 401},
      {"GET", "/api/v1/status", "Authorization: Bearer wrong\r\n", 401},
      {"GET", "/api/v1/status?token=s3cret", "", 401},  // only the page and the events
      {"GET", "/api/v1/status", bearer, 200},
      {"POST", "/api/v1/program/playlist", "", 401},
      {"GET", "/api/v1/unknown", "", 401},
      {"GET", "/api/v1/unknown", bearer, 404},
      {"GET", "/", "", 401},
      {"GET", "/?token=wrong", "", 401},
      {"GET", "/?token=s3cret", "", 200},
      {"GET", "/sw_live", "", 401},
      {"FROB", "/sw_live?token=s3cret", "", 401},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Request(c.method, c.target, "", c.headers).code, c.code)
        << c.method << " " << c.target << " " << c.headers;
  }
  EXPECT_EQ(console_.switches.calls(), 0);
  EXPECT_EQ(console_.commands.load(), 0);
  EXPECT_THAT(Request("GET", "/").body, ::testing::HasSubstr("Acesso recusado"));
  // With the token the legacy answer is today's, byte for byte apart from the date.
  const Answer legacy = Request("GET", "/sw_live", "", bearer);
  EXPECT_EQ(legacy.code, 200);
  EXPECT_THAT(legacy.head, ::testing::StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; "
                                                 "charset=ISO-8859-1\r\nContent-Length: 0\r\n"
                                                 "Connection: close\r\nDate: "));
  EXPECT_EQ(console_.switches.entrada.load(), static_cast<int>(eInput::eLive));
}

TEST_F(ControlSurfaceTest, TokenWithoutTheLegacyFlagLeavesTheLegacyPathsOpen) {
  StartWith("s3cret", false);
  EXPECT_EQ(Request("GET", "/sw_playlist").code, 200);
  EXPECT_EQ(console_.switches.entrada.load(), static_cast<int>(eInput::ePlaylist));
  // Paths outside the surface keep today's empty answer, token or not.
  EXPECT_EQ(Request("GET", "/favicon.ico").code, 200);
  EXPECT_EQ(Request("GET", "/favicon.ico").body, "");
}

TEST_F(ControlSurfaceTest, ABusyGuiThreadGets503AndNeverDelaysALegacySwitch) {
  HttpServerOptions options;
  options.command_take_timeout_ms = 300;
  options.max_waiting_commands = 2;
  StartWith("", false, options);
  gui_.Hold();
  std::vector<std::thread> clients;
  std::atomic<int> unavailable{0};
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([&] {
      if (Request("POST", "/api/v1/program/playlist").code == 503) unavailable.fetch_add(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // Meanwhile a legacy switch and a status read are answered at once.
  const auto start = Clock::now();
  EXPECT_EQ(Request("GET", "/sw_live").code, 200);
  EXPECT_EQ(Request("GET", "/api/v1/status").code, 200);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
  for (auto& c : clients) c.join();
  EXPECT_EQ(unavailable.load(), 3);  // one refused at once (two waiting), two after 300 ms
  gui_.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(console_.commands.load(), 0) << "a command given up must not run later";
  EXPECT_EQ(Request("POST", "/api/v1/program/playlist").code, 200);
}

TEST_F(ControlSurfaceTest, ACommandStillQueuedWhenTheServerStopsIsDroppedUnrun) {
  StartWith("", false);
  gui_.Hold();
  std::thread client([&] { Request("POST", "/api/v1/program/playlist"); });
  // The command waits for the held GUI thread.
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < until && gui_.Queued() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(gui_.Queued(), 1u);
  server_.Stop();
  client.join();
  gui_.Release();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(console_.commands.load(), 0) << "a command queued before Stop ran after it";
  EXPECT_TRUE(console_.camera);
}

// A blocking WebSocket client on Beast.
class WsClient {
 public:
  explicit WsClient(uint16_t port, const std::string& target = "/api/v1/events") : ws_(ioc_) {
    asio::ip::tcp::endpoint where(asio::ip::make_address("127.0.0.1"), port);
    ws_.next_layer().connect(where);
    ws_.handshake("127.0.0.1:" + std::to_string(port), target);
  }
  std::string Read() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }
  // Reads until a message containing text arrives (or the connection ends: "").
  std::string ReadUntil(const std::string& text) {
    for (;;) {
      beast::error_code ec;
      beast::flat_buffer buffer;
      ws_.read(buffer, ec);
      if (ec) return "";
      std::string m = beast::buffers_to_string(buffer.data());
      if (m.find(text) != std::string::npos) return m;
    }
  }
  websocket::stream<asio::ip::tcp::socket>& ws() { return ws_; }

 private:
  asio::io_context ioc_;
  websocket::stream<asio::ip::tcp::socket> ws_;
};

TEST_F(ControlSurfaceTest, EventsPushTheStatusWhenItChangesAtMostTenTimesASecond) {
  StartWith("tk", false);
  EXPECT_THROW(WsClient(port_, "/api/v1/events"), beast::system_error);  // no token
  WsClient client(port_, "/api/v1/events?token=tk");
  EXPECT_THAT(client.Read(), ::testing::HasSubstr(R"("program":"camera")"));
  console_.camera = false;
  board_.Publish(console_.Status(), console_.Playlist());
  EXPECT_THAT(client.ReadUntil(R"("program":"playlist")"),
              ::testing::HasSubstr(R"("program":"playlist")"));
  // 100 changes in half a second arrive as at most ~6 messages, the last one the newest.
  std::thread changer([&] {
    for (int i = 0; i < 100; ++i) {
      ControlStatus s = console_.Status();
      s.stream.text = "n" + std::to_string(i);
      board_.Publish(s, console_.Playlist());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int messages = 0;
  const auto start = Clock::now();
  for (;;) {
    const std::string m = client.Read();
    ++messages;
    if (m.find(R"("text":"n99")") != std::string::npos) break;
  }
  changer.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_LE(messages, static_cast<int>(seconds * 10) + 2);
}

TEST_F(ControlSurfaceTest, AFloodingClientAndOneThatNeverReadsAreDroppedOthersStayFed) {
  StartWith("", false);
  // The one that never reads: a raw socket that sends the handshake and then reads nothing
  // until the end, while big statuses fill the kernel's buffers on both sides.
  test::RawSocket stuck = test::ConnectLoopback(port_);
  test::SendAll(stuck,
                "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n");
  WsClient flooder(port_);
  WsClient reader(port_);
  reader.Read();
  flooder.Read();
  // Statuses of 1 MB, ten a second, fill the kernel buffers of the stuck client in about a
  // second (loopback buffers hold several megabytes).
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    for (int i = 0; !stop.load(); ++i) {
      ControlStatus s = console_.Status();
      s.recording.text = std::string(1000000, 'a' + static_cast<char>(i % 26));
      s.stream.text = "n" + std::to_string(i);
      board_.Publish(s, console_.Playlist());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The flooder sends 1,000 messages as fast as it can.
  beast::error_code ec;
  for (int i = 0; i < 1000 && !ec; ++i) flooder.ws().write(asio::buffer(std::string("x")), ec);
  // The reader keeps getting fresh statuses for three seconds.
  int fresh = 0;
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < until) {
    if (reader.Read().find(R"("text":"n)") != std::string::npos) ++fresh;
  }
  stop.store(true);
  changer.join();
  // At most 30 go out; a third is the floor even when a sanitizer slows reading 1 MB texts on a
  // busy machine (12-14 seen there, 30 in release), far above a client that is held up.
  std::printf("fresh statuses in 3 s: %d\n", fresh);
  EXPECT_GE(fresh, 10);
  // The flooder was dropped.
  beast::flat_buffer buffer;
  for (int i = 0; i < 100 && !ec; ++i) flooder.ws().read(buffer, ec);
  EXPECT_TRUE(ec) << "the flooding client is still served";
  // The stuck client was dropped: once it reads what the kernel still holds for it, its
  // connection ends (closed or reset).
  const test::ReadResult r = test::ReadUntilClosed(stuck, 10000);
  EXPECT_TRUE(r.closed);
  // And new clients are served.
  WsClient late(port_);
  EXPECT_THAT(late.Read(), ::testing::HasSubstr(R"("program")"));
}

// A client that keeps sending (so it never looks idle) but never reads, with statuses of an
// ordinary size: the kernel could hold minutes of them, yet the client is dropped once a status
// has waited unread past the 2 s rule. A client that reads stays fed before and after.
TEST_F(ControlSurfaceTest, AClientThatSendsButNeverReadsIsDroppedWithinSecondsOthersStayFed) {
  StartWith("", false);
  WsClient reader(port_);
  reader.Read();
  WsClient deaf(port_);  // the handshake is its last read
  std::atomic<bool> stop_changes{false};
  std::thread changer([&] {
    for (int i = 0; !stop_changes.load(); ++i) {
      ControlStatus s = console_.Status();
      s.stream.text = "n" + std::to_string(i);
      board_.Publish(s, console_.Playlist());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::atomic<bool> stop_reading{false};
  std::atomic<bool> reader_ok{true};
  std::atomic<int> fresh{0};
  std::thread feed([&] {
    while (!stop_reading.load()) {
      beast::error_code ec;
      beast::flat_buffer buffer;
      reader.ws().read(buffer, ec);
      if (ec) {
        reader_ok.store(false);
        return;
      }
      if (beast::buffers_to_string(buffer.data()).find(R"("text":"n)") != std::string::npos) {
        fresh.fetch_add(1);
      }
    }
  });
  // The deaf client says something every 200 ms until the server has let it go (a write then
  // fails); before, it was held for minutes while the kernel's buffers took its statuses.
  bool dropped = false;
  const auto give_up = Clock::now() + std::chrono::seconds(15);
  while (!dropped && Clock::now() < give_up) {
    beast::error_code ec;
    deaf.ws().write(asio::buffer(std::string("x")), ec);
    dropped = static_cast<bool>(ec);
    if (!dropped) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(dropped) << "a client that never reads is still served after 15 s";
  const int fresh_at_drop = fresh.load();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  stop_reading.store(true);
  feed.join();  // its last read ends with the next status
  stop_changes.store(true);
  changer.join();
  EXPECT_TRUE(reader_ok.load()) << "the client that reads was dropped";
  EXPECT_GT(fresh_at_drop, 0);
  EXPECT_GT(fresh.load(), fresh_at_drop) << "the reader was not fed after the drop";
}

// The WebSocket handshake on a raw socket; true when the server switched protocols.
bool RawUpgrade(const test::RawSocket& s) {
  test::SendAll(s,
                "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n");
  return test::ReadUntilClosed(s, 300).data.starts_with("HTTP/1.1 101");
}

TEST_F(ControlSurfaceTest, WebSocketClientsHaveTheirOwnCapAndNeverShutOutTheLegacyPaths) {
  HttpServerOptions options;
  options.max_connections = 20;  // WebSocket clients: a quarter, 5
  options.websocket_idle_timeout_ms = 60000;
  StartWith("", false, options);
  std::vector<test::RawSocket> clients;
  int upgraded = 0;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(test::ConnectLoopback(port_));
    if (RawUpgrade(clients.back())) ++upgraded;
  }
  EXPECT_EQ(upgraded, 5);
  const Answer refused = Request("GET", "/api/v1/events", "",
                                 "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n");
  EXPECT_EQ(refused.code, 503);
  // Every switch and status read is still answered.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Request("GET", i % 2 ? "/sw_live" : "/sw_playlist").code, 200) << i;
  }
  EXPECT_EQ(console_.switches.calls(), 10);
  EXPECT_EQ(Request("GET", "/api/v1/status").code, 200);
  // A client that goes away makes room for another.
  clients.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  test::RawSocket again = test::ConnectLoopback(port_);
  EXPECT_TRUE(RawUpgrade(again));
}

TEST_F(ControlSurfaceTest, AWebSocketClientThatNeverAnswersIsDroppedALiveOneStays) {
  HttpServerOptions options;
  options.websocket_idle_timeout_ms = 1000;
  StartWith("", false, options);
  test::RawSocket silent = test::ConnectLoopback(port_);
  ASSERT_TRUE(RawUpgrade(silent));
  std::atomic<bool> live_ok{true};
  std::atomic<bool> stop_live{false};
  std::atomic<bool> stop{false};
  std::thread live([&] {
    // Beast's client answers pings while it reads.
    WsClient client(port_);
    while (!stop_live.load()) {
      beast::error_code ec;
      beast::flat_buffer buffer;
      client.ws().read(buffer, ec);
      if (ec) {
        live_ok.store(false);
        return;
      }
    }
  });
  std::thread changer([&] {
    for (int i = 0; !stop.load(); ++i) {
      ControlStatus s = console_.Status();
      s.stream.text = "n" + std::to_string(i);
      board_.Publish(s, console_.Playlist());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  const auto start = Clock::now();
  const test::ReadResult r = test::ReadUntilClosed(silent, 5000);
  const auto took = Clock::now() - start;
  EXPECT_TRUE(r.closed);
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // twice the idle time
  stop_live.store(true);
  live.join();  // its last read ends with the next status
  stop.store(true);
  changer.join();
  EXPECT_TRUE(live_ok.load()) << "a client that answers pings was dropped";
}

// A door whose switch fails as no code path here should: the server thread logs it once and
// serves on.
class ThrowingDoor : public IConsoleDoor {
 public:
  ConsoleResult Run(const ConsoleRequest& request, ConsoleResultFn done = {}) override {
    if (request.command == eConsoleCommand::kProgramPlaylist) {
      throw std::runtime_error("falha de teste");
    }
    live.fetch_add(1);
    if (done) done(ConsoleResult::Done());
    return ConsoleResult::Done();
  }
  std::atomic<int> live{0};
};

TEST(HttpServerFaults, AnUnexpectedErrorOnTheServerThreadIsLoggedOnceAndServingGoesOn) {
  ThrowingDoor sw;
  std::mutex mutex;
  std::vector<std::string> logged;
  HttpControlServer server(sw, [&](const std::string& line) {
    std::lock_guard lock(mutex);
    logged.push_back(line);
  });
  HttpServerOptions options;
  options.port = static_cast<uint16_t>(test::FreeLoopbackPort());
  ASSERT_TRUE(server.StartServer(options));
  for (int i = 0; i < 3; ++i) {
    const test::ReadResult r = Exchange(options.port, "GET /sw_playlist HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.data, "");
  }
  EXPECT_TRUE(Exchange(options.port, "GET /sw_live HTTP/1.1\r\n\r\n")
                  .data.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(sw.live.load(), 1);
  std::lock_guard lock(mutex);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_THAT(logged[0], ::testing::HasSubstr("vexto-http"));
  EXPECT_THAT(logged[0], ::testing::HasSubstr("falha de teste"));
}

}  // namespace
}  // namespace vexto::remote
