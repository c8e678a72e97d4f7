// The HTTP control server over real loopback sockets: exact response bytes for every method,
// path matching, concurrency, slow and hostile clients, port conflicts and stopping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "remote/http_control_server.h"
#include "tests/remote/raw_http_client.h"
#include "tests/remote/recording_door.h"
#include "tests/support/test_support.h"

namespace vexto::remote {
namespace {

using test::ConnectLoopback;
using test::Exchange;
using test::ReadResult;
using test::ReadUntilClosed;
using test::RecordingDoor;
using test::SendAll;
using Clock = std::chrono::steady_clock;

// The inputs as plain ints, the form in which RecordingDoor's entrada is read back, so that
// PathCase can hold them next to RecordingDoor::kUnset.
constexpr int kLive = static_cast<int>(eInput::eLive);
constexpr int kPlaylist = static_cast<int>(eInput::ePlaylist);

// Checks the one response the endpoint gives, byte for byte (the Date value by its form).
void ExpectControlResponse(const ReadResult& r, const std::string& what) {
  // The label rides on every failure below, including the regex mismatch, so a failure inside the
  // nested loops still names its method and path.
  SCOPED_TRACE(what);
  EXPECT_TRUE(r.closed) << "connection left open";
  // Built once and shared by every call. Only the Date value may vary, so it is matched by its
  // form: a weekday name, a two-digit day, a month name, a four-digit year and a time whose
  // seconds may run to 60.
  static const std::regex kResponse(
      "HTTP/1\\.1 200 OK\r\n"
      "Content-Type: text/html; charset=ISO-8859-1\r\n"
      "Content-Length: 0\r\n"
      "Connection: close\r\n"
      "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT\r\n"
      "\r\n");
  // regex_match must cover the whole string, so a body, a second response or any stray byte after
  // the blank line fails here just as a wrong header does.
  EXPECT_TRUE(std::regex_match(r.data, kResponse)) << "got: [" << r.data << "]";
}

// Each test gets its own server on a free loopback port, backed by a RecordingDoor that counts
// switches. Its log lines are collected so that a failed start can show why.
class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpServerOptions options;
    options.port = static_cast<uint16_t>(test::FreeLoopbackPort());
    // On failure the first logged line, the server's own account of the failure, is printed.
    ASSERT_TRUE(server_.StartServer(options)) << (logged_.empty() ? "" : logged_.front());
    port_ = server_.port();
    // port() must report the port that was asked for, not some other one.
    ASSERT_EQ(port_, options.port);
  }

  // Declared before server_ because members are built in declaration order and the server is
  // handed references to switch_ and logged_. They are destroyed in reverse, so the server goes
  // first.
  RecordingDoor switch_;
  std::vector<std::string> logged_;
  HttpControlServer server_{switch_, [this](const std::string& line) { logged_.push_back(line); }};
  uint16_t port_ = 0;
};

// head is the method token put first on the request line. A non-empty body is sent with a form
// Content-Type and a matching Content-Length.
struct MethodCase {
  const char* name;
  std::string head;  // method token
  std::string body;
};

struct PathCase {
  const char* path;
  // kUnset means the request must not reach the door at all.
  int expected;  // kLive, kPlaylist or RecordingDoor::kUnset (no switch)
};

// Six methods times ten paths gives sixty exchanges. Each must get the identical empty 200, and
// only the path decides whether and where the door switches.
TEST_F(HttpServerTest, EveryMethodAndPathGetsTheSameEmptyAnswerAndSwitchesByPathOnly) {
  const std::vector<MethodCase> methods = {
      {"GET", "GET", ""},
      {"HEAD", "HEAD", ""},
      {"POST with body", "POST", "a=1&b=2"},
      {"PUT with body", "PUT", "xyz"},
      {"DELETE", "DELETE", ""},
      {"unknown method", "FROB", ""},
  };
  // Matching ignores case and the query, and percent-decodes (%6C is 'l'). A query that names the
  // other path is ignored, and a trailing slash, extra letters or an invalid escape switch
  // nothing.
  const std::vector<PathCase> paths = {
      {"/sw_live", kLive},
      {"/SW_LIVE", kLive},
      {"/sw_live?x=1", kLive},
      {"/sw_%6Cive", kLive},
      {"/Sw_PlayList", kPlaylist},
      {"/sw_playlist?sw_live", kPlaylist},
      {"/sw_live/", RecordingDoor::kUnset},
      {"/sw_livex", RecordingDoor::kUnset},
      {"/", RecordingDoor::kUnset},
      {"/sw_%zzive", RecordingDoor::kUnset},
  };
  for (const auto& m : methods) {
    for (const auto& p : paths) {
      // Clears entrada and the call count so that each check sees only this exchange.
      switch_.Reset();
      std::string request = m.head + " " + p.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      // The headers for a body are added only when there is one, so bodiless methods send a bare
      // head.
      if (!m.body.empty()) {
        request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(m.body.size()) + "\r\n";
      }
      request += "\r\n" + m.body;
      const std::string what = std::string(m.name) + " " + p.path;
      ExpectControlResponse(Exchange(port_, request), what);
      EXPECT_EQ(switch_.entrada.load(), p.expected) << what;
      // A matching path reaches the door exactly once. Any other path reaches it zero times, even
      // though its answer is the same.
      EXPECT_EQ(switch_.calls(), p.expected == RecordingDoor::kUnset ? 0 : 1) << what;
    }
  }
}

