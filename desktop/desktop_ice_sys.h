// Connectivity between two players through their NATs: one ICE agent
// (libnice) with one stream of one component, its own GLib main loop in a
// thread. It gathers host, server-reflexive and relayed candidates, writes
// them as an offer of bounded size, checks pairs with the other side's offer
// and tells which path it selected. Every libnice call goes through here.
#pragma once

#include <cstddef>
#include <cstdint>

struct IceSetup {
  bool controlling;           // the host controls, the joiner is controlled
  char stun_host[96];         // an IPv4 address; empty for none
  uint16_t stun_port;
  char turn_host[96];         // an IPv4 address; empty for none
  uint16_t turn_port;
  char turn_user[96];
  char turn_password[96];
  const char* local_addresses;  // comma-separated IPv4 addresses to use alone; nullptr: every interface
};

enum class IceState : uint8_t { gathering, gathered, checking, ready, failed };
enum class IcePath : uint8_t { none, host, srflx, relay };

// Called on the agent's thread for each datagram that arrives.
using IceReceive = void (*)(const uint8_t* data, std::size_t size);

bool ice_start(const IceSetup& setup, IceReceive receive, char* error, std::size_t error_size);

IceState ice_state();

// The local offer once gathered: "ufrag pwd" then one candidate a line.
// Returns its size, 0 before gathering ends or when it does not fit.
std::size_t ice_local_offer(char* out, std::size_t room);

// Takes the other side's offer; false for one that does not parse.
bool ice_set_remote_offer(const char* offer, std::size_t size);

// The selected path, once ready.
IcePath ice_path();

bool ice_send(const uint8_t* data, std::size_t size);

void ice_stop();

const char* ice_path_name(IcePath path);
