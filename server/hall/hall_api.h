// The JSON API of the hall of fame, apart from HTTP: each call takes what
// the request gave and fills the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HallStore;

struct HallAnswer {
  int status = 200;
  std::string type = "application/json";
  std::string body;
  int retry_after = 0;  // seconds, when not 0
  std::string file_name;  // offered for saving, when not empty
};

struct HallApi {
  HallStore* store;
  const char* worker;  // this server's name in the queue's claims
  uint32_t lease_ms;
  uint32_t verifiers;  // replays at once
};

// POST /api/runs. With `wait` the answer comes once the run is verified (201
// with its entries and ranks); without, as soon as it is stored (202).
void api_submit(HallApi& api, const std::string& body, bool wait, HallAnswer& answer);

// GET /api/leaderboard?mode=normal|invader&offset=N&limit=N
void api_leaderboard(HallApi& api, const std::string& mode, const std::string& offset, const std::string& limit,
                     HallAnswer& answer);

// GET /api/runs/ID and GET /api/runs/ID/recording
void api_run(HallApi& api, const std::string& id, HallAnswer& answer);
void api_recording(HallApi& api, const std::string& id, HallAnswer& answer);

// GET /api/runs/ID/events: a verified run's start, frames and key events as
// JSON, parsed by the server's own reader of the script format, for the
// page's Watch.
void api_events(HallApi& api, const std::string& id, HallAnswer& answer);

// Verifies the oldest pending run whose claim is free or has lapsed; false
// when there was none (or the database could not be reached).
bool api_verify_next(HallApi& api);

// An error answer: {"error": reason}.
void api_error(HallAnswer& answer, int status, const char* reason);
