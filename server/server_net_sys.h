// The meeting server's UDP socket: every socket call goes through here.
#pragma once

#include <cstddef>
#include <cstdint>

// Parses ADDR:PORT (ADDR an IPv4 address or a name that resolves to one);
// address and port in host order.
bool resolve_ipv4(const char* text, uint16_t default_port, uint32_t& address, uint16_t& port);

// Opens the one socket, bound to address:port; false with the reason.
bool server_socket_open(uint32_t address, uint16_t port, char* error, std::size_t error_size);

// Waits at most timeout_ms for a datagram; returns its size (0: none came,
// or a signal broke the wait). Longer datagrams are cut to room and refused
// by the caller's parser.
std::size_t server_receive(uint8_t* data, std::size_t room, uint32_t& address, uint16_t& port,
                           uint32_t timeout_ms);

void server_send(const uint8_t* data, std::size_t size, uint32_t address, uint16_t port);

// Monotonic milliseconds.
uint64_t server_now_ms();

void server_socket_close();
