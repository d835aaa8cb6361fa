#include "interrupts.h"

#include <signal.h>
#include <string.h>

#include "pdf_exception.h"

namespace {

volatile sig_atomic_t g_interruptSignal = 0;

void recordInterrupt(int signal) {
  if (g_interruptSignal == 0) g_interruptSignal = signal;
}

}  // namespace

void installInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = recordInterrupt;
  sigemptyset(&action.sa_mask);
  // Reads and writes resume after the handler: the job ends through its abort
  // path, never through an I/O error the signal caused. The handler stays in
  // place: a second signal while the job stops (a shell or `timeout` signals
  // the program and then its group) is the same stop, not a kill that would
  // leave the job's files behind.
  action.sa_flags = SA_RESTART;
  // A signal the program was started to ignore stays ignored: under nohup a
  // hang-up, in a script's background job an interrupt, is not meant for it.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void ignoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

int interruptSignal() { return g_interruptSignal; }

void stopIfInterrupted() {
  if (const int signal = g_interruptSignal; signal != 0) throw EPDFError("stopped by " + signalName(signal));
}

void clearInterrupt() { g_interruptSignal = 0; }

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: {
      const char* text = strsignal(signal);
      return text ? text : "signal " + std::to_string(signal);
    }
  }
}
