#include "web/http_server.h"

// Boost 1.74's Asio uses std::exchange under C++20 without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <chrono>
#include <exception>
#include <list>
#include <optional>
#include <thread>

#include "web/host_names.h"
#include "web/page_events.h"
#include "web/page_routes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace ggx::web {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kRequestLimit = 8 * 1024;
// A live page's send buffer. The system's own grows to megabytes, and while it
// takes the events a page that never reads is never seen to be stuck; this
// small, a write waits within moments and kWriteTimeout closes the page.
constexpr int kEventSendBuffer = 16 * 1024;

// The page's thread gives way to the receive loop: on a one-core board a busy
// browser waits, never the panels.
void giveWayToTheFrames() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
#else
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
}

std::chrono::milliseconds milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// The newest events, made once for every page that wants them.
// Made afresh whenever the board's version differs, so on the first look too.
struct LatestEvents {
  std::uint64_t pictureVersion = ~std::uint64_t{0};
  std::string picture;
  std::uint64_t statusVersion = ~std::uint64_t{0};
  std::string status;
};

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server)
      : stream_(std::move(socket)), buffer_(kRequestLimit), server_(server) {}

  void start() { readRequest(); }
  void close();
  bool waitingForRequest() const { return phase_ == Phase::Reading; }
  bool streaming() const { return phase_ == Phase::Streaming; }
  SteadyClock::time_point idleSince() const { return idleSince_; }
  /// Sends a live page what changed, unless its last write is still going.
  void pushEvents(const LatestEvents& latest, SteadyClock::time_point now);

 private:
  enum class Phase { Reading, Answering, Streaming, Closed };

  void readRequest();
  void onRequest(beast::error_code error);
  void answer(const WebResponse& response, bool head, bool keepAlive);
  void startStream();
  void watchForClose();
  void write(std::string bytes);

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::shared_ptr<void> outgoing_;  ///< what is being written, kept until it is
  std::string pending_;
  std::array<char, 256> ignored_{};  ///< what a live page sends after its request
  Server& server_;
  Phase phase_ = Phase::Reading;
  SteadyClock::time_point idleSince_ = SteadyClock::now();
  bool writing_ = false;
  // Nothing sent yet: a new page gets the picture and status as they are.
  std::uint64_t pictureSent_ = ~std::uint64_t{0} - 1;
  std::uint64_t statusSent_ = ~std::uint64_t{0} - 1;
  SteadyClock::time_point statusAt_{};
  SteadyClock::time_point wroteAt_{};
};

// This machine's name, for the Host headers that may name it.
std::string machineName() {
  try {
    return asio::ip::host_name();
  } catch (const std::exception&) {
    return {};
  }
}

class Server final : public live::StatusPage {
 public:
  Server(const live::StatusBoard& board) : board_(board), machineName_(machineName()) {}
  ~Server() override {
    asio::post(io_, [this] {
      beast::error_code ignored;
      acceptor_.close(ignored);
      pause_.cancel();
      timer_.cancel();
      // Closing removes a session from the list.
      while (!sessions_.empty()) sessions_.front()->close();
      // What is still pending is dropped with the io_context, never waited for.
      io_.stop();
    });
    if (thread_.joinable()) thread_.join();
  }

