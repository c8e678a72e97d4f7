#include "remote/http_control_server.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "remote/http_response.h"
#include "remote/request_head.h"
#include "remote/web_module.h"

namespace vexto::remote {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr auto kBroadcastPeriod = milliseconds(100);  // at most 10 status pushes a second
constexpr auto kUnreadLimit = milliseconds(2000);     // a status unread by then drops the client
// The kernel's send buffer of an event client. Left to itself it grows to megabytes and takes
// minutes of statuses from a client that never reads; a few statuses' worth is enough.
constexpr int kEventSendBuffer = 16 * 1024;
constexpr int kMaxClientMessagesPerSecond = 100;
constexpr auto kCommandRunLimit = std::chrono::seconds(60);  // a taken command never answered

constexpr const char* kRefusedPage =
    "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Vexto</title></head><body style=\"font-family:sans-serif;background:#222;"
    "color:#eee;padding:2em\"><h1 id=\"refused\">Acesso recusado</h1>"
    "<p>Token ausente ou inválido. Abra a página com <code>?token=&lt;token&gt;</code>.</p>"
    "</body></html>";

int DefaultMaxConnections() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1000;
  return static_cast<int>(std::min<rlim_t>(1000, std::max<rlim_t>(limit.rlim_cur / 2, 16)));
}

// The way back from the GUI thread to the server thread. The GUI thread delivers a finished
// command here; once the server thread has ended its loop the mailbox is closed and deliveries
// are dropped, so nothing is posted to an event loop that is gone.
class Mailbox {
 public:
  explicit Mailbox(asio::io_context::executor_type executor) : executor_(executor) {}
  template <class Fn>
  void Deliver(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (open_) asio::post(executor_, std::forward<Fn>(fn));
  }
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // Whether the server thread still takes deliveries. Once false it stays false.
  bool open() {
    std::lock_guard lock(mutex_);
    return open_;
  }
  std::atomic<int> waiting{0};  // commands posted and neither taken nor given up

 private:
  std::mutex mutex_;
  bool open_ = true;  // guarded by mutex_
  asio::io_context::executor_type executor_;
};

class HttpSession;

// One command on its way to the GUI thread and back. state: 0 waiting, 1 taken by the GUI
// thread, 2 given up by the server thread (whichever changes it from 0 first wins). result and
// status_json are written on the GUI thread before the delivery that hands them back.
struct CommandJob {
  ConsoleRequest request;
  std::atomic<int> state{0};
  ConsoleResult result;
  std::string status_json;
  std::weak_ptr<HttpSession> session;  // server thread only
};

class WsSession;

// Everything the server thread's connections share. Made, used and destroyed on the server
// thread only (the mailbox excepted).
struct Shared {
  IConsoleDoor& door;
  TWebModule1 module;  // the legacy paths' handler
  const RemoteLogger& logger;
  const ControlEndpoint& endpoint;
  const HttpServerOptions& options;
  int max_connections = 1000;
  int open_connections = 0;
  int max_websockets = 250;
  int open_websockets = 0;
  std::shared_ptr<Mailbox> mailbox;
  std::vector<std::weak_ptr<WsSession>> sockets;  // the WebSocket clients
  bool has_surface() const { return endpoint.board != nullptr && endpoint.post_to_gui != nullptr; }
};

