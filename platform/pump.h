// The message pump of long loops. Linux has no thread message queue, so the
// pump takes nothing; a hook lets a host (or a test) see the call points.
#pragma once

using TPumpHook = void (*)();

// Calls the hook, if any; returns whether a message was taken (never).
bool processMessage();
// processMessage until it returns false.
void processMessages();
// nullptr removes the hook. Safe from any thread.
void setMessagePumpHook(TPumpHook hook);