// The door keeps whatever came last: live then playlist leaves playlist, and a repeated playlist
// leaves it unchanged. HTTP/1.0 is served like 1.1.
TEST_F(HttpServerTest, LastRequestWinsAndRepeatsChangeNothingFurther) {
  ExpectControlResponse(Exchange(port_, "GET /sw_live HTTP/1.1\r\n\r\n"), "live");
  ExpectControlResponse(Exchange(port_, "GET /sw_playlist HTTP/1.0\r\n\r\n"), "playlist");
  EXPECT_EQ(switch_.entrada.load(), kPlaylist);
  ExpectControlResponse(Exchange(port_, "GET /sw_playlist HTTP/1.1\r\n\r\n"), "again");
  EXPECT_EQ(switch_.entrada.load(), kPlaylist);
}

TEST_F(HttpServerTest, AnswersOnIpv6LoopbackWhereTheSystemHasIt) {
  // An invalid probe socket means the machine has no IPv6 loopback, so the test is skipped rather
  // than failed.
  test::RawSocket probe = ConnectLoopback(port_, /*ipv6=*/true);
  if (!probe.valid()) GTEST_SKIP() << "no IPv6 loopback here";
  SendAll(probe, "GET /sw_live HTTP/1.1\r\n\r\n");
  ExpectControlResponse(ReadUntilClosed(probe, 5000), "ipv6");
  EXPECT_EQ(switch_.entrada.load(), kLive);
}

// The forms clients written for the console have always sent: bare LF line ends (button boxes,
// `printf ... | nc`), empty lines before the request line and any HTTP/d.d version. Each is
// sent whole and, where it says so, a few bytes at a time.
TEST_F(HttpServerTest, OldClientsFormsSwitchAsTheyAlwaysDid) {
  struct Case {
    const char* what;
    std::string request;
    int expected;
  };
  // Duplicate Content-Length headers with equal values are accepted here, while differing values
  // are refused in the malformed cases. In the bare-LF PUT, the four LFs after the blank line are
  // its four-byte body.
  const std::vector<Case> cases = {
      {"bare LF", "GET /sw_live HTTP/1.1\n\n", kLive},
      {"bare LF, HTTP/1.0, headers", "GET /sw_playlist HTTP/1.0\nHost: a\nX: b\n\n", kPlaylist},
      {"mixed line ends", "GET /sw_live HTTP/1.1\r\nA: b\nC: d\r\n\n", kLive},
      {"empty lines first", "\r\n\n\r\nGET /sw_live HTTP/1.1\r\n\r\n", kLive},
      {"HTTP/0.9", "GET /sw_live HTTP/0.9\r\n\r\n", kLive},
      {"HTTP/2.0, bare LF", "GET /sw_playlist HTTP/2.0\n\n", kPlaylist},
      {"HTTP/9.9", "POST /sw_live HTTP/9.9\r\n\r\n", kLive},
      {"bare LF body taken as it is", "PUT /sw_live HTTP/1.0\nContent-Length: 4\n\n\n\n\n\n",
       kLive},
      {"equal lengths, empty value, body",
       "\r\nPOST /sw_playlist?x=1 HTTP/1.1\r\nHost: a\r\n"
       "Content-Length: 5\r\nContent-Length: 5\r\n"
       "X-Empty:\r\n\r\nhello",
       kPlaylist},
      {"what follows the body is ignored",
       "PUT /sw_live HTTP/1.0\nContent-Length: 3\n\nabcGARBAGE\x01\x02", kLive},
  };
  for (const auto& c : cases) {
    // Chunk 0 sends the request whole through Exchange. Chunks of 1 and 7 bytes go over a raw
    // socket, so every line end and header falls across read boundaries.
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      const std::string what = std::string(c.what) + " in pieces of " + std::to_string(chunk);
      switch_.Reset();
      if (chunk == 0) {
        ExpectControlResponse(Exchange(port_, c.request), what);
      } else {
        test::RawSocket s = ConnectLoopback(port_);
        for (std::size_t i = 0; i < c.request.size(); i += chunk) {
          SendAll(s, c.request.substr(i, chunk));
        }
        ExpectControlResponse(ReadUntilClosed(s, 5000), what);
      }
      EXPECT_EQ(switch_.entrada.load(), c.expected) << what;
      // Exactly one switch per request in every form, so bytes after the body never count as a
      // second request.
      EXPECT_EQ(switch_.calls(), 1) << what;
    }
  }
}