// One WebSocket client of /api/v1/events.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(Shared& shared, beast::tcp_stream stream, http::request<http::string_body> request)
      : shared_(shared), ws_(std::move(stream)), request_(std::move(request)) {
    ++shared_.open_connections;
    ++shared_.open_websockets;
  }
  ~WsSession() {
    --shared_.open_connections;
    --shared_.open_websockets;
  }
  WsSession(const WsSession&) = delete;
  WsSession& operator=(const WsSession&) = delete;

  void Start() {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = milliseconds(shared_.options.idle_timeout_ms);
    // Nothing from the client for the idle time drops it; a ping halfway through asks for a
    // pong, which browsers and WebSocket libraries send by themselves.
    timeouts.idle_timeout = milliseconds(shared_.options.websocket_idle_timeout_ms);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(4096);
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(
        asio::socket_base::send_buffer_size(kEventSendBuffer), ignored);
    // A pong carrying the number of our last ping says every status before it was read. The
    // callback runs inside our own reads, while the session is alive.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) OnPong(payload);
    });
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->Drop();
      self->shared_.sockets.push_back(self);
      self->Send(self->shared_.endpoint.board->Read().status_json);
      self->ReadNext();
    });
  }

  // Sends the newest status; a message not yet sent is replaced (newest wins).
  void Send(std::string text) {
    if (dropped_) return;
    if (writing_) {
      pending_ = std::move(text);
      has_pending_ = true;
      return;
    }
    current_ = std::move(text);
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(current_),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) return self->Drop();
                      if (self->has_pending_) {
                        self->has_pending_ = false;
                        self->Send(std::move(self->pending_));
                      }
                    });
    Sent(Clock::now());
  }

  // A client with a status unread for kUnreadLimit is dropped: it does not read (or reads too
  // slowly to follow), whatever the kernel's buffers could still take for it.
  void CheckStuck(Clock::time_point now) {
    if (unread_since_ && now - *unread_since_ > kUnreadLimit) Drop();
  }

  void Drop() {
    if (dropped_) return;
    dropped_ = true;
    beast::error_code ec;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    // Reset rather than close: what the kernel still holds for this client is freed at once,
    // instead of waiting on a peer that takes nothing.
    socket.set_option(asio::socket_base::linger(true, 0), ec);
    socket.close(ec);
  }

 private:
  // Unread statuses are counted on our side with pings: a client reads its frames in order and
  // answers a ping when it reads it, so the pong to a ping sent after a status says the status
  // was read. One ping is on its way at a time; statuses sent meanwhile wait for the next one.
  void Sent(Clock::time_point now) {
    if (!unread_since_) unread_since_ = now;
    if (!ping_out_) return AskReceipt();
    if (!sent_after_ping_) sent_after_ping_ = now;
  }

  void AskReceipt() {
    ping_out_ = true;
    if (ping_writing_) {
      ping_wanted_ = true;  // sent when the previous ping frame is written
      return;
    }
    ping_writing_ = true;
    ping_payload_ = std::to_string(++pings_);
    ws_.async_ping(websocket::ping_data(ping_payload_),
                   [self = shared_from_this()](beast::error_code ec) {
                     self->ping_writing_ = false;
                     if (ec) return self->Drop();
                     if (self->ping_wanted_) {
                       self->ping_wanted_ = false;
                       self->AskReceipt();
                     }
                   });
  }

  void OnPong(beast::string_view payload) {
    if (!ping_out_ || ping_wanted_ || payload != ping_payload_) return;  // not our last ping
    ping_out_ = false;
    unread_since_ = sent_after_ping_;
    sent_after_ping_.reset();
    if (unread_since_) AskReceipt();
  }

  void ReadNext() {
    ws_.async_read(incoming_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Drop();
      self->incoming_.consume(self->incoming_.size());
      const auto now = Clock::now();
      if (now - self->second_start_ > std::chrono::seconds(1)) {
        self->second_start_ = now;
        self->messages_this_second_ = 0;
      }
      if (++self->messages_this_second_ > kMaxClientMessagesPerSecond) return self->Drop();
      self->ReadNext();
    });
  }

  Shared& shared_;
  websocket::stream<beast::tcp_stream> ws_;
  http::request<http::string_body> request_;  // the upgrade request, kept for the accept
  beast::flat_buffer incoming_;
  std::string current_;  // being written
  std::string pending_;  // the next one (newest wins)
  bool writing_ = false;
  bool has_pending_ = false;
  bool dropped_ = false;
  // The oldest status sent and not known to be read; the oldest sent after the ping on its way.
  std::optional<Clock::time_point> unread_since_;
  std::optional<Clock::time_point> sent_after_ping_;
  bool ping_out_ = false;      // a ping waits for its pong
  bool ping_writing_ = false;  // its frame is being written
  bool ping_wanted_ = false;   // a new ping waits for the previous frame's write
  uint64_t pings_ = 0;
  std::string ping_payload_;  // the number of the last ping asked for
  Clock::time_point second_start_{};
  int messages_this_second_ = 0;
};

