// What the hall-of-fame tests and the load client share: a key pair, a
// signed submission's body, the server started as a child process.
#pragma once

#include <sodium.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/run_submission.h"

// A folder of its own for a test, removed afterwards.
struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/hall-test-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

struct TestKey {
  uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
  uint8_t secret_key[crypto_sign_SECRETKEYBYTES];
};

inline TestKey make_key() {
  TestKey k;
  crypto_sign_keypair(k.public_key, k.secret_key);
  return k;
}

inline std::string hex(const uint8_t* bytes, std::size_t size) {
  std::string out(2 * size + 1, '\0');
  to_hex(bytes, size, out.data());
  out.pop_back();
  return out;
}

struct RunFields {
  std::string recording;
  uint32_t frames = 20000;
  std::string name = "Ada";
  int32_t rules = run_rules_version;
};

// The body of POST /api/runs, signed by `signer` and naming `shown`'s key.
inline nlohmann::json signed_body(const RunFields& run, const TestKey& signer, const TestKey& shown) {
  uint8_t hash[run_hash_bytes];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(run.recording.data()), run.recording.size());
  char message[run_message_room];
  const std::size_t length = run_signed_message(run.rules, run.frames, run.name.data(), run.name.size(), hash, message);
  uint8_t signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message), length, signer.secret_key);
  return {{"recording", run.recording},
          {"frames", run.frames},
          {"player_name", run.name},
          {"rules_version", run.rules},
          {"public_key", hex(shown.public_key, sizeof shown.public_key)},
          {"signature", hex(signature, sizeof signature)}};
}

inline nlohmann::json signed_body(const RunFields& run, const TestKey& key) { return signed_body(run, key, key); }

// A normal-mode game the hero loses nearly standing still, a game of its own
// for each `n` below 2,250,000: a step left and a step right before it ends.
inline std::string idle_game(uint32_t n) {
  const uint32_t left = 10 + n % 1500;
  const uint32_t right = 1600 + n / 1500 % 1500;
  return "high_score 0\n0 down UP\n2 up UP\n" + std::to_string(left) + " down LEFT\n" + std::to_string(left + 1) +
         " up LEFT\n" + std::to_string(right) + " down RIGHT\n" + std::to_string(right + 1) + " up RIGHT\n";
}

// A server child process; its port read from its first line of output.
struct HallProcess {
  pid_t pid = -1;
  int port = 0;

  bool start(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that crashed
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char buffer[64];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    port = std::atoi(line.c_str());
    return port > 0;
  }

  // SIGTERM (or `sig`), then a bounded wait; SIGKILL if it does not end.
  int stop(int sig = SIGTERM) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~HallProcess() { stop(); }
};