// 64 KB counts the client's bytes: a bare-LF request of exactly 64 KB is served (its CRLF form
// is longer), one byte more is dropped; empty lines before the request count too.
TEST_F(HttpServerTest, SixtyFourKilobytesOfTheClientsBytesIsTheWholeRequestsLimit) {
  // Pads a header value with 'a' so the result is exactly total bytes. total must be at least
  // start.size() + end.size().
  const auto request_of = [](std::size_t total, const std::string& start, const std::string& end) {
    return start + std::string(total - start.size() - end.size(), 'a') + end;
  };
  const std::string lf_head = "GET /sw_live HTTP/1.1\nX: ";
  // Declares a 65,000-byte body, which is appended after the padded head.
  const std::string body_head = "POST /sw_live HTTP/1.1\nContent-Length: 65000\nX: ";
  struct Case {
    const char* what;
    std::string request;
    bool served;
  };
  const std::string body(65000, 'b');
  // The head is padded to kMaxRequestBytes - 65000, so head plus body lands exactly on the limit.
  // body_over's head is one byte longer, so it totals the limit plus one. For a limit of 65,536,
  // the heads would be 536 and 537 bytes.
  const std::string body_exact = request_of(kMaxRequestBytes - 65000, body_head, "\n\n") + body;
  const std::string body_over = request_of(kMaxRequestBytes - 64999, body_head, "\n\n") + body;
  const std::vector<Case> cases = {
      {"bare-LF head of 64 KB", request_of(kMaxRequestBytes, lf_head, "\n\n"), true},
      {"bare-LF head one byte more", request_of(kMaxRequestBytes + 1, lf_head, "\n\n"), false},
      {"empty lines count",
       std::string(10, '\n') + request_of(kMaxRequestBytes - 9, lf_head, "\n\n"), false},
      {"head and body of 64 KB", body_exact, true},
      {"head and body one byte more", body_over, false},
      {"a request line without end", std::string(1024 * 1024, 'G'), false},
  };
  for (const auto& c : cases) {
    switch_.Reset();
    test::RawSocket s = ConnectLoopback(port_);
    // The result is ignored, since the server may close before all bytes are written.
    SendAll(s, c.request);  // may fail part-way once the server has given up
    const ReadResult r = ReadUntilClosed(s, 5000);
    if (c.served) {
      ExpectControlResponse(r, c.what);
    } else {
      // A refused request gets no bytes at all, not even an error status.
      EXPECT_TRUE(r.closed) << c.what;
      EXPECT_EQ(r.data, "") << c.what;
    }
    EXPECT_EQ(switch_.calls(), c.served ? 1 : 0) << c.what;
  }
}