// One HTTP connection: reads one request within the limits, answers it and closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Shared& shared, tcp::socket socket)
      : shared_(shared), stream_(std::move(socket)), deadline_(stream_.get_executor()) {
    ++shared_.open_connections;
  }
  ~HttpSession() { --shared_.open_connections; }
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void Start() {
    parser_.emplace();
    // The head's limit is the normaliser's, counted in the client's bytes; its CRLF form may be
    // up to twice as long.
    parser_->header_limit(static_cast<std::uint32_t>(2 * kMaxRequestBytes));
    parser_->body_limit(kMaxRequestBytes);
    parser_->eager(false);  // stops after the head: what follows is counted as body
    deadline_.expires_after(milliseconds(shared_.options.request_timeout_ms));
    deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && !self->answered_) self->Drop();
    });
    ReadSome();
  }

  // A command's answer, back from the GUI thread.
  void CommandDone(const CommandJob& job) {
    deadline_.cancel();
    const ConsoleResult& r = job.result;
    switch (r.outcome) {
      case ConsoleResult::Outcome::kDone:
      case ConsoleResult::Outcome::kPending:
        return AnswerJson(200, job.status_json);
      case ConsoleResult::Outcome::kRefused:
        return AnswerJson(
            409, r.confirm.empty() ? ErrorJson(r.message) : ConfirmJson(r.message, r.confirm));
      case ConsoleResult::Outcome::kBadRequest:
        return AnswerJson(400, ErrorJson(r.message));
    }
  }

 private:
  void ReadSome() {
    stream_.expires_after(milliseconds(shared_.options.idle_timeout_ms));
    stream_.async_read_some(
        buffer_.prepare(16 * 1024),
        [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(beast::error_code ec, std::size_t n) {
    if (ec) return Drop();  // closed, reset, idle time out or dropped
    buffer_.commit(n);
    const auto* bytes = static_cast<const char*>(buffer_.data().data());
    const auto state = head_.Feed(std::string_view(bytes, buffer_.size()), normalised_);
    buffer_.consume(buffer_.size());
    if (state == RequestHeadNormaliser::State::kTooLarge) return Drop();
    std::size_t offset = 0;
    while (offset < normalised_.size() && !parser_->is_done()) {
      beast::error_code parse_ec;
      const std::size_t used = parser_->put(
          asio::buffer(normalised_.data() + offset, normalised_.size() - offset), parse_ec);
      offset += used;
      if (parser_->is_header_done()) {
        if (!body_started_) {
          // The rest of the request is its body, which may take what the head left of the cap.
          body_started_ = true;
          parser_->eager(true);
          if (head_.head_bytes() > kMaxRequestBytes) return Drop();
          body_room_ = kMaxRequestBytes - head_.head_bytes();
          if (!parse_ec) continue;
        } else {
          if (used > body_room_) return Drop();
          body_room_ -= used;
        }
      }
      if (parse_ec == http::error::need_more) break;
      if (parse_ec) return Drop();  // malformed, or a limit passed
      if (used == 0) break;
    }
    normalised_.erase(0, offset);
    // Bytes not taken yet belong to the request too (a part of a line, a chunk's size).
    if (body_started_ && !parser_->is_done() && normalised_.size() > body_room_) return Drop();
    if (parser_->is_done()) return Handle();
    ReadSome();
  }

  bool TokenOk(bool allow_query) const {
    const auto& req = parser_->get();
    return TokenAccepted(shared_.endpoint.token, req[http::field::authorization], req.target(),
                         allow_query);
  }
  bool OriginOk() const {
    const auto& req = parser_->get();
    return OriginAllowed(req[http::field::origin], req[http::field::host]);
  }

  void Handle() {
    answered_ = true;
    deadline_.cancel();
    const auto& req = parser_->get();
    head_only_ = req.method() == http::verb::head;
    const ControlRoute route = RouteRequest(req.method_string(), req.target());
    const bool surface = shared_.has_surface();
    using Kind = ControlRoute::Kind;
    if (route.kind == Kind::kLegacy) {
      if (shared_.endpoint.token_legado && !TokenOk(false)) {
        return AnswerJson(401, ErrorJson("token ausente ou inválido"), kBearerChallenge);
      }
      shared_.module.Dispatch(req.target());
      return AnswerRaw(ControlResponse(std::time(nullptr)));
    }
    if (!surface || route.kind == Kind::kOther) {
      return AnswerRaw(ControlResponse(std::time(nullptr)));
    }
    if (route.kind == Kind::kPage) {
      if (!TokenOk(true)) {
        return Answer(SurfaceResponse(401, kHtml, kRefusedPage, std::time(nullptr),
                                      kBearerChallenge, head_only_));
      }
      return Answer(SurfaceResponse(200, kHtml, shared_.endpoint.page_html, std::time(nullptr), {},
                                    head_only_));
    }
    if (!TokenOk(route.kind == Kind::kEvents)) {
      return AnswerJson(401, ErrorJson("token ausente ou inválido"), kBearerChallenge);
    }
    switch (route.kind) {
      case Kind::kNotFound:
        return AnswerJson(404, ErrorJson("caminho desconhecido"));
      case Kind::kMethodNotAllowed:
        return AnswerJson(405, ErrorJson("método não aceito neste caminho"),
                          "Allow: " + std::string(route.allow) + "\r\n");
      case Kind::kStatus:
      case Kind::kPlaylist: {
        const auto snapshot = shared_.endpoint.board->Read();
        if (snapshot.revision == 0) return AnswerJson(503, ErrorJson("o console está iniciando"));
        return AnswerJson(
            200, route.kind == Kind::kStatus ? snapshot.status_json : snapshot.playlist_json);
      }
      case Kind::kEvents:
        return UpgradeToEvents();
      case Kind::kCommand:
        return StartCommand(route.command);
      default:
        return AnswerRaw(ControlResponse(std::time(nullptr)));
    }
  }

  void UpgradeToEvents() {
    if (!websocket::is_upgrade(parser_->get())) {
      return AnswerJson(400, ErrorJson("este caminho é um WebSocket"));
    }
    if (!OriginOk()) return AnswerJson(403, ErrorJson("origem não permitida"));
    if (shared_.endpoint.board->revision() == 0) {
      return AnswerJson(503, ErrorJson("o console está iniciando"));
    }
    if (shared_.open_websockets >= shared_.max_websockets) {
      return AnswerJson(503, ErrorJson("clientes de eventos demais; tente mais tarde"));
    }
    std::make_shared<WsSession>(shared_, std::move(stream_), parser_->release())->Start();
  }

  void StartCommand(ControlCommand command) {
    if (!OriginOk()) return AnswerJson(403, ErrorJson("origem não permitida"));
    std::string reason;
    const auto body = ParseCommandBody(command, parser_->get().body(), &reason);
    if (!body) return AnswerJson(400, ErrorJson(reason));
    const auto& endpoint = shared_.endpoint;
    auto& mailbox = shared_.mailbox;
    if (!endpoint.post_to_gui || mailbox->waiting.load() >= shared_.options.max_waiting_commands) {
      return AnswerJson(503, ErrorJson("o console está ocupado"));
    }
    auto job = std::make_shared<CommandJob>();
    job->request = ConsoleRequestOf(command, *body);
    job->session = weak_from_this();
    job_ = job;
    mailbox->waiting.fetch_add(1);
    endpoint.post_to_gui([job, mailbox, door = &shared_.door, board = endpoint.board] {
      // A server stopped meanwhile answers no one: the command is dropped unrun.
      if (!mailbox->open()) return;
      int expected = 0;
      if (!job->state.compare_exchange_strong(expected, 1)) return;  // given up already
      mailbox->waiting.fetch_sub(1);
      // The door publishes the board before it hands the result back.
      const auto answer = [job, mailbox, board](const ConsoleResult& result) {
        job->result = result;
        job->status_json = board->Read().status_json;
        mailbox->Deliver([job] {
          if (auto session = job->session.lock()) session->CommandDone(*job);
        });
      };
      try {
        door->Run(job->request, answer);
      } catch (const std::exception& e) {
        answer(ConsoleResult::Refused(eRefusal::kFailed, e.what()));
      } catch (...) {
        answer(ConsoleResult::Refused(eRefusal::kFailed, "erro desconhecido"));
      }
    });
    deadline_.expires_after(milliseconds(shared_.options.command_take_timeout_ms));
    deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;  // answered
      int expected = 0;
      if (self->job_->state.compare_exchange_strong(expected, 2)) {
        self->shared_.mailbox->waiting.fetch_sub(1);
        return self->AnswerJson(503, ErrorJson("o console está ocupado"));
      }
      // Taken: the answer follows when the GUI thread has run it.
      self->deadline_.expires_after(kCommandRunLimit);
      self->deadline_.async_wait([self](beast::error_code again) {
        if (!again) self->Drop();
      });
    });
  }

  static constexpr std::string_view kBearerChallenge = "WWW-Authenticate: Bearer\r\n";

  void AnswerJson(int code, const std::string& body, std::string_view extra = {}) {
    Answer(SurfaceResponse(code, kJson, body, std::time(nullptr), extra, head_only_));
  }
  void AnswerRaw(std::string bytes) { Answer(std::move(bytes)); }

  // Writes the answer, then closes the connection (as soon as the kernel has taken the bytes:
  // an orderly close, the answer is not lost).
  void Answer(std::string bytes) {
    out_ = std::move(bytes);
    stream_.expires_after(milliseconds(shared_.options.idle_timeout_ms));
    asio::async_write(stream_, asio::buffer(out_),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (!ec) {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                        }
                        self->Drop();
                      });
  }

  // Closes at once, without an answer; the pending handlers end with an error.
  void Drop() {
    deadline_.cancel();
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  Shared& shared_;
  beast::tcp_stream stream_;
  asio::steady_timer deadline_;  // the whole request; then the command's wait
  beast::flat_buffer buffer_;
  RequestHeadNormaliser head_{kMaxRequestBytes};
  std::string normalised_;  // the request as Beast reads it, not yet taken by the parser
  std::optional<http::request_parser<http::string_body>> parser_;
  bool body_started_ = false;  // the parser has the whole head
  std::size_t body_room_ = 0;  // bytes the body (chunk framing included) may still take
  bool answered_ = false;
  bool head_only_ = false;
  std::shared_ptr<CommandJob> job_;
  std::string out_;
};

