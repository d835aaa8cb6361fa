// The tests stop jobs with SIGINT, SIGTERM and SIGHUP, in process and in the
// programs they start. A test run started with those ignored (under nohup, in
// the background of a script) would pass that on, and the programs keep an
// ignored signal ignored: every test program starts from the defaults.
#include <signal.h>

#include <initializer_list>

namespace {
const bool g_defaultStopSignals = [] {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
  return true;
}();
}  // namespace