TEST_F(HttpServerTest, MalformedAndOversizedRequestsAreClosedWithoutAnswerOrSwitch) {
  // The fixed seed makes the garbage the same on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(rng() & 0xFF);
  // The forced bytes give the garbage a complete first line, ended by the LF at index 100, whose
  // method begins with a control byte.
  garbage[0] = '\x01';
  garbage[100] = '\n';

  const std::vector<std::pair<const char*, std::string>> cases = {
      {"binary garbage", garbage},
      {"no version", "GET /sw_playlist\r\n\r\n"},
      {"space in target", "GET /sw playlist HTTP/1.1\r\n\r\n"},
      {"bad version", "GET /sw_playlist HTTX/1.1\r\n\r\n"},
      {"header without colon", "GET /sw_playlist HTTP/1.1\r\nBad Header\r\n\r\n"},
      {"chunked body not ended",
       "POST /sw_playlist HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\nzz\r\n"},
      {"chunked body past 64 KB",
       "POST /sw_playlist HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n11170\r\n" +
           std::string(70000, 'a') + "\r\n0\r\n\r\n"},
      {"conflicting lengths",
       "POST /sw_playlist HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
      {"body past 64 KB", "POST /sw_playlist HTTP/1.1\r\nContent-Length: 70000\r\n\r\n"},
      // What the console has always refused.
      {"two spaces", "GET  /sw_live HTTP/1.1\r\n\r\n"},
      {"space after the version", "GET /sw_live HTTP/1.1 \r\n\r\n"},
      {"version without dot", "GET /sw_live HTTP/11\r\n\r\n"},
      {"version of three digits", "GET /sw_live HTTP/1.10\r\n\r\n"},
      {"method not a token", "G(T /sw_live HTTP/1.1\r\n\r\n"},
      {"control byte in target", "GET /sw\x01live HTTP/1.1\r\n\r\n"},
      {"CR inside the request line", "GET /sw_live HTTP/1.1\rX\r\n\r\n"},
      {"CR inside a header line", "GET /sw_live HTTP/1.1\r\nA: b\rc\r\n\r\n"},
      {"empty header name", "GET /sw_live HTTP/1.1\r\n: empty name\r\n\r\n"},
      {"control byte in value", "GET /sw_live HTTP/1.1\nA: b\x01\n\n"},
      {"negative length", "GET /sw_live HTTP/1.1\r\nContent-Length: -1\r\n\r\n"},
      {"length not a number", "GET /sw_live HTTP/1.1\nContent-Length: 1x\n\n"},
      {"empty length", "GET /sw_live HTTP/1.1\r\nContent-Length:\r\n\r\n"},
      {"length of twenty digits",
       "POST /sw_live HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n"},
      {"different lengths, other case",
       "GET /sw_live HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 2\r\n\r\nab"},
      {"NUL bytes", std::string("\0\0\0\n", 4)},
  };
  for (const auto& [name, request] : cases) {
    switch_.Reset();
    const auto start = Clock::now();
    // Every case must close within 2 s with no bytes and no switch. That is well inside the idle
    // limit, so the close comes from the bad bytes themselves, not from waiting.
    const ReadResult r = Exchange(port_, request);
    EXPECT_TRUE(r.closed) << name;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << name << ": not dropped at once";
    EXPECT_EQ(r.data, "") << name;
    EXPECT_EQ(switch_.calls(), 0) << name;
  }
  // The server is still serving.
  ExpectControlResponse(Exchange(port_, "GET /sw_live HTTP/1.1\r\n\r\n"), "after");
  EXPECT_EQ(switch_.entrada.load(), kLive);
}

// Chunk extensions and trailers are accepted, a single 60,000-byte chunk (ea60 in hex) fits under
// the cap, and a folded header is read as one line. Each case ends in one playlist switch.
TEST_F(HttpServerTest, ChunkedAndOtherBodiesAreReadAndIgnoredWithinTheCap) {
  const std::string big_chunk(60000, 'x');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"chunked POST",
       "POST /sw_playlist HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n3;ext=1\r\nabc\r\n0\r\nTrailer: t\r\n\r\n"},
      {"chunked PUT of 60 KB", "PUT /sw_playlist HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                   std::string("ea60\r\n") + big_chunk + "\r\n0\r\n\r\n"},
      {"folded header line (taken as one line)", "GET /sw_playlist HTTP/1.1\r\nA: b\r\n c\r\n\r\n"},
      {"chunked body sent a byte at a time", ""},
  };
  for (const auto& [name, request] : cases) {
    switch_.Reset();
    // The empty request string marks the byte-at-a-time case, which is built and sent here
    // instead.
    if (request.empty()) {
      test::RawSocket s = ConnectLoopback(port_);
      const std::string slow =
          "POST /sw_playlist HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n";
      // Each byte is sent separately, so the chunk-size line, the data and the final chunk are
      // parsed across single-byte reads.
      for (char c : slow) ASSERT_TRUE(SendAll(s, std::string(1, c)));
      ExpectControlResponse(ReadUntilClosed(s, 5000), name);
    } else {
      ExpectControlResponse(Exchange(port_, request), name);
    }
    EXPECT_EQ(switch_.entrada.load(), kPlaylist) << name;
    EXPECT_EQ(switch_.calls(), 1) << name;
  }
}

