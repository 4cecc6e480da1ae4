// Rollback for a game of two players on two machines.
//
// Each side applies its own keys at once and predicts the other side's as
// unchanged: no new key event, so held keys stay held. When the other side's
// real input for a frame arrives and it is not that prediction, the World is
// restored from the snapshot taken at the start of that frame and the frames
// up to the present are simulated again. Every simulated frame calls
// frame_step with the clock frame_period_ms x frame, then flip_frame, so both machines hold
// the same World. Only the newest frame's picture is drawn (and those it is
// built on, common/frame_pictures.h): a frame simulated again under it is
// stepped without pixels.
//
// Platform-free: it needs only the game core and the drawing contract.
#pragma once

#include <cstdint>

#include "common/frame_pictures.h"
#include "game/frame_events.h"
#include "game/frame_period.h"
#include "game/world.h"

constexpr int max_frame_events = 16;
constexpr uint32_t rollback_limit = 8;    // frames run ahead of the last confirmed one
constexpr uint32_t max_input_delay = 8;
// Ring size. A side that runs on while its packets are lost may hold, beyond
// what the other side has of its inputs, its own run ahead and the other's
// (limit + delay + the confirming frame each): it must still be able to send
// them all again.
constexpr uint32_t history_frames = 64;

enum class Side : uint8_t { hero = 0, invaders = 1 };

inline Side other_side(Side side) { return side == Side::hero ? Side::invaders : Side::hero; }
inline int side_index(Side side) { return static_cast<int>(side); }
const char* side_name(Side side);  // "hero", "invaders"

// Whether a key is one of the side's play or screen keys. The hero side has
// the arrows, Shift, Return and 3; the invader side Z, C, X, A, Space, D, S,
// 1 and 2. No key belongs to both; the quit keys belong to neither.
bool key_of_side(Side side, uint8_t key);

struct KeyEvent {
  uint8_t key;
  uint8_t down;  // 1 key-down (auto-repeat included), 0 key-up
};

// One side's key events delivered before one frame, in order.
struct FrameInput {
  uint8_t count;
  KeyEvent events[max_frame_events];
};

// Appends an event; false when the input is full (the caller keeps it for the next frame).
bool add_key_event(FrameInput& input, uint8_t key, bool down);
bool same_input(const FrameInput& a, const FrameInput& b);

// Delivers the events to the key state as the window procedure would.
void apply_input(World& w, const FrameInput& input);

// A 64-bit checksum of every byte of the World.
uint64_t world_checksum(const World& w);

enum class FrameRole : uint8_t {
  newest,     // just simulated for the first time, with the prediction
  confirmed,  // confirmed, and its outcome differs from the one given as newest
};

// Called with the record of what happened in a frame's step and the World at
// its end. A frame
// is handed over once as newest, and once more as confirmed only when a
// rollback changed its outcome. A player of sounds plays the newest frames'
// events, and of a confirmed frame only the events it did not play for that
// frame as newest: nothing is heard twice.
using FrameHook = void (*)(const FrameEvents& events, const World& after, uint32_t frame,
                           FrameRole role, void* context);

// How a simulated frame is stepped: step_frame, unless a test puts a faulty
// step in its place to see that the self-check finds it.
using FrameStep = bool (*)(World& w, uint32_t clock_ms, FramePicture picture);

// Chooses the keys a frame's World takes from the keys both sides pressed,
// from the World at the frame's start (an online session's title,
// common/versus_title.h). Both peers must choose alike.
using InputRule = void (*)(const World& start, const FrameInput& hero, const FrameInput& invaders,
                           FrameInput (&taken)[2]);

struct RollbackStats {
  uint64_t rollbacks;
  uint64_t frames_resimulated;
  uint32_t longest_rollback;  // frames simulated again by one rollback
};

struct Rollback {
  Side local_side;
  uint32_t frame;         // next frame to simulate; `world` is the state at its start
  uint32_t known[2];      // inputs of a side are known for frames below known[side]
  uint32_t confirmed;     // frames below it are simulated with both sides' real inputs
  uint32_t first_wrong;   // earliest simulated frame whose prediction proved wrong; `frame` if none
  World world;
  World snapshots[history_frames];  // state at the start of frame F in slot F % history_frames
  FrameEvents events[history_frames];  // what frame F's latest step noted, in the same slot
  FrameInput inputs[2][history_frames];
  uint64_t outcome[history_frames];  // checksum of a frame's end state as handed to the hook
  bool handed[history_frames];
  FrameHook hook;
  void* hook_context;
  InputRule input_rule;  // null: every frame takes the keys as pressed
  bool shows_pictures;  // true from rollback_start; false: no frame is drawn
  FrameStep step;       // step_frame from rollback_start
  RollbackStats stats;
};

// Starts a session at the program's first frame. The first `input_delay`
// frames of the local side get no keys.
void rollback_start(Rollback& r, Side local_side, uint32_t input_delay);

// The local input of the next frame it is missing (frame known[local]).
void rollback_add_local(Rollback& r, const FrameInput& input);

// The other side's input for a frame. Inputs come in frame order: one already
// known is ignored, one after a gap or too far ahead of the history is
// refused (false) and is sent again later. A differing prediction marks the
// rollback that the next rollback_advance performs.
bool rollback_add_remote(Rollback& r, uint32_t frame, const FrameInput& input);

// The frame of a side's input that is needed next.
inline uint32_t rollback_next_input(const Rollback& r, Side side) { return r.known[side_index(side)]; }

// Whether the next frame may run: the local input is there and it stays
// within rollback_limit frames of the other side's last known input.
bool rollback_can_advance(const Rollback& r);

// Performs a pending rollback, then simulates the next frame and hands it to
// the hook as newest; then confirms what both inputs allow.
void rollback_advance(Rollback& r);

// Performs a pending rollback and confirms what both inputs allow, without
// running a new frame (while stalled, or after the last frame).
void rollback_settle(Rollback& r);

// Marks the last `frames` simulated frames for simulating again (the self-check).
void rollback_force(Rollback& r, uint32_t frames);

// The World at the start of a frame still in the history (frame <= r.frame).
const World& rollback_state_at(const Rollback& r, uint32_t frame);

// A side's input of a known frame still in the history.
const FrameInput& rollback_input_at(const Rollback& r, Side side, uint32_t frame);