// Accepts connections and hands each to an HttpSession; keeps the WebSocket clients fed.
class Listener {
 public:
  Listener(asio::io_context& ioc, Shared& shared)
      : ioc_(ioc), shared_(shared), acceptor_(ioc), retry_(ioc), broadcast_(ioc) {}

  // Opens, binds and listens; false with the reason on failure.
  bool Listen(std::string& reason) {
    beast::error_code ec;
    const auto& options = shared_.options;
    std::vector<asio::ip::address> candidates;
    if (options.address.empty()) {
      candidates = {asio::ip::address_v6::any(), asio::ip::address_v4::any()};
    } else {
      const auto address = asio::ip::make_address(options.address, ec);
      if (ec) {
        reason = "endereço inválido: " + options.address;
        return false;
      }
      candidates = {address};
    }
    for (const auto& address : candidates) {
      ec = {};
      acceptor_.close(ec);
      ec = {};
      const tcp::endpoint where(address, options.port);
      acceptor_.open(where.protocol(), ec);
      if (ec) {
        reason = ec.message();
        continue;
      }
      acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
      if (address.is_v6() && options.address.empty()) {
        acceptor_.set_option(asio::ip::v6_only(false), ec);
      }
      acceptor_.bind(where, ec);
      if (!ec) acceptor_.listen(options.listen_backlog, ec);
      if (!ec) return true;
      reason = ec.message();
      // An address in use is final: the IPv4 fallback is only for a system without IPv6.
      if (ec == asio::error::address_in_use) break;
    }
    acceptor_.close(ec);
    return false;
  }