  std::string listen(const std::string& address, std::uint16_t port) {
    beast::error_code error;
    const auto ip = asio::ip::make_address_v4(address, error);
    if (error) return "not an IPv4 address";
    const tcp::endpoint endpoint(ip, port);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) return error.message();
    url_ = "http://" + address + ":" + std::to_string(acceptor_.local_endpoint().port()) + "/";
    accept();
    tick();
    thread_ = std::thread([this] { run(); });
    return {};
  }

  std::string url() const override { return url_; }

  const live::StatusBoard& board() const { return board_; }
  const std::string& name() const { return machineName_; }
  std::size_t streams() const {
    std::size_t count = 0;
    for (const auto& session : sessions_) count += session->streaming() ? 1 : 0;
    return count;
  }
  void forget(const Session* gone) {
    sessions_.remove_if([gone](const auto& session) { return session.get() == gone; });
  }

 private:
  void run() {
    giveWayToTheFrames();
    // A handler that throws (memory, above all) costs its connection, never the page.
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception&) {
        continue;
      }
    }
  }

  void accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (!error) {
        admit(std::move(socket));
        accept();
        return;
      }
      // Out of descriptors, say: wait a moment rather than spin.
      pause_.expires_after(milliseconds(0.1));
      pause_.async_wait([this](beast::error_code waited) {
        if (!waited && acceptor_.is_open()) accept();
      });
    });
  }

  void admit(tcp::socket socket) {
    if (sessions_.size() >= kMaxConnections) {
      std::shared_ptr<Session> idlest;
      for (const auto& session : sessions_) {
        if (session->waitingForRequest() &&
            (!idlest || session->idleSince() < idlest->idleSince())) {
          idlest = session;
        }
      }
      if (!idlest) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
      }
      idlest->close();
    }
    auto session = std::make_shared<Session>(std::move(socket), *this);
    sessions_.push_back(session);
    session->start();
  }

  void tick() {
    timer_.expires_after(milliseconds(kEventInterval));
    timer_.async_wait([this](beast::error_code error) {
      if (error) return;
      publish();
      tick();
    });
  }

  void publish() {
    if (streams() == 0) return;
    if (const std::uint64_t version = board_.pictureVersion(); version != latest_.pictureVersion) {
      const live::StatusBoard::Picture picture = board_.picture();
      latest_.picture = pictureEvent(picture.frame);
      latest_.pictureVersion = picture.version;
    }
    if (const std::uint64_t version = board_.statusVersion(); version != latest_.statusVersion) {
      latest_.status = statusEvent(board_.status());
      latest_.statusVersion = version;
    }
    const auto now = SteadyClock::now();
    // A copy: a session that fails closes, and leaves the list, as it goes.
    const auto sessions = sessions_;
    for (const auto& session : sessions) {
      if (session->streaming()) session->pushEvents(latest_, now);
    }
  }

  const live::StatusBoard& board_;
  const std::string machineName_;
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  asio::steady_timer timer_{io_};
  asio::steady_timer pause_{io_};
  std::list<std::shared_ptr<Session>> sessions_;
  LatestEvents latest_;
  std::string url_;
  std::thread thread_;
};

void Session::close() {
  if (phase_ == Phase::Closed) return;
  phase_ = Phase::Closed;
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  server_.forget(this);
}

void Session::readRequest() {
  phase_ = Phase::Reading;
  idleSince_ = SteadyClock::now();
  parser_.emplace();
  parser_->header_limit(kRequestLimit);
  parser_->body_limit(0);
  stream_.expires_after(milliseconds(kRequestTimeout));
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     self->onRequest(error);
                   });
}

void Session::onRequest(beast::error_code error) {
  if (phase_ == Phase::Closed) return;
  if (error) {
    // A request that is not HTTP, or too long, gets its answer; a client
    // that went away or never finished gets nothing.
    const bool malformed = error.category() == http::make_error_code(http::error::bad_target).category() &&
                           error != http::error::end_of_stream &&
                           error != http::error::partial_message;
    if (malformed) {
      answer({400, "text/plain; charset=utf-8", "bad request\n", {}, false}, false, false);
    } else {
      close();
    }
    return;
  }
  const auto& request = parser_->get();
  const std::string method(request.method_string());
  const std::string target(request.target());
  const auto host = request[http::field::host];
  if (!hostAllowed(std::string_view(host.data(), host.size()), server_.name())) {
    answer({403, "text/plain; charset=utf-8",
            "this page answers only to this machine's address or name\n", {}, false},
           method == "HEAD", false);
    return;
  }
  const WebResponse response = respond(method, target, server_.board());
  if (response.eventStream && method == "GET") {
    if (server_.streams() >= kMaxEventStreams) {
      answer({503, "text/plain; charset=utf-8", "too many live pages open\n", {}, false}, false,
             false);
      return;
    }
    startStream();
    return;
  }
  answer(response, method == "HEAD", request.keep_alive() && !response.eventStream);
}

