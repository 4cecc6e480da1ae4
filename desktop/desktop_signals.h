// The ending signals of the desktop program: SIGTERM, SIGINT, SIGHUP and
// SIGQUIT all end it the way closing the window does, outputs written.
#pragma once

// Installs the handlers; call before SDL starts, which is told to leave
// signals alone.
void signals_install();

// True once an ending signal has arrived; the frame loop then quits.
bool signals_quit_requested();

// While a message box is up nothing reads the flag, so an ending signal ends
// the process at once with exit code 1 (the outputs are written before the
// box), and a process forked to show the box ends with it.
void signals_message_box_shown(bool shown);