  uint16_t port() const {
    beast::error_code ec;
    return acceptor_.local_endpoint(ec).port();
  }

  void Start() {
    Accept();
    if (shared_.has_surface()) Broadcast();
  }

 private:
  void Accept() {
    acceptor_.async_accept(ioc_, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Descriptors or memory short for a moment: accepting resumes 100 ms later.
        retry_.expires_after(milliseconds(100));
        retry_.async_wait([this](beast::error_code again) {
          if (!again) Accept();
        });
        return;
      }
      if (shared_.open_connections >= shared_.max_connections) {
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<HttpSession>(shared_, std::move(socket))->Start();
      }
      Accept();
    });
  }

  void Broadcast() {
    broadcast_.expires_after(kBroadcastPeriod);
    broadcast_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      auto& sockets = shared_.sockets;
      sockets.erase(
          std::remove_if(sockets.begin(), sockets.end(), [](const auto& w) { return w.expired(); }),
          sockets.end());
      const uint64_t revision = shared_.endpoint.board->revision();
      const auto now = Clock::now();
      std::string text;
      if (revision != sent_revision_ && !sockets.empty()) {
        text = shared_.endpoint.board->Read().status_json;
      }
      for (const auto& weak : sockets) {
        if (auto socket = weak.lock()) {
          socket->CheckStuck(now);
          if (!text.empty()) socket->Send(text);
        }
      }
      sent_revision_ = revision;
      Broadcast();
    });
  }

  asio::io_context& ioc_;
  Shared& shared_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  asio::steady_timer broadcast_;
  uint64_t sent_revision_ = 0;
};