void Session::answer(const WebResponse& response, bool head, bool keepAlive) {
  phase_ = Phase::Answering;
  auto message = std::make_shared<http::response<http::string_body>>();
  message->result(static_cast<unsigned>(response.status));
  message->version(11);
  message->set(http::field::server, "ggx-live");
  message->set(http::field::content_type, response.contentType);
  for (const auto& [name, value] : commonHeaders()) message->set(name, value);
  for (const auto& [name, value] : response.headers) message->set(name, value);
  message->keep_alive(keepAlive);
  message->body() = head ? std::string() : response.body;
  message->prepare_payload();
  if (head) message->content_length(response.body.size());
  outgoing_ = message;
  stream_.expires_after(milliseconds(kWriteTimeout));
  http::async_write(stream_, *message,
                    [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
                      self->outgoing_.reset();
                      if (self->phase_ == Phase::Closed) return;
                      if (error || !keepAlive) {
                        self->close();
                        return;
                      }
                      self->readRequest();
                    });
}

void Session::startStream() {
  phase_ = Phase::Answering;
  auto message = std::make_shared<http::response<http::empty_body>>();
  message->result(http::status::ok);
  message->version(11);
  message->set(http::field::server, "ggx-live");
  message->set(http::field::content_type, "text/event-stream");
  for (const auto& [name, value] : commonHeaders()) message->set(name, value);
  message->keep_alive(false);
  outgoing_ = message;
  beast::error_code ignored;
  stream_.socket().set_option(asio::socket_base::send_buffer_size(kEventSendBuffer), ignored);
  stream_.expires_after(milliseconds(kWriteTimeout));
  http::async_write(stream_, *message, [self = shared_from_this()](beast::error_code error,
                                                                   std::size_t) {
    self->outgoing_.reset();
    if (self->phase_ == Phase::Closed) return;
    if (error) {
      self->close();
      return;
    }
    self->phase_ = Phase::Streaming;
    // The page's reconnection delay; the picture and status follow on the next tick.
    self->write("retry: 2000\n\n");
    self->watchForClose();
  });
}

// A page that went away frees its place at once, not at the next failed
// write: a page turned away for want of room is trying to come back.
void Session::watchForClose() {
  stream_.socket().async_read_some(
      asio::buffer(ignored_), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (self->phase_ == Phase::Closed) return;
        if (error) {
          self->close();
          return;
        }
        self->watchForClose();
      });
}

void Session::pushEvents(const LatestEvents& latest, SteadyClock::time_point now) {
  if (writing_ || phase_ != Phase::Streaming) return;
  std::string events;
  if (latest.pictureVersion != pictureSent_) {
    events += latest.picture;
    pictureSent_ = latest.pictureVersion;
  }
  if (latest.statusVersion != statusSent_ && now - statusAt_ >= milliseconds(kStatusEventInterval)) {
    events += latest.status;
    statusSent_ = latest.statusVersion;
    statusAt_ = now;
  }
  if (events.empty() && now - wroteAt_ >= milliseconds(kQuietEventInterval)) {
    events = kKeepAliveEvent;
  }
  if (!events.empty()) write(std::move(events));
}

void Session::write(std::string bytes) {
  writing_ = true;
  wroteAt_ = SteadyClock::now();
  pending_ = std::move(bytes);
  stream_.expires_after(milliseconds(kWriteTimeout));
  asio::async_write(stream_, asio::buffer(pending_),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                      self->writing_ = false;
                      if (error) self->close();
                    });
}

}  // namespace

std::unique_ptr<live::StatusPage> startStatusServer(const std::string& address,
                                                    std::uint16_t port,
                                                    const live::StatusBoard& board,
                                                    std::string& error) {
  auto server = std::make_unique<Server>(board);
  error = server->listen(address, port);
  if (!error.empty()) return nullptr;
  return server;
}

}  // namespace ggx::web