TEST_F(HttpServerTest, OneMegabyteHeaderIsDroppedAndSwitchesNothing) {
  std::string request = "GET /sw_playlist HTTP/1.1\r\nX-Big: ";
  request.append(1024 * 1024, 'a');
  request += "\r\n\r\n";
  test::RawSocket s = ConnectLoopback(port_);
  ASSERT_TRUE(s.valid());
  SendAll(s, request);  // may fail part-way: the server gives up after 64 KB
  const ReadResult r = ReadUntilClosed(s, 5000);
  EXPECT_TRUE(r.closed);
  // No status line may appear anywhere in what came back, not just at the start.
  EXPECT_EQ(r.data.find("HTTP/1.1"), std::string::npos);
  EXPECT_EQ(switch_.calls(), 0);
  ExpectControlResponse(Exchange(port_, "GET /sw_live HTTP/1.1\r\n\r\n"), "after");
}

TEST(HttpServerLoad, FiveHundredConcurrentConnectionsAreAllServed) {
  // The idle limit has its own test; here it is long so that a slow sanitizer build on a busy
  // machine cannot turn "all connected first, then all sending" into idle drops.
  RecordingDoor sw;
  HttpControlServer server(sw, nullptr);
  HttpServerOptions options;
  options.port = static_cast<uint16_t>(test::FreeLoopbackPort());
  options.idle_timeout_ms = 60000;
  ASSERT_TRUE(server.StartServer(options));
  const uint16_t port = options.port;
  // All 500 connect before any sends, so the server holds them all at once. Odd i go live and even
  // i go to the playlist, giving 250 switches each.
  constexpr int kClients = 500;
  std::vector<test::RawSocket> sockets;
  sockets.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    sockets.push_back(ConnectLoopback(port));
    ASSERT_TRUE(sockets.back().valid()) << "connection " << i;
  }
  for (int i = 0; i < kClients; ++i) {
    ASSERT_TRUE(
        SendAll(sockets[static_cast<std::size_t>(i)],
                i % 2 ? "GET /sw_live HTTP/1.1\r\n\r\n" : "GET /sw_playlist HTTP/1.1\r\n\r\n"));
  }
  int answered = 0;
  for (auto& s : sockets) {
    // Up to 30 s per socket, since the last sockets may wait behind the rest on a slow build.
    const ReadResult r = ReadUntilClosed(s, 30000);
    if (r.closed && r.data.starts_with("HTTP/1.1 200 OK\r\n")) ++answered;
  }
  EXPECT_EQ(answered, kClients);
  EXPECT_EQ(sw.live_calls.load(), kClients / 2);
  EXPECT_EQ(sw.playlist_calls.load(), kClients / 2);
}

// The slow client sends three bytes, one a second, of a request it never finishes. Other clients
// must be answered in under 900 ms meanwhile, and the slow one is dropped with no answer and no
// switch.
TEST_F(HttpServerTest, SlowClientBlocksNobodyAndIsDroppedAfterFiveIdleSeconds) {
  test::RawSocket slow = ConnectLoopback(port_);
  ASSERT_TRUE(slow.valid());
  const std::string slow_request = "GET /sw_playlist HTTP/1.1\r\n\r\n";
  // One byte a second; between bytes other clients are answered at once.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(SendAll(slow, slow_request.substr(static_cast<std::size_t>(i), 1)));
    const auto start = Clock::now();
    ExpectControlResponse(Exchange(port_, "GET /sw_live HTTP/1.1\r\n\r\n"), "other client");
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
    // Pacing from start keeps one byte a second however long the other exchange took, so about a
    // second of idleness has passed by last_byte.
    std::this_thread::sleep_until(start + std::chrono::seconds(1));
  }
  const auto last_byte = Clock::now();
  const ReadResult r = ReadUntilClosed(slow, 9000);
  const auto waited = Clock::now() - last_byte;
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.data, "");
  // Dropped about four seconds after last_byte, since a second of idleness was already counted.
  // 3.5 s is the floor, and 8 s allows for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(3500));  // the last second was already idle
  EXPECT_LE(waited, std::chrono::milliseconds(8000));
  EXPECT_EQ(switch_.playlist_calls.load(), 0);
}

