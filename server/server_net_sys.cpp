/*
 * Wraps the process's one IPv4 UDP socket, kept in a file-level variable that is -1 while closed.
 * server_socket_open must succeed before anything can be received or sent. Addresses and ports
 * cross these functions in host byte order and are swapped at the system calls.
 */
#include "server/server_net_sys.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
int sock = -1;
}

bool resolve_ipv4(const char* text, uint16_t default_port, uint32_t& address, uint16_t& port) {
  char name[256];
  const char* colon = std::strrchr(text, ':');
  const std::size_t length = colon != nullptr ? static_cast<std::size_t>(colon - text) : std::strlen(text);
  // Refuses an empty host such as :7734, and one that would not fit with its terminator.
  if (length == 0 || length >= sizeof name) return false;
  std::memcpy(name, text, length);
  name[length] = '\0';
  // Written before the host is resolved, so port may have changed even when the result is false.
  port = default_port;
  if (colon != nullptr) {
    char* end = nullptr;
    const unsigned long p = std::strtoul(colon + 1, &end, 10);
    if (colon[1] == '\0' || *end != '\0' || p == 0 || p > 65535) return false;
    port = static_cast<uint16_t>(p);
  }
  in_addr literal{};
  // A numeric address is settled here, without a name lookup that could block.
  if (inet_pton(AF_INET, name, &literal) == 1) {
    address = ntohl(literal.s_addr);
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // Only the first result is used; the hints limit results to IPv4, which makes the cast valid.
  address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

bool server_socket_open(uint32_t address, uint16_t port, char* error, std::size_t error_size) {
  sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    std::snprintf(error, error_size, "cannot open a UDP socket: %s", std::strerror(errno));
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved at once, since later library calls may overwrite errno.
    const int reason = errno;
    std::snprintf(error, error_size, "cannot listen on UDP %u.%u.%u.%u:%u: %s; %s", address >> 24,
                  (address >> 16) & 0xFFu, (address >> 8) & 0xFFu, address & 0xFFu, static_cast<unsigned>(port),
                  std::strerror(reason),
                  reason == EADDRINUSE      ? "stop the program that uses it, or give --listen another port"
                  : reason == EADDRNOTAVAIL ? "give --listen an address of this machine"
                                            : "check --listen");
    close(sock);
    sock = -1;
    return false;
  }
  return true;
}

std::size_t server_receive(uint8_t* data, std::size_t room, uint32_t& address, uint16_t& port,
                           uint32_t timeout_ms) {
  pollfd p{sock, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout_ms)) <= 0) return 0;
  sockaddr_in from{};
  socklen_t from_size = sizeof from;
  // MSG_TRUNC returns the datagram's real length even when it was cut. MSG_DONTWAIT keeps the call
  // from blocking if poll reported a datagram that the kernel then discarded.
  const ssize_t n = recvfrom(sock, data, room, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                             &from_size);
  // An empty datagram and a socket error both count as nothing received.
  if (n <= 0 || from.sin_family != AF_INET) return 0;
  address = ntohl(from.sin_addr.s_addr);
  port = ntohs(from.sin_port);
  // A datagram longer than room comes back as its whole length: refused.
  return static_cast<std::size_t>(n) > room ? room + 1 : static_cast<std::size_t>(n);
}

void server_send(const uint8_t* data, std::size_t size, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(address);
  to.sin_port = htons(port);
  // The result is ignored: a reply that cannot be sent is lost like any dropped datagram, and the
  // loop never waits on it.
  sendto(sock, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

uint64_t server_now_ms() {
  timespec t{};
  // Unaffected by changes to the wall clock, so room timeouts do not jump. 12 s and 345678901 ns
  // give 12345.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

void server_socket_close() {
  if (sock >= 0) close(sock);
  // Resetting to -1 makes a second call harmless.
  sock = -1;
}
