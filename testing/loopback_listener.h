#pragma once

#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cstdint>

namespace testing_support {

/// A TCP listener on the loopback at a port of its own (port 0: the kernel picks a free one).
struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
};

/// Listens on 127.0.0.1; `receiveBuffer`, when not 0, is the receive buffer (and so the window)
/// of every connection it accepts. `socketFlags` adds SOCK_NONBLOCK and the like.
inline LoopbackListener listenOnLoopback(int receiveBuffer = 0, int socketFlags = 0) {
  LoopbackListener listener;
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
  if (receiveBuffer > 0) {
    ::setsockopt(listener.fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length);
  ::listen(listener.fd, 4);
  ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
  listener.port = ntohs(address.sin_port);
  return listener;
}

/// A listener on 127.0.0.1 bound to its port by number, so that the port stays its own while it
/// refuses connections (`refuseConnections`) and once it listens again (`listenAgain`), as a
/// printer's address does while it is switched off. The port is one the kernel found free.
inline LoopbackListener listenOnLoopbackAtAFixedPort() {
  const int enable = 1;
  const int finder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::setsockopt(finder, SOL_SOCKET, SO_REUSEPORT, &enable, sizeof enable);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(finder, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(finder, reinterpret_cast<sockaddr*>(&address), &length);
  LoopbackListener listener;
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEPORT, &enable, sizeof enable);
  ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), length);
  ::close(finder);
  ::listen(listener.fd, 4);
  listener.port = ntohs(address.sin_port);
  return listener;
}

/// Refuses connections from now on; an accept waiting on the listener returns.
inline void refuseConnections(const LoopbackListener& listener) {
  ::shutdown(listener.fd, SHUT_RDWR);
}

/// Accepts connections again at the same port.
inline void listenAgain(const LoopbackListener& listener) {
  ::listen(listener.fd, 4);
}

/// Has the connection `fd` hold back its acknowledgements for a while, as many printers do:
/// bytes it reads before it resets are never acknowledged.
inline void delayAcknowledgements(int fd) {
  const int quick = 0;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
}

}  // namespace testing_support