TEST(HttpServerLimits, ConnectionsPastTheLimitAreClosedAtOnceUntilOthersEnd) {
  RecordingDoor sw;
  HttpControlServer server(sw, nullptr);
  HttpServerOptions options;
  options.port = static_cast<uint16_t>(test::FreeLoopbackPort());
  // With four connections held open and silent, a fifth is past the limit.
  options.max_connections = 4;
  ASSERT_TRUE(server.StartServer(options));
  std::vector<test::RawSocket> held;
  for (int i = 0; i < 4; ++i) held.push_back(ConnectLoopback(options.port));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all four accepted
  {
    test::RawSocket extra = ConnectLoopback(options.port);
    ASSERT_TRUE(extra.valid());
    SendAll(extra, "GET /sw_playlist HTTP/1.1\r\n\r\n");
    // The extra connection is closed with no bytes and no switch, even though its request is
    // complete.
    const ReadResult r = ReadUntilClosed(extra, 2000);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.data, "");
  }
  EXPECT_EQ(sw.calls(), 0);
  // One of the four finishes its request; a new connection is served again.
  SendAll(held[0], "GET /sw_live HTTP/1.1\r\n\r\n");
  ExpectControlResponse(ReadUntilClosed(held[0], 5000), "held");
  // Gives the server time to free the slot that held[0] used before the next connection arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ExpectControlResponse(Exchange(options.port, "GET /sw_playlist HTTP/1.1\r\n\r\n"), "new");
  EXPECT_EQ(sw.entrada.load(), kPlaylist);
}

TEST_F(HttpServerTest, StartServerOnAnActiveServerDoesNothing) {
  HttpServerOptions other;
  other.port = static_cast<uint16_t>(test::FreeLoopbackPort());
  // Starting an active server reports success, keeps the old port and logs nothing.
  EXPECT_TRUE(server_.StartServer(other));
  EXPECT_EQ(server_.port(), port_);
  EXPECT_TRUE(logged_.empty());
}

TEST_F(HttpServerTest, PortInUseIsLoggedOnceAndTheConsoleGoesOn) {
  RecordingDoor other_switch;
  std::vector<std::string> other_log;
  HttpControlServer second(other_switch,
                           [&](const std::string& line) { other_log.push_back(line); });
  HttpServerOptions options;
  options.port = port_;
  // The second server cannot bind the first one's port. It stays inactive and logs exactly one
  // line naming the port, while the first keeps serving.
  EXPECT_FALSE(second.StartServer(options));
  EXPECT_FALSE(second.active());
  ASSERT_EQ(other_log.size(), 1u);
  EXPECT_THAT(other_log[0], ::testing::HasSubstr("porta " + std::to_string(port_)));
  EXPECT_THAT(other_log[0], ::testing::HasSubstr("("));
  ExpectControlResponse(Exchange(port_, "GET /sw_live HTTP/1.1\r\n\r\n"), "first still serves");
  EXPECT_EQ(other_switch.calls(), 0);
}

TEST_F(HttpServerTest, StopClosesEverythingAndRefusesNewConnections) {
  test::RawSocket pending = ConnectLoopback(port_);  // mid-request when the server stops
  ASSERT_TRUE(pending.valid());
  // Only part of a request line is sent, so the connection is open mid-request when Stop runs.
  SendAll(pending, "GET /sw_li");
  // Lets the server accept the connection and read the partial bytes before it is stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server_.Stop();
  EXPECT_FALSE(server_.active());
  EXPECT_TRUE(ReadUntilClosed(pending, 2000).closed);
  // After Stop nothing listens on the port, so a connect fails.
  EXPECT_FALSE(ConnectLoopback(port_).valid());
  server_.Stop();  // again: nothing
  // And it starts again.
  HttpServerOptions options;
  options.port = port_;
  // The same port can be bound again at once after Stop.
  ASSERT_TRUE(server_.StartServer(options));
  ExpectControlResponse(Exchange(port_, "GET /sw_live HTTP/1.1\r\n\r\n"), "restarted");
}

}  // namespace
}  // namespace vexto::remote
