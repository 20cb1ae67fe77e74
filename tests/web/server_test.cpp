// The status page's server over loopback: what it answers, and that clients
// who open connections and never ask, or open a live page and never read,
// cannot take the page from anyone else.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "web/http_server.h"
#include "web/page_events.h"

namespace ggx::web {
namespace {

class Connection {
 public:
  explicit Connection(std::uint16_t port, int receiveBuffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// A client whose system takes little before it stops the sender: set before connecting.
  static Connection withSmallReceiveBuffer(std::uint16_t port) { return Connection(port, 2048); }

  bool connected() const { return connected_; }
  void send(const std::string& text) {
    ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  /// Reads until `wanted` has arrived, the server closes, or `seconds` pass.
  std::string readUntil(const std::string& wanted, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (received_.find(wanted) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[4096];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      received_.append(chunk, static_cast<std::size_t>(got));
    }
    return received_;
  }
  /// True when the server has closed its side (a read gives the end at once).
  bool closedByServer() {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string received_;
};

std::uint16_t portOf(const live::StatusPage& page) {
  const std::string url = page.url();
  return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
}

class StatusServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    page_ = startStatusServer("127.0.0.1", 0, board_, error);
    ASSERT_NE(page_, nullptr) << error;
    port_ = portOf(*page_);
  }
  live::StatusBoard board_;
  std::unique_ptr<live::StatusPage> page_;
  std::uint16_t port_ = 0;
};

TEST_F(StatusServer, AnswersAndKeepsTheConnectionForTheNextRequest) {
  Connection client(port_);
  client.send("GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_NE(client.readUntil("}\n").find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  client.send("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string both = client.readUntil("not found\n");
  EXPECT_NE(both.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos);
  EXPECT_NE(both.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
}

TEST_F(StatusServer, RefusesARequestPastItsSizeAndClosesOneThatIsNotHttp) {
  Connection huge(port_);
  huge.send("GET / HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n");
  EXPECT_NE(huge.readUntil("bad request").find("HTTP/1.1 400 Bad Request"), std::string::npos);
  Connection garbage(port_);
  garbage.send("\x16\x03\x01 hello\r\n\r\n");
  EXPECT_NE(garbage.readUntil("bad request").find("400"), std::string::npos);
}

TEST_F(StatusServer, ALivePageGetsEachNewPictureAndTheStatus) {
  Connection page(port_);
  page.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string start = page.readUntil("event: status");
  EXPECT_NE(start.find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(start.find(pictureEvent(DisplayFrame{})), std::string::npos)
      << "a new page gets the picture as it is";
  DisplayFrame frame;
  lightDisplayPixel(frame, 3, 7);
  board_.setPicture(frame);
  EXPECT_NE(page.readUntil(pictureEvent(frame)).find(pictureEvent(frame)), std::string::npos);
}

TEST_F(StatusServer, IdleConnectionsAndAPageThatNeverReadsLeaveRoomForOthers) {
  // A live page that never reads, while the pictures keep changing.
  Connection stuck(port_);
  stuck.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Connections that never ask anything: more than the server keeps.
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<Connection>(port_));
  DisplayFrame frame;
  for (int i = 0; i < 2000; ++i) {
    lightDisplayPixel(frame, i % kDisplayRows, i % kDisplayColumns);
    board_.setPicture(frame);
  }
  Connection visitor(port_);
  visitor.send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_NE(visitor.readUntil("ggx_live_port_up").find("HTTP/1.1 200 OK"), std::string::npos);
  std::size_t closed = 0;
  for (const auto& connection : idle) closed += connection->closedByServer() ? 1 : 0;
  EXPECT_GE(closed, 300 - kMaxConnections) << "the oldest idle connections made room";
}

TEST_F(StatusServer, AnswersOnlyHostNamesThatMeanThisMachine) {
  Connection rebound(port_);
  rebound.send("GET /status.json HTTP/1.1\r\nHost: evil.example:" + std::to_string(port_) +
               "\r\n\r\n");
  const std::string refused = rebound.readUntil("name\n");
  EXPECT_NE(refused.find("HTTP/1.1 403 Forbidden\r\n"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("\"sources\""), std::string::npos);
  Connection local(port_);
  local.send("GET /status.json HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
             "\r\n\r\n");
  EXPECT_NE(local.readUntil("}\n").find("HTTP/1.1 200 OK\r\n"), std::string::npos);
}

TEST_F(StatusServer, APageThatStopsReadingIsClosedSoonAfterItsWriteTimeout) {
  Connection stuck = Connection::withSmallReceiveBuffer(port_);
  stuck.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Pictures keep changing while it reads nothing: its buffers fill within
  // moments, and the write that waits is given up after kWriteTimeout.
  DisplayFrame frame;
  const auto start = std::chrono::steady_clock::now();
  const auto enough = std::chrono::duration<double>(kWriteTimeout + 8);
  for (int i = 0; std::chrono::steady_clock::now() - start < enough; ++i) {
    lightDisplayPixel(frame, i % kDisplayRows, (i / kDisplayRows) % kDisplayColumns);
    board_.setPicture(frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // What was sent before the close is still there to read; then the end.
  stuck.readUntil("never arrives", 3);
  EXPECT_TRUE(stuck.closedByServer()) << "still streaming after " << enough.count() << " s";
}

TEST_F(StatusServer, LivePagesPastTheirLimitAreTurnedAway) {
  std::vector<std::unique_ptr<Connection>> pages;
  for (std::size_t i = 0; i < kMaxEventStreams; ++i) {
    pages.push_back(std::make_unique<Connection>(port_));
    pages.back()->send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_NE(pages.back()->readUntil("retry:").find("retry:"), std::string::npos);
  }
  Connection one_more(port_);
  one_more.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_NE(one_more.readUntil("pages open").find("HTTP/1.1 503"), std::string::npos);
}

TEST(StatusServerStart, SaysWhyItCannotListen) {
  live::StatusBoard board;
  std::string error;
  const auto first = startStatusServer("127.0.0.1", 0, board, error);
  ASSERT_NE(first, nullptr);
  const auto second = startStatusServer("127.0.0.1", portOf(*first), board, error);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(error, "Address already in use");
  EXPECT_EQ(startStatusServer("192.0.2.300", 8080, board, error), nullptr);
  EXPECT_EQ(error, "not an IPv4 address");
}

}  // namespace
}  // namespace ggx::web
