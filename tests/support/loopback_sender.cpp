#include "support/loopback_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ggx::kit {

LoopbackSender::LoopbackSender() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {}

LoopbackSender::~LoopbackSender() {
  if (fd_ >= 0) close(fd_);
}

bool LoopbackSender::send(std::uint16_t port, const std::vector<std::uint8_t>& datagram) const {
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const ssize_t sent = sendto(fd_, datagram.data(), datagram.size(), 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return sent == static_cast<ssize_t>(datagram.size());
}

std::vector<std::uint8_t> LoopbackSender::awaitReply(int timeoutMs) const {
  pollfd ready{fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&ready, 1, timeoutMs) != 1) return {};
  std::vector<std::uint8_t> reply(65536);
  const ssize_t size = recv(fd_, reply.data(), reply.size(), 0);
  reply.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  return reply;
}

std::uint16_t freeLoopbackPort(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace ggx::kit
