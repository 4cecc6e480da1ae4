/*
 * Turns the ending signals into a flag for the caller to poll, or into an immediate exit while a
 * message box is marked as shown. The signal handler and the fork hook both read the state that
 * signals_message_box_shown sets, so that call has to come before the box opens.
 */
#include "desktop/desktop_signals.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t quit_requested = 0;
volatile std::sig_atomic_t message_box_shown = 0;
pid_t parent_of_box = 0;

void on_ending_signal(int) {
  if (message_box_shown != 0) _exit(1);
  quit_requested = 1;
}

// SDL may show the box from a forked process: that process ends with ours.
void end_with_parent() {
  if (message_box_shown == 0) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no death signal would come; a changed parent pid
  // reveals that case.
  if (getppid() != parent_of_box) _exit(1);
}

}  // namespace

void signals_install() {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaction(signal_number, &action, nullptr);
}

bool signals_quit_requested() { return quit_requested != 0; }

void signals_message_box_shown(bool shown) {
  static bool fork_handler_installed = false;
  if (!fork_handler_installed) pthread_atfork(nullptr, nullptr, end_with_parent);
  fork_handler_installed = true;
  parent_of_box = getpid();
  // Set before quit_requested is tested: a signal landing between the two lines exits in the
  // handler, and an earlier one is caught by the test.
  message_box_shown = shown ? 1 : 0;
  if (shown && quit_requested != 0) _exit(1);  // a signal came before the box
}
