// Stopping a console program cleanly on SIGINT, SIGTERM and SIGHUP.
//
// The handler only records the signal. The running job polls interruptSignal()
// and ends through its own abort path, which removes what it was writing; the
// program then removes any temporary file still listed and exits with the
// abort result. Further signals while it stops change nothing: the first one
// is the stop (SIGKILL remains for a program that must end at once).
#pragma once

#include <string>

void installInterruptHandlers();
// The first signal that asked the program to stop; 0 when none did.
int interruptSignal();
// "SIGTERM" and so on.
std::string signalName(int signal);
