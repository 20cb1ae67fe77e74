#include "support/page_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ggx::kit {

namespace {

/// A TCP connection to 127.0.0.1:`port` with a receive buffer of `receiveBuffer`
/// bytes (0: the system's), or -1.
int connectLoopback(std::uint16_t port, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  // Set before connecting: the window offered to the server is taken from it.
  if (receiveBuffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sendAll(int fd, const std::string& text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace

HostilePageClients::HostilePageClients(std::uint16_t port, int idle) {
  const int stuck = connectLoopback(port, 1024);
  if (stuck < 0 || !sendAll(stuck, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) {
    if (stuck >= 0) close(stuck);
    failure_ = std::string("the event stream: ") + std::strerror(errno);
    return;
  }
  fds_.push_back(stuck);
  // Answered (readable, and left unread) before the idle ones come: a
  // connection still waiting for its request is the first to make room.
  pollfd answered{stuck, POLLIN, 0};
  if (poll(&answered, 1, 5000) != 1) {
    failure_ = "the event stream was not answered within 5 s";
    return;
  }
  for (int i = 0; i < idle; ++i) {
    const int fd = connectLoopback(port);
    if (fd < 0) {
      failure_ = "idle connection " + std::to_string(i + 1) + ": " + std::strerror(errno);
      return;
    }
    fds_.push_back(fd);
  }
}

HostilePageClients::~HostilePageClients() {
  for (const int fd : fds_) close(fd);
}

std::string httpGet(std::uint16_t port, const std::string& path, double seconds) {
  const int fd = connectLoopback(port);
  if (fd < 0) return {};
  std::string answer;
  if (sendAll(fd, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd ready{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
      char chunk[4096];
      const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      answer.append(chunk, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return answer;
}

}  // namespace ggx::kit
