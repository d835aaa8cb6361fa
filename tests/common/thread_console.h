// A captured console that a progress thread writes to, and whose first
// percentage line can be waited for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "console.h"

namespace mt {

class ThreadConsole : public TCaptureConsole {
 public:
  ThreadConsole() : TCaptureConsole(true) {}
  bool write(const std::string& text) override {
    std::lock_guard lock(mutex_);
    TCaptureConsole::write(text);
    if (text.find('%') != std::string::npos) {
      drawn_ = true;
      drawnSignal_.notify_all();
    }
    return true;
  }
  bool moveCursor(int x, int y) override {
    std::lock_guard lock(mutex_);
    return TCaptureConsole::moveCursor(x, y);
  }
  // A generous limit: a busy machine may run the thread late, never not at all.
  bool waitForPercentage() {
    std::unique_lock lock(mutex_);
    return drawnSignal_.wait_for(lock, std::chrono::minutes(2), [this] { return drawn_; });
  }
  std::string textNow() {
    std::lock_guard lock(mutex_);
    return text();
  }

 private:
  std::mutex mutex_;
  std::condition_variable drawnSignal_;
  bool drawn_ = false;
};

}  // namespace mt
