// Programs started and measured by the benchmarks that run whole programs:
// starting one, a private Xvfb, a process's processor time and its end.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

// Starts a program, in `directory` when one is given, its errors written to
// the file `errors` when one is given; -1 when it cannot.
inline pid_t spawn(const std::vector<std::string>& args, const char* directory, const char* errors = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (directory != nullptr) posix_spawn_file_actions_addchdir_np(&actions, directory);
  if (errors != nullptr) posix_spawn_file_actions_addopen(&actions, 2, errors, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Starts Xvfb on a free display and sets DISPLAY; returns its pid or -1.
inline pid_t start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-ardelay", "100000"},
                    nullptr, "/dev/null");
  close(fds[1]);
  pollfd ready{fds[0], POLLIN, 0};
  char number[16] = "";
  if (pid > 0 && poll(&ready, 1, 30000) == 1 && read(fds[0], number, sizeof number - 1) > 0) {
    std::string display(1, ':');
    display.append(number, std::strcspn(number, "\n"));
    setenv("DISPLAY", display.c_str(), 1);
  } else if (pid > 0) {
    kill(pid, SIGTERM);
    pid = -1;
  }
  close(fds[0]);
  return pid;
}

// Processor time of every thread of the process so far, in nanoseconds; with
// `name_prefix`, of the threads whose names begin with it only.
inline uint64_t cpu_ns(pid_t pid, const char* name_prefix = nullptr) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  uint64_t total = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (name_prefix != nullptr) {
      std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.compare(0, std::strlen(name_prefix), name_prefix) != 0) continue;
    }
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    uint64_t on_cpu = 0;
    if (stat >> on_cpu) total += on_cpu;
  }
  closedir(dir);
  return total;
}

// Ends the process with SIGTERM; returns its peak resident memory in kB.
inline long stop(pid_t pid) {
  if (pid <= 0) return 0;  // kill(-1) would reach every process
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

// Holds Up in the window titled Grelmont once it is up (the keyboard's
// auto-repeat is off in the benchmarks' Xvfb); false when xdotool failed.
inline bool hold_up_in_game_window() {
  pid_t keys = spawn({"xdotool", "search", "--sync", "--name", "^Grelmont$", "windowfocus", "--sync",
                      "keydown", "Up"},
                     nullptr);
  int status = 1;
  if (keys > 0) waitpid(keys, &status, 0);
  return keys > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
