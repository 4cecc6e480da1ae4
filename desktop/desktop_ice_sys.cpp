/*
 * Runs one libnice agent on a private GLib main loop in its own thread and offers it to the
 * program as plain functions and a polled state. The agent's callbacks store the state and the
 * selected path in atomics that the caller reads, while datagrams go straight from the loop thread
 * to the receive callback. The calls go in order: ice_start, a wait until the state leaves
 * gathering, the exchange of offers, ice_send once ready, and ice_stop at the end. Agent, loop and
 * context are plain globals, set before the thread starts and cleared after it is joined, so there
 * is one session at a time.
 */
#include "desktop/desktop_ice_sys.h"

#include <agent.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr guint component = 1;
// Counts the candidates that parsed; lines of the remote offer after the sixteenth such candidate
// are not read.
constexpr std::size_t max_remote_candidates = 16;
constexpr std::size_t max_line = 256;

GMainContext* context = nullptr;
GMainLoop* loop = nullptr;
NiceAgent* agent = nullptr;
guint stream = 0;
std::thread loop_thread;
IceReceive on_receive = nullptr;
std::atomic<IceState> state{IceState::gathering};
std::atomic<IcePath> path{IcePath::none};

void on_gathering_done(NiceAgent*, guint, gpointer) {
  // Moves on from gathering alone, so that a state that has already gone further is left as it is.
  if (state.load() == IceState::gathering) state = IceState::gathered;
}

// A relay at either end makes the whole path a relay path, and host needs a host candidate at both
// ends. Every other mix counts as srflx, such as a host candidate here with a peer-reflexive one
// there.
IcePath path_of(const NiceCandidate* local, const NiceCandidate* remote) {
  if (local->type == NICE_CANDIDATE_TYPE_RELAYED || remote->type == NICE_CANDIDATE_TYPE_RELAYED)
    return IcePath::relay;
  if (local->type == NICE_CANDIDATE_TYPE_HOST && remote->type == NICE_CANDIDATE_TYPE_HOST) return IcePath::host;
  return IcePath::srflx;
}

void on_state_changed(NiceAgent* a, guint stream_id, guint, guint new_state, gpointer) {
  // Connected: a pair works and is selected; the checks of the others go on
  // (a better pair found later replaces it) but the session need not wait.
  if (new_state == NICE_COMPONENT_STATE_CONNECTED || new_state == NICE_COMPONENT_STATE_READY) {
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    // The path is stored before the state, so that a caller who sees ready finds the path of that
    // pair already in place.
    if (nice_agent_get_selected_pair(a, stream_id, component, &local, &remote)) path = path_of(local, remote);
    state = IceState::ready;
  } else if (new_state == NICE_COMPONENT_STATE_FAILED) {
    state = IceState::failed;
  }
}

// A pair chosen later (a better one found) updates the path.
void on_pair_changed(NiceAgent*, guint, guint, NiceCandidate* local, NiceCandidate* remote, gpointer) {
  path = path_of(local, remote);
}

void on_datagram(NiceAgent*, guint, guint, guint size, gchar* data, gpointer) {
  // Runs on the loop thread, so the receiver must cope with being called while the caller's own
  // thread is at work.
  if (on_receive != nullptr) on_receive(reinterpret_cast<const uint8_t*>(data), size);
}

bool valid_ipv4(const char* text) {
  in_addr a{};
  // inet_pton takes no host name and no IPv6 text here, so a server given in either form is
  // treated as absent.
  return inet_pton(AF_INET, text, &a) == 1;
}

}  // namespace

const char* ice_path_name(IcePath p) {
  switch (p) {
    case IcePath::host: return "host";
    case IcePath::srflx: return "srflx";
    case IcePath::relay: return "relay";
    case IcePath::none: break;
  }
  return "none";
}

