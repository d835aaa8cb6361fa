/*
 * Pump points call the host's optional hook; nothing is ever taken, so processMessages calls it
 * once.
 */
#include "pump.h"

#include <atomic>

namespace {
std::atomic<TPumpHook> g_hook{nullptr};
}

bool processMessage() {
  if (TPumpHook hook = g_hook.load(std::memory_order_acquire)) hook();
  return false;
}

void processMessages() {
  while (processMessage()) {
  }
}

void setMessagePumpHook(TPumpHook hook) { g_hook.store(hook, std::memory_order_release); }