// The server thread. Everything the server uses is made, used and destroyed inside Run(); the
// controlling thread only starts it, waits for its listen result, stops its event loop and
// joins it. The hand-overs are a mutex, a condition variable and the join.
class ServerThread {
 public:
  ServerThread(IConsoleDoor& door, const RemoteLogger& logger, const ControlEndpoint& endpoint,
               const HttpServerOptions& options)
      : door_(door), logger_(logger), endpoint_(endpoint), options_(options), thread_([this] {
          Run();
        }) {}
  ~ServerThread() { StopAndJoin(); }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Blocks until the thread has tried to listen; returns whether it listens.
  bool WaitListening(std::string& reason, uint16_t& port) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return phase_ != Phase::kStarting; });
    reason = reason_;
    port = port_;
    return phase_ == Phase::kListening;
  }

  void StopAndJoin() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_requested_ = true;
      if (ioc_) ioc_->stop();
    }
    thread_.join();
  }

 private:
  enum class Phase { kStarting, kListening, kFailed };

  void Run() {
    pthread_setname_np(pthread_self(), "vexto-http");
    Shared shared{door_, TWebModule1(door_), logger_, endpoint_, options_, 1000, 0, 250, 0, nullptr,
                  {}};
    shared.max_connections =
        options_.max_connections > 0 ? options_.max_connections : DefaultMaxConnections();
    shared.max_websockets = options_.max_websockets > 0
                                ? std::min(options_.max_websockets, shared.max_connections - 1)
                                : shared.max_connections / 4;
    shared.max_websockets = std::max(shared.max_websockets, 1);
    {
      // Declared after `shared`: destroyed first, with every connection still in it.
      asio::io_context ioc(1);
      shared.mailbox = std::make_shared<Mailbox>(ioc.get_executor());
      Listener listener(ioc, shared);
      std::string reason;
      const bool listening = listener.Listen(reason);
      {
        std::lock_guard lock(mutex_);
        reason_ = reason;
        port_ = listening ? listener.port() : 0;
        phase_ = listening ? Phase::kListening : Phase::kFailed;
        if (listening) {
          ioc_ = &ioc;
          if (stop_requested_) ioc.stop();
        }
        cv_.notify_all();
      }
      if (listening) {
        listener.Start();
        RunLoop(ioc);
      }
      {
        std::lock_guard lock(mutex_);
        ioc_ = nullptr;
      }
      shared.mailbox->Close();
    }
  }

  // The thread's entry loop: a fault a handler did not expect is logged once and the loop goes
  // on serving the other connections (the one whose handler failed is closed as it unwinds).
  void RunLoop(asio::io_context& ioc) {
    for (;;) {
      try {
        ioc.run();
        return;
      } catch (const std::exception& e) {
        LogFault(e.what());
      } catch (...) {
        LogFault("exceção desconhecida");
      }
    }
  }

  void LogFault(const std::string& what) {
    if (fault_logged_) return;
    fault_logged_ = true;
    if (logger_) {
      logger_("vexto-http: erro inesperado (" + what + "); o servidor HTTP continua");
    }
  }

  IConsoleDoor& door_;
  const RemoteLogger& logger_;
  const ControlEndpoint& endpoint_;
  const HttpServerOptions options_;
  bool fault_logged_ = false;  // server thread only
  std::mutex mutex_;
  std::condition_variable cv_;
  Phase phase_ = Phase::kStarting;   // guarded by mutex_
  std::string reason_;               // guarded by mutex_
  uint16_t port_ = 0;                // guarded by mutex_
  asio::io_context* ioc_ = nullptr;  // guarded by mutex_; set while the loop may run
  bool stop_requested_ = false;      // guarded by mutex_
  std::thread thread_;               // last: starts once every member above exists
};

}  // namespace