// Builds everything before the thread starts. After a false return, what was made so far stays in
// the globals, and ice_stop releases it: its tests for null and for a joinable thread cover a
// start that ended halfway.
bool ice_start(const IceSetup& s, IceReceive receive, char* error, std::size_t error_size) {
  on_receive = receive;
  state = IceState::gathering;
  path = IcePath::none;
  // With a context of its own, the agent's callbacks are dispatched by loop_thread and not by a
  // default main loop run elsewhere.
  context = g_main_context_new();
  loop = g_main_loop_new(context, FALSE);
  // Regular nomination: the best pair that works, not the first.
  agent = nice_agent_new_full(context, NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_REGULAR_NOMINATION);
  if (agent == nullptr) {
    std::snprintf(error, error_size, "cannot start the connectivity checks");
    return false;
  }
  // A server-reflexive or relayed candidate that has not answered after a
  // few tries (about 1.4 s) is given up, so that gathering ends soon.
  g_object_set(agent, "controlling-mode", s.controlling ? TRUE : FALSE, "ice-tcp", FALSE,
               "stun-max-retransmissions", 3u, NULL);
  // Looked up first, because setting a property that the class lacks makes GLib log a warning.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp") != nullptr)
    g_object_set(agent, "upnp", FALSE, NULL);
  // With a relay, the server-reflexive candidate comes from the relay's
  // answer to the allocation; a STUN binding beside it only delays gathering.
  const bool relay = s.turn_host[0] != '\0' && valid_ipv4(s.turn_host);
  // A relay host that is not IPv4 text counts as no relay, and the STUN server, if valid, is then
  // used instead.
  if (!relay && s.stun_host[0] != '\0' && valid_ipv4(s.stun_host))
    g_object_set(agent, "stun-server", s.stun_host, "stun-server-port", static_cast<guint>(s.stun_port), NULL);
  if (s.local_addresses != nullptr) {
    char list[256];
    // strtok_r writes into its text, so it works on a copy, which holds at most 255 characters of
    // the list.
    std::snprintf(list, sizeof list, "%s", s.local_addresses);
    for (char* save = nullptr, *a = strtok_r(list, ",", &save); a != nullptr; a = strtok_r(nullptr, ",", &save)) {
      NiceAddress address;
      nice_address_init(&address);
      // Once an address is added, libnice gathers on the added ones alone instead of on the
      // machine's interfaces.
      if (nice_address_set_from_string(&address, a)) nice_agent_add_local_address(agent, &address);
    }
  }
  // The signals are connected before gathering begins, so that no change of state is missed.
  g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(on_gathering_done), nullptr);
  g_signal_connect(agent, "component-state-changed", G_CALLBACK(on_state_changed), nullptr);
  g_signal_connect(agent, "new-selected-pair-full", G_CALLBACK(on_pair_changed), nullptr);
  stream = nice_agent_add_stream(agent, 1);
  // Stream numbers start at 1; 0 means that none was made.
  if (stream == 0) {
    std::snprintf(error, error_size, "cannot start the connectivity checks");
    return false;
  }
  if (relay)
    nice_agent_set_relay_info(agent, stream, component, s.turn_host, s.turn_port, s.turn_user, s.turn_password,
                              NICE_RELAY_TYPE_TURN_UDP);
  // Attached before gathering: libnice reads the sockets through this, and the servers' answers
  // and the connectivity checks arrive there as well as the game's data.
  nice_agent_attach_recv(agent, stream, component, context, on_datagram, nullptr);
  if (!nice_agent_gather_candidates(agent, stream)) {
    std::snprintf(error, error_size, "this machine has no network address to play from");
    return false;
  }
  loop_thread = std::thread([] { g_main_loop_run(loop); });
  return true;
}

IceState ice_state() { return state.load(); }

std::size_t ice_local_offer(char* out, std::size_t room) {
  if (agent == nullptr || state.load() == IceState::gathering) return 0;
  gchar* ufrag = nullptr;
  gchar* pwd = nullptr;
  if (!nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd)) return 0;
  int n = std::snprintf(out, room, "%s %s\n", ufrag, pwd);
  g_free(ufrag);
  g_free(pwd);
  // snprintf returns the length it needed, so n >= room means the credentials were cut; no partial
  // offer is given out.
  if (n < 0 || static_cast<std::size_t>(n) >= room) return 0;
  std::size_t size = static_cast<std::size_t>(n);
  GSList* candidates = nice_agent_get_local_candidates(agent, stream, component);
  for (GSList* c = candidates; c != nullptr; c = c->next) {
    gchar* line = nice_agent_generate_local_candidate_sdp(agent, static_cast<NiceCandidate*>(c->data));
    // The newline is counted too. With size 50 and room 200, a line of 148 ends at 199 and fits,
    // while one of 149 would reach 200 and is skipped; a shorter one after it may still go in.
    const std::size_t length = line != nullptr ? std::strlen(line) : 0;
    // Candidates that do not fit are left out: the relay's come first.
    if (length > 0 && length < max_line && size + length + 1 < room) {
      std::memcpy(out + size, line, length);
      size += length;
      out[size++] = '\n';
    }
    g_free(line);
  }
  g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  // The size alone marks the end: no zero byte follows the last candidate.
  return size;
}

