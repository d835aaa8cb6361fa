// Stopping a console program cleanly on SIGINT, SIGTERM and SIGHUP.
//
// The handler only records the signal. The running job polls interruptSignal()
// and ends through its own abort path, which removes what it was writing; the
// program then removes any temporary file still listed and exits with the
// abort result. Further signals while it stops change nothing: the first one
// is the stop (SIGKILL remains for a program that must end at once).
#pragma once

#include <string>

// Installs the handler for SIGINT, SIGTERM and SIGHUP, except for a signal
// the process was started with ignored (nohup, a background job of a script).
void installInterruptHandlers();
// A write past the file size limit (ulimit -f) then fails with EFBIG, which
// the job reports and cleans up after as it does a full disk, instead of
// SIGXFSZ killing the program with no word. For the console programs only: a
// library leaves its host's signals as they are.
void ignoreFileSizeSignal();
// The first signal that asked the program to stop; 0 when none did.
int interruptSignal();
// Raises EPDFError ("stopped by SIGTERM" and so on) once a signal asked the
// program to stop. The engine's long loops (decoding, parsing, reading the
// file) call it now and then, so that a stop ends a job within about a second
// even while no job hook runs. Only the console programs install handlers: in
// a library host the flag stays clear and this never raises.
void stopIfInterrupted();
// Forgets a recorded signal (for tests that raise one).
void clearInterrupt();
// "SIGTERM" and so on.
std::string signalName(int signal);
