// The messages with which an online session ends on its own, each saying
// what the player can do next. The meeting server's answers and the search
// for a path have theirs beside the code that meets them (the bridge and the
// meeting protocol), a host's refusal in net_peer; docs/online-messages.md
// lists them all.
#pragma once

namespace session_texts {

// A joiner (printf formats: the host's name and port).
inline constexpr char host_no_answer[] =
    "no answer from %s:%u: check the address and the port, that the host is waiting, and that its firewall "
    "lets UDP in on that port";
inline constexpr char host_silent[] =
    "the host at %s:%u did not answer: it may have ended or be another program; ask the host to wait for a "
    "player again, then join again";
inline constexpr char host_closed[] =
    "the host closed the connection: ask the host to wait for a player again, then join again";
// A headless host (the seconds waited).
inline constexpr char nobody_joined[] =
    "no player joined within %u seconds: start the other player's program sooner, or give it the right "
    "address";

// The other player gone during the match (printf formats: recording_kept
// when a --record file keeps the match, or nothing).
inline constexpr char peer_left[] =
    "the other player left the game; the match is over%s: start a new session to play again";
inline constexpr char peer_silent[] =
    "the other player has not answered for 5 seconds: their program or network stopped; the match is over%s: "
    "start a new session once they are back";
inline constexpr char peer_lost[] =
    "the connection to the other player was lost; the match is over%s: start a new session once they are back";
inline constexpr char recording_kept[] = " and its recording kept";
inline constexpr char peer_finished_early[] = "the other side has played all its scripted frames";
// The other player's program broke the rules (the side that has no such key).
inline constexpr char foreign_keys[] =
    "the other player's program sent keys that the %s side does not have; the session ends: both players "
    "need an unchanged grelmont of the same version";
// The two games parted (the last frame both agree on, this side's name).
inline constexpr char desync[] =
    "desync: the two games differ after frame %u; each side writes its confirmed inputs to "
    "grelmont-desync-%s.txt: please report it with both files";

}  // namespace session_texts