bool ice_set_remote_offer(const char* offer, std::size_t size) {
  if (agent == nullptr) return false;
  // The parsing needs a terminated text that it may change, so the offer is copied; 1099 bytes is
  // the most accepted.
  char text[1100];
  if (size >= sizeof text) return false;
  std::memcpy(text, offer, size);
  text[size] = '\0';
  char* save = nullptr;
  char* first = strtok_r(text, "\n", &save);
  if (first == nullptr) return false;
  char ufrag[257], pwd[257];
  // Each width is one less than its array, which leaves a byte for the terminating zero.
  if (std::sscanf(first, "%256s %256s", ufrag, pwd) != 2) return false;
  GSList* list = nullptr;
  std::size_t count = 0;
  for (char* line = strtok_r(nullptr, "\n", &save); line != nullptr && count < max_remote_candidates;
       line = strtok_r(nullptr, "\n", &save)) {
    NiceCandidate* c = nice_agent_parse_remote_candidate_sdp(agent, stream, line);
    // A line that does not parse is passed over without being counted.
    if (c == nullptr) continue;
    list = g_slist_append(list, c);
    ++count;
  }
  // The credentials go in before the candidates, since the checks that the candidates set off are
  // authenticated with them.
  bool ok = count > 0 && nice_agent_set_remote_credentials(agent, stream, ufrag, pwd);
  if (ok) ok = nice_agent_set_remote_candidates(agent, stream, component, list) > 0;
  g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  // A pair may connect on the loop thread while this runs, so a ready state seen here is not
  // turned back to checking.
  if (ok && state.load() != IceState::ready) state = IceState::checking;
  return ok;
}

IcePath ice_path() { return path.load(); }

bool ice_send(const uint8_t* data, std::size_t size) {
  if (agent == nullptr || state.load() != IceState::ready) return false;
  // libnice returns a negative number when it cannot send, for example when the socket would
  // block; the caller gets false and nothing here tries again.
  return nice_agent_send(agent, stream, component, static_cast<guint>(size), reinterpret_cast<const gchar*>(data)) >= 0;
}

void ice_stop() {
  // The relay's allocation is released before the agent goes (bounded wait).
  static std::atomic<bool> closed;
  // Static, so that the captureless callback can reach it, even if it runs after the wait below
  // has ended.
  closed = false;
  if (agent != nullptr && loop != nullptr && loop_thread.joinable()) {
    nice_agent_close_async(agent, [](GObject*, GAsyncResult*, gpointer) { closed = true; }, nullptr);
    // The loop must still be running here, since it dispatches the callback; the wait is at most
    // 100 times 5 ms, half a second.
    for (int i = 0; i < 100 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (loop != nullptr) {
    g_main_loop_quit(loop);
    // Joined before the agent is released, so that no callback is running on the loop thread while
    // its objects go.
    if (loop_thread.joinable()) loop_thread.join();
  }
  if (agent != nullptr) {
    nice_agent_attach_recv(agent, stream, component, context, nullptr, nullptr);
    g_object_unref(agent);
  }
  if (loop != nullptr) g_main_loop_unref(loop);
  if (context != nullptr) g_main_context_unref(context);
  // Null pointers make a second ice_stop do nothing and make ice_send and both offer functions
  // refuse. The state and the path keep their last values until the next ice_start.
  agent = nullptr;
  loop = nullptr;
  context = nullptr;
  on_receive = nullptr;
}