struct HttpControlServer::Impl {
  Impl(IConsoleDoor& d, RemoteLogger log) : door(d), logger(std::move(log)) {}

  IConsoleDoor& door;
  RemoteLogger logger;
  ControlEndpoint endpoint;  // read by the server thread while it runs; changed only between
  std::unique_ptr<ServerThread> thread;
  uint16_t bound_port = 0;
};

HttpControlServer::HttpControlServer(IConsoleDoor& door, RemoteLogger logger)
    : impl_(std::make_unique<Impl>(door, std::move(logger))) {}

HttpControlServer::~HttpControlServer() {
  Stop();
}

void HttpControlServer::SetControlEndpoint(ControlEndpoint endpoint) {
  if (active()) return;  // takes effect at the next start
  impl_->endpoint = std::move(endpoint);
}

bool HttpControlServer::active() const {
  return impl_->thread != nullptr;
}

uint16_t HttpControlServer::port() const {
  return impl_->bound_port;
}

bool HttpControlServer::StartServer(const HttpServerOptions& options) {
  if (active()) return true;
  auto thread =
      std::make_unique<ServerThread>(impl_->door, impl_->logger, impl_->endpoint, options);
  std::string reason;
  uint16_t bound = 0;
  if (!thread->WaitListening(reason, bound)) {
    thread->StopAndJoin();
    if (impl_->logger) {
      impl_->logger("Servidor HTTP: porta " + std::to_string(options.port) + " indisponível (" +
                    reason + ")");
    }
    return false;
  }
  impl_->thread = std::move(thread);
  impl_->bound_port = bound;
  return true;
}

void HttpControlServer::Stop() {
  if (!impl_->thread) return;
  impl_->thread->StopAndJoin();
  impl_->thread.reset();
  impl_->bound_port = 0;
}

}  // namespace vexto::remote
