// grelmont-hall: the hall of fame on its own, until it runs inside
// grelmont-server beside the rendezvous.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "server/hall/hall_server.h"

namespace {

// Turns the command line into a HallOptions, starts the hall with it and keeps the process alive
// until a signal asks it to stop. Options are read left to right, so a repeated one keeps its last
// value, and --help or --version ends the run as soon as it is reached. The exit status is 2 for a
// bad command line, 1 when the hall does not start and 0 otherwise.
constexpr const char* usage =
    "usage: grelmont-hall [--listen ADDR:PORT] [--database sqlite:PATH|postgresql://...]\n"
    "                     [--data-dir DIR] [--web-dir DIR] [--page-dir DIR] [--rate N]\n"
    "                     [--threads N] [--queue N] [--verifiers N] [--lease-ms MS]\n"
    "                     [--request-seconds S] [--db-connections N] [--version]\n"
    "Serves the hall of fame over HTTP: runs submitted as recordings, verified by\n"
    "replaying them, the leaderboards and the pages (--web-dir: the web build\n"
    "served at /play/, by default the one this build made). Defaults: --listen\n"
    "127.0.0.1:7733, the database sqlite:DATA_DIR/hall.sqlite, --data-dir '.',\n"
    "--rate 20 requests a second per address, --threads 16 connections served and\n"
    "--queue 64 waiting, --request-seconds 30, --db-connections 16, --lease-ms\n"
    "30000 (how long a run being verified stays claimed). The port listened on is\n"
    "written on stdout once it is open (a port 0 takes any free one). Every option\n"
    "with a value also takes it as --option=VALUE.\n";

// Accepts a decimal number only when the whole text is used and it lies in low..high, both
// included; `out` keeps its value on failure. Empty text fails because strtoul consumes nothing,
// "20x" because of what is left over, and an overflowing number because strtoul returns ULONG_MAX,
// above every limit used here.
bool number(const char* text, uint32_t low, uint32_t high, uint32_t& out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  out = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  HallOptions o;
  for (int i = 1; i < argc; ++i) {
    const char* const whole = argv[i];
    if (std::strcmp(whole, "-h") == 0 || std::strcmp(whole, "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (std::strcmp(whole, "--version") == 0) {
      std::printf("grelmont-hall %s\n", GRELMONT_VERSION);
      return 0;
    }
    // --option VALUE or --option=VALUE; an option of no value is reported
    // once it is known to be an option.
    char arg[32] = "";
    const char* equals = std::strchr(whole, '=');
    const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - whole) : std::strlen(whole);
    // A name of 32 characters or more does not fit with its terminator, so `arg` stays empty,
    // matches no option and is reported as unknown.
    if (length < sizeof arg) std::memcpy(arg, whole, length), arg[length] = '\0';
    const bool given = equals != nullptr || i + 1 < argc;
    // The next argument is taken whatever it looks like: "--rate --queue" makes "--queue" the
    // value, which number() then refuses.
    const char* value = equals != nullptr ? equals + 1 : (given ? argv[++i] : "");
    bool ok = true;
    if (std::strcmp(arg, "--listen") == 0) o.listen = value;
    else if (std::strcmp(arg, "--database") == 0) o.database = value;
    else if (std::strcmp(arg, "--data-dir") == 0) o.data_dir = value;
    else if (std::strcmp(arg, "--web-dir") == 0) o.web_dir = value;
    else if (std::strcmp(arg, "--page-dir") == 0) o.page_dir = value;
    else if (std::strcmp(arg, "--rate") == 0) ok = number(value, 1, 1000000, o.rate);
    else if (std::strcmp(arg, "--threads") == 0) ok = number(value, 1, 1024, o.threads);
    else if (std::strcmp(arg, "--verifiers") == 0) ok = number(value, 1, 256, o.verifiers);
    else if (std::strcmp(arg, "--lease-ms") == 0) ok = number(value, 100, 3600000, o.lease_ms);
    else if (std::strcmp(arg, "--request-seconds") == 0) ok = number(value, 1, 600, o.request_seconds);
    else if (std::strcmp(arg, "--queue") == 0) ok = number(value, 0, 65536, o.queue);
    else if (std::strcmp(arg, "--db-connections") == 0) ok = number(value, 1, 64, o.db_connections);
    else {
      std::fprintf(stderr, "grelmont-hall: unknown option '%s'\n%s", whole, usage);
      return 2;
    }
    // Tested before `ok`: a numeric option with its value missing has also failed number() on the
    // empty text, and would otherwise be reported as a bad value.
    if (!given) {
      std::fprintf(stderr, "grelmont-hall: %s needs a value\n%s", arg, usage);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "grelmont-hall: bad value '%s' for %s\n", value, arg);
      return 2;
    }
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // Threads inherit this mask, so a stop signal cannot end the process through its default action;
  // it stays pending until sigwait takes it, even when it arrives during hall_start.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts
  // Writing to a connection the peer has closed then fails with EPIPE instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);
  char error[512];
  if (!hall_start(o, error, sizeof error)) {
    std::fprintf(stderr, "grelmont-hall: %s\n", error);
    return 1;
  }
  std::printf("%d\n", hall_port());
  // Stdout into a pipe is usually fully buffered, so without the flush a program waiting for the
  // port would not see it while the hall runs.
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  hall_stop();
  return 0;
}
