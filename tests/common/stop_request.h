// A stop asked for the way a console program's handler records one: the
// handlers are installed and SIGTERM raised at the test process itself, at
// once or, with Later, when raiseStop is called; both are undone at the end
// of the scope.
#pragma once

#include <signal.h>

#include "interrupts.h"

namespace mt {

class StopRequest {
 public:
  enum When { Now, Later };
  explicit StopRequest(When when = Now) {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
    installInterruptHandlers();
    if (when == Now) raiseStop();
  }
  ~StopRequest() {
    clearInterrupt();
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  static void raiseStop() { raise(SIGTERM); }

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved_[3] {};
};

}  // namespace mt
